// A user who comes back to stored tracks: after a restart no track is current, and where only one
// side panel fits beside the centre it is the track list, so the stored tracks are in sight.
// Screenshots land in tests/e2e/artifacts/returning/.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { artifactsDir, drivenSuite, sleep, startDriven, waitFor } from "./lib/harness.mjs";

const ORIGIN = "pelmor://localhost";
const THEMES = ["light", "dark", "vampire", "nexus"];
const TITLES = ["Morning loop", "Bass walk", "Rain pads", "Night drive", "Slow swing"];

// In the page: which side panels show, and the track rows with their boxes set against the window.
const PANELS = `
const box = (el) => { const r = el.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height }; };
const inWindow = (b) => b.w > 0 && b.h > 0 && b.l >= -0.5 && b.t >= -0.5 && b.r <= innerWidth + 0.5 && b.b <= innerHeight + 0.5;
const tracks = document.querySelector('[data-region="tracks"]');
const rows = tracks ? [...tracks.querySelectorAll('[data-testid="song-row"]')] : [];
return JSON.stringify({
  tracks: !!tracks,
  history: !!document.querySelector('[data-region="history"]'),
  rows: rows.map((row) => ({ text: row.innerText.split("\\n")[0], inWindow: inWindow(box(row)), current: row.getAttribute("aria-current") === "true" })),
});`;

describe("a returning user finds the stored tracks", () => {
  const suite = drivenSuite("returning");
  const { check } = suite;
  const dir = join(artifactsDir, "returning");
  mkdirSync(dir, { recursive: true });

  const exec = (script, args) => suite.app.driver.execute(script, args);
  const panels = async () => JSON.parse(await exec(PANELS));
  const setWindow = async (width, height) => {
    await suite.app.driver.setWindowSize(width, height);
    await waitFor(`the window at ${width}x${height}`, () => exec("return innerWidth === arguments[0] && innerHeight === arguments[1];", [width, height]), 5000);
    await sleep(300);
  };
  const shot = async (name) => writeFileSync(join(dir, `${name}.png`), await suite.app.driver.screenshot());
  const allRowsInWindow = (state) => state.rows.length === TITLES.length && state.rows.every((r) => r.inWindow);

  check("after a restart at 900x600 the track list shows the five tracks; choosing one makes it current and gives the room to its history", async () => {
    for (const [i, title] of TITLES.entries()) {
      const r = await suite.app.invoke("create_song", { input: { title, code: `note("c${i % 5} e3 g3")` } });
      assert.equal(r.ok, true, r.error);
    }
    await suite.app.stop();
    suite.app = await startDriven(suite.env);
    await setWindow(900, 600);
    await suite.app.driver.navigate(`${ORIGIN}/music`);
    const state = await waitFor("the track list with the five tracks", async () => {
      const s = await panels();
      return s.rows.length === TITLES.length ? s : false;
    }, 15000, 100);
    await shot("restart-900x600");
    assert.equal(state.tracks, true, "the track list shows");
    assert.equal(state.history, false, "the history gives the one room to the track list");
    assert.deepEqual(state.rows.map((r) => r.text).sort(), [...TITLES].sort());
    assert.ok(allRowsInWindow(state), `every track row inside the window: ${JSON.stringify(state.rows)}`);
    assert.ok(state.rows.every((r) => !r.current), "no track is current after the restart");

    const row = await waitFor("the Rain pads row", () =>
      exec(`return [...document.querySelectorAll('[data-testid="song-row"]')].find((r) => r.innerText.includes("Rain pads")) ?? null;`));
    await suite.app.driver.click(Object.values(row)[0]);
    await waitFor("the chosen track with its history beside the centre", async () => {
      const s = await panels();
      return s.history && !s.tracks ? s : false;
    }, 10000, 100);
    await shot("chosen-900x600");
    assert.match(await exec("return document.querySelector('[data-region=\"centre\"]').innerText;"), /RAIN PADS|Rain pads/);
    assert.match(await exec("return document.querySelector('[data-region=\"history\"]').innerText;"), /HISTORY/);
    assert.doesNotMatch(await exec("return document.querySelector('[data-region=\"history\"]').innerText;"), /SELECT A TRACK/);
  });

  for (const theme of THEMES) {
    check(`${theme}: with no track current the track list takes the room where one panel fits, and both show where both fit`, async () => {
      await exec(`localStorage.setItem("dovel-theme", arguments[0]);`, [theme]);
      await setWindow(1600, 1000);
      // A fresh page: nothing is current, as after a start.
      await suite.app.driver.navigate(`${ORIGIN}/music`);
      await waitFor("the stored tracks", async () => (await panels()).rows.length === TITLES.length, 15000, 100);
      const wrong = [];
      for (const [w, h, tracks, history] of [
        [1600, 1000, true, true],
        [900, 600, true, false],
        [550, 420, false, false],
      ]) {
        await setWindow(w, h);
        await shot(`${theme}-${w}x${h}`);
        const s = await panels();
        if (s.tracks !== tracks || s.history !== history) wrong.push(`${w}x${h}: tracks ${s.tracks}, history ${s.history}`);
        if (tracks && !allRowsInWindow(s)) wrong.push(`${w}x${h}: track rows ${JSON.stringify(s.rows)}`);
      }
      // Where no panel fits, the toggle still opens the list over the centre.
      await suite.app.driver.click(await suite.app.driver.findElement('button[title="Show tracks"]'));
      // The list that opens loads the tracks again: its rows come a moment after the panel.
      const drawer = await waitFor("the track list as a drawer with its rows", async () => {
        const s = await panels();
        return s.tracks && s.rows.length === TITLES.length ? s : false;
      }, 5000, 100);
      await shot(`${theme}-550x420-tracks-open`);
      // The drawer is lower than five rows there: its list scrolls, and it starts at the top.
      if (!drawer.rows[0].inWindow) wrong.push(`550x420 drawer: track rows ${JSON.stringify(drawer.rows)}`);
      assert.deepEqual(wrong, []);
    });
  }
});
