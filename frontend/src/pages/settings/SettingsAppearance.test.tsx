import { afterEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "@/theme/ThemeProvider";
import { SettingsAppearance } from "./SettingsAppearance";

afterEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("style");
});

const renderScreen = () =>
  render(
    <ThemeProvider>
      <SettingsAppearance />
    </ThemeProvider>,
  );
const selected = () =>
  screen
    .getAllByRole("button")
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent);

describe("SettingsAppearance", () => {
  it("selects System in system mode and names the theme in force", () => {
    renderScreen();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["SYSTEM", "LIGHT", "DARK", "VAMPIRE", "NEXUS"]);
    expect(selected()).toEqual(["SYSTEM"]);
    expect(screen.getByText("System (Nexus)")).toBeTruthy();
  });

  it("a click picks and stores a theme, and the preview follows it", () => {
    renderScreen();
    fireEvent.click(screen.getByText("VAMPIRE"));
    expect(selected()).toEqual(["VAMPIRE"]);
    expect(localStorage.getItem("dovel-theme")).toBe("vampire");
    expect(screen.getByText("Vampire")).toBeTruthy();
    const swatch = screen.getByText("ACCENT").previousElementSibling as HTMLElement;
    expect(swatch.style.backgroundColor).toBe("rgb(189, 147, 249)");
    expect((screen.getByTitle("Recording") as HTMLElement).style.backgroundColor).toBe("rgb(255, 85, 85)");
  });

  it("a stored mode that names no theme selects nothing and reads Nexus", () => {
    localStorage.setItem("dovel-theme", "sepia");
    renderScreen();
    expect(selected()).toEqual([]);
    expect(screen.getByText("Nexus")).toBeTruthy();
  });
});
