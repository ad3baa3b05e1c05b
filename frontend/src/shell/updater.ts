// The updater: asks the configured manifest for a newer version, then downloads it, checks its
// signature against the compiled-in key and installs it. Progress arrives as events on a
// channel of the call's own.
import { invoke, listen } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateMetadata {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export class Update implements UpdateMetadata {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;

  constructor(metadata: UpdateMetadata) {
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.date = metadata.date;
    this.body = metadata.body;
  }

  // Resolves once the new program file is in place; a restart runs it.
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = `updater://progress/${crypto.randomUUID()}`;
    const unlisten = await listen<DownloadEvent>(channel, (e) => onEvent?.(e.payload));
    try {
      await invoke<null>("plugin:updater|download_and_install", { version: this.version, channel });
    } finally {
      unlisten();
    }
  }
}

// The newer version, or null when this one is up to date.
export async function check(): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return found ? new Update(found) : null;
}
