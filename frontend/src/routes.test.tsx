import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { ThemeProvider } from "@/theme/ThemeProvider";

// The music screen needs the music engine, which does not run here; its own tests cover it.
vi.mock("@/pages/MusicView", () => ({ MusicView: () => <p>music screen</p> }));

import { routes } from "./routes";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge({
    get_settings: () => ({}),
    check_all_permissions: () => ({}),
    get_transcriptions: () => ({ total: 0, transcriptions: [] }),
    get_transcription_stats: () => ({ total_words: 0, total_duration: 0, total_count: 0 }),
    "plugin:app|version": () => "1.1.5",
    "plugin:updater|check": () => null,
    "plugin:shell|open": () => null,
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

async function open(path: string) {
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  render(
    <ThemeProvider>
      <RouterProvider router={router} />
    </ThemeProvider>,
  );
  await act(async () => {});
  return router;
}

const railLink = (label: string) => screen.getByTitle(label);

describe("routes", () => {
  it("opens at / and lands on /music in place of it", async () => {
    const router = await open("/");
    expect(router.state.location.pathname).toBe("/music");
    expect(router.state.historyAction).toBe("REPLACE");
    expect(railLink("Music").className).toContain("text-primary");
    expect(screen.getByText("music screen")).toBeTruthy();
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
  });

  it("/settings lands on the appearance screen", async () => {
    const router = await open("/settings");
    expect(router.state.location.pathname).toBe("/settings/appearance");
    expect(screen.getByRole("heading", { name: "APPEARANCE" })).toBeTruthy();
    expect(railLink("Settings").className).toContain("text-primary");
  });

  it("/history shows the history in the frame with neither rail link active", async () => {
    await open("/history");
    expect(screen.getByText("Your recent transcriptions")).toBeTruthy();
    for (const label of ["Music", "Settings"]) expect(railLink(label).className).not.toContain("text-primary");
  });

  // Page code can send the window to any path of the origin; each one of no screen ends on the
  // music screen, and the address with it.
  it.each(["/nowhere", "/[object%20Object]", "/assets/", "/music/more", "/settings/nowhere", "/index.html"])(
    "%s lands on the music screen in place of it",
    async (path) => {
      const router = await open(path);
      expect(router.state.location.pathname).toBe("/music");
      expect(router.state.historyAction).toBe("REPLACE");
      expect(railLink("Music").className).toContain("text-primary");
      expect(screen.getByText("music screen")).toBeTruthy();
    },
  );

  it.each([
    ["/settings/keyboard", "Start/stop recording"],
    ["/settings/permissions", "DATA STAYS LOCAL — NEVER LEAVES YOUR DEVICE"],
  ])("%s shows its screen", async (path, text) => {
    await open(path);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText(path.split("/")[2].toUpperCase(), { selector: "a span" }).closest("a")!.className).toContain(
      "text-primary",
    );
  });

  it("the about screen shows the version, or unknown when the call fails", async () => {
    await open("/settings/about");
    expect(screen.getByText("V1.1.5")).toBeTruthy();
    expect(bridge.callsOf("plugin:app|version")).toHaveLength(1);
  });

  it("the about screen reads V... while waiting and Vunknown after a failure", async () => {
    let fail: (e: unknown) => void = () => {};
    bridge.on("plugin:app|version", () => new Promise((_, reject) => (fail = reject)));
    await open("/settings/about");
    expect(screen.getByText("V...")).toBeTruthy();
    await act(async () => fail("no app"));
    expect(screen.getByText("Vunknown")).toBeTruthy();
  });

  it("the about links open the maker's pages over HTTPS", async () => {
    await open("/settings/about");
    screen.getByText("Privacy Policy").click();
    screen.getByText("Terms of Service").click();
    await act(async () => {});
    const urls = bridge.callsOf("plugin:shell|open").map((a) => String(a.path));
    expect(urls.map((u) => new URL(u).protocol)).toEqual(["https:", "https:"]);
    expect(urls.map((u) => new URL(u).pathname)).toEqual(["/privacy", "/terms"]);
  });

  it("a link that cannot be opened is logged only", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("plugin:shell|open", () => Promise.reject("address refused"));
    await open("/settings/about");
    screen.getByText("Privacy Policy").click();
    await act(async () => {});
    expect(log).toHaveBeenCalledWith("Failed to open link:", "address refused");
    expect(screen.getByText("Privacy Policy")).toBeTruthy();
  });
});
