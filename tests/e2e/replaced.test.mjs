// A page that is replaced (killed, reloaded, taken off the program's screens and brought back)
// leaves nothing of its own behind: the microphone it started stops and its recording goes, the
// answers meant for it never reach the page after it, and that page says once what happened.
import assert from "node:assert/strict";
import { readdirSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { holdDatabase } from "./lib/db-lock.mjs";
import { drivenSuite, pageWebProcess, saveArtifact, sleep, waitFor } from "./lib/harness.mjs";

describe("a page that is replaced", () => {
  const suite = drivenSuite("replaced", { attached: true });
  const check = suite.check;
  const driver = () => suite.app.driver;
  const temp = () => join(suite.env.env.XDG_DATA_HOME, "com.quenterello.pelmor", "temp");
  const recordings = () => {
    try {
      return readdirSync(temp()).filter((f) => /^recording-.*\.wav$/.test(f));
    } catch {
      return [];
    }
  };
  // The page's own call, as song code would make it.
  const pageCall = (cmd) =>
    driver().executeAsync(`const done = arguments[arguments.length - 1];
      window.__PELMOR__.core.invoke(arguments[0]).then(() => done("ok"), (e) => done(String(e)));`, [cmd]);
  const notice = () =>
    driver().execute(`const box = document.querySelector('[data-testid="page-notice"]');
      if (!box) return null;
      const r = box.getBoundingClientRect();
      return { text: box.textContent, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
               whole: box.scrollHeight <= box.clientHeight + 1 };`);
  const backOnTheMusicScreen = () =>
    waitFor("the music screen", () => driver().execute("return location.pathname === '/music' && /NEW TRACK/.test(document.body.innerText);"), 30000, 100);

  // Each way a page goes: the kill of its web process, a document of its own that leaves the
  // program's screens, and a reload by song code.
  const ways = [
    {
      name: "its web process is killed",
      title: "The page crashed and was loaded again.",
      async replace() {
        const pid = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);
        process.kill(pid, "SIGKILL");
        await suite.app.reconnect();
      },
    },
    {
      name: "song code takes it to a blank document",
      title: "The page left the program's screens and was loaded again.",
      async replace() {
        await driver().execute("setTimeout(() => { location.href = 'about:blank'; }, 0); return null;");
        await sleep(500);
      },
    },
    {
      name: "song code reloads it",
      title: "The page was loaded again.",
      async replace() {
        await driver().execute("setTimeout(() => location.reload(), 0); return null;");
        await sleep(500);
      },
    },
  ];

  for (const way of ways) {
    check(`when ${way.name}, the microphone it started stops and the new page says so`, async () => {
      await backOnTheMusicScreen();
      assert.equal(await pageCall("plugin:recorder|start_recording"), "ok");
      await waitFor("a recording", () => recordings().length === 1, 10000, 100);
      // The mark the page keeps while a composition is under way (the store sets it as it starts).
      await driver().execute(`sessionStorage.setItem("pelmor.composing", "1"); return null;`);
      await way.replace();
      await backOnTheMusicScreen();

      // Nothing records: the file is gone, and the next recording starts.
      await waitFor("the recording removed", () => recordings().length === 0, 10000, 100).catch(() =>
        assert.fail(`still recording: ${recordings().map((f) => `${f} ${statSync(join(temp(), f)).size}`)}`));
      const shown = await waitFor("the notice", notice, 10000, 100);
      assert.ok(shown.text.includes(way.title), shown.text);
      assert.match(shown.text, /The recording under way was stopped and is lost: record it again\./);
      assert.match(shown.text, /The composition under way was lost: say the instruction again\./);
      assert.ok(shown.inside && shown.whole, JSON.stringify(shown));
      const screen = await driver().execute("return document.body.innerText;");
      assert.match(screen, /\bIDLE\b/);
      assert.doesNotMatch(screen, /RECORDING\.\.\./);
      saveArtifact(`replaced-${way.name.replaceAll(" ", "-")}.png`, await driver().screenshot());
      assert.equal(await pageCall("plugin:recorder|start_recording"), "ok", "a new recording starts");
      assert.equal(await pageCall("plugin:recorder|stop_recording"), "ok");
      for (const file of recordings()) rmSync(join(temp(), file));

      // Told once: the page after this one, with nothing lost, says nothing of it.
      await driver().navigate("pelmor://localhost/music");
      await backOnTheMusicScreen();
      await sleep(500);
      assert.equal(await notice(), null);
    });
  }

  check("a page killed with nothing under way says only that, readable in a small window", async () => {
    await driver().setWindowSize(550, 420);
    try {
      const pid = await waitFor("the page's web process", () => pageWebProcess(suite.env), 10000, 100);
      process.kill(pid, "SIGKILL");
      await suite.app.reconnect();
      const shown = await waitFor("the notice", notice, 20000, 100);
      assert.match(shown.text, /The page crashed and was loaded again\.\s*Nothing under way was lost\./);
      assert.ok(shown.inside && shown.whole, JSON.stringify(shown));
      saveArtifact("replaced-crashed-550x420.png", await driver().screenshot());
      await driver().click(await driver().findElement('[data-testid="page-notice"] button'));
      assert.equal(await notice(), null, "OK puts it away");
    } finally {
      await driver().setWindowSize(1600, 1000);
    }
  });

  check("the notice is whole and inside the window in every theme, from 550x420 to 1600x1000", async () => {
    const problems = [];
    try {
      for (const theme of ["system", "light", "dark", "vampire", "nexus"]) {
        await driver().execute(`localStorage.setItem("dovel-theme", arguments[0]); return true;`, [theme]);
        await driver().execute("setTimeout(() => { location.href = 'about:blank'; }, 0); return null;");
        await sleep(500);
        await backOnTheMusicScreen();
        await waitFor("the notice", notice, 10000, 100);
        for (const [width, height] of [[550, 420], [900, 600], [1600, 1000]]) {
          await driver().setWindowSize(width, height);
          await driver().executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
          const shown = await notice();
          const look = await driver().execute(`const box = document.querySelector('[data-testid="page-notice"]');
            const style = getComputedStyle(box);
            return [style.backgroundColor, getComputedStyle(box.querySelector("p")).color, style.position];`);
          if (!shown?.inside || !shown?.whole) problems.push(`${theme} ${width}x${height}: ${JSON.stringify(shown)}`);
          // An opaque box: the screen behind it does not show through its words.
          if (!/^rgb\(/.test(look[0]) || look[1] === look[0] || look[2] !== "fixed") problems.push(`${theme} ${width}x${height}: ${look}`);
          saveArtifact(`replaced-notice-${theme}-${width}x${height}.png`, await driver().screenshot());
        }
        await driver().click(await driver().findElement('[data-testid="page-notice"] button'));
      }
    } finally {
      await driver().execute(`localStorage.removeItem("dovel-theme"); return true;`);
      await driver().setWindowSize(1600, 1000);
    }
    assert.deepEqual(problems, []);
  });

  // The old page's calls wait behind another program's lock while the page is replaced within the
  // same web process; the new page's calls take the same numbers.
  for (const [name, replace] of [
    ["a reload", "location.reload()"],
    ["the program's return from a blank document", "location.href = 'about:blank'"],
  ]) {
    check(`after ${name}, no answer for the old page settles a call of the new one`, async () => {
      await backOnTheMusicScreen();
      const lock = await holdDatabase(suite.env, { exclusive: true });
      try {
        await driver().execute(`
          window.__old = true;
          for (let i = 0; i < 300; i++) window.__PELMOR__.core.invoke("get_transcriptions", {}).catch(() => {});
          setTimeout(() => { ${replace}; }, 0);
          return null;`);
        // As soon as the new document has its bridge (the old calls wait 5 s at most for the lock),
        // its calls go out.
        await waitFor("the new page's calls", () => driver().execute(`
          if (window.__old || !window.__PELMOR__ || location.protocol !== "pelmor:") return false;
          window.__fresh = [];
          for (let i = 0; i < 300; i++)
            window.__PELMOR__.core.invoke("get_song", { id: 1 }).then(
              (v) => window.__fresh.push(v === null || (typeof v === "object" && "code" in v) ? "song" : JSON.stringify(v).slice(0, 80)),
              (e) => window.__fresh.push(/locked/.test(String(e)) ? "song" : "error: " + e));
          return true;`).catch(() => false), 4000, 20);
      } finally {
        await lock.release();
      }
      const fresh = await waitFor("the new page's answers", async () => {
        const got = await driver().execute("return window.__fresh;");
        return got.length === 300 ? got : false;
      }, 60000, 200);
      assert.deepEqual(fresh.filter((r) => r !== "song"), []);
    });
  }
});
