// The page's web process ending under the program (a crash, a kill, the memory limit, a page that
// stops answering): the window loads its page again into a new web process, the stored data stays,
// answers meant for the old page never reach the new one, and a web process that keeps ending ends
// the program plainly.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { holdDatabase } from "./lib/db-lock.mjs";
import { alive, drivenSuite, pageWebProcess, runProgram, saveArtifact, sleep, startAttached, startEnvironment, waitFor } from "./lib/harness.mjs";
import { findTransientWindow, pressKeyIn } from "./lib/road-dialog.mjs";

const RELOADED = /^\[shell\] The web process of the window "main" crashed; loading its page again$/gm;
const replaced = (why) => new RegExp(`^\\[shell\\] The web process of the window "main" ${why}; loading its page again$`, "m");

// As README states them.
const UNRESPONSIVE_SECONDS = 10;
const MEMORY_LIMIT_MB = 1536;
// Page code that never gives its main thread back; deferred so the driver's script returns first.
const HANG = "setTimeout(() => { for (;;) {} }, 100); return null;";

function residentMb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "latin1");
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)[1]) / 1024;
}

describe("a web process that ends under the page", () => {
  // WebKit ends a driver's session when the page it drives loses its web process, so the tests
  // attach to the running program and open a new session after each kill.
  const suite = drivenSuite("web-process", { attached: true });
  const check = suite.check;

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
    const first = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);

    process.kill(first, "SIGKILL");
    await pageAnswers();
    const second = pageWebProcess(suite.env);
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
      const old = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);
      process.kill(old, "SIGKILL");
      await suite.app.reconnect();
      assert.notEqual(pageWebProcess(suite.env), old);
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

describe("a page that stops answering or swells", () => {
  const suite = drivenSuite("web-process-ended", { attached: true });
  const check = suite.check;

  // The page was loaded again into a new web process, and the old one is gone.
  // The new page also tells the user why it was loaded again.
  const replacedFor = async (old, told) => {
    await suite.app.reconnect();
    const r = await suite.app.invoke("get_transcription_count");
    assert.equal(r.ok, true, r.error);
    const now = pageWebProcess(suite.env);
    assert.ok(now && now !== old, `a new web process serves the page (was ${old}, now ${now})`);
    assert.equal(alive(old), false, "the old web process is gone");
    const notice = () => suite.app.driver.execute(`return document.querySelector('[data-testid="page-notice"]')?.textContent ?? "";`);
    await waitFor(`the notice "${told}"`, async () => (await notice()).includes(told), 15000, 100).catch(async (e) =>
      assert.fail(`${e.message}: ${JSON.stringify(await notice())}`));
  };

  check("a page waiting on its dialog is left to wait for the user", async () => {
    const first = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);
    // The page's main thread stays inside confirm() until the dialog is answered.
    await suite.app.driver.execute("setTimeout(() => { window.__answer = confirm('Still there?'); }, 0); return null;");
    const dialog = await findTransientWindow(suite.env, "Pelmor");
    await sleep((UNRESPONSIVE_SECONDS + 5) * 1000);
    assert.doesNotMatch(suite.app.output.stdout, replaced("stopped answering"));
    await pressKeyIn(suite.env, dialog.id, "Return");
    await waitFor("the page's answer", () => suite.app.driver.execute("return window.__answer === true;"), 10000, 100);
    assert.equal(pageWebProcess(suite.env), first);
  });

  check("an endless loop in page code: the web process is ended, said so, and replaced", async () => {
    const first = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);
    await suite.app.driver.execute(HANG);
    await waitFor("the log line", () => replaced("stopped answering").test(suite.app.output.stdout),
      (UNRESPONSIVE_SECONDS + 30) * 1000, 200);
    await replacedFor(first, "The page stopped answering and was loaded again.");
  });

  check("page code that allocates without end: the web process is ended near the limit and replaced", async () => {
    const first = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);
    // Written to, so the memory is resident; it stops at twice the limit to spare the machine.
    await suite.app.driver.execute(`window.__kept = []; let total = 0;
      const timer = setInterval(() => {
        if (total >= ${2 * MEMORY_LIMIT_MB}) return clearInterval(timer);
        const block = new Uint8Array(16 << 20);
        block.fill(1);
        window.__kept.push(block);
        total += 16;
      }, 100);
      return null;`);
    let most = 0;
    await waitFor("the log line", () => {
      if (alive(first)) most = Math.max(most, residentMb(first));
      return replaced("ran out of memory").test(suite.app.output.stdout);
    }, 120000, 50);
    // WebKit counts the process's own memory, not the shared libraries that resident size holds,
    // and looks every two seconds: the page may grow that much past the limit, no more.
    assert.ok(most > MEMORY_LIMIT_MB / 2, `the page grew (to ${most.toFixed(0)} MB)`);
    assert.ok(most < MEMORY_LIMIT_MB * 1.5, `resident size reached ${most.toFixed(0)} MB`);
    await replacedFor(first, "The page ran out of memory and was loaded again.");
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
              const found = pageWebProcess(env, child.pid);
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

  it("counts a page that stopped answering among the three", async () => {
    const app = await startAttached(env);
    const exited = new Promise((resolveExit) => app.program.on("exit", (code) => resolveExit(code)));
    try {
      const hung = pageWebProcess(env, app.program.pid);
      await app.driver.execute(HANG);
      await waitFor("the log line", () => replaced("stopped answering").test(app.output.stdout),
        (UNRESPONSIVE_SECONDS + 30) * 1000, 200);
      const killed = [hung];
      for (let i = 0; i < 2; i++) {
        const pid = await waitFor("a new web process of the program", () => {
          const found = pageWebProcess(env, app.program.pid);
          return found && !killed.includes(found) ? found : null;
        }, 30000, 100);
        killed.push(pid);
        process.kill(pid, "SIGKILL");
      }
      assert.equal(await exited, 101);
      assert.match(app.output.stderr, /^error while running the application: the web process of the window "main" ended 3 times within a minute \(the last time it crashed\)$/m);
    } catch (e) {
      await app.saveFailure("web-process-hung-loop");
      throw e;
    } finally {
      await app.stop();
    }
  });
});
