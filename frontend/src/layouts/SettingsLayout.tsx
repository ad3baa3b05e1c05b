import { Outlet } from "react-router-dom";
import { NavLinks } from "./NavLinks";
import { settingsNavItems } from "./navigation";

const sectionLinkClass = {
  base: "flex items-center justify-center md:justify-start gap-3 px-3 py-2 text-fs-sm transition-colors",
  active: "text-primary bg-primary/[0.08] border-l-2 border-primary",
  idle: "text-foreground-muted hover:text-foreground hover:bg-muted/30 border-l-2 border-transparent",
};

export function SettingsLayout() {
  return (
    <div className="flex h-full">
      {/* Below md the sub-navigation keeps only its icons, so the screen beside it has room. */}
      <aside className="w-14 md:w-56 shrink-0 border-r border-border bg-card/30 p-2 md:p-4">
        <h2 className="hidden md:block font-display text-fs-lg tracking-wide text-foreground mb-4">SETTINGS</h2>
        <nav className="flex flex-col">
          <NavLinks items={settingsNavItems} linkClass={sectionLinkClass}>
            {(item) => (
              <>
                <item.icon className="h-3.5 w-3.5" />
                <span className="hidden md:inline data-readout tracking-wider">{item.label.toUpperCase()}</span>
              </>
            )}
          </NavLinks>
        </nav>
      </aside>
      <div className="flex-1 min-w-0 overflow-auto p-4 md:p-6">
        <Outlet />
      </div>
    </div>
  );
}
