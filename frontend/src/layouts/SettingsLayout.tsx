import { NavLink, Outlet } from "react-router-dom";
import { cn } from "@/lib/cn";
import { settingsNavItems } from "./navigation";

export function SettingsLayout() {
  return (
    <div className="flex h-full">
      {/* Below md the sub-navigation keeps only its icons, so the screen beside it has room. */}
      <aside className="w-14 md:w-56 shrink-0 border-r border-border bg-card/30 p-2 md:p-4">
        <h2 className="hidden md:block font-display text-fs-lg tracking-wide text-foreground mb-4">SETTINGS</h2>
        <nav className="flex flex-col">
          {settingsNavItems.map(({ to, icon: Icon, label }) => (
            <NavLink
              key={to}
              to={to}
              title={label}
              aria-label={label}
              className={({ isActive }) =>
                cn(
                  "flex items-center justify-center md:justify-start gap-3 px-3 py-2 text-fs-sm transition-colors",
                  isActive
                    ? "text-primary bg-primary/[0.08] border-l-2 border-primary"
                    : "text-foreground-muted hover:text-foreground hover:bg-muted/30 border-l-2 border-transparent",
                )
              }
            >
              <Icon className="h-3.5 w-3.5" />
              <span className="hidden md:inline data-readout tracking-wider">{label.toUpperCase()}</span>
            </NavLink>
          ))}
        </nav>
      </aside>
      <div className="flex-1 min-w-0 overflow-auto p-4 md:p-6">
        <Outlet />
      </div>
    </div>
  );
}
