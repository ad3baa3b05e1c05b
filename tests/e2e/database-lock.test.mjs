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
      for (const [w, h] of [[550, 420], [900, 600], [1600, 1000]]) {
        await driver().setWindowSize(w, h);
        const box = await driver().execute(`const b = document.querySelector('[data-testid="history-error"]').getBoundingClientRect();
          return { left: b.left, right: b.right, bottom: b.bottom, width: innerWidth, height: innerHeight };`);
        assert.ok(box.left >= 0 && box.right <= box.width && box.bottom <= box.height, `${w}x${h}: ${JSON.stringify(box)}`);
        writeFileSync(join(dir, `history-error-${w}x${h}.png`), await driver().screenshot());
      }
    } finally {
      await lock.release();
    }

    const after = await suite.app.invoke("get_transcriptions", { limit: 100, offset: 0 });
    assert.equal(after.ok, true, JSON.stringify(after));
    assert.deepEqual(after.value.transcriptions.map((t) => t.id), ["e2e-kept"]);
    await open("/history");
    await waitFor("the stored transcript", () => driver().execute("return /kept through the lock/.test(document.body.innerText);"), 15000, 100);
    assert.equal(await driver().execute(`return !!document.querySelector('[data-testid="history-error"]');`), false);
  });
});
