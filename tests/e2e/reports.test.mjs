// Whose fault the music screen says a failure is, in the real window: a sample host that is down
// or answers with an error is the engine's (its sounds), never the song's code, and Play starts
// the engine once the host answers again; code that cannot run is still the code's; a
// composition server's own refusal is shown in its words with advice that fits them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { listenToSink } from "./lib/road-audio.mjs";
import { event, musicApp } from "./lib/music-app.mjs";

const SAWTOOTH = 'note("c3 e3 g3 c4").s("sawtooth").gain(0.8)';
const FEWER = 'note("c3 g3").s("sawtooth").gain(0.8)';
const BROKEN = 'note("c3 e3").s("sawtooth").gain(0).nosuchthing()';
const REFUSAL = "The model refused: rate limit reached";
const HOST = /The music engine could not load its sounds from 127\.0\.0\.1:3002: check the connection, then press Play to try again\./;
const SIZES = [[550, 420], [900, 600], [1600, 1000]];
// Some 35 words: the notice stays about 10 s, longer than the next composition takes to fail.
const LONG_EXPLANATION = "Fewer notes, the same saw: the third and the fourth note are gone, so the line breathes between its two notes and leaves room for the drums that the next instruction may bring in.";

describe("the music screen says whose fault a failure is", () => {
  // No sample server at first: its host is down when the screen's engine starts.
  const suite = musicApp("reports", "Make it loud");
  const { ok, pageText, recordIdle } = suite;
  let harness;
  let app;
  let compose;
  let routed = false;

  before(async () => {
    await suite.start();
    ({ harness, app, compose } = suite);
    routed = await suite.openWide();
  });

  after(() => suite.stop());

  const { clickCss, errorShown, setSize, shoot, showSong } = suite;
  const noticeShown = () => app.driver.execute("return document.querySelector('[data-testid=\"change-notice\"].opacity-100')?.innerText ?? '';");
  const untilIdle = () => harness.waitFor("the record control usable again", recordIdle, 30000, 50);

  async function speak() {
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await harness.sleep(1500);
    await clickCss('button[aria-label="Record"]');
    await untilIdle();
  }

  // One composition answered with `chunks`, spoken; resolves once the screen is idle again.
  async function composeWith(...chunks) {
    compose.reset();
    compose.enqueue({ chunks });
    await speak();
  }

  // The server's refusal, given to every attempt: the client tries a failed answer again.
  async function refuse() {
    compose.reset();
    compose.setFallback({ chunks: [event({ type: "error", error: REFUSAL })] });
    try {
      await speak();
    } finally {
      compose.setFallback({ status: 404, json: { error: "No answer queued" } });
    }
  }

  // Play pressed with the report closed first, so that the text read is this press's own.
  async function pressPlay() {
    if (await errorShown()) await clickCss('button[aria-label="Close error"]');
    await harness.waitFor("the report closed", async () => (await errorShown()) === "", 5000, 50);
    await clickCss('button[aria-label="Play"]');
    return harness.waitFor("the play's report", errorShown, 20000, 50);
  }

  // The notice and the report inside the window, and their texts whole: neither scrolls nor cuts
  // its text, and Play (which the report may name) stays within reach of the report.
  const fitProblems = (where) =>
    app.driver
      .execute(
        `const out = [];
        const inWindow = (b) => b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth;
        const boxes = {};
        for (const [name, css] of [["notice", '[data-testid="change-notice"]'], ["report", '[role="alert"]']]) {
          const box = document.querySelector(css);
          if (!box) continue;
          const b = (boxes[name] = box.getBoundingClientRect());
          if (!inWindow(b)) out.push(name + " leaves the window " + JSON.stringify([b.left, b.top, b.right, b.bottom, innerWidth, innerHeight]));
          for (const t of [box, ...box.querySelectorAll("*")]) {
            const style = getComputedStyle(t);
            if (style.overflowY === "visible" && style.overflowX === "visible") continue;
            if (t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1)
              out.push(name + " text cut off or scrolled (" + style.overflowY + "): " + JSON.stringify([t.className, t.scrollWidth, t.scrollHeight, t.clientWidth, t.clientHeight]));
          }
          for (const t of box.querySelectorAll('[data-testid="error-text"], [data-testid="error-details"]')) {
            const r = t.getBoundingClientRect();
            if (r.top < b.top || r.bottom > b.bottom + 0.5) out.push(name + " text outside its box " + JSON.stringify([r.top, r.bottom, b.top, b.bottom]));
          }
        }
        // Measured with no notice shown: a notice at the bottom of a short window covers the player
        // bar (and, with the details open, the report) until it fades or is closed.
        if (boxes.notice) return out;
        const play = document.querySelector('button[aria-label="Play"], button[aria-label="Stop"]');
        const p = play?.getBoundingClientRect();
        const hit = p && document.elementFromPoint(p.left + p.width / 2, p.top + p.height / 2);
        if (!p || !inWindow(p) || !(hit === play || play.contains(hit))) out.push("Play is out of reach: " + (hit?.outerHTML ?? "nothing").slice(0, 80));
        return out;`,
      )
      .then((out) => out.map((p) => `${where}: ${p}`));
  // The report's technical words opened by their control, measured, and folded again.
  async function detailsProblems(where) {
    const opened = await app.driver.execute(`const b = [...document.querySelectorAll('[role="alert"] button')].find((e) => e.textContent === "(DETAILS)");
      if (!b) return false; b.click(); return true;`);
    if (!opened) return [];
    await setSize(...(await app.driver.execute("return [innerWidth, innerHeight];")));
    const problems = await fitProblems(`${where} with its details`);
    const details = await app.driver.execute(`return document.querySelector('[data-testid="error-details"]')?.innerText ?? "";`);
    if (details === "") problems.push(`${where}: (DETAILS) shows nothing`);
    await shoot(`${where.replace(/\W+/g, "-")}-details`);
    await clickCss('[role="alert"] button[aria-expanded="true"]');
    return problems;
  }
  const noticeElement = () => app.driver.execute(`return document.querySelector('[data-testid="change-notice"]')?.innerText ?? null;`);

  const step = (name, fn) =>
    it(name, (t) => {
      assert.ok(routed, "the /music route does not show the music screen with its track list");
      return fn(t);
    });

  step("with the sample host down, a composed version is stored and the engine's sounds are blamed, not its code", async () => {
    const song = await showSong("Saw", SAWTOOTH);
    await composeWith(event({ type: "complete", song: FEWER, title: "Saw", explanation: "Fewer notes" }));
    const notice = await harness.waitFor("the notice", noticeShown, 10000, 50);
    assert.match(notice, /^CHANGES STORED, SOUNDS NOT LOADED\s+Fewer notes/);
    const report = await errorShown();
    // The first line, which a short report box shows before it scrolls, says it all.
    assert.match(report.split("\n")[0], new RegExp(`^${HOST.source} The new version is stored\\.$`));
    assert.doesNotMatch(report, /did not run|syntax/i);
    assert.equal((await ok("get_song_history", { songId: song.id })).at(-1).code, FEWER);

    const played = await pressPlay();
    assert.match(played, HOST);
    assert.doesNotMatch(played, /did not run/);
    assert.doesNotMatch(await pageText(), /PLAYING/);
  });

  step("a sample host answering 404 or 500 for its sound lists is reported the same way", async (t) => {
    const samples = await suite.startSamples();
    try {
      for (const status of [404, 500]) {
        await t.test(`status ${status}`, async () => {
          samples.setManifestStatus(status);
          const asked = samples.requests.length;
          const played = await pressPlay();
          assert.ok(samples.requests.length > asked, "the next Play did not ask the host again");
          assert.match(played, HOST);
          assert.doesNotMatch(await pageText(), /PLAYING/);
        });
      }
    } finally {
      samples.setManifestStatus(200);
    }
  });

  step("once the host answers, Play starts the engine without a restart and the music is heard", async () => {
    await clickCss('button[aria-label="Close error"]');
    await clickCss('button[aria-label="Play"]');
    await harness.waitFor("playback", async () => /PLAYING/.test(await pageText()), 20000, 100);
    const { rms } = await listenToSink(suite.env, 3000);
    assert.ok(rms > 0.01, `level ${rms}`);
    assert.equal(await errorShown(), "");
  });

  step("with the engine running, code that does not run is still the code's fault", async () => {
    await composeWith(event({ type: "complete", song: BROKEN, title: "Saw", explanation: "Added a thing" }));
    const notice = await harness.waitFor("the notice", noticeShown, 10000, 50);
    assert.match(notice, /^CHANGES STORED, NOT RUN/);
    const report = await harness.waitFor("the report", async () => (/its code did not run/.test(await errorShown()) ? errorShown() : ""), 10000, 50);
    assert.doesNotMatch(report, /sounds/);
    // The engine's own words, folded under the plain report.
    const details = await suite.errorDetails();
    assert.match(details, /nosuchthing/);
    assert.doesNotMatch(details, /sounds/);
    await clickCss('button[aria-label="Stop"]');
  });

  step("a composition server's refusal is shown in its own words, without advice to say it differently", async () => {
    await refuse();
    const report = await harness.waitFor("the report", errorShown, 10000, 50);
    assert.ok(report.includes(REFUSAL), report);
    assert.match(report, /Try again in a while/);
    assert.doesNotMatch(report, /differently/i);
  });

  step("in every theme and size the engine's report, its notice and a refusal read whole inside the window, and a refusal replaces the last notice", async () => {
    await suite.samples.close();
    const problems = [];
    const themeBefore = await app.driver.execute(`return localStorage.getItem("dovel-theme");`);
    try {
      for (const theme of ["system", "light", "dark", "vampire", "nexus"]) {
        await app.driver.execute(`localStorage.setItem("dovel-theme", arguments[0]); return true;`, [theme]);
        await setSize(1600, 1000);
        await showSong(`Theme ${theme}`, SAWTOOTH);
        await composeWith(event({ type: "complete", song: FEWER, title: `Theme ${theme}`, explanation: "Fewer notes, the same saw" }));
        await harness.waitFor("the notice", noticeShown, 10000, 50);
        if (!HOST.test(await errorShown())) problems.push(`${theme}: the report reads ${JSON.stringify(await errorShown())}`);
        for (const size of SIZES) {
          await setSize(...size);
          problems.push(...(await fitProblems(`${theme} ${size.join("x")} sounds`)));
          await shoot(`sounds-${theme}-${size.join("x")}`);
          problems.push(...(await detailsProblems(`sounds-${theme}-${size.join("x")}`)));
        }
        await setSize(1600, 1000);
        // A fresh notice, which still shows (it stays long enough to read) when the next
        // composition fails.
        await composeWith(event({ type: "complete", song: FEWER, title: `Theme ${theme}`, explanation: LONG_EXPLANATION }));
        await harness.waitFor("the notice", noticeShown, 10000, 50);
        if (!/^CHANGES STORED, SOUNDS NOT LOADED/.test((await noticeElement()) ?? "")) problems.push(`${theme}: the notice was gone before the refusal`);
        await refuse();
        await harness.waitFor("the refusal", async () => (await errorShown()).includes(REFUSAL), 10000, 50);
        const left = await noticeElement();
        if (left !== null) problems.push(`${theme}: the last composition's notice stays beside the refusal: ${JSON.stringify(left.slice(0, 60))}`);
        for (const size of SIZES) {
          await setSize(...size);
          problems.push(...(await fitProblems(`${theme} ${size.join("x")} refusal`)));
          await shoot(`refusal-${theme}-${size.join("x")}`);
        }
      }
    } finally {
      await app.driver.execute(`const [v] = arguments; v === null ? localStorage.removeItem("dovel-theme") : localStorage.setItem("dovel-theme", v); return true;`, [themeBefore]);
      await setSize(1600, 1000);
    }
    assert.deepEqual(problems, []);
  });
});
