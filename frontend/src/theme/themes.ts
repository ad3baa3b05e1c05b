export interface ThemePalette {
  primary: string;
  background: string;
  foreground: string;
  card: string;
  cardForeground: string;
  border: string;
  muted: string;
  mutedForeground: string;
  accent: string;
  accentForeground: string;
  success: string;
  warning: string;
  error: string;
  info: string;
}

export interface RecordButtonColors {
  idle: string;
  preparing: string;
  recording: string;
  processing: string;
  icon: string;
  pulseRing: string;
}

export interface Theme {
  id: string;
  name: string;
  icon: string;
  isDark: boolean;
  palette: ThemePalette;
  recordButton: RecordButtonColors;
}

export type ThemeMode = "system" | string;

export const lightTheme: Theme = {
  id: "light",
  name: "Light",
  icon: "sun",
  isDark: false,
  palette: {
    primary: "#6366f1",
    background: "#ffffff",
    foreground: "#111827",
    card: "#ffffff",
    cardForeground: "#111827",
    border: "#e5e7eb",
    muted: "#f3f4f6",
    mutedForeground: "#6b7280",
    accent: "#6366f1",
    accentForeground: "#ffffff",
    success: "#22c55e",
    warning: "#f59e0b",
    error: "#ef4444",
    info: "#3b82f6",
  },
  recordButton: {
    idle: "#e5e7eb",
    preparing: "#fbbf24",
    recording: "#22c55e",
    processing: "#f59e0b",
    icon: "#374151",
    pulseRing: "rgba(34, 197, 94, 0.3)",
  },
};

export const darkTheme: Theme = {
  id: "dark",
  name: "Dark",
  icon: "moon",
  isDark: true,
  palette: {
    primary: "#818cf8",
    background: "#111827",
    foreground: "#f9fafb",
    card: "#1f2937",
    cardForeground: "#f9fafb",
    border: "#374151",
    muted: "#374151",
    mutedForeground: "#9ca3af",
    accent: "#818cf8",
    accentForeground: "#ffffff",
    success: "#4ade80",
    warning: "#fbbf24",
    error: "#f87171",
    info: "#60a5fa",
  },
  recordButton: {
    idle: "#374151",
    preparing: "#fbbf24",
    recording: "#4ade80",
    processing: "#fbbf24",
    icon: "#e5e7eb",
    pulseRing: "rgba(74, 222, 128, 0.3)",
  },
};

export const vampireTheme: Theme = {
  id: "vampire",
  name: "Vampire",
  icon: "droplet",
  isDark: true,
  palette: {
    primary: "#ff5555",
    background: "#0d0d0d",
    foreground: "#f8f8f2",
    card: "#1a1a1a",
    cardForeground: "#f8f8f2",
    border: "#2d2d2d",
    muted: "#2d2d2d",
    mutedForeground: "#6272a4",
    accent: "#bd93f9",
    accentForeground: "#f8f8f2",
    success: "#50fa7b",
    warning: "#ffb86c",
    error: "#ff5555",
    info: "#8be9fd",
  },
  recordButton: {
    idle: "#bd93f9",
    preparing: "#ffb86c",
    recording: "#ff5555",
    processing: "#ffb86c",
    icon: "#f8f8f2",
    pulseRing: "rgba(255, 85, 85, 0.3)",
  },
};

export const nexusTheme: Theme = {
  id: "nexus",
  name: "Nexus",
  icon: "terminal",
  isDark: true,
  palette: {
    primary: "#00ffd5",
    background: "#000000",
    foreground: "#d4d4d8",
    card: "#080812",
    cardForeground: "#d4d4d8",
    border: "#1a1a2e",
    muted: "#111122",
    mutedForeground: "#4a4a6a",
    accent: "#00ffd5",
    accentForeground: "#000000",
    success: "#00ff41",
    warning: "#ff9500",
    error: "#ff0040",
    info: "#00b4ff",
  },
  recordButton: {
    idle: "#1a1a2e",
    preparing: "#ff9500",
    recording: "#ff0040",
    processing: "#00ffd5",
    icon: "#d4d4d8",
    pulseRing: "rgba(255, 0, 64, 0.3)",
  },
};

export const themes: Theme[] = [lightTheme, darkTheme, vampireTheme, nexusTheme];

export function getTheme(id: string): Theme | undefined {
  return themes.find((t) => t.id === id);
}

export function getDefaultTheme(): Theme {
  return nexusTheme;
}

// "system" means the default theme whatever the OS colour scheme; a stale or foreign stored
// value falls back to it too.
export function resolveTheme(mode: ThemeMode): Theme {
  if (mode === "system") return getDefaultTheme();
  return getTheme(mode) ?? getDefaultTheme();
}
