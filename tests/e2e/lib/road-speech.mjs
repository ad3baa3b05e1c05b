// The speech tools as the program finds them: a resource folder of the test's own that links the
// real tools built by the set-up and holds a generated model whose weights make the file tool
// print a chosen sentence.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, symlinkSync } from "node:fs";
import { join } from "node:path";

import { makeModel, speechToolsDir } from "./road-paths.mjs";

export const TOOLS = ["whisper-cli", "whisper-stream"];

export function makeResourceDir(root, sentence) {
  const whisper = join(root, "resources", "whisper");
  const bin = join(whisper, "bin", "linux-x64");
  const models = join(whisper, "models");
  mkdirSync(bin, { recursive: true });
  mkdirSync(models, { recursive: true });
  for (const tool of TOOLS) {
    const from = join(speechToolsDir, tool);
    if (!existsSync(from)) throw new Error(`${from} is missing: scripts/setup builds the speech tools`);
  }
  execFileSync(process.execPath, [makeModel, join(models, "ggml-tiny.en-q5_0.bin"), "--text", sentence]);
  const resources = {
    dir: root,
    bin,
    // The tools come and go while the program runs: it looks them up at every call.
    linkTools() {
      for (const tool of TOOLS) {
        rmSync(join(bin, tool), { force: true });
        symlinkSync(join(speechToolsDir, tool), join(bin, tool));
      }
    },
    removeTools() {
      for (const tool of TOOLS) rmSync(join(bin, tool), { force: true });
    },
  };
  resources.linkTools();
  return resources;
}
