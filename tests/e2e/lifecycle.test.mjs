// How the program ends: the tray's "Quit", signals, a kill, and a database that cannot be opened;
// and that the children it started end with it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { makeWav } from "../../frontend/test-servers/sampleServer.mjs";

import {
  markedPids,
  programPath,
  runProgram,
  saveArtifact,
  startDriven,
  startEnvironment,
  waitFor,
} from "./lib/harness.mjs";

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

  // Each test starts its program as the previous one and its helpers end; a display that reset
  // itself when its last client left would drop a program connecting at that moment. First, while
  // no program holds the display.
  it("the display keeps its state when its last client leaves", () => {
    const xprop = (args) => execFileSync("xprop", ["-root", ...args], { env: env.env, encoding: "utf8", timeout: 5000 });
    xprop(["-f", "PELMOR_DISPLAY_PROBE", "8s", "-set", "PELMOR_DISPLAY_PROBE", "kept"]);
    assert.match(xprop(["PELMOR_DISPLAY_PROBE"]), /PELMOR_DISPLAY_PROBE\(STRING\) = "kept"/);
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

// A process that is gone, or a zombie: either way it runs no more.
function ended(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] === "Z";
  } catch {
    return true;
  }
}

function childrenOf(parent) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "latin1");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid !== parent) continue;
      const cmdline = readFileSync(`/proc/${name}/cmdline`, "latin1").split("\0").filter(Boolean).join(" ");
      found.push({ pid: Number(name), cmdline });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}


describe("the program's children end with it", () => {
  let env;
  let sound;
  before(async () => {
    env = await startEnvironment();
    // Stand-in speech tools that run until they are stopped, each known by its command line.
    const bin = join(env.root, "res", "resources", "whisper", "bin", "linux-x64");
    const models = join(env.root, "res", "resources", "whisper", "models");
    mkdirSync(bin, { recursive: true });
    mkdirSync(models, { recursive: true });
    writeFileSync(join(models, "ggml-tiny.en-q5_0.bin"), "model");
    for (const [tool, seconds] of [["whisper-cli", 601], ["whisper-stream", 602]]) {
      writeFileSync(join(bin, tool), `#!/bin/sh\nexec sleep ${seconds}\n`);
      chmodSync(join(bin, tool), 0o755);
    }
    env.env.PELMOR_RESOURCE_DIR = join(env.root, "res");
    sound = join(env.root, "long.wav");
    // Silence long enough that the player is still playing when the program ends.
    writeFileSync(sound, makeWav({ frequency: 0, seconds: 120, sampleRate: 16000 }));
  });
  after(async () => {
    await env?.stop();
  });

  // A signal that ends the program through its quit steps, a kill that skips them and a crash-like
  // core-dump signal: the player, the live tool and a transcription's tool all end with it.
  for (const signal of ["SIGHUP", "SIGQUIT", "SIGTERM", "SIGKILL"]) {
    it(`leaves no child running after ${signal}`, async () => {
      const app = await startDriven(env);
      try {
        const program = markedPids(env.runId).find((pid) => {
          try {
            return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0] === programPath;
          } catch {
            return false;
          }
        });
        assert.ok(program, "the program's process was found");
        const played = await app.invoke("play_audio_file", { filePath: sound });
        assert.equal(played.ok, true, played.error);
        const streaming = await app.invoke("start_live_stream");
        assert.equal(streaming.ok, true, streaming.error);
        // The transcription answers only when its tool ends: not awaited.
        await app.driver.execute(
          `window.__PELMOR__.core.invoke("transcribe_file", { filePath: arguments[0] }).catch(() => {}); return null;`,
          [sound],
        );
        const children = await waitFor("the three tools running", () => {
          const now = childrenOf(program);
          const wanted = [/^paplay /, /^sleep 601$/, /^sleep 602$/];
          return wanted.every((re) => now.some((c) => re.test(c.cmdline))) ? now : null;
        }, 10000, 100);

        process.kill(program, signal);
        await waitFor("the program to end", () => ended(program), 15000, 100);
        await waitFor("every child of the program to end", () => children.every((c) => ended(c.pid)), 10000, 100)
          .catch(() => {
            const left = children.filter((c) => !ended(c.pid)).map((c) => `${c.pid} ${c.cmdline}`);
            assert.fail(`still running after ${signal}: ${left.join("; ")}`);
          });
      } finally {
        await app.stop();
      }
    });
  }
});
