// The clipboard facility: the page may only write text (reading is refused by the grants).
import { invoke } from "./core";

export function writeText(text: string): Promise<void> {
  return invoke<null>("plugin:clipboard|write_text", { text }).then(() => undefined);
}
