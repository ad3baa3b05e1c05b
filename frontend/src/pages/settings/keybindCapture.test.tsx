import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { DEFAULT_KEYBINDS, useSettingsStore } from "@/stores/settingsStore";
import { acceleratorFor, CAPTURE_TIMEOUT_MS, endCapture, useKeybindCapture } from "./keybindCapture";
import { SettingsKeyboard } from "./SettingsKeyboard";

let bridge: FakeBridge;
const initial = useSettingsStore.getState();

beforeEach(() => {
  useSettingsStore.setState(initial, true);
  bridge = installFakeBridge({ set_keybind: () => null });
});
afterEach(() => {
  endCapture();
  vi.useRealTimers();
  bridge.uninstall();
});

const press = (key: string, mods: Partial<KeyboardEventInit> = {}) =>
  act(() => {
    fireEvent.keyDown(window, { key, ...mods });
  });
const flush = () => act(async () => {});
const ROWS = ["Record", "Quit", "Reset"];
const rowButton = (label: string) => screen.getAllByRole("button")[ROWS.indexOf(label)];

describe("acceleratorFor", () => {
  it.each([
    [{ key: "k", ctrlKey: true, shiftKey: true }, "CmdOrCtrl+Shift+K"],
    [{ key: "m", altKey: true }, "Alt+M"],
    [{ key: "F5" }, "F5"],
    [{ key: "!", shiftKey: true }, "Shift+!"],
    [{ key: "ArrowUp" }, "ARROWUP"],
    [{ key: " " }, " "],
    [{ key: " ", metaKey: true, altKey: true }, "CmdOrCtrl+Alt+ "],
    [{ key: "x", ctrlKey: true, metaKey: true }, "CmdOrCtrl+X"],
  ])("%j -> %j", (event, expected) => {
    expect(acceleratorFor({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...event })).toBe(expected);
  });
});

describe("SettingsKeyboard", () => {
  it("shows the defaults and stores a completed capture", async () => {
    render(<SettingsKeyboard />);
    expect(screen.getByText("Alt+M")).toBeTruthy();
    fireEvent.click(rowButton("Quit"));
    expect(screen.getByText("PRESS KEYS...")).toBeTruthy();
    press("Control", { ctrlKey: true });
    press("Shift", { ctrlKey: true, shiftKey: true });
    expect(bridge.callsOf("set_keybind")).toHaveLength(0);
    press("k", { ctrlKey: true, shiftKey: true });
    await flush();
    expect(bridge.callsOf("set_keybind")).toEqual([{ name: "quit", accelerator: "CmdOrCtrl+Shift+K" }]);
    expect(screen.getByText("CmdOrCtrl+Shift+K")).toBeTruthy();
    expect(screen.queryByText("PRESS KEYS...")).toBeNull();
  });

  it("takes the key from the page: its default action is suppressed", () => {
    render(<SettingsKeyboard />);
    fireEvent.click(rowButton("Record"));
    const event = new KeyboardEvent("keydown", { key: "Alt", bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
  });

  it("Escape ends the capture without storing", async () => {
    render(<SettingsKeyboard />);
    fireEvent.click(rowButton("Reset"));
    press("Escape");
    press("z");
    await flush();
    expect(bridge.callsOf("set_keybind")).toHaveLength(0);
    expect(screen.getByText("CmdOrCtrl+R")).toBeTruthy();
  });

  it("ends after five seconds with a modifier alone, storing nothing", async () => {
    vi.useFakeTimers();
    render(<SettingsKeyboard />);
    fireEvent.click(rowButton("Record"));
    press("Alt", { altKey: true });
    act(() => vi.advanceTimersByTime(CAPTURE_TIMEOUT_MS - 1));
    expect(useKeybindCapture.getState().capturing).toBe("micRecord");
    act(() => vi.advanceTimersByTime(1));
    expect(useKeybindCapture.getState().capturing).toBeNull();
    press("q");
    expect(bridge.callsOf("set_keybind")).toHaveLength(0);
  });

  it("a second capture replaces the first and keeps its own five seconds", async () => {
    vi.useFakeTimers();
    render(<SettingsKeyboard />);
    fireEvent.click(rowButton("Record"));
    act(() => vi.advanceTimersByTime(4000));
    fireEvent.click(rowButton("Quit"));
    expect(screen.getAllByText("PRESS KEYS...")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(2000));
    expect(useKeybindCapture.getState().capturing).toBe("quit");
    press("j", { altKey: true });
    await act(async () => {});
    expect(bridge.callsOf("set_keybind")).toEqual([{ name: "quit", accelerator: "Alt+J" }]);
  });

  it("keeps the old value when the back end refuses it", async () => {
    bridge.on("set_keybind", () => Promise.reject("write failed"));
    render(<SettingsKeyboard />);
    fireEvent.click(rowButton("Record"));
    press("p");
    await flush();
    expect(screen.getByText(DEFAULT_KEYBINDS.micRecord)).toBeTruthy();
    expect(useSettingsStore.getState().error).toBe("write failed");
  });

  it("a capture outlives the screen and still stores its key", async () => {
    const view = render(<SettingsKeyboard />);
    fireEvent.click(rowButton("Reset"));
    view.unmount();
    press("F5");
    await flush();
    expect(useSettingsStore.getState().keybinds.reset).toBe("F5");
  });
});
