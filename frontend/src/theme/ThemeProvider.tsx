import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { applyTheme } from "./applyTheme";
import { resolveTheme, themes, type Theme, type ThemeMode } from "./themes";

export interface ThemeContextValue {
  mode: ThemeMode;
  resolvedTheme: Theme;
  setMode: (mode: ThemeMode) => void;
  isDark: boolean;
  availableThemes: Theme[];
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function readStoredMode(key: string): string | null {
  try {
    const stored = window.localStorage.getItem(key);
    return stored ? stored : null;
  } catch {
    return null;
  }
}

export interface ThemeProviderProps {
  children: ReactNode;
  defaultMode?: ThemeMode;
  storageKey?: string;
}

export function ThemeProvider({ children, defaultMode = "system", storageKey = "dovel-theme" }: ThemeProviderProps) {
  const [mode, setModeState] = useState<ThemeMode>(() => readStoredMode(storageKey) ?? defaultMode);
  const [resolvedTheme, setResolvedTheme] = useState<Theme>(() => resolveTheme(mode));

  useEffect(() => {
    const apply = () => {
      const theme = resolveTheme(mode);
      setResolvedTheme(theme);
      applyTheme(theme);
    };
    apply();
    if (mode !== "system" || typeof window.matchMedia !== "function") return;
    // Follows the OS scheme while in "system" mode; today that always resolves to the default.
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [mode]);

  const setMode = useCallback(
    (next: ThemeMode) => {
      setModeState(next);
      try {
        window.localStorage.setItem(storageKey, next);
      } catch (error) {
        console.warn("Failed to store the theme mode:", error);
      }
    },
    [storageKey],
  );

  const value = useMemo<ThemeContextValue>(
    () => ({ mode, resolvedTheme, setMode, isDark: resolvedTheme.isDark, availableThemes: themes }),
    [mode, resolvedTheme, setMode],
  );

  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within a ThemeProvider");
  return value;
}
