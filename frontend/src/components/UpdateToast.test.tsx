import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import type { DownloadEvent } from "@/shell/updater";
import { UPDATE_CHECK_DELAY_MS, UpdateToast } from "./UpdateToast";

let bridge: FakeBridge;

// The updater as the shell answers it: the download reports progress on the call's own channel
// and finishes when the test says so.
function controllableUpdate(version = "1.2.0") {
  let channel = "";
  let finish: (ok: boolean, error?: unknown) => void = () => {};
  bridge.on("plugin:updater|check", () => ({ version, currentVersion: "1.1.5" }));
  bridge.on(
    "plugin:updater|download_and_install",
    (args) =>
      new Promise((resolve, reject) => {
        channel = String(args.channel);
        finish = (ok, error) => (ok ? resolve(null) : reject(error));
      }),
  );
  return {
    emit: (e: DownloadEvent) => act(() => bridge.emit(channel, e)),
    finish: (ok: boolean, error?: unknown) => act(async () => finish(ok, error)),
  };
}

async function mount() {
  const view = render(<UpdateToast />);
  await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_DELAY_MS));
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  bridge = installFakeBridge({ "plugin:updater|check": () => null, "plugin:process|restart": () => null });
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("UpdateToast", () => {
  it("checks once, five seconds after mounting", async () => {
    render(<UpdateToast />);
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_DELAY_MS - 1));
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a check cancelled by unmounting never runs", async () => {
    const view = render(<UpdateToast />);
    view.unmount();
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_DELAY_MS * 2));
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(0);
  });

  it("a failed check shows nothing", async () => {
    bridge.on("plugin:updater|check", () => Promise.reject("manifest unreachable"));
    await mount();
    expect(screen.queryByRole("status")).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[updater] Failed to check for updates:", "manifest unreachable");
  });

  it("offers a found update; Not now hides it for good", async () => {
    controllableUpdate("2.0.0");
    await mount();
    expect(screen.getByText("Update available")).toBeTruthy();
    expect(screen.getByText("Version 2.0.0")).toBeTruthy();
    fireEvent.click(screen.getByText("Not now"));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the version as text, never as markup", async () => {
    controllableUpdate("<img src=x onerror=alert(1)>");
    await mount();
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText("Version <img src=x onerror=alert(1)>")).toBeTruthy();
  });

  it("downloads with progress, without controls, then offers a restart", async () => {
    const { emit, finish } = controllableUpdate();
    await mount();
    fireEvent.click(screen.getByText("Update"));
    await act(async () => {});
    expect(screen.getByText("0% downloaded")).toBeTruthy();
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    emit({ event: "Started", data: { contentLength: 300 } });
    emit({ event: "Progress", data: { chunkLength: 100 } });
    expect(screen.getByText("33% downloaded")).toBeTruthy();
    emit({ event: "Progress", data: { chunkLength: 250 } });
    // More bytes than announced: the figure is not capped.
    expect(screen.getByText("117% downloaded")).toBeTruthy();
    emit({ event: "Finished" });
    await finish(true);
    expect(screen.getByText("Update installed")).toBeTruthy();
    fireEvent.click(screen.getByText("Restart"));
    await act(async () => {});
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("stays at 0% without a total size", async () => {
    const { emit } = controllableUpdate();
    await mount();
    fireEvent.click(screen.getByText("Update"));
    await act(async () => {});
    emit({ event: "Started", data: {} });
    emit({ event: "Progress", data: { chunkLength: 5000 } });
    expect(screen.getByText("0% downloaded")).toBeTruthy();
  });

  it.each([
    [new Error("signature mismatch"), "signature mismatch"],
    // The shell's updater refuses with its own text: that is the reason shown.
    ["signature verification failed", "signature verification failed"],
    ["", "Update failed"],
  ])("a failed install shows its message (%s)", async (failure, message) => {
    const { finish } = controllableUpdate();
    await mount();
    fireEvent.click(screen.getByText("Update"));
    await act(async () => {});
    await finish(false, failure);
    const lines = [...screen.getByRole("status").querySelectorAll("p")].map((p) => p.textContent);
    expect(lines).toEqual(["Update failed", message]);
    fireEvent.click(screen.getByLabelText("Close"));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a second Update press while downloading starts nothing more", async () => {
    controllableUpdate();
    await mount();
    const button = screen.getByText("Update");
    fireEvent.click(button);
    fireEvent.click(button);
    await act(async () => {});
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
  });
});
