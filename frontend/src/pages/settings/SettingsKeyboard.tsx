import type { KeybindName } from "@/lib/types";
import { cn } from "@/lib/cn";
import { useSettingsStore } from "@/stores/settingsStore";
import { startCapture, useKeybindCapture } from "./keybindCapture";
import { SettingsHeader, SettingsNote, SettingsPanel } from "./SettingsPanel";

const SHORTCUT_ROWS: { label: string; description: string; name: KeybindName }[] = [
  { label: "Record", description: "Start/stop recording", name: "micRecord" },
  { label: "Quit", description: "Close the application", name: "quit" },
  { label: "Reset", description: "Reset the current view", name: "reset" },
];

export interface KeybindRowProps {
  label: string;
  description: string;
  value: string;
  onRecord: () => void;
  isRecording: boolean;
}

export function KeybindRow({ label, description, value, onRecord, isRecording }: KeybindRowProps) {
  return (
    <div className="flex items-center justify-between py-3 border-b border-border/30 last:border-0">
      <div>
        <div className="text-fs-sm text-foreground">{label}</div>
        <div className="text-fs-xs text-foreground-muted/60">{description}</div>
      </div>
      <button
        type="button"
        onClick={onRecord}
        className={cn(
          "min-w-32 px-3 py-1.5 border text-fs-sm font-mono text-center transition-all",
          isRecording
            ? "border-primary/50 text-primary bg-primary/[0.08] glow-border"
            : "border-border text-foreground-muted hover:text-foreground hover:border-border-hover",
        )}
      >
        {isRecording ? <span className="data-readout text-fs-xs tracking-wider">PRESS KEYS...</span> : value}
      </button>
    </div>
  );
}

export function SettingsKeyboard() {
  const keybinds = useSettingsStore((s) => s.keybinds);
  const capturing = useKeybindCapture((s) => s.capturing);

  return (
    <div className="space-y-6">
      <SettingsHeader title="KEYBOARD" subtitle="Customize keyboard shortcuts" />
      <SettingsPanel label="SHORTCUTS" className="px-4">
        {SHORTCUT_ROWS.map((row) => (
          <KeybindRow
            key={row.name}
            label={row.label}
            description={row.description}
            value={keybinds[row.name]}
            isRecording={capturing === row.name}
            onRecord={() => startCapture(row.name)}
          />
        ))}
      </SettingsPanel>
      <SettingsNote>CLICK A SHORTCUT TO RECORD — PRESS ESC TO CANCEL</SettingsNote>
    </div>
  );
}
