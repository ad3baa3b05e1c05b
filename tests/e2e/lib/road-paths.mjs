// Where the road suite finds the checkout and its tools.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const speechToolsDir = join(repoRoot, "build/resources/whisper/bin/linux-x64");
export const makeModel = join(repoRoot, "tools/whisper-model/make-model.mjs");
