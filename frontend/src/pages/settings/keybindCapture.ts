import { create } from "zustand";
import type { KeybindName } from "@/lib/types";
import { useSettingsStore } from "@/stores/settingsStore";

export const CAPTURE_TIMEOUT_MS = 5000;
const MODIFIER_KEYS = new Set(["CONTROL", "ALT", "SHIFT", "META"]);

// The capture belongs to the window, not to the screen: it goes on when the keyboard screen is
// left, and a key that completes it afterwards still stores the accelerator.
interface CaptureState {
  capturing: KeybindName | null;
}

export const useKeybindCapture = create<CaptureState>()(() => ({ capturing: null }));

let endActive: (() => void) | null = null;

export function acceleratorFor(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): string {
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("CmdOrCtrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  parts.push(event.key.toUpperCase());
  return parts.join("+");
}

export function endCapture(): void {
  endActive?.();
}

export function startCapture(name: KeybindName): void {
  endCapture();

  const onKeyDown = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") {
      end();
      return;
    }
    if (MODIFIER_KEYS.has(event.key.toUpperCase())) return;
    void useSettingsStore.getState().updateKeybind(name, acceleratorFor(event));
    end();
  };
  const timer = setTimeout(() => end(), CAPTURE_TIMEOUT_MS);

  function end() {
    if (endActive !== end) return;
    endActive = null;
    clearTimeout(timer);
    window.removeEventListener("keydown", onKeyDown, true);
    useKeybindCapture.setState({ capturing: null });
  }

  endActive = end;
  window.addEventListener("keydown", onKeyDown, true);
  useKeybindCapture.setState({ capturing: name });
}
