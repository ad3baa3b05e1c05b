// Another program holding the database (the sqlite3 shell's BEGIN EXCLUSIVE): the calls that need
// no database answer as ever, each database call fails with a plain text once its wait is up, the
// History screen says so, and the first call after the lock is let go succeeds.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { holdDatabase } from "./lib/db-lock.mjs";
import { artifactsDir, drivenSuite, waitFor } from "./lib/harness.mjs";

const IN_USE = "The database is locked by another program; try again when it is closed";
const ORIGIN = "pelmor://localhost";

describe("the database held by another program", () => {
  const suite = drivenSuite("database-lock");
  const { check } = suite;
  const driver = () => suite.app.driver;
  const open = async (route) => {
    await driver().navigate(ORIGIN + route);
    await waitFor(`the page at ${route}`, () =>
      driver().execute("return document.readyState === 'complete' && !!document.querySelector('#root aside');"),
    );
  };

  // What is wrong with the two failures as shown: each says why, beside a control that reads
  // again, inside the window; no total reads as 0 and the list does not read as empty.
  const failureProblems = () =>
    driver().execute(`const out = [];
      const inWindow = (b) => b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth;
      for (const [id, text] of [["stats-error", "Could not read the totals: ${IN_USE}"], ["history-error", "Could not read the transcriptions: ${IN_USE}"]]) {
        const n = document.querySelector('[data-testid="' + id + '"]');
        if (!n) { out.push(id + " missing"); continue; }
        if (n.innerText !== text) out.push(id + " reads " + JSON.stringify(n.innerText));
        if (!inWindow(n.getBoundingClientRect())) out.push(id + " leaves the window");
        if (n.scrollWidth > n.clientWidth + 1) out.push(id + " is cut");
        // "Reading..." while a read again is under way.
        const control = [...n.parentElement.querySelectorAll("button")].find((b) => /^(Read again|Reading\.\.\.)$/.test(b.textContent));
        if (!control) { out.push(id + ": no Read again beside it"); continue; }
        const b = control.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        // A disabled control (its read under way) lets clicks through to what lies under it.
        const covered = !(hit === control || control.contains(hit) || (control.disabled && control.parentElement.contains(hit)));
        if (!inWindow(b) || covered) out.push(id + ": Read again out of reach " + (hit?.outerHTML ?? "nothing").slice(0, 80));
      }
      const values = [...document.querySelectorAll("main .grid > *")].map((c) => c.querySelectorAll("p")[1]?.innerText);
      if (JSON.stringify(values) !== JSON.stringify(["—", "—", "—"])) out.push("the totals read " + JSON.stringify(values));
      if (/No transcriptions found/.test(document.body.innerText)) out.push("the failure reads as an empty history");
      return out;`);

  check("calls that need no database answer first, the database calls fail plainly, and the next one succeeds", async () => {
    const added = await suite.app.invoke("add_transcription", {
      transcription: { id: "e2e-kept", text: "kept through the lock", created_at: Date.now(), is_favorite: false },
    });
    assert.equal(added.ok, true, JSON.stringify(added));
    const lock = await holdDatabase(suite.env, { exclusive: true });
    let settled;
    try {
      // All in one task, so the bridge sends them as one message.
      settled = await driver().executeAsync(
        `const done = arguments[arguments.length - 1];
        const invoke = window.__PELMOR__.core.invoke;
        const calls = [];
        for (let i = 0; i < 64; i++) calls.push(i % 2 ? ["get_transcriptions", { limit: 100, offset: 0 }] : ["get_songs"]);
        calls.push(["get_settings"], ["get_keybinds"], ["plugin:app|version"], ["check_whisper_available"]);
        const order = [];
        Promise.all(calls.map(([cmd, args]) => invoke(cmd, args).then(
          () => order.push({ cmd, ok: true }),
          (error) => order.push({ cmd, ok: false, error: String(error) }),
        ))).then(() => done(order));`,
      );
    } finally {
      // Shown to the user while the lock is still held.
      await open("/history");
    }
    try {
      const database = (c) => c.cmd === "get_songs" || c.cmd === "get_transcriptions";
      const firstDatabase = settled.findIndex(database);
      const others = settled.filter((c) => !database(c));
      assert.equal(others.length, 4, JSON.stringify(settled));
      assert.ok(others.every((c) => c.ok), JSON.stringify(others));
      assert.ok(
        settled.slice(0, firstDatabase).filter((c) => !database(c)).length === 4,
        `a call that needs no database waited behind the database: ${settled.map((c) => c.cmd).join(", ")}`,
      );
      const failed = settled.filter(database);
      assert.equal(failed.length, 64);
      assert.deepEqual([...new Set(failed.map((c) => c.error))], [IN_USE]);

      await waitFor("the History screen's error", () =>
        driver().execute(`return document.querySelector('[data-testid="history-error"]')?.innerText ?? "";`).then((t) => t !== ""),
        15000, 100);
      const shown = await driver().execute(`const n = document.querySelector('[data-testid="history-error"]');
        const b = n.getBoundingClientRect();
        return { text: n.innerText, color: getComputedStyle(n).color, left: b.left, right: b.right, width: innerWidth, empty: /No transcriptions found/.test(document.body.innerText) };`);
      assert.equal(shown.text, `Could not read the transcriptions: ${IN_USE}`);
      assert.equal(shown.empty, false, "the failure reads as an empty history");
      const dir = join(artifactsDir, "database-lock");
      mkdirSync(dir, { recursive: true });
      const problems = [];
      const themeBefore = await driver().execute(`return localStorage.getItem("dovel-theme");`);
      try {
        for (const theme of ["system", "light", "dark", "vampire", "nexus"]) {
          await driver().execute(`localStorage.setItem("dovel-theme", arguments[0]); return true;`, [theme]);
          await driver().setWindowSize(1600, 1000);
          await open("/history");
          await waitFor(`${theme}: both failures`, () => driver().execute(`return !!document.querySelector('[data-testid="history-error"]') && !!document.querySelector('[data-testid="stats-error"]');`), 15000, 100)
            .catch(() => problems.push(`${theme}: the totals or the list do not say that they could not be read`));
          for (const [w, h] of [[550, 420], [900, 600], [1600, 1000]]) {
            await driver().setWindowSize(w, h);
            problems.push(...(await failureProblems()).map((p) => `${theme} ${w}x${h}: ${p}`));
            writeFileSync(join(dir, `history-error-${theme}-${w}x${h}.png`), await driver().screenshot());
          }
        }
      } finally {
        await driver().execute(`const [v] = arguments; v === null ? localStorage.removeItem("dovel-theme") : localStorage.setItem("dovel-theme", v); return true;`, [themeBefore]);
        await driver().setWindowSize(1600, 1000);
      }
      assert.deepEqual(problems, []);

      // Read again by the control, the lock still held: it reads, and says so again.
      await open("/history");
      const listControl = `[...document.querySelectorAll("button")].find((b) => b.parentElement.contains(document.querySelector('[data-testid="history-error"]')))`;
      await waitFor("Read again beside the list's failure", () => driver().execute(`return ${listControl}?.textContent === "Read again";`), 20000, 50);
      await driver().execute(`${listControl}.click(); return true;`);
      await waitFor("the read under way", () => driver().execute(`return ${listControl}?.textContent === "Reading...";`), 5000, 20);
      await waitFor("the read failed again", () => driver().execute(`return ${listControl}?.textContent === "Read again";`), 15000, 100);
      await driver().execute(`window.__sameDocument = true; return true;`);
    } finally {
      await lock.release();
    }

    // Once the lock is let go, the screen reads again by itself: the transcript and the totals
    // show on the same screen, with no failure left.
    await waitFor("History read again", () =>
      driver().execute(`return /kept through the lock/.test(document.body.innerText) && /Total Transcriptions\\s+1\\b/.test(document.body.innerText)
        && !document.querySelector('[data-testid="history-error"], [data-testid="stats-error"]');`), 15000, 100)
      .catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await driver().execute("return document.querySelector('main').innerText;"))}`));
    assert.equal(await driver().execute(`return window.__sameDocument === true;`), true, "History was opened again");

    const after = await suite.app.invoke("get_transcriptions", { limit: 100, offset: 0 });
    assert.equal(after.ok, true, JSON.stringify(after));
    assert.deepEqual(after.value.transcriptions.map((t) => t.id), ["e2e-kept"]);
    await open("/history");
    await waitFor("the stored transcript", () => driver().execute("return /kept through the lock/.test(document.body.innerText);"), 15000, 100);
    assert.equal(await driver().execute(`return !!document.querySelector('[data-testid="history-error"]');`), false);
  });
});
