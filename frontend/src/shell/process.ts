// The process facility: end the program with a code, or start it anew.
import { invoke } from "./core";

export function exit(code = 0): Promise<void> {
  return invoke<null>("plugin:process|exit", { code }).then(() => undefined);
}

export function relaunch(): Promise<void> {
  return invoke<null>("plugin:process|restart").then(() => undefined);
}
