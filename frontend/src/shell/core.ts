import { internals, type ShellEvent } from "./internals";

export type { ShellEvent } from "./internals";

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return internals().invoke(cmd, args ?? {}) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  return internals().listen<T>(event, handler);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return internals().emit(event, payload);
}
