// How the program ends: the tray's "Quit", SIGTERM, and a database that cannot be opened.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { runProgram, saveArtifact, startEnvironment, waitFor } from "./lib/harness.mjs";

function gdbus(env, args) {
  return execFileSync("gdbus", ["call", "--session", ...args], { env: env.env, encoding: "utf8", timeout: 5000 });
}

// The bus name and menu path of the program's own tray icon (the one with a menu), found
// through the indicator's exported D-Bus menu, as a tray host would find it.
function findTrayMenu(env, pid) {
  const names = gdbus(env, ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.ListNames"]).match(/':[\d.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    let owner;
    try {
      owner = Number(gdbus(env, ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name]).match(/uint32 (\d+)/)[1]);
    } catch {
      continue;
    }
    if (owner !== pid) continue;
    const tree = execFileSync("gdbus", ["introspect", "--session", "--dest", name, "--object-path", "/", "--recurse"],
      { env: env.env, encoding: "utf8", timeout: 5000 });
    for (const [, path] of tree.matchAll(/node (\/org\/ayatana\/NotificationItem\/[^ ]+\/Menu)/g)) {
      const layout = gdbus(env, ["--dest", name, "--object-path", path, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"]);
      const quit = layout.match(/\((\d+), \{[^}]*'label': <'Quit'>/);
      if (quit) return { name, path, layout, quitId: quit[1] };
    }
  }
  return null;
}

describe("the program's exits", () => {
  let env;
  before(async () => {
    env = await startEnvironment();
  });
  after(async () => {
    await env?.stop();
  });

  it("quits with exit code 0 from the tray menu, whose items are Show above Quit", async () => {
    let menu;
    const result = await runProgram(env, {
      onStarted: async (child) => {
        try {
          menu = await waitFor("the tray menu on the bus", () => findTrayMenu(env, child.pid), 20000, 200);
          gdbus(env, ["--dest", menu.name, "--object-path", menu.path, "--method", "com.canonical.dbusmenu.Event", "--",
            menu.quitId, "clicked", "<0>", "0"]);
        } catch (e) {
          saveArtifact("tray-quit.txt", String(e));
          child.kill("SIGKILL");
        }
      },
    });
    if (result.code !== 0) saveArtifact("tray-quit.log", result.stderr);
    assert.ok(menu, "the tray menu was found");
    assert.match(menu.layout, /'label': <'Show'>.*'label': <'Quit'>/s);
    assert.equal(result.code, 0);
  });

  it("ends cleanly on SIGTERM", async () => {
    const result = await runProgram(env, {
      onStarted: async (child) => {
        await waitFor("the tray menu on the bus", () => findTrayMenu(env, child.pid), 20000, 200).catch(() => {});
        child.kill("SIGTERM");
      },
    });
    assert.equal(result.signal, null);
    assert.equal(result.code, 0);
  });

  it("stops with 101 and the setup hook's text when the database cannot be opened", async () => {
    const blocker = join(env.root, "not-a-folder");
    writeFileSync(blocker, "a file where the data folder should be");
    const result = await runProgram(env, { extraEnv: { XDG_DATA_HOME: blocker } });
    if (result.code !== 101) saveArtifact("database-failure.log", result.stderr);
    assert.equal(result.code, 101);
    const line = result.stderr.split("\n").find((l) => l.startsWith("Failed to setup app: "));
    assert.ok(line, result.stderr);
    assert.match(line, /^Failed to setup app: error encountered during setup hook: .+/);
  });

  it("starts with a TMPDIR that names no folder and quits cleanly", async () => {
    const result = await runProgram(env, {
      extraEnv: { TMPDIR: join(env.root, "no-such-folder") },
      onStarted: async (child) => {
        await waitFor("the tray menu on the bus", () => findTrayMenu(env, child.pid), 20000, 200).catch(() => {});
        child.kill("SIGTERM");
      },
    });
    if (result.code !== 0) saveArtifact("missing-tmpdir.log", result.stderr);
    assert.equal(result.signal, null);
    assert.equal(result.code, 0, result.stderr);
    assert.doesNotMatch(result.stderr, /terminate called/);
  });
});
