// Starts the program under test with everything it needs around it, and stops all of it again.
//
//   const env = await startEnvironment();            // Xvfb, D-Bus session, PulseAudio, data folder
//   const app = await startDriven(env);              // WebKitWebDriver + build/pelmor --automation
//   await app.invoke("get_settings");                // {ok, value} or {ok: false, error}
//   await app.stop();
//   const run = await runProgram(env, { env: {...} }); // the program alone: exit code and output
//   await env.stop();
//
// Every process started here carries PELMOR_E2E_RUN=<id> in its environment; stop() ends each
// of them by id (the web processes outlive the driver), also after a failure.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { after, before, it } from "node:test";

import { WebDriver } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const artifactsDir = join(repoRoot, "tests/e2e/artifacts");
export const programPath = process.env.PELMOR_BINARY ?? join(repoRoot, "build/pelmor");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, timeoutMs = 20000, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    await sleep(everyMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Pids of every process whose environment holds this run's mark.
export function markedPids(runId) {
  const mark = `PELMOR_E2E_RUN=${runId}`;
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const environ = readFileSync(`/proc/${name}/environ`, "latin1").split("\0");
      if (environ.includes(mark)) pids.push(Number(name));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function killPids(pids, graceMs = 1500) {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
  }
  const end = Date.now() + graceMs;
  while (Date.now() < end && pids.some(alive)) await sleep(50);
  for (const pid of pids.filter(alive)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
}

export async function startEnvironment({ dataHome } = {}) {
  const runId = `${process.pid}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
  const root = mkdtempSync(join(tmpdir(), "pelmor-e2e-"));
  const children = [];
  const env = {
    ...process.env,
    PELMOR_E2E_RUN: runId,
    XDG_DATA_HOME: dataHome ?? join(root, "data"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
    HOME: process.env.HOME ?? root,
    LANG: "C.UTF-8",
    NO_AT_BRIDGE: "1",
    WEBKIT_GST_MAX_NUMBER_OF_AUDIO_OUTPUT_CHANNELS: "2",
  };
  for (const dir of [env.XDG_RUNTIME_DIR, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]) mkdirSync(dir, { recursive: true, mode: 0o700 });
  if (!dataHome) mkdirSync(env.XDG_DATA_HOME, { recursive: true });
  delete env.WAYLAND_DISPLAY;
  delete env.PULSE_SERVER;

  const handle = {
    root,
    runId,
    env,
    children,
    spawnMarked(cmd, args, options = {}) {
      const child = spawn(cmd, args, { env: { ...env, ...(options.env ?? {}) }, stdio: options.stdio ?? "ignore", detached: true });
      children.push(child);
      return child;
    },
    async stop() {
      await killPids(markedPids(runId));
      for (const child of children) {
        if (child.exitCode === null && child.signalCode === null) {
          try {
            process.kill(-child.pid, "SIGKILL");
          } catch {}
        }
      }
      rmSync(root, { recursive: true, force: true });
    },
  };

  // If the test process ends without its after hooks (a crash, a closed output pipe, a signal),
  // nothing of this run may stay behind.
  const emergency = () => {
    for (const pid of markedPids(runId)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    rmSync(root, { recursive: true, force: true });
  };
  const onSignal = (signal) => {
    emergency();
    process.exit(signal === "SIGINT" ? 130 : 143);
  };
  process.on("exit", emergency);
  process.once("SIGTERM", onSignal);
  process.once("SIGINT", onSignal);
  process.stdout.on("error", () => {});
  const stopBase = handle.stop;
  handle.stop = async () => {
    await stopBase();
    process.off("exit", emergency);
    process.off("SIGTERM", onSignal);
    process.off("SIGINT", onSignal);
  };

  try {
    // The X server: a free display number.
    let display;
    for (let n = 90 + Math.floor(Math.random() * 400); ; n++) {
      if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) {
        display = n;
        break;
      }
    }
    // No reset when the last client leaves: a program starting just as the previous one (or its
    // web process) disconnects would be dropped by the reset, or hang in its handshake.
    handle.spawnMarked("Xvfb", [`:${display}`, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"]);
    env.DISPLAY = `:${display}`;
    await waitFor("Xvfb", () => existsSync(`/tmp/.X11-unix/X${display}`));

    // A private session bus.
    const out = execFileSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], {
      env,
      encoding: "utf8",
    }).trim().split("\n");
    env.DBUS_SESSION_BUS_ADDRESS = out[0].trim();
    handle.dbusPid = Number(out[1]);

    // A private sound server: a sine wave as the microphone, a null sink as the speakers.
    const pulseDir = join(root, "pulse");
    mkdirSync(pulseDir, { recursive: true });
    const socket = join(pulseDir, "pulse.sock");
    const pulse = handle.spawnMarked(
      "pulseaudio",
      ["-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
       "-L", "module-null-sink", "-L", "module-sine-source rate=16000",
       "-L", `module-native-protocol-unix auth-anonymous=1 socket=${socket}`],
      { env: { HOME: pulseDir } },
    );
    void pulse;
    env.PULSE_SERVER = `unix:${socket}`;
    await waitFor("PulseAudio", () => {
      execFileSync("pactl", ["info"], { env, stdio: "ignore" });
      return true;
    });
    execFileSync("pactl", ["set-default-source", "sine_input"], { env, stdio: "ignore" });
    execFileSync("pactl", ["set-default-sink", "null"], { env, stdio: "ignore" });
  } catch (e) {
    await handle.stop();
    throw e;
  }
  return handle;
}

function collect(child) {
  const output = { stdout: "", stderr: "" };
  child.stdout?.on("data", (d) => (output.stdout += d));
  child.stderr?.on("data", (d) => (output.stderr += d));
  return output;
}

export function saveArtifact(name, content) {
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, name.replace(/[^\w.-]+/g, "_"));
  writeFileSync(file, content);
  return file;
}

// Calls a command through the page's global interface; the value crosses as JSON text so the key
// order of records survives.
function pageInvoke(driver) {
  return async (cmd, args) => {
    const script = `const done = arguments[arguments.length - 1];
      window.__PELMOR__.core.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1]).then(
        (v) => done({ ok: true, json: JSON.stringify(v === undefined ? null : v) }),
        (e) => done({ ok: false, error: e, type: typeof e }));`;
    const r = await driver.executeAsync(script, [cmd, args ?? null]);
    return r.ok ? { ok: true, json: r.json, value: JSON.parse(r.json) } : r;
  };
}

// A new session is usable once its page has loaded with the bridge's entry.
async function untilBridge(driver) {
  await driver.setTimeouts({ script: 30000 });
  await waitFor(
    "the page and its bridge",
    () => driver.execute("return document.readyState === 'complete' && !!window.__PELMOR__;"),
    30000,
    100,
  );
}

// The program driven through WebKitWebDriver, its page loaded; `program` drives another build.
export async function startDriven(env, { args = [], program = programPath } = {}) {
  if (!existsSync(program)) throw new Error(`${program} is missing: run scripts/build`);
  const port = await freePort();
  const driverProc = env.spawnMarked("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "pipe", "pipe"] });
  const output = collect(driverProc);
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  const app = {
    driver,
    output,
    async stop() {
      try {
        await driver.deleteSession();
      } catch {}
      await killPids(markedPids(env.runId).filter((pid) => pid !== env.dbusPid && !isServer(pid)));
    },
    async saveFailure(name) {
      try {
        saveArtifact(`${name}.png`, await driver.screenshot());
      } catch {}
      saveArtifact(`${name}.log`, `--- stdout\n${output.stdout}\n--- stderr\n${output.stderr}\n`);
    },
    invoke: pageInvoke(driver),
  };
  const isServer = (pid) => {
    try {
      const exe = readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0];
      return /Xvfb|pulseaudio|dbus-daemon/.test(exe);
    } catch {
      return false;
    }
  };
  try {
    await waitFor("WebKitWebDriver", () => driver.status().then((s) => s.ready !== false));
    await driver.newSession({
      "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] },
    });
    await untilBridge(driver);
  } catch (e) {
    await app.saveFailure("start-driven");
    await app.stop();
    throw e;
  }
  return app;
}

// The program started here with its remote automation port open, and a driver that attaches to
// it: `reconnect()` opens a new session on the same running program, as a driver must after
// WebKit ended the last one (it does when the page's web process ends).
export async function startAttached(env, { args = [], program = programPath } = {}) {
  if (!existsSync(program)) throw new Error(`${program} is missing: run scripts/build`);
  const [inspectorPort, driverPort] = [await freePort(), await freePort()];
  const programProc = env.spawnMarked(program, ["--automation", ...args], {
    env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = collect(programProc);
  const driverProc = env.spawnMarked("WebKitWebDriver", [`--port=${driverPort}`, "--host=127.0.0.1", `--target=127.0.0.1:${inspectorPort}`], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const driverOutput = collect(driverProc);
  const driver = new WebDriver(`http://127.0.0.1:${driverPort}`);
  const app = {
    driver,
    output,
    program: programProc,
    async reconnect() {
      // The driver lets go of a session WebKit ended only when it is next used.
      if (driver.sessionId) {
        await waitFor("the last session to end", async () => {
          try {
            await driver.execute("return 1;");
            return false;
          } catch (e) {
            return /invalid session id/.test(e.message);
          }
        }, 30000, 200);
      }
      await waitFor("a session on the running program", async () => {
        await driver.newSession({});
        return true;
      }, 30000, 200);
      await untilBridge(driver);
    },
    async stop() {
      try {
        await driver.deleteSession();
      } catch {}
      await killPids([programProc.pid, driverProc.pid].filter((pid) => alive(pid)));
    },
    async saveFailure(name) {
      try {
        saveArtifact(`${name}.png`, await driver.screenshot());
      } catch {}
      saveArtifact(`${name}.log`, `--- stdout\n${output.stdout}\n--- stderr\n${output.stderr}\n--- driver\n${driverOutput.stderr}\n`);
    },
    invoke: pageInvoke(driver),
  };
  try {
    // The program opens its port once its web context is made.
    await waitFor("WebKitWebDriver", () => driver.status().then((s) => s.ready !== false));
    await app.reconnect();
  } catch (e) {
    await app.saveFailure("start-attached");
    await app.stop();
    throw e;
  }
  return app;
}

// The program on its own (no driver): resolves with its exit code and output once it ends.
// `program` runs another copy of it.
export function runProgram(env, { args = [], extraEnv = {}, timeoutMs = 30000, onStarted, program = programPath } = {}) {
  return new Promise((resolveRun, reject) => {
    const child = env.spawnMarked(program, args, { env: extraEnv, stdio: ["ignore", "pipe", "pipe"] });
    const output = collect(child);
    const timer = setTimeout(() => {
      try {
        process.kill(child.pid, "SIGKILL");
      } catch {}
      reject(new Error(`the program did not end within ${timeoutMs} ms\n${output.stderr}`));
    }, timeoutMs);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolveRun({ code, signal, ...output });
    });
    child.on("error", reject);
    onStarted?.(child, output);
  });
}

// The web view writes localStorage to disk a little after the page sets it; a quit right after a
// change can lose it. Suites that restart the program wait until the value is on disk.
export async function waitForStoredLocalValue(env, value, timeoutMs = 15000) {
  const folder = join(env.env.XDG_DATA_HOME, "com.quenterello.pelmor", "webview", "localstorage");
  const utf16 = Buffer.from(value, "utf16le");
  const utf8 = Buffer.from(value, "utf8");
  await waitFor(`"${value}" in the web view's storage on disk`, () => {
    if (!existsSync(folder)) return false;
    return readdirSync(folder).some((name) => {
      const bytes = readFileSync(join(folder, name));
      return bytes.includes(utf16) || bytes.includes(utf8);
    });
  }, timeoutMs, 100);
}

// The web process of this run that serves the page of the given program process (of any, left
// out), counted once the bridge's extension is loaded in it: one killed while WebKit still sets it
// up takes the program down with it (WebKit aborts when a process it launches dies before it
// reports itself). Null unless exactly one is found.
export function pageWebProcess(env, programPid) {
  const parentOf = (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  };
  const found = markedPids(env.runId).filter((pid) => {
    try {
      const exe = readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0];
      return exe.endsWith("/WebKitWebProcess") && (programPid === undefined || parentOf(pid) === programPid) &&
        readFileSync(`/proc/${pid}/maps`, "latin1").includes("pelmor-bridge");
    } catch {
      return false;
    }
  });
  return found.length === 1 ? found[0] : null;
}

// Starts a private environment and the driven program around the calling describe block and
// stops both after it. `prepare(env)` runs before the program starts. `check` is `it` that keeps
// a screenshot and the program's output under the suite's name when a case fails. A suite that
// restarts the program assigns the new one to `suite.app`. With `attached`, the driver attaches to
// the running program (startAttached), so that a suite can end the page's web process.
export function drivenSuite(name, { prepare, attached = false } = {}) {
  const suite = { env: undefined, app: undefined, failed: false };
  before(async () => {
    suite.env = await startEnvironment();
    await prepare?.(suite.env);
    suite.app = await (attached ? startAttached : startDriven)(suite.env);
  });
  after(async () => {
    if (suite.app && suite.failed) await suite.app.saveFailure(name);
    await suite.app?.stop();
    await suite.env?.stop();
  });
  suite.check = (caseName, fn) =>
    it(caseName, async () => {
      try {
        await fn();
      } catch (e) {
        suite.failed = true;
        throw e;
      }
    });
  return suite;
}

export { waitFor, sleep };
