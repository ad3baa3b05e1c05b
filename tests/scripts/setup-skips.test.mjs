// Set-up run again with nothing changed leaves everything as it lies: the front end's packages are
// installed only when they differ from the lock file, the front end is built only when what it is
// made from changed, and a front end built again to the same bytes does not relink the program.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { packagesCurrent } = createRequire(import.meta.url)(path.join(root, "scripts/lib/frontend-state.cjs"));

const tempDir = (name) => fs.mkdtempSync(path.join(os.tmpdir(), `${name}-`));
const write = (file, text) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
};
const writeJson = (file, value) => write(file, `${JSON.stringify(value, null, 2)}\n`);
const quiet = { stdio: ["ignore", "pipe", "pipe"], encoding: "utf8" };

// The lock file and npm's record of what it installed, as npm 11 writes them: the record lacks the
// project's own entry and the optional package that is for another platform.
function installedFrontend({ lock = (l) => l, record = (r) => r, manifest = (m) => m, folders = ["a"] } = {}) {
  const dir = tempDir("packages");
  const deps = { a: "^1.0.0" };
  const entryA = { version: "1.0.1", resolved: "file:a-1.0.1.tgz", integrity: "sha512-x", license: "MIT" };
  const entryWin = { version: "1.0.0", optional: true, os: ["win32"], license: "MIT" };
  const lockFile = {
    name: "f",
    version: "1.0.0",
    lockfileVersion: 3,
    requires: true,
    packages: {
      "": { name: "f", version: "1.0.0", dependencies: deps, optionalDependencies: { win: "^1.0.0" } },
      "node_modules/a": entryA,
      "node_modules/win": entryWin,
    },
  };
  const recordFile = {
    name: "f",
    version: "1.0.0",
    lockfileVersion: 3,
    requires: true,
    packages: { "node_modules/a": { ...entryA } },
  };
  writeJson(path.join(dir, "package.json"), manifest({ name: "f", version: "1.0.0", dependencies: { ...deps }, optionalDependencies: { win: "^1.0.0" } }));
  writeJson(path.join(dir, "package-lock.json"), lock(lockFile));
  if (record) writeJson(path.join(dir, "node_modules/.package-lock.json"), record(recordFile));
  for (const folder of folders) writeJson(path.join(dir, "node_modules", folder, "package.json"), { name: folder });
  return dir;
}

const packageCases = [
  ["as npm leaves them", {}, true],
  ["a version changed in the lock file", { lock: (l) => ((l.packages["node_modules/a"].version = "1.0.2"), l) }, false],
  ["a package added to the lock file", { lock: (l) => ((l.packages["node_modules/b"] = { version: "2.0.0" }), l) }, false],
  ["a package installed that the lock file lacks", { record: (r) => ((r.packages["node_modules/b"] = { version: "2.0.0" }), r), folders: ["a", "b"] }, false],
  ["a package's folder removed by hand", { folders: [] }, false],
  ["package.json asking for what the lock file lacks", { manifest: (m) => ((m.dependencies.b = "^2.0.0"), m) }, false],
  ["a lock file of another format", { lock: (l) => ((l.lockfileVersion = 2), l) }, false],
  ["nothing installed", { record: null, folders: [] }, false],
];
for (const [what, shape, expected] of packageCases) {
  test(`the front end's packages with ${what} count as ${expected ? "in place" : "to install"}`, () => {
    const dir = installedFrontend(shape);
    try {
      assert.equal(packagesCurrent(dir), expected);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// What this machine's npm really writes: a package from a local tarball and an optional one for
// another platform, installed by npm ci without the network.
test("packages that npm ci has just installed count as in place", () => {
  const dir = tempDir("npm-ci");
  try {
    const pack = (name, extra) => {
      const src = path.join(dir, `src-${name}`);
      writeJson(path.join(src, "package.json"), { name, version: "1.0.1", license: "MIT", ...extra });
      write(path.join(src, "index.js"), "module.exports = 1;\n");
      return execFileSync("npm", ["pack", "--silent", "--pack-destination", dir], { ...quiet, cwd: src }).trim();
    };
    const a = pack("a", {});
    const win = pack("win", { os: ["win32"] });
    const project = path.join(dir, "project");
    writeJson(path.join(project, "package.json"), {
      name: "f",
      version: "1.0.0",
      dependencies: { a: `file:../${a}` },
      optionalDependencies: { win: `file:../${win}` },
    });
    const npm = (...args) =>
      execFileSync("npm", [...args, "--offline", "--no-audit", "--no-fund", "--loglevel=error"], { ...quiet, cwd: project });
    npm("install");
    fs.rmSync(path.join(project, "node_modules"), { recursive: true });
    assert.equal(packagesCurrent(project), false);
    npm("ci");
    assert.equal(packagesCurrent(project), true);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A checkout of its own: the real build script, the real embedding rule and tool, a stand-in front
// end whose build (like the real one) rewrites every output file and drops comments, and a program
// that prints its embedded script.
function buildFixture() {
  const top = tempDir("build-skips");
  fs.mkdirSync(path.join(top, "scripts"));
  fs.copyFileSync(path.join(root, "scripts/build"), path.join(top, "scripts/build"));
  fs.cpSync(path.join(root, "scripts/lib"), path.join(top, "scripts/lib"), { recursive: true });
  writeJson(path.join(top, "frontend/package.json"), { name: "f", private: true, scripts: { build: "node build.mjs" } });
  write(
    path.join(top, "frontend/build.mjs"),
    `import fs from "node:fs";
fs.appendFileSync("../front-end-builds", "built\\n");
fs.rmSync("dist", { recursive: true, force: true });
fs.mkdirSync("dist/assets", { recursive: true });
const code = fs.readFileSync("src/app.js", "utf8").split("\\n").filter((l) => !l.startsWith("//")).join("\\n");
fs.writeFileSync("dist/assets/app.js", code + (process.env.VITE_GREETING ?? ""));
fs.writeFileSync("dist/index.html", "<script src=/assets/app.js></script>");
`,
  );
  write(path.join(top, "frontend/src/app.js"), "// the first version\nshow('one');\n");
  write(
    path.join(top, "main.cpp"),
    `#include <brotli/decode.h>
#include <cstdio>
#include <string>
#include "shell/assets.hpp"
namespace pelmor::config { pelmor::shell::AssetTable embedded_assets(); }
int main() {
  for (const auto& asset : pelmor::config::embedded_assets().entries) {
    if (asset.path != "/assets/app.js") continue;
    std::string out(1 << 16, '\\0');
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS) return 1;
    std::fwrite(out.data(), 1, size, stdout);
    return 0;
  }
  return 1;
}
`,
  );
  write(
    path.join(top, "CMakeLists.txt"),
    [
      "cmake_minimum_required(VERSION 3.25)",
      "project(fixture CXX)",
      "set(CMAKE_CXX_STANDARD 23)",
      "find_package(PkgConfig REQUIRED)",
      "pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)",
      `include(${path.join(root, "cmake/embed_assets.cmake")})`,
      "pelmor_embed_assets(${CMAKE_SOURCE_DIR}/frontend/dist ${CMAKE_BINARY_DIR}/embedded_assets.cpp)",
      "add_executable(pelmor main.cpp ${CMAKE_BINARY_DIR}/embedded_assets.cpp)",
      `target_include_directories(pelmor PRIVATE ${path.join(root, "src")})`,
      "target_link_libraries(pelmor PRIVATE PkgConfig::BROTLI_DEC)",
      "",
    ].join("\n"),
  );
  return top;
}

// Inode and change time of each file that must stay as it lies when nothing needs doing.
function fileStates(top) {
  const files = ["build/pelmor", "build/embedded_assets.cpp", "frontend/dist.inputs"];
  for (const entry of fs.readdirSync(path.join(top, "frontend/dist"), { recursive: true })) {
    const rel = path.join("frontend/dist", entry);
    if (fs.statSync(path.join(top, rel)).isFile()) files.push(rel);
  }
  return Object.fromEntries(
    files.sort().map((rel) => {
      const stat = fs.statSync(path.join(top, rel), { bigint: true, throwIfNoEntry: false });
      return [rel, stat ? `${stat.ino}:${stat.mtimeNs}` : "missing"];
    }),
  );
}

// Each step starts from where the one before left the checkout.
const buildSteps = [
  { what: "the first build", change: () => {}, frontEnd: true, program: true, prints: "show('one');\n" },
  { what: "a second build with nothing changed", change: () => {}, frontEnd: false, program: false, prints: "show('one');\n" },
  {
    what: "a comment changed, which the built front end does not hold",
    change: (top) => write(path.join(top, "frontend/src/app.js"), "// the first version, reworded\nshow('one');\n"),
    frontEnd: true,
    program: false,
    prints: "show('one');\n",
  },
  {
    what: "a source changed",
    change: (top) => write(path.join(top, "frontend/src/app.js"), "show('two');\n"),
    frontEnd: true,
    program: true,
    prints: "show('two');\n",
  },
  {
    what: "a built file rewritten by hand",
    change: (top) => write(path.join(top, "frontend/dist/assets/app.js"), "tampered"),
    frontEnd: true,
    program: false,
    prints: "show('two');\n",
  },
  {
    what: "a new configuration file",
    change: (top) => write(path.join(top, "frontend/postcss.config.js"), "export default {};\n"),
    frontEnd: true,
    program: false,
    prints: "show('two');\n",
  },
  {
    what: "a build setting given in the environment",
    change: () => {},
    env: { VITE_GREETING: "hello" },
    frontEnd: true,
    program: true,
    prints: "show('two');\nhello",
  },
  {
    what: "the same setting again",
    change: () => {},
    env: { VITE_GREETING: "hello" },
    frontEnd: false,
    program: false,
    prints: "show('two');\nhello",
  },
];

// How many times the stand-in front end of the checkout at TOP was built.
const frontEndBuilds = (top) => {
  try {
    return fs.readFileSync(path.join(top, "front-end-builds"), "utf8").split("\n").length - 1;
  } catch {
    return 0;
  }
};
const buildEnv = Object.fromEntries(
  Object.entries(process.env).filter(([key]) => !key.startsWith("VITE_") && !["NODE_ENV", "PELMOR_BUILD_DIR"].includes(key)),
);

test("the build leaves the front end and the program alone until something they are made from changes", async (t) => {
  const top = buildFixture();
  const builds = () => frontEndBuilds(top);
  const env = buildEnv;
  try {
    for (const step of buildSteps) {
      await t.test(step.what, () => {
        const before = fs.existsSync(path.join(top, "build/pelmor")) ? fileStates(top) : null;
        const program = before?.["build/pelmor"];
        const count = builds();
        step.change(top);
        execFileSync(path.join(top, "scripts/build"), { ...quiet, env: { ...env, ...step.env } });
        assert.equal(builds() - count, step.frontEnd ? 1 : 0, "front-end builds");
        const after = fileStates(top);
        if (!step.frontEnd && !step.program) assert.deepEqual(after, before);
        if (program) assert.equal(after["build/pelmor"] !== program, step.program, "program linked again");
        assert.equal(execFileSync(path.join(top, "build/pelmor"), quiet), step.prints);
      });
    }
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
});

// The checkout copied or moved after its build: CMake's cache names the old folder and the copy's
// files have other inode numbers, yet the front end is not built again, and the program is made
// from the new folder's files (a changed source shows), the original's build left as it was.
test("a checkout copied or moved after its build builds there without building the front end again", async (t) => {
  const top = buildFixture();
  const copy = `${top}-copy`;
  const moved = `${top}-moved`;
  const build = (dir) => execFileSync(path.join(dir, "scripts/build"), { ...quiet, env: buildEnv });
  const prints = (dir) => execFileSync(path.join(dir, "build/pelmor"), quiet);
  try {
    build(top);
    const steps = [
      ["copied with cp -a", () => execFileSync("cp", ["-a", top, copy]), copy, false],
      ["the copy moved", () => fs.renameSync(copy, moved), moved, false],
      ["a source changed in the moved copy", () => write(path.join(moved, "frontend/src/app.js"), "show('moved');\n"), moved, true],
    ];
    for (const [what, change, dir, frontEnd] of steps) {
      await t.test(what, () => {
        change();
        const count = frontEndBuilds(dir);
        build(dir);
        assert.equal(frontEndBuilds(dir) - count, frontEnd ? 1 : 0, "front-end builds");
        assert.equal(prints(dir), frontEnd ? "show('moved');\n" : "show('one');\n");
      });
    }
    assert.equal(prints(top), "show('one');\n");
    assert.equal(frontEndBuilds(top), 1);
  } finally {
    for (const dir of [top, copy, moved]) fs.rmSync(dir, { recursive: true, force: true });
  }
});
