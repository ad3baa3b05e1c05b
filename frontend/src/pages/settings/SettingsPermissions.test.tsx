import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { PermissionRow, SettingsPermissions } from "./SettingsPermissions";

const status = (s: string, type = "microphone") => ({ status: s, permission_type: type, prompt_shown: null, error: null });
let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge({
    check_all_permissions: () => ({ microphone: status("not-applicable"), accessibility: status("not-applicable", "accessibility") }),
    request_accessibility_permission: () => status("not-applicable", "accessibility"),
    open_microphone_settings: () => null,
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("PermissionRow", () => {
  it.each([
    [null, "UNKNOWN", false],
    ["granted", "GRANTED", false],
    ["denied", "DENIED", true],
    ["not-determined", "NOT SET", true],
    ["not-applicable", "N/A", false],
    ["unknown", "UNKNOWN", true],
    ["constructor", "UNKNOWN", false],
    ["weird", "UNKNOWN", false],
  ])("status %j reads %s, request shown: %s", (s, label, request) => {
    render(<PermissionRow title="T" description="D" permission={s === null ? null : status(s)} onRequest={() => {}} isLoading={false} />);
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.queryByText("REQUEST") !== null).toBe(request);
    expect(screen.queryByText("OPEN SETTINGS")).toBeNull();
  });

  it("shows a busy request button disabled", () => {
    render(<PermissionRow title="T" description="D" permission={status("denied")} onRequest={() => {}} isLoading />);
    expect((screen.getByText("REQUESTING...") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("SettingsPermissions", () => {
  it("shows N/A for both rows and offers settings on the microphone only", async () => {
    render(<SettingsPermissions />);
    await act(async () => {});
    expect(screen.getAllByText("N/A")).toHaveLength(2);
    expect(screen.queryByText("REQUEST")).toBeNull();
    fireEvent.click(screen.getByText("OPEN SETTINGS"));
    await act(async () => {});
    expect(bridge.callsOf("open_microphone_settings")).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toMatch(/^Opened the sound settings/);
  });

  it("says so where no sound settings program is found", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("open_microphone_settings", () => Promise.reject("No sound settings program was found (looked for pavucontrol)"));
    render(<SettingsPermissions />);
    await act(async () => {});
    fireEvent.click(screen.getByText("OPEN SETTINGS"));
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("No sound settings program was found (looked for pavucontrol)");
  });

  it("a failed check leaves both rows unknown and logs", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("check_all_permissions", () => Promise.reject("boom"));
    render(<SettingsPermissions />);
    await act(async () => {});
    expect(screen.getAllByText("UNKNOWN")).toHaveLength(2);
    expect(log).toHaveBeenCalledWith("Failed to check permissions:", "boom");
  });

  it("an accessibility request checks again one second later", async () => {
    vi.useFakeTimers();
    bridge.on("check_all_permissions", () => ({ microphone: status("denied"), accessibility: status("denied", "accessibility") }));
    render(<SettingsPermissions />);
    await act(async () => {});
    const buttons = screen.getAllByText("REQUEST");
    fireEvent.click(buttons[1]);
    await act(async () => {});
    expect(bridge.callsOf("request_accessibility_permission")).toHaveLength(1);
    expect(bridge.callsOf("check_all_permissions")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(bridge.callsOf("check_all_permissions")).toHaveLength(2);
  });

  it("a microphone request stops the granted stream's tracks and checks again", async () => {
    const stop = vi.fn();
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: { getUserMedia: vi.fn(async () => ({ getTracks: () => [{ stop }] })) },
    });
    bridge.on("check_all_permissions", () => ({ microphone: status("denied"), accessibility: status("granted", "accessibility") }));
    render(<SettingsPermissions />);
    await act(async () => {});
    fireEvent.click(screen.getByText("REQUEST"));
    await act(async () => {});
    expect(stop).toHaveBeenCalled();
    expect(bridge.callsOf("check_all_permissions")).toHaveLength(2);
    expect(screen.getByText("REQUEST")).toBeTruthy();
  });
});
