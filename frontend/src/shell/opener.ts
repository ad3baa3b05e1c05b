// Opens an address in the default browser; the shell accepts only mailto:, tel:, http: and https:.
import { invoke } from "./core";

export function openUrl(url: string): Promise<void> {
  return invoke<null>("plugin:shell|open", { path: url }).then(() => undefined);
}
