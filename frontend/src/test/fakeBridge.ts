// A stand-in for the shell's injected bridge: command handlers by name, every call recorded, and
// events that reach every listener, as the real shell delivers them.
import type { PelmorInternals, ShellEvent } from "@/shell/internals";

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Map<string, Handler>;
  on(cmd: string, handler: Handler): void;
  callsOf(cmd: string): Record<string, unknown>[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}, platform = "linux"): FakeBridge {
  const map = new Map<string, Handler>(Object.entries(handlers));
  const listeners = new Map<string, Set<(e: ShellEvent<unknown>) => void>>();
  const calls: FakeBridge["calls"] = [];

  const dispatch = (event: string, payload: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
  };

  const internals: PelmorInternals = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const handler = map.get(cmd);
      // Same wording as the shell for a name it does not know.
      if (!handler) throw `Command ${cmd} not found`;
      // The real bridge hands results over as parsed JSON: nothing shared with the caller.
      const result = await handler(args);
      return result === undefined ? null : JSON.parse(JSON.stringify(result));
    },
    async listen<T>(event: string, handler: (e: ShellEvent<T>) => void) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const h = handler as (e: ShellEvent<unknown>) => void;
      set.add(h);
      return () => {
        set.delete(h);
      };
    },
    async emit(event, payload) {
      dispatch(event, payload ?? null);
    },
    dispatchEvent: dispatch,
    metadata: { windowLabel: "main", origin: "pelmor://localhost" },
    os: { platform, arch: "x86_64", family: "unix", version: "12", locale: "en-US" },
  };
  window.__PELMOR_INTERNALS__ = internals;

  return {
    calls,
    handlers: map,
    on: (cmd, handler) => void map.set(cmd, handler),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit: dispatch,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    uninstall: () => {
      delete window.__PELMOR_INTERNALS__;
    },
  };
}
