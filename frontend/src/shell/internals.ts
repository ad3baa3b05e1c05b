// The page's side of the shell's bridge. The shell injects `window.__PELMOR_INTERNALS__` at
// document start; every module of the front end reaches the back end through it.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface OsData {
  platform: string; // "linux", "windows", "macos"
  arch: string; // "x86_64"
  family: string; // "unix" or "windows"
  version: string;
  locale: string | null;
}

export interface PelmorInternals {
  // Resolves with the command's result parsed from its JSON reply; rejects with the error text.
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // Registers a handler for an event; resolves with a function that removes it.
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void>;
  // Sends an event to every page, this one included.
  emit(event: string, payload?: unknown): Promise<void>;
  // Called by the shell for every event it sends to the page.
  dispatchEvent(event: string, payload: unknown): void;
  metadata: { windowLabel: string; origin: string };
  // Filled by the OS facility at document start, so the platform can be read synchronously.
  os?: OsData;
}

declare global {
  interface Window {
    __PELMOR_INTERNALS__?: PelmorInternals;
  }
}

export function internals(): PelmorInternals {
  const found = window.__PELMOR_INTERNALS__;
  if (!found) throw new Error("The shell's bridge is not available");
  return found;
}
