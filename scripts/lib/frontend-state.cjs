// What set-up and build need to know to leave the front end alone when nothing changed.
//
//   node frontend-state.cjs packages-current FRONTEND   exit 0 when node_modules holds what the
//                                                       lock file names, 1 otherwise
//   node frontend-state.cjs inputs FRONTEND             prints a digest of what a build reads
//   node frontend-state.cjs outputs DIST                prints a digest of the built files
//                                                       (their paths below DIST and contents)
// Plain CommonJS, so that it runs before the front end's own packages are installed.
"use strict";
const { createHash } = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { isDeepStrictEqual } = require("node:util");

const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));

// npm keeps what it installed in node_modules/.package-lock.json: the lock file's entries without
// the project's own ("") and without the optional ones it left out for this platform.
function packagesCurrent(frontend) {
  let lock, installed, manifest;
  try {
    lock = readJson(path.join(frontend, "package-lock.json"));
    installed = readJson(path.join(frontend, "node_modules", ".package-lock.json"));
    manifest = readJson(path.join(frontend, "package.json"));
  } catch {
    return false;
  }
  const want = lock.packages ?? {};
  const have = installed.packages ?? {};
  if (lock.lockfileVersion !== installed.lockfileVersion) return false;
  // A lock file that no longer matches package.json is left to npm ci, which says so.
  const root = want[""] ?? {};
  for (const kind of ["dependencies", "devDependencies", "optionalDependencies", "peerDependencies"]) {
    if (!isDeepStrictEqual(root[kind] ?? {}, manifest[kind] ?? {})) return false;
  }
  for (const [key, entry] of Object.entries(want)) {
    if (key === "") continue;
    if (!(key in have)) {
      if (entry.optional) continue;
      return false;
    }
    if (!isDeepStrictEqual(entry, have[key])) return false;
  }
  for (const [key, entry] of Object.entries(have)) {
    if (!(key in want)) return false;
    // A package folder removed by hand leaves its entry behind.
    if (!entry.link && !fs.existsSync(path.join(frontend, key, "package.json"))) return false;
  }
  return true;
}

// Each file's path below DIR and its bytes, and each link's target: what lies there, not where the
// folder is or when its files were written, so that a copied or moved checkout gives the same digest.
function hashTree(hash, dir, skipped = new Set()) {
  const walk = (full, rel) => {
    const entries = fs.readdirSync(full, { withFileTypes: true });
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      if (!rel && skipped.has(entry.name)) continue;
      const child = path.join(full, entry.name);
      const name = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        walk(child, name);
      } else if (entry.isSymbolicLink()) {
        hash.update(`link\0${name}\0${fs.readlinkSync(child)}\0`);
      } else if (entry.isFile()) {
        const data = fs.readFileSync(child);
        hash.update(`file\0${name}\0${data.length}\0`);
        hash.update(data);
      }
    }
  };
  walk(dir, "");
}

// Every file of the front end's folder but the installed packages and the build itself, so that a
// new configuration file counts without a list to keep up; and the settings the build takes from
// the environment.
function inputsDigest(frontend, env = process.env) {
  const hash = createHash("sha256");
  hashTree(hash, frontend, new Set(["node_modules", "dist", "dist.inputs"]));
  const settings = Object.keys(env)
    .filter((key) => key.startsWith("VITE_") || key === "NODE_ENV")
    .sort();
  for (const key of settings) hash.update(`env\0${key}\0${env[key]}\0`);
  return hash.digest("hex");
}

// A build rewritten or removed since it was recorded (by hand, or by another build into the same
// folder) no longer matches, whatever its inputs.
function outputsDigest(dist) {
  const hash = createHash("sha256");
  try {
    hashTree(hash, dist);
  } catch {
    return "none";
  }
  return hash.digest("hex");
}

module.exports = { packagesCurrent, inputsDigest, outputsDigest };

if (require.main === module) {
  const [what, dir] = process.argv.slice(2);
  if (what === "packages-current" && dir) process.exit(packagesCurrent(dir) ? 0 : 1);
  else if (what === "inputs" && dir) process.stdout.write(`${inputsDigest(dir)}\n`);
  else if (what === "outputs" && dir) process.stdout.write(`${outputsDigest(dir)}\n`);
  else {
    process.stderr.write("usage: frontend-state.cjs packages-current|inputs FRONTEND | outputs DIST\n");
    process.exit(2);
  }
}
