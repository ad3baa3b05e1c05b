// The indicators of a composition waiting for its first chunk, in the real window: under every
// theme, at the smallest, the default and a large window size, the record control's and the
// overlay's spinners show inside their boxes in their own colour beside "PROCESSING..." and
// "(CANCEL)"; the spinners turn in steps and hold still between them, and keep turning for as
// long as the wait lasts.
// Screenshots land in tests/e2e/artifacts/waiting/.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { musicApp } from "./lib/music-app.mjs";
import { repoRoot } from "./lib/road-paths.mjs";
import { decodePng, pixelsIn } from "./lib/png.mjs";

const THEMES = ["light", "dark", "vampire", "nexus"];
const SIZES = [
  [550, 420],
  [900, 600],
  [1600, 1000],
];
const CODE = 'note("c3 e3 g3").s("sawtooth").gain(0)';

// In the page: where the two spinners, the readout and the way out are, with the spinners' colours.
const MEASURE = `
const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
const glyph = (root) => root?.querySelector("img");
const record = document.querySelector('button[aria-label="Record"]');
const overlay = document.querySelector('[data-testid="composing-overlay"]');
const byText = (t) => [...document.querySelectorAll("#root *")].find((el) => el.childElementCount === 0 && el.textContent.trim() === t);
const colour = (el) => el && getComputedStyle(el).color.match(/[\\d.]+/g).slice(0, 3).map(Number);
return JSON.stringify({
  window: { w: innerWidth, h: innerHeight },
  record: { glyph: box(glyph(record)), within: box(record), colour: colour(glyph(record)) },
  overlay: { glyph: box(glyph(overlay)), within: box(overlay), colour: colour(glyph(overlay)) },
  processing: box(byText("PROCESSING...")),
  cancel: box(byText("(CANCEL)")),
});`;

describe("the waiting indicators", () => {
  let harness;
  let env;
  let app;
  let compose;
  const suite = musicApp("waiting", "Make it brighter", { samples: true });
  const dir = join(repoRoot, "tests/e2e/artifacts/waiting");

  before(async () => {
    mkdirSync(dir, { recursive: true });
    await suite.start();
    ({ harness, env, app, compose } = suite);
    const song = await app.invoke("create_song", { input: { title: "Waiting probe", code: CODE } });
    assert.equal(song.ok, true, song.error);
  });

  after(() => suite.stop());

  const pageText = () => app.driver.execute("return document.body.innerText;");
  const clickCss = async (css) => app.driver.click(await harness.waitFor(css, () => app.driver.findElement(css), 10000, 100));
  const screenshot = async () => decodePng(await app.driver.screenshot());
  const differing = (a, b) => a.filter((p, i) => Math.hypot(...p.map((v, c) => v - b[i][c])) > 20).length;

  // The song shown under `theme`, and a composition that waits: the server answers with headers
  // and nothing more until the wait is cancelled.
  async function startWaiting(theme) {
    await app.driver.setWindowSize(1600, 1000);
    await app.driver.execute(`localStorage.setItem("dovel-theme", arguments[0]); return true;`, [theme]);
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the track list", async () => (await pageText()).includes("Waiting probe"), 15000, 100);
    await clickCss('[data-testid="song-row"]');
    await harness.waitFor("the song's code", async () => (await pageText()).includes("c3 e3 g3"), 15000, 100);
    compose.reset();
    compose.enqueue({ chunks: [], end: "hang" });
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await harness.sleep(1200);
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("the waiting overlay", async () => /COMPOSING/.test(await pageText()), 30000, 50);
  }

  async function cancelWaiting() {
    await app.driver.execute(
      `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "(CANCEL)").click(); return true;`,
    );
    await harness.waitFor("the wait's end", async () => !/COMPOSING|PROCESSING/.test(await pageText()), 10000, 100);
  }

  it("under every theme and at the smallest, the default and a large window the spinners show in their colour beside PROCESSING... and (CANCEL)", async () => {
    const problems = [];
    for (const theme of THEMES) {
      await startWaiting(theme);
      for (const [w, h] of SIZES) {
        await app.driver.setWindowSize(w, h);
        await harness.sleep(300);
        const seen = JSON.parse(await app.driver.execute(MEASURE));
        const shot = await app.driver.screenshot();
        writeFileSync(join(dir, `${theme}-${w}x${h}.png`), shot);
        const image = decodePng(shot);
        const where = `${theme} ${w}x${h}`;
        const inside = (b, outer) => b && outer && b.x >= outer.x - 0.5 && b.y >= outer.y - 0.5 && b.x + b.w <= outer.x + outer.w + 0.5 && b.y + b.h <= outer.y + outer.h + 0.5;
        const screen = { x: 0, y: 0, ...seen.window };
        for (const [name, size] of [["record", 20], ["overlay", 24]]) {
          const { glyph, within, colour } = seen[name];
          if (!glyph) {
            problems.push(`${where}: no ${name} spinner`);
            continue;
          }
          if (glyph.w !== size || glyph.h !== size) problems.push(`${where}: the ${name} spinner is ${glyph.w}x${glyph.h}, not ${size}x${size}`);
          if (!inside(glyph, within) || !inside(glyph, screen)) problems.push(`${where}: the ${name} spinner leaves its box ${JSON.stringify({ glyph, within })}`);
          // What the glyph adds to its box's corner (the background) points from the background
          // towards its colour (the disabled record control shows it faded).
          const pixels = pixelsIn(image, glyph);
          const [background] = pixels;
          const ink = pixels.map((p) => p.map((v, i) => v - background[i])).sort((a, b) => Math.hypot(...b) - Math.hypot(...a))[0];
          const towards = colour.map((v, i) => v - background[i]);
          const cosine = ink.reduce((s, v, i) => s + v * towards[i], 0) / (Math.hypot(...ink) * Math.hypot(...towards));
          if (!(Math.hypot(...ink) > 20 && cosine > 0.95))
            problems.push(`${where}: the ${name} spinner's strongest ink ${ink} on ${background} does not lead to its colour ${colour}`);
        }
        for (const name of ["processing", "cancel"])
          if (!inside(seen[name], screen) || seen[name].w < 1) problems.push(`${where}: ${name} not shown ${JSON.stringify(seen[name])}`);
      }
      await cancelWaiting();
    }
    assert.deepEqual(problems, []);
  });

  it("the spinners turn in steps that hold still between them, and go on turning while the wait lasts", async () => {
    await startWaiting("nexus");
    const seen = JSON.parse(await app.driver.execute(MEASURE));
    const glyphs = (image) => [...pixelsIn(image, seen.record.glyph), ...pixelsIn(image, seen.overlay.glyph)];
    // Well into the wait, past its first turns.
    await harness.sleep(4000);
    // Screenshots in quick pairs: a glyph that turns smoothly differs within every pair, one that
    // steps now and then is the same within most of them.
    const changedInPairs = [];
    for (let i = 0; i < 4; i++) {
      const a = glyphs(await screenshot());
      const b = glyphs(await screenshot());
      changedInPairs.push(differing(a, b));
      await harness.sleep(150);
    }
    assert.ok(changedInPairs.includes(0), `the spinners never hold still: ${changedInPairs} pixels changed within each pair`);
    // And it still turns.
    const first = glyphs(await screenshot());
    await harness.waitFor("the next step of the spinners", async () => differing(first, glyphs(await screenshot())) > 10, 5000, 50);
    assert.match(await pageText(), /COMPOSING/, "the screenshots were taken while waiting");
    await cancelWaiting();
  });
});
