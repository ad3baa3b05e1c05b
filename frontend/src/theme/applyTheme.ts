import type { Theme } from "./themes";

export function adjustColor(hex: string, delta: number): string {
  const n = parseInt(hex.replace("#", ""), 16);
  const clamp = (v: number) => Math.min(255, Math.max(0, v));
  const r = clamp((n >> 16) + delta);
  const g = clamp(((n >> 8) & 255) + delta);
  const b = clamp((n & 255) + delta);
  return "#" + (r * 65536 + g * 256 + b).toString(16).padStart(6, "0");
}

// The custom properties in the order they are written on the root.
export function themeProperties(t: Theme): [string, string][] {
  const p = t.palette;
  const r = t.recordButton;
  const nexus = t.id === "nexus";
  const pick = (nexusValue: string, darkValue: string, lightValue: string) =>
    nexus ? nexusValue : t.isDark ? darkValue : lightValue;
  const delta = t.isDark ? 20 : -20;
  return [
    ["--color-background", p.background],
    ["--color-background-secondary", p.muted],
    ["--color-background-tertiary", p.card],
    ["--color-card", p.card],
    ["--color-card-hover", pick("#0f0f20", "#2d3748", "#f9fafb")],
    ["--color-foreground", p.foreground],
    ["--color-foreground-secondary", p.cardForeground],
    ["--color-foreground-muted", p.mutedForeground],
    ["--color-border", p.border],
    ["--color-border-hover", pick("#2a2a4e", "#4b5563", "#d1d5db")],
    ["--color-primary", p.primary],
    ["--color-primary-hover", adjustColor(p.primary, delta)],
    ["--color-primary-foreground", p.accentForeground],
    ["--color-accent", p.accent],
    ["--color-accent-hover", adjustColor(p.accent, delta)],
    ["--color-accent-foreground", p.accentForeground],
    ["--accent-color", p.accent],
    ["--color-success", p.success],
    ["--color-success-foreground", "#ffffff"],
    ["--color-warning", p.warning],
    ["--color-warning-foreground", "#000000"],
    ["--color-error", p.error],
    ["--color-error-foreground", "#ffffff"],
    ["--color-info", p.info],
    ["--color-info-foreground", "#ffffff"],
    ["--color-muted", p.muted],
    ["--color-muted-foreground", p.mutedForeground],
    ["--color-record-idle", r.idle],
    ["--color-record-preparing", r.preparing],
    ["--color-record-recording", r.recording],
    ["--color-record-processing", r.processing],
    ["--color-record-icon", r.icon],
    ["--color-record-pulse", r.pulseRing],
    ["--color-scrollbar-thumb", pick("rgba(0, 255, 213, 0.15)", "rgba(255, 255, 255, 0.2)", "rgba(0, 0, 0, 0.2)")],
    [
      "--color-scrollbar-thumb-hover",
      pick("rgba(0, 255, 213, 0.3)", "rgba(255, 255, 255, 0.3)", "rgba(0, 0, 0, 0.3)"),
    ],
  ];
}

export function applyTheme(t: Theme): void {
  const root = document.documentElement;
  root.classList.toggle("dark", t.isDark);
  root.setAttribute("data-theme", t.id);
  for (const [name, value] of themeProperties(t)) root.style.setProperty(name, value);
}
