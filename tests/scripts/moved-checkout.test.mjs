// A checkout copied (cp -a) or moved to another folder sets up like the one it came from: the front
// end's digests hold what its files say, not where they lie, and a build folder whose CMake cache
// names the old place is configured anew, keeping what set-up laid there.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { inputsDigest, outputsDigest } = createRequire(import.meta.url)(path.join(root, "scripts/lib/frontend-state.cjs"));
const configure = path.join(root, "scripts/lib/cmake-configure");

const tempDir = (name) => fs.mkdtempSync(path.join(os.tmpdir(), `${name}-`));
const write = (file, text) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
};
const quiet = { stdio: ["ignore", "pipe", "pipe"], encoding: "utf8" };

// A front end's folder as set-up leaves it: sources, installed packages and a build.
function frontEnd(top) {
  const dir = path.join(top, "frontend");
  write(path.join(dir, "package.json"), '{"name":"f"}\n');
  write(path.join(dir, "src/app.js"), "show('one');\n");
  write(path.join(dir, "src/screens/list.js"), "list();\n");
  write(path.join(dir, "node_modules/a/index.js"), "module.exports = 1;\n");
  fs.symlinkSync("../a/index.js", path.join(dir, "node_modules/.bin-a"));
  write(path.join(dir, "dist/index.html"), "<script src=/assets/app.js></script>");
  write(path.join(dir, "dist/assets/app.js"), "show('one');");
  write(path.join(dir, "dist/assets/app.css"), "body{}");
  return dir;
}

// Keeps a file's size and times while its bytes change, as a changed file can look to a check of
// sizes and times.
function sameSizeAndTimes(file, text) {
  const ref = `${file}.times`;
  execFileSync("cp", ["-p", file, ref]);
  assert.equal(Buffer.byteLength(text), fs.statSync(file).size);
  fs.writeFileSync(file, text);
  execFileSync("touch", ["-r", ref, file]);
  fs.rmSync(ref);
}

// Each change returns the front end's folder after it, and names the digests it changes.
const digestCases = [
  ["the checkout copied with cp -a", (top) => (execFileSync("cp", ["-a", top, `${top}-copy`]), path.join(`${top}-copy`, "frontend")), []],
  ["the checkout moved", (top) => (fs.renameSync(top, `${top}-moved`), path.join(`${top}-moved`, "frontend")), []],
  [
    "every file written again with the same bytes, as a new file",
    (top, dir) => {
      for (const entry of fs.readdirSync(dir, { recursive: true, withFileTypes: true })) {
        if (!entry.isFile()) continue;
        const file = path.join(entry.parentPath ?? entry.path, entry.name);
        const data = fs.readFileSync(file);
        fs.rmSync(file);
        fs.writeFileSync(file, data);
      }
      return dir;
    },
    [],
  ],
  ["a source's bytes changed, its size and times kept", (top, dir) => (sameSizeAndTimes(path.join(dir, "src/app.js"), "show('two');\n"), dir), ["inputs"]],
  ["a built file's bytes changed, its size and times kept", (top, dir) => (sameSizeAndTimes(path.join(dir, "dist/assets/app.js"), "show('two');"), dir), ["outputs"]],
  ["a source renamed", (top, dir) => (fs.renameSync(path.join(dir, "src/app.js"), path.join(dir, "src/main.js")), dir), ["inputs"]],
  ["a built file moved into another folder", (top, dir) => (fs.renameSync(path.join(dir, "dist/assets/app.css"), path.join(dir, "dist/app.css")), dir), ["outputs"]],
  ["an empty built file added", (top, dir) => (write(path.join(dir, "dist/assets/empty.js"), ""), dir), ["outputs"]],
];
for (const [what, change, changed] of digestCases) {
  test(`the front end's digests with ${what}: ${changed.length ? `the ${changed} digest differs` : "the same"}`, () => {
    const base = tempDir("digests");
    const top = path.join(base, "checkout");
    const digests = (dir) => ({ inputs: inputsDigest(dir, {}), outputs: outputsDigest(path.join(dir, "dist")) });
    try {
      const dir = frontEnd(top);
      const was = digests(dir);
      const now = digests(change(top, dir));
      for (const which of ["inputs", "outputs"]) {
        if (changed.includes(which)) assert.notEqual(now[which], was[which], which);
        else assert.equal(now[which], was[which], which);
      }
    } finally {
      fs.rmSync(base, { recursive: true, force: true });
    }
  });
}

test("the digest of a build that is not there says so", () => {
  assert.equal(outputsDigest(path.join(os.tmpdir(), "no-such-dist-folder")), "none");
});

// A CMake project whose build copies a file of the source folder: a build that still read the old
// folder would copy the old text.
function cmakeCheckout(top) {
  write(
    path.join(top, "CMakeLists.txt"),
    [
      "cmake_minimum_required(VERSION 3.25)",
      "project(fixture NONE)",
      "add_custom_command(OUTPUT out.txt COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/in.txt out.txt",
      "  DEPENDS ${CMAKE_SOURCE_DIR}/in.txt)",
      "add_custom_target(copy ALL DEPENDS out.txt)",
      "",
    ].join("\n"),
  );
  write(path.join(top, "in.txt"), "the first checkout\n");
}

// What set-up lays into the build folder and must never lose.
const KEPT = ["resources/whisper/models/ggml-tiny.en-q5_0.bin", "resources/whisper/bin/linux-x64/whisper-cli", "tools/whisper-quantize"];

const cacheValue = (build, key) =>
  fs
    .readFileSync(path.join(build, "CMakeCache.txt"), "utf8")
    .split("\n")
    .find((line) => line.startsWith(`${key}:`))
    ?.replace(/^[^=]*=/, "");

// Each case starts from a checkout at base/a with its build folder at base/a/build, configured with a
// setting given once, and returns the source and build folders to configure next.
const configureCases = [
  ["a build folder configured again where it was made", (base) => [`${base}/a`, `${base}/a/build`], false],
  ["a build folder reached through a link to the same folder", (base) => (fs.symlinkSync("a", `${base}/link`), [`${base}/link`, `${base}/link/build`]), false],
  ["a build folder in a checkout copied with cp -a, the original still there", (base) => (execFileSync("cp", ["-a", `${base}/a`, `${base}/b`]), [`${base}/b`, `${base}/b/build`]), true],
  ["a build folder in a checkout that moved", (base) => (fs.renameSync(`${base}/a`, `${base}/b`), [`${base}/b`, `${base}/b/build`]), true],
  ["a build folder moved out of its checkout", (base) => (fs.renameSync(`${base}/a/build`, `${base}/build`), [`${base}/a`, `${base}/build`]), true],
  [
    "a build folder used for another checkout",
    (base) => {
      cmakeCheckout(`${base}/b`);
      return [`${base}/b`, `${base}/a/build`];
    },
    true,
  ],
];
for (const [what, change, anew] of configureCases) {
  test(`${what} is ${anew ? "configured anew" : "left configured"}, keeps what set-up laid there and builds from its checkout`, () => {
    const base = tempDir("configure");
    try {
      cmakeCheckout(`${base}/a`);
      execFileSync(configure, [`${base}/a`, `${base}/a/build`, "-G", "Ninja", "-DFIXTURE_GIVEN_ONCE=yes"], quiet);
      execFileSync("cmake", ["--build", `${base}/a/build`], quiet);
      for (const file of KEPT) write(path.join(base, "a/build", file), file);

      const [source, build] = change(base);
      write(path.join(source, "in.txt"), `the checkout at ${source}\n`);
      const run = spawnSync(configure, [source, build, "-G", "Ninja"], quiet);
      assert.equal(run.status, 0, run.stderr);
      assert.equal(/configuring it anew/.test(run.stdout), anew, run.stdout);
      assert.equal(cacheValue(build, "FIXTURE_GIVEN_ONCE"), anew ? undefined : "yes", "the cache kept");
      assert.equal(fs.realpathSync(cacheValue(build, "CMAKE_HOME_DIRECTORY")), fs.realpathSync(source));
      assert.equal(fs.realpathSync(cacheValue(build, "CMAKE_CACHEFILE_DIR")), fs.realpathSync(build));
      for (const file of KEPT) assert.equal(fs.readFileSync(path.join(build, file), "utf8"), file, `${file} kept`);

      execFileSync("cmake", ["--build", build], quiet);
      assert.equal(fs.readFileSync(path.join(build, "out.txt"), "utf8"), `the checkout at ${source}\n`);
      // A copy's build leaves the original's build as it was.
      const first = `${base}/a/build`;
      if (fs.existsSync(first) && fs.realpathSync(first) !== fs.realpathSync(build)) {
        assert.equal(fs.readFileSync(path.join(first, "out.txt"), "utf8"), "the first checkout\n");
      }
    } finally {
      fs.rmSync(base, { recursive: true, force: true });
    }
  });
}

test("a build folder never configured is configured, and a configure that fails says why", () => {
  const base = tempDir("configure");
  try {
    cmakeCheckout(`${base}/a`);
    execFileSync(configure, [`${base}/a`, `${base}/fresh`, "-G", "Ninja"], quiet);
    assert.equal(fs.realpathSync(cacheValue(`${base}/fresh`, "CMAKE_HOME_DIRECTORY")), fs.realpathSync(`${base}/a`));
    write(`${base}/a/CMakeLists.txt`, "cmake_minimum_required(VERSION 3.25)\nproject(fixture NONE)\nmessage(FATAL_ERROR \"fixture refuses\")\n");
    const run = spawnSync(configure, [`${base}/a`, `${base}/fresh`, "-G", "Ninja"], quiet);
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /fixture refuses/);
  } finally {
    fs.rmSync(base, { recursive: true, force: true });
  }
});
