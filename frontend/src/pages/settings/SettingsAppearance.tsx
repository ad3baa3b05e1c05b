import { Droplet, Monitor, Moon, Sun, Terminal, type LucideIcon } from "lucide-react";
import { cn } from "@/lib/cn";
import { useTheme } from "@/theme/ThemeProvider";
import { SettingsHeader, SettingsPanel } from "./SettingsPanel";

export const THEME_ICONS: Record<string, LucideIcon> = {
  sun: Sun,
  moon: Moon,
  droplet: Droplet,
  terminal: Terminal,
};

interface AppearanceOption {
  id: string;
  name: string;
  icon: LucideIcon;
  isDark: boolean;
  accentColor: string;
}

export function SettingsAppearance() {
  const { mode, setMode, availableThemes, resolvedTheme } = useTheme();
  const options: AppearanceOption[] = [
    { id: "system", name: "System", icon: Monitor, isDark: false, accentColor: "#6b7280" },
    ...availableThemes.map((t) => ({
      id: t.id,
      name: t.name,
      icon: THEME_ICONS[t.icon] ?? Sun,
      isDark: t.isDark,
      accentColor: t.palette.accent,
    })),
  ];
  const p = resolvedTheme.palette;
  const swatches: [string, string][] = [
    [p.primary, "PRIMARY"],
    [p.accent, "ACCENT"],
    [p.success, "SUCCESS"],
    [p.warning, "WARNING"],
    [p.error, "ERROR"],
    [p.info, "INFO"],
    [p.background, "BG"],
    [p.foreground, "FG"],
  ];
  const r = resolvedTheme.recordButton;
  const recordSamples: [string, string][] = [
    [r.idle, "Idle"],
    [r.recording, "Recording"],
    [r.processing, "Processing"],
  ];

  return (
    <div className="space-y-6">
      <SettingsHeader title="APPEARANCE" subtitle="Customize how Pelmor looks" />
      <SettingsPanel label="THEME" className="p-4">
        {/* Five options: all in one row where they fit, else three and two, so none wraps alone. */}
        <div className="@container">
          <div className="grid grid-cols-1 gap-3 @min-[20rem]:grid-cols-3 @min-[33rem]:grid-cols-5">
            {options.map((option) => {
              const selected = mode === option.id;
              const Icon = option.icon;
              return (
                <button
                  key={option.id}
                  type="button"
                  aria-pressed={selected}
                  onClick={() => setMode(option.id)}
                  className={cn(
                    "flex flex-col items-center gap-2 p-3 border transition-all",
                    selected
                      ? "border-primary/50 bg-primary/[0.08]"
                      : "border-border/30 hover:border-border hover:bg-muted/20",
                  )}
                >
                  <div
                    className={cn(
                      "flex h-10 w-10 items-center justify-center rounded-full",
                      !selected && (option.isDark ? "bg-card" : "bg-muted"),
                    )}
                    style={selected ? { backgroundColor: option.accentColor } : undefined}
                  >
                    <Icon className={cn("h-5 w-5", selected ? "text-white" : "text-foreground-muted")} />
                  </div>
                  <span
                    className={cn(
                      "data-readout text-fs-2xs tracking-wider",
                      selected ? "text-foreground" : "text-foreground-muted/60",
                    )}
                  >
                    {option.name.toUpperCase()}
                  </span>
                </button>
              );
            })}
          </div>
        </div>
        <div className="mt-4 border border-border/30 bg-card/30 px-3 py-2">
          <div className="data-readout text-fs-2xs text-foreground-muted/40">ACTIVE</div>
          <div className="text-fs-sm text-foreground/60 mt-0.5">
            {mode === "system" ? `System (${resolvedTheme.name})` : resolvedTheme.name}
          </div>
        </div>
      </SettingsPanel>
      <SettingsPanel label="PREVIEW" className="p-4 space-y-4">
        <div className="grid grid-cols-[repeat(auto-fill,minmax(5.5rem,1fr))] gap-2">
          {swatches.map(([color, label]) => (
            <div key={label} className="flex flex-col items-center gap-1">
              <div className="h-7 w-7 border border-border/50" style={{ backgroundColor: color }} />
              <span className="data-readout text-fs-3xs text-foreground-muted/40">{label}</span>
            </div>
          ))}
        </div>
        <div className="flex items-center gap-4">
          <span className="data-readout text-fs-2xs text-foreground-muted/40">RECORD BTN</span>
          {recordSamples.map(([color, title]) => (
            <div
              key={title}
              title={title}
              className="flex h-7 w-7 items-center justify-center rounded-full"
              style={{ backgroundColor: color }}
            >
              <div className="h-2.5 w-2.5 rounded-sm" style={{ backgroundColor: r.icon }} />
            </div>
          ))}
        </div>
      </SettingsPanel>
    </div>
  );
}
