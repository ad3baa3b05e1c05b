import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { DEFAULT_KEYBINDS, DEFAULT_SETTINGS, useSettingsStore } from "./settingsStore";

let bridge: FakeBridge;
const initial = useSettingsStore.getState();

beforeEach(() => {
  useSettingsStore.setState(initial, true);
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe("useSettingsStore", () => {
  it("merges a loaded record field by field and keeps fields the record lacks", async () => {
    bridge.on("get_settings", () => ({ theme: "dark", allowSounds: false, stray: 1 }));
    await useSettingsStore.getState().loadSettings();
    const s = useSettingsStore.getState();
    expect(s.theme).toBe("dark");
    expect(s.allowSounds).toBe(false);
    expect(s.accentColor).toBe(DEFAULT_SETTINGS.accentColor);
    expect(s.isLoading).toBe(false);
    expect(s.error).toBeNull();
    expect("stray" in s).toBe(false);
  });

  it("keeps its values and records the error text when loading fails", async () => {
    bridge.on("get_settings", () => Promise.reject("settings.json: bad JSON"));
    await useSettingsStore.getState().loadSettings();
    const s = useSettingsStore.getState();
    expect(s.error).toBe("settings.json: bad JSON");
    expect(s.isLoading).toBe(false);
    expect(s.theme).toBe("system");
  });

  it("sends a full record with the changes on top", async () => {
    bridge.on("set_settings", () => null);
    await useSettingsStore.getState().updateSettings({ startMinimized: true });
    const [args] = bridge.callsOf("set_settings");
    expect(args.settings).toEqual({ ...DEFAULT_SETTINGS, startMinimized: true });
    expect(Object.keys(args.settings as object)).toEqual(Object.keys(DEFAULT_SETTINGS));
    expect(useSettingsStore.getState().startMinimized).toBe(true);
  });

  it("leaves the state alone when storing settings fails", async () => {
    bridge.on("set_settings", () => Promise.reject("write failed"));
    await useSettingsStore.getState().updateSettings({ startMinimized: true });
    expect(useSettingsStore.getState().startMinimized).toBe(false);
    expect(useSettingsStore.getState().error).toBe("write failed");
  });

  it("replaces one accelerator on success and none on refusal", async () => {
    bridge.on("set_keybind", ({ name }) =>
      name === "quit" ? null : Promise.reject(`Unknown keybind: ${String(name)}`),
    );
    await useSettingsStore.getState().updateKeybind("quit", "CmdOrCtrl+Shift+K");
    expect(useSettingsStore.getState().keybinds).toEqual({ ...DEFAULT_KEYBINDS, quit: "CmdOrCtrl+Shift+K" });
    expect(bridge.callsOf("set_keybind")[0]).toEqual({ name: "quit", accelerator: "CmdOrCtrl+Shift+K" });

    const before = useSettingsStore.getState().keybinds;
    await useSettingsStore.getState().updateKeybind("bogus" as never, "X");
    expect(useSettingsStore.getState().keybinds).toBe(before);
    expect(useSettingsStore.getState().error).toBe("Unknown keybind: bogus");
  });

  it("loads the stored accelerators", async () => {
    bridge.on("get_keybinds", () => ({ quit: "A", reset: "B", micRecord: "C" }));
    await useSettingsStore.getState().loadKeybinds();
    expect(useSettingsStore.getState().keybinds).toEqual({ quit: "A", reset: "B", micRecord: "C" });
  });
});
