// The shell operations the page relies on, in one place: every screen and store reaches the
// shell's facilities through these, so a test can stand in for them in one spot.
import { writeText } from "@/shell/clipboard";
import { startRecording, stopRecording } from "@/shell/recorder";
import { platform } from "@/shell/os";
import { openUrl as openUrlInBrowser } from "@/shell/opener";
import { getVersion } from "@/shell/app";
import { check, type DownloadEvent } from "@/shell/updater";
import { relaunch } from "@/shell/process";

export { invoke, listen, emit } from "@/shell/core";

export type UpdateProgressEvent = DownloadEvent;

export interface AvailableUpdate {
  version: string;
  downloadAndInstall(onEvent: (event: UpdateProgressEvent) => void): Promise<void>;
}

export const clipboard = { writeText: (text: string) => writeText(text) };

export const microphone = {
  start: (): Promise<void> => startRecording().then(() => undefined),
  stop: (): Promise<string> => stopRecording(),
};

// Throws when the OS facility's data is missing from the page.
export function platformName(): string {
  return platform();
}

export const openUrl = (url: string) => openUrlInBrowser(url);
export const appVersion = (): Promise<string> => getVersion();

export const updater = {
  check: async (): Promise<AvailableUpdate | null> => (await check()) ?? null,
  relaunch: () => relaunch(),
};
