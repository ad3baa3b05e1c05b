import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, renderHook, screen } from "@testing-library/react";
import { adjustColor, applyTheme, themeProperties } from "./applyTheme";
import { ThemeProvider, useTheme } from "./ThemeProvider";
import { darkTheme, getDefaultTheme, getTheme, lightTheme, nexusTheme, themes, vampireTheme } from "./themes";

const root = document.documentElement;
const prop = (name: string) => root.style.getPropertyValue(name);

function resetRoot() {
  root.removeAttribute("style");
  root.removeAttribute("data-theme");
  root.className = "";
  localStorage.clear();
}

beforeEach(resetRoot);
afterEach(resetRoot);

describe("adjustColor", () => {
  it.each([
    ["#6366f1", -20, "#4f52dd"],
    ["#818cf8", 20, "#95a0ff"],
    ["#ff5555", 20, "#ff6969"],
    ["#bd93f9", 20, "#d1a7ff"],
    ["#00ffd5", 20, "#14ffe9"],
    ["#000000", -20, "#000000"],
    ["#0a0b0c", -5, "#050607"],
  ])("%s %i -> %s", (hex, delta, expected) => {
    expect(adjustColor(hex, delta)).toBe(expected);
  });
});

describe("applyTheme", () => {
  it("writes the class, the attribute and all 35 properties in order", () => {
    applyTheme(nexusTheme);
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.dataset.theme).toBe("nexus");
    const names = Array.from({ length: root.style.length }, (_, i) => root.style.item(i));
    expect(names).toEqual(themeProperties(nexusTheme).map(([n]) => n));
    expect(names).toHaveLength(35);
    expect(prop("--color-card-hover")).toBe("#0f0f20");
    expect(prop("--color-primary-foreground")).toBe("#000000");
  });

  it.each([
    [lightTheme, { "--color-primary-hover": "#4f52dd", "--color-card-hover": "#f9fafb", "--color-border-hover": "#d1d5db", "--color-scrollbar-thumb": "rgba(0, 0, 0, 0.2)" }],
    [darkTheme, { "--color-card-hover": "#2d3748", "--color-accent-hover": "#95a0ff", "--color-scrollbar-thumb-hover": "rgba(255, 255, 255, 0.3)" }],
    [vampireTheme, { "--color-primary-hover": "#ff6969", "--color-accent-hover": "#d1a7ff", "--color-record-pulse": "rgba(255, 85, 85, 0.3)" }],
    [nexusTheme, { "--color-border-hover": "#2a2a4e", "--color-scrollbar-thumb": "rgba(0, 255, 213, 0.15)" }],
  ])("$id gets its own derived values", (theme, expected) => {
    applyTheme(theme);
    for (const [name, value] of Object.entries(expected)) expect(prop(name)).toBe(value);
  });

  it("removes the dark class again for a light theme", () => {
    applyTheme(darkTheme);
    applyTheme(lightTheme);
    expect(root.classList.contains("dark")).toBe(false);
    expect(root.dataset.theme).toBe("light");
  });
});

describe("theme records", () => {
  it("are listed in order and looked up by id", () => {
    expect(themes.map((t) => t.id)).toEqual(["light", "dark", "vampire", "nexus"]);
    expect(getTheme("vampire")).toBe(vampireTheme);
    expect(getTheme("sepia")).toBeUndefined();
    expect(getDefaultTheme()).toBe(nexusTheme);
  });
});

function ModeProbe() {
  const { mode, resolvedTheme, setMode, isDark } = useTheme();
  return (
    <div>
      <span data-testid="mode">{mode}</span>
      <span data-testid="theme">{resolvedTheme.id}</span>
      <span data-testid="dark">{String(isDark)}</span>
      <button onClick={() => setMode("light")}>light</button>
      <button onClick={() => setMode("vampire")}>vampire</button>
    </div>
  );
}

describe("ThemeProvider", () => {
  it("starts in system mode with Nexus applied when nothing is stored", () => {
    render(
      <ThemeProvider>
        <ModeProbe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("mode").textContent).toBe("system");
    expect(screen.getByTestId("theme").textContent).toBe("nexus");
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.dataset.theme).toBe("nexus");
  });

  it("stores a chosen mode at once and applies it", () => {
    render(
      <ThemeProvider>
        <ModeProbe />
      </ThemeProvider>,
    );
    act(() => screen.getByText("light").click());
    expect(localStorage.getItem("dovel-theme")).toBe("light");
    expect(root.classList.contains("dark")).toBe(false);
    expect(prop("--color-primary-hover")).toBe("#4f52dd");
    expect(screen.getByTestId("dark").textContent).toBe("false");
  });

  it("keeps a stored mode across a new mount", () => {
    localStorage.setItem("dovel-theme", "vampire");
    render(
      <ThemeProvider>
        <ModeProbe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("theme").textContent).toBe("vampire");
    expect(prop("--color-accent-hover")).toBe("#d1a7ff");
  });

  it.each([
    ["sepia", "sepia"],
    ["", "system"],
  ])("a stored %j resolves to Nexus and is left as it was", (stored, mode) => {
    localStorage.setItem("dovel-theme", stored);
    render(
      <ThemeProvider>
        <ModeProbe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("mode").textContent).toBe(mode);
    expect(screen.getByTestId("theme").textContent).toBe("nexus");
    expect(localStorage.getItem("dovel-theme")).toBe(stored);
  });

  it("follows the OS scheme only in system mode, and it changes nothing visible", () => {
    const listeners = new Set<() => void>();
    const mql = {
      matches: true,
      addEventListener: vi.fn((_: string, l: () => void) => listeners.add(l)),
      removeEventListener: vi.fn((_: string, l: () => void) => listeners.delete(l)),
    };
    const original = window.matchMedia;
    window.matchMedia = vi.fn(() => mql) as unknown as typeof window.matchMedia;
    try {
      render(
        <ThemeProvider>
          <ModeProbe />
        </ThemeProvider>,
      );
      expect(listeners.size).toBe(1);
      mql.matches = false;
      act(() => listeners.forEach((l) => l()));
      expect(root.dataset.theme).toBe("nexus");
      act(() => screen.getByText("light").click());
      expect(listeners.size).toBe(0);
    } finally {
      window.matchMedia = original;
    }
  });

  it("useTheme outside a provider throws", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", quiet);
    expect(() => renderHook(() => useTheme())).toThrow("useTheme must be used within a ThemeProvider");
    window.removeEventListener("error", quiet);
    spy.mockRestore();
  });
});
