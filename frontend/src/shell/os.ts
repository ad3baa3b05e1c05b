// OS information, placed in the page by the shell at document start, so it reads synchronously.
import { internals, type OsData } from "./internals";

function data(): OsData {
  const os = internals().os;
  if (!os) throw new Error("The OS information is missing from the page");
  return os;
}

export const platform = (): string => data().platform;
export const arch = (): string => data().arch;
export const family = (): string => data().family;
export const version = (): string => data().version;
export const locale = (): string | null => data().locale;
