// The page's web process ending under the program (a crash, a kill, the memory limit): the window
// loads its page again into a new web process, the stored data stays, answers meant for the old
// page never reach the new one, and a web process that keeps ending ends the program plainly.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { holdDatabase } from "./lib/db-lock.mjs";
import { markedPids, runProgram, saveArtifact, startAttached, startEnvironment, waitFor } from "./lib/harness.mjs";

const RELOADED = /^\[shell\] The web process of the window "main" crashed; loading its page again$/gm;

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

// The web processes of this run that serve a page of the given program process, counted once
// the bridge's extension is loaded in them: one killed while WebKit still sets it up takes the
// program down with it (WebKit aborts when a process it launches dies before it reports itself).
function webProcesses(env, programPid) {
  return markedPids(env.runId).filter((pid) => {
    try {
      const exe = readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0];
      return exe.endsWith("/WebKitWebProcess") && (programPid === undefined || parentOf(pid) === programPid) &&
        readFileSync(`/proc/${pid}/maps`, "latin1").includes("pelmor-bridge");
    } catch {
      return false;
    }
  });
}

function theWebProcess(env, programPid) {
  const found = webProcesses(env, programPid);
  return found.length === 1 ? found[0] : null;
}

describe("a web process that ends under the page", () => {
  // WebKit ends a driver's session when the page it drives loses its web process, so the tests
  // attach to the running program and open a new session after each kill.
  const suite = { env: undefined, app: undefined, failed: false };
  before(async () => {
    suite.env = await startEnvironment();
    suite.app = await startAttached(suite.env);
  });
  after(async () => {
    if (suite.app && suite.failed) await suite.app.saveFailure("web-process");
    await suite.app?.stop();
    await suite.env?.stop();
  });
  const check = (name, fn) =>
    it(name, async () => {
      try {
        await fn();
      } catch (e) {
        suite.failed = true;
        throw e;
      }
    });

  // Through the page's own interface, in a new session on the same program.
  const pageAnswers = async () => {
    await suite.app.reconnect();
    const r = await suite.app.invoke("get_transcription_count");
    assert.equal(r.ok, true, r.error);
  };

  check("is replaced by a new one: the page answers again and what was stored before is still there", async () => {
    const record = { id: "before-the-crash", text: "kept across a crash", created_at: Date.now(), is_favorite: true };
    const added = await suite.app.invoke("add_transcription", { transcription: record });
    assert.equal(added.ok, true, added.error);
    const first = await waitFor("the page's web process", () => theWebProcess(suite.env), 10000, 100);

    process.kill(first, "SIGKILL");
    await pageAnswers();
    const second = theWebProcess(suite.env);
    assert.ok(second && second !== first, `a new web process serves the page (was ${first}, now ${second})`);

    const stored = await suite.app.invoke("get_transcription", { id: record.id });
    assert.equal(stored.ok, true, stored.error);
    assert.equal(stored.value.text, record.text);
    assert.equal(stored.value.is_favorite, true);
    // The music screen again, where the page was, with its tracks and player.
    const screen = () => suite.app.driver.execute("return [location.pathname, document.body.innerText];");
    await waitFor("the music screen", async () => {
      const [path, text] = await screen();
      return path === "/music" && /NEW TRACK/.test(text) && /PLAY/.test(text);
    }, 20000, 200).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await screen())}`));
    saveArtifact("web-process-reloaded.png", await suite.app.driver.screenshot());
    await waitFor("the log line", () => (suite.app.output.stdout.match(RELOADED) ?? []).length === 1, 10000, 100);
  });

  check("drops the answers of calls the old page made: none reaches a call of the new page", async () => {
    // Another program holds the database, so the old page's writes (and every call behind them)
    // wait on the workers while its web process is killed.
    const lock = await holdDatabase(suite.env);
    try {
      await suite.app.driver.execute(`
        for (let i = 0; i < 5; i++)
          window.__PELMOR__.core.invoke("add_transcription", { transcription: { id: "stale-" + i, text: "stale", created_at: Date.now(), is_favorite: false } }).catch(() => {});
        for (let i = 0; i < 150; i++) window.__PELMOR__.core.invoke("get_transcription_count").catch(() => {});
        return null;`);
      const old = await waitFor("the page's web process", () => theWebProcess(suite.env), 10000, 100);
      process.kill(old, "SIGKILL");
      await suite.app.reconnect();
      assert.notEqual(theWebProcess(suite.env), old);
      // The new page's calls, numbered from 1 again, wait behind the old page's.
      await suite.app.driver.execute(`
        window.__fresh = [];
        for (let i = 0; i < 150; i++)
          window.__PELMOR__.core.invoke("get_transcriptions", {}).then(
            (v) => window.__fresh.push(v !== null && typeof v === "object" && Array.isArray(v.transcriptions) ? "page" : JSON.stringify(v)),
            (e) => window.__fresh.push("error: " + e));
        return null;`);
    } finally {
      await lock.release();
    }
    const fresh = await waitFor("the new page's answers", async () => {
      const got = await suite.app.driver.execute("return window.__fresh;");
      return got.length === 150 ? got : false;
    }, 60000, 200);
    assert.deepEqual(fresh.filter((r) => r !== "page"), []);
  });
});

describe("a web process that keeps ending", () => {
  let env;
  before(async () => {
    env = await startEnvironment();
  });
  after(async () => {
    await env?.stop();
  });

  // The program alone, as a user starts it: its exit code and standard error are its own.
  it("ends the program with 101 and a plain line after three ends within a minute", async () => {
    const killed = [];
    const result = await runProgram(env, {
      timeoutMs: 90000,
      onStarted: async (child) => {
        try {
          for (let i = 0; i < 3; i++) {
            const pid = await waitFor("a web process of the program", () => {
              const found = theWebProcess(env, child.pid);
              return found && !killed.includes(found) ? found : null;
            }, 30000, 100);
            killed.push(pid);
            process.kill(pid, "SIGKILL");
          }
        } catch (e) {
          saveArtifact("web-process-loop.txt", String(e));
          child.kill("SIGKILL");
        }
      },
    });
    if (result.code !== 101) saveArtifact("web-process-loop.log", `${result.stdout}\n---\n${result.stderr}`);
    assert.equal(killed.length, 3);
    assert.equal(result.code, 101);
    assert.match(result.stderr, /^error while running the application: the web process of the window "main" ended 3 times within a minute \(the last time it crashed\)$/m);
    // The first two were replaced, each said once.
    assert.equal((result.stdout.match(RELOADED) ?? []).length, 2);
  });
});
