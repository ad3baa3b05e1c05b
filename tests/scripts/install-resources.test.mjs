// The install rule for the resource folder, in a throwaway CMake project: the speech tools always,
// the speech model when it is there, never the model command's temporary files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const NAME = "ggml-tiny.en-q5_0.bin";
const TOOLS = ["whisper/bin/linux-x64/whisper-cli", "whisper/bin/linux-x64/whisper-stream"];
const MODEL = `whisper/models/${NAME}`;

function installed(resourceFiles) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), "install-resources-"));
  const res = path.join(top, "resources");
  for (const file of resourceFiles) {
    fs.mkdirSync(path.dirname(path.join(res, file)), { recursive: true });
    fs.writeFileSync(path.join(res, file), file);
  }
  fs.mkdirSync(path.join(res, "whisper", "models"), { recursive: true });
  const project = path.join(top, "project");
  fs.mkdirSync(project);
  fs.writeFileSync(
    path.join(project, "CMakeLists.txt"),
    [
      "cmake_minimum_required(VERSION 3.25)",
      "project(install_resources NONE)",
      `include(${path.join(root, "cmake", "install_resources.cmake")})`,
      `pelmor_install_resources(${res} lib/pelmor/resources)`,
      "",
    ].join("\n"),
  );
  const quiet = { stdio: ["ignore", "ignore", "pipe"] };
  try {
    execFileSync("cmake", ["-S", project, "-B", path.join(top, "b")], quiet);
    const prefix = path.join(top, "prefix");
    execFileSync("cmake", ["--install", path.join(top, "b"), "--prefix", prefix], quiet);
    const dest = path.join(prefix, "lib", "pelmor", "resources");
    return fs
      .readdirSync(dest, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => path.relative(dest, path.join(e.parentPath ?? e.path, e.name)))
      .sort();
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
}

const cases = [
  ["the tools without a model", TOOLS, TOOLS],
  ["the tools and the model", [...TOOLS, MODEL], [...TOOLS, MODEL]],
  [
    "the model without a download's temporary file or other files",
    [...TOOLS, MODEL, `whisper/models/.${NAME}.4242.part`, "whisper/models/notes.txt"],
    [...TOOLS, MODEL],
  ],
];
for (const [what, present, expected] of cases) {
  test(`installing a build with ${what}`, () => {
    assert.deepEqual(installed(present), [...expected].sort());
  });
}
