import { useCallback, useEffect, useState } from "react";
import { CircleAlert, CircleCheckBig, CircleHelp, CircleX, type LucideIcon } from "lucide-react";
import { permissions } from "@/lib/commands";
import type { PermissionStatus } from "@/lib/types";
import { cn } from "@/lib/cn";
import { SettingsHeader, SettingsNote, SettingsPanel } from "./SettingsPanel";
import { Button } from "@/components/ui/button";

interface StatusLook {
  icon: LucideIcon;
  iconClass: string;
  label: string;
  labelClass: string;
  canRequest: boolean;
}

const UNKNOWN: StatusLook = {
  icon: CircleHelp,
  iconClass: "text-foreground-muted",
  label: "UNKNOWN",
  labelClass: "text-foreground-muted",
  canRequest: false,
};

const STATUS_LOOKS: Record<string, StatusLook> = {
  granted: { icon: CircleCheckBig, iconClass: "text-success", label: "GRANTED", labelClass: "text-success", canRequest: false },
  denied: { icon: CircleX, iconClass: "text-error", label: "DENIED", labelClass: "text-error", canRequest: true },
  "not-determined": { icon: CircleAlert, iconClass: "text-warning", label: "NOT SET", labelClass: "text-foreground-muted", canRequest: true },
  "not-applicable": { icon: CircleCheckBig, iconClass: "text-foreground-muted", label: "N/A", labelClass: "text-foreground-muted", canRequest: false },
  unknown: { ...UNKNOWN, canRequest: true },
};

export function statusLook(permission: PermissionStatus | null | undefined): StatusLook {
  if (!permission) return UNKNOWN;
  return Object.hasOwn(STATUS_LOOKS, permission.status) ? STATUS_LOOKS[permission.status] : UNKNOWN;
}

export interface PermissionRowProps {
  title: string;
  description: string;
  permission: PermissionStatus | null;
  onRequest: () => void;
  onOpenSettings?: () => void;
  isLoading: boolean;
}

export function PermissionRow({ title, description, permission, onRequest, onOpenSettings, isLoading }: PermissionRowProps) {
  const look = statusLook(permission);
  const Icon = look.icon;
  return (
    <div className="flex items-center justify-between py-3 border-b border-border/30 last:border-0">
      <div className="flex items-center gap-3">
        <Icon className={cn("h-4 w-4", look.iconClass)} />
        <div>
          <div className="text-fs-sm text-foreground">{title}</div>
          <div className="text-fs-xs text-foreground-muted/60">{description}</div>
        </div>
      </div>
      <div className="flex items-center gap-2">
        <span className={cn("data-readout text-fs-2xs", look.labelClass)}>{look.label}</span>
        {look.canRequest && (
          <Button type="button" variant="readout" size="readout" disabled={isLoading} onClick={onRequest} className="disabled:opacity-30">
            {isLoading ? "REQUESTING..." : "REQUEST"}
          </Button>
        )}
        {onOpenSettings && (
          <Button type="button" variant="readoutMuted" size="readout" onClick={onOpenSettings}>
            OPEN SETTINGS
          </Button>
        )}
      </div>
    </div>
  );
}

type Statuses = Partial<Record<"microphone" | "accessibility", PermissionStatus>>;
export const ACCESSIBILITY_RECHECK_MS = 1000;

export function SettingsPermissions() {
  const [statuses, setStatuses] = useState<Statuses>({});
  const [busy, setBusy] = useState({ microphone: false, accessibility: false });
  // What OPEN SETTINGS came to: the settings opened, or why not.
  const [opened, setOpened] = useState<{ ok: boolean; text: string } | null>(null);

  const check = useCallback(async () => {
    try {
      setStatuses(await permissions.checkAll());
    } catch (error) {
      console.error("Failed to check permissions:", error);
    }
  }, []);

  useEffect(() => {
    void check();
  }, [check]);

  const requestMicrophone = async () => {
    setBusy((b) => ({ ...b, microphone: true }));
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      stream.getTracks().forEach((track) => track.stop());
      await check();
    } catch (error) {
      console.error("Microphone request failed:", error);
    } finally {
      setBusy((b) => ({ ...b, microphone: false }));
    }
  };

  const requestAccessibility = async () => {
    setBusy((b) => ({ ...b, accessibility: true }));
    try {
      await permissions.requestAccessibility();
      setTimeout(() => void check(), ACCESSIBILITY_RECHECK_MS);
    } catch (error) {
      console.error("Accessibility request failed:", error);
    } finally {
      setBusy((b) => ({ ...b, accessibility: false }));
    }
  };

  const openSettings = async () => {
    try {
      await permissions.openMicrophoneSettings();
      setOpened({ ok: true, text: "Opened the sound settings: choose and unmute the microphone there." });
    } catch (error) {
      console.error("Failed to open microphone settings:", error);
      setOpened({ ok: false, text: String(error) });
    }
  };

  return (
    <div className="space-y-6">
      <SettingsHeader title="PERMISSIONS" subtitle="Required for Pelmor to work properly" />
      <SettingsPanel label="REQUIRED" className="px-4">
        <PermissionRow
          title="Microphone"
          description="Required to record audio for transcription"
          permission={statuses.microphone ?? null}
          onRequest={() => void requestMicrophone()}
          onOpenSettings={() => void openSettings()}
          isLoading={busy.microphone}
        />
        <PermissionRow
          title="Accessibility"
          description="Required for global keyboard shortcuts (macOS)"
          permission={statuses.accessibility ?? null}
          onRequest={() => void requestAccessibility()}
          isLoading={busy.accessibility}
        />
        {opened && (
          <p
            data-testid="sound-settings-outcome"
            role={opened.ok ? "status" : "alert"}
            className={cn("pb-3 text-fs-xs break-words", opened.ok ? "text-foreground-muted" : "text-warning")}
          >
            {opened.text}
          </p>
        )}
      </SettingsPanel>
      <SettingsNote>DATA STAYS LOCAL — NEVER LEAVES YOUR DEVICE</SettingsNote>
    </div>
  );
}
