// The music screen in the real window: Play is a real click (the user gesture the audio context
// needs), the engine loads its sample manifests from the local sample server, and what it plays is
// measured on the private sound server's speakers (the null sink's monitor): silent code gives
// silence, a sawtooth gives a level.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { findTransientWindow, pressKeyIn } from "./lib/road-dialog.mjs";
import { listenToSink, RATE } from "./lib/road-audio.mjs";
import { holdDatabase } from "./lib/db-lock.mjs";
import { event, musicApp } from "./lib/music-app.mjs";
import { clickRow as clickListRow } from "./lib/rows.mjs";
import { decodePng, pixelsIn } from "./lib/png.mjs";

const SILENT = 'note("c3 e3 g3").s("sawtooth").gain(0)';
const SAWTOOTH = 'note("c3 e3 g3 c4").s("sawtooth").gain(0.8)';
const SENTENCE = "Make it loud";

describe("the music screen plays through the real engine", () => {
  const suite = musicApp("music", SENTENCE, { samples: true });
  const { ok, pageText, recordIdle, recordings } = suite;
  let harness;
  let env;
  let app;
  let compose;
  let samples;
  let routed = false;

  before(async () => {
    await suite.start();
    ({ harness, env, app, compose, samples } = suite);
    routed = await suite.openWide();
  });

  after(() => suite.stop());

  const { clickCss, errorDetails, errorShown, setSize, shoot, showSong } = suite;

  async function playSong(code) {
    const song = await showSong("Probe", code);
    await clickCss('button[aria-label="Play"]');
    await harness.waitFor("playback", async () => /PLAYING/.test(await pageText()), 20000, 100);
    return song;
  }

  // One instruction through the record control: press, let the sine source run, press again.
  async function speak() {
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await harness.sleep(1500);
    await clickCss('button[aria-label="Record"]');
  }

  async function stopPlaying() {
    await clickCss('button[aria-label="Stop"]');
    await harness.waitFor("the stop", async () => !/PLAYING/.test(await pageText()), 10000, 100);
  }

  const clickText = (text) =>
    app.driver.execute(
      "const b = [...document.querySelectorAll('button')].find((e) => e.textContent === arguments[0]); if (!b) return false; b.click(); return true;",
      [text],
    );

  // Without the music screen there is nothing to click: each step fails saying so.
  const step = (name, fn) =>
    it(name, (t) => {
      assert.ok(routed, "the /music route does not show the music screen with its track list");
      return fn(t);
    });

  step("loads the four sample manifests from the configured host", async () => {
    await harness.waitFor("the manifests", () => samples.requests.filter((u) => u.endsWith(".json")).length >= 4, 20000, 100);
    assert.deepEqual(
      samples.requests.filter((u) => u.endsWith(".json")).sort(),
      ["/Dirt-Samples.json", "/piano.json", "/tidal-drum-machines.json", "/vcsl.json"],
    );
  });

  step("leaving the screen while the engine still starts plays nothing", async () => {
    samples.setManifestDelay(3000);
    try {
      await ok("create_song", { input: { title: "Early", code: SAWTOOTH } });
      await app.driver.navigate("pelmor://localhost/music");
      await harness.waitFor("the track list", async () => /Early/.test(await pageText()), 15000, 100);
      await clickCss('[data-testid="song-row"]');
      await harness.waitFor("the song's code", async () => (await pageText()).includes(SAWTOOTH.slice(0, 10)), 15000, 100);
      await clickCss('button[aria-label="Play"]');
      await clickCss('a[href="/settings"]');
      await harness.waitFor("the settings screen", async () => !/TRACKS/.test(await pageText()), 10000, 100);
    } finally {
      samples.setManifestDelay(0);
    }
    // The engine finishes starting meanwhile; nothing may follow it out of the speakers.
    await harness.sleep(4000);
    const away = await listenToSink(env, 2000);
    assert.ok(away.rms < 0.001, `level after leaving ${away.rms}`);
    await clickCss('a[href="/music"]');
    await harness.waitFor("the music screen again", async () => /TRACKS/.test(await pageText()), 10000, 100);
    assert.doesNotMatch(await pageText(), /PLAYING/);
    const back = await listenToSink(env, 1500);
    assert.ok(back.rms < 0.001, `level after coming back ${back.rms}`);
  });

  step("silent code plays silence", async () => {
    await playSong(SILENT);
    const { rms, samples: count } = await listenToSink(env, 3000);
    assert.ok(count > 2 * RATE, `only ${count} samples captured`);
    assert.ok(rms < 0.001, `level ${rms}`);
    await stopPlaying();
  });

  step("the playing ring lies on the Stop button at rest size and takes no click around it", async () => {
    await playSong(SILENT);
    const boxes = await app.driver.execute(`
      const button = document.querySelector('button[aria-label="Stop"]');
      const ring = button.querySelector(".animate-ping");
      // At the start of its cycle the ring is unscaled, so its box is where it rests.
      for (const a of ring.getAnimations()) { a.pause(); a.currentTime = 0; }
      const b = button.getBoundingClientRect(), r = ring.getBoundingClientRect();
      const outside = document.elementFromPoint(b.left - 10, b.top + b.height / 2);
      return { button: [b.left, b.top, b.width, b.height], ring: [r.left, r.top, r.width, r.height],
        border: parseFloat(getComputedStyle(button).borderLeftWidth), animations: ring.getAnimations().length,
        outsideIsButton: button.contains(outside) };`);
    const [bx, by, bw, bh] = boxes.button;
    const inset = boxes.border;
    // The ring covers the button's inside, within its border, as it did before it moved.
    assert.deepEqual(boxes.ring.map(Math.round), [bx + inset, by + inset, bw - 2 * inset, bh - 2 * inset].map(Math.round));
    assert.equal(boxes.animations, 1, "the ring's animation");
    assert.equal(boxes.outsideIsButton, false, "a point beside the button reaches the button through the ring's box");
    await stopPlaying();
  });

  step("a sawtooth gives a level, and stopping ends it", async () => {
    await playSong(SAWTOOTH);
    const playing = await listenToSink(env, 3000);
    assert.ok(playing.rms > 0.01, `level ${playing.rms}`);
    assert.doesNotMatch(await pageText(), /ERROR/);
    await stopPlaying();
    // Events already handed to the audio engine still sound out; then nothing follows.
    await harness.sleep(1500);
    const stopped = await listenToSink(env, 2000);
    assert.ok(stopped.rms < 0.001, `level after stop ${stopped.rms} (playing ${playing.rms})`);
  });

  step("a spoken instruction becomes a stored version that is heard at once", async () => {
    const song = await playSong(SILENT);
    const diff = { lines: [{ lineNumber: 1, type: "modified", charChanges: [{ start: 0, end: 4 }] }] };
    compose.reset();
    compose.enqueue({
      chunks: [
        event({ type: "partial", song: 'note("c3' }),
        event({ type: "complete", song: SAWTOOTH, title: "Loud", explanation: "Turned it up", diff }),
      ],
      delayMs: 300,
    });
    await speak();
    await harness.waitFor("the applied change", async () => /CHANGES APPLIED/.test(await pageText()), 30000, 100).catch(async (e) => {
      throw new Error(`${e.message}\n${await pageText()}`);
    });

    assert.equal(compose.requests.length, 1);
    assert.deepEqual(compose.requests[0].json, { text: SENTENCE, song: SILENT, song_id: song.id, song_title: "Probe", os: "linux" });
    const marks = await app.driver.execute(
      "return JSON.stringify([...document.querySelectorAll('.cm-line-modified .cm-char-added')].map((m) => m.textContent));",
    );
    assert.deepEqual(JSON.parse(marks), ["note"]);
    const history = await ok("get_song_history", { songId: song.id });
    assert.equal(history.at(-1).code, SAWTOOTH);
    assert.equal(history.at(-1).instruction, SENTENCE);
    assert.deepEqual(JSON.parse(history.at(-1).diff_json), diff);

    assert.match(await pageText(), /PLAYING/);
    const { rms } = await listenToSink(env, 3000);
    assert.ok(rms > 0.01, `level ${rms}`);
    await stopPlaying();
  });

  step("the keyboard focus is back on the record control after a cycle", async () => {
    compose.reset();
    compose.enqueue({ chunks: [event({ type: "complete", song: SILENT, title: "Quiet", explanation: "Hushed" })], delayMs: 200 });
    await app.driver.execute(`document.querySelector('button[aria-label="Record"]').focus(); return true;`);
    await speak();
    await harness.waitFor("the end of the cycle", async () => compose.requests.length === 1 && (await recordIdle()), 30000, 100);
    const focused = await app.driver.execute(
      `return document.activeElement === document.querySelector('button[aria-label="Record"]') ? "record" : document.activeElement?.outerHTML.slice(0, 80) ?? "none";`,
    );
    assert.equal(focused, "record");
  });

  step("(CANCEL) discards the recording: nothing stored or sent, no file left, the microphone stopped", async () => {
    compose.reset();
    const transcripts = await ok("get_transcription_count");
    const files = recordings();
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await harness.sleep(1200);
    assert.equal(await clickText("(CANCEL)"), true);
    await harness.waitFor("idle again", recordIdle, 10000, 100);
    await harness.sleep(1500);
    assert.equal(await ok("get_transcription_count"), transcripts);
    assert.equal(compose.requests.length, 0);
    assert.deepEqual(recordings(), files);
    const stop = await app.invoke("plugin:recorder|stop_recording");
    assert.equal(stop.ok, false, "the microphone was still recording");
  });

  step("the record prompt pulses a few times as a composited opacity change, then rests in full view", async () => {
    await app.driver.navigate("pelmor://localhost/music");
    const prompt = `[...document.querySelectorAll(".animate-pulse")].find((e) => /RECORD\\s*TO EDIT/.test(e.innerText))`;
    await harness.waitFor("the prompt", () => app.driver.execute(`return !!${prompt};`), 15000, 100);
    const running = JSON.parse(
      await app.driver.execute(`const e = ${prompt}; const s = getComputedStyle(e);
        return JSON.stringify({ name: s.animationName, count: s.animationIterationCount, willChange: s.willChange,
          animations: e.getAnimations().map((a) => a.animationName) });`),
    );
    assert.deepEqual(running, { name: "pulse", count: "3", willChange: "opacity", animations: ["pulse"] });
    // While the window is hidden, it holds still.
    const paused = await app.driver.execute(`document.documentElement.setAttribute("data-page-hidden", "");
      const state = getComputedStyle(${prompt}).animationPlayState;
      document.documentElement.removeAttribute("data-page-hidden");
      return state;`);
    assert.equal(paused, "paused");
    // The cycles end; the prompt stays, fully opaque, with nothing left running on the page.
    const rest = await app.driver.executeAsync(`const done = arguments[arguments.length - 1]; const e = ${prompt};
      Promise.all(e.getAnimations().map((a) => a.finished)).then(() => {
        const box = e.getBoundingClientRect();
        done(JSON.stringify({ opacity: getComputedStyle(e).opacity, text: /^RECORD\\s*TO EDIT$/.test(e.innerText.trim()),
          shown: box.width > 0 && box.height > 0, running: document.getAnimations().filter((a) => a.playState === "running").length }));
      });`);
    assert.deepEqual(JSON.parse(rest), { opacity: "1", text: true, shown: true, running: 0 });
  });

  step("the visualiser draws while a sound decays, rests in the silence between notes, and wakes at the next", async () => {
    // One short note every 8 seconds.
    const SPARSE = 'note("c3 ~ ~ ~ ~ ~ ~ ~").s("sawtooth").gain(0.5).slow(4)';
    await ok("create_song", { input: { title: "Sparse", code: SPARSE } });
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the track list", async () => /Sparse/.test(await pageText()), 15000, 100);
    // Every frame the page asks for is counted.
    await app.driver.execute(`window.__frames = 0; const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (f) => { window.__frames++; return raf(f); }; return true;`);
    await clickCss('[data-testid="song-row"]');
    await harness.waitFor("the song's code", async () => (await pageText()).includes("c3 ~ ~"), 15000, 100);
    await clickCss('button[aria-label="Play"]');
    await harness.waitFor("playback", async () => /PLAYING/.test(await pageText()), 20000, 100);
    const frames = () => app.driver.execute("return window.__frames;");
    // The count holds still over a second: the loop rests although the music plays.
    const still = async () => {
      const a = await frames();
      await harness.sleep(1000);
      return (await frames()) === a ? a : false;
    };
    const resting = await harness.waitFor("the visualiser at rest while playing", still, 20000, 100);
    assert.match(await pageText(), /PLAYING/);
    await harness.waitFor("the next note's frames", async () => (await frames()) > resting, 20000, 100);
    await stopPlaying();
    await harness.waitFor("no frames after the stop", still, 10000, 100);
  });

  step("while a composition waits, the record control and the overlay each turn a spinner in their colour", async () => {
    await showSong("Waiting probe", SILENT);
    compose.reset();
    compose.enqueue({
      chunks: [event({ type: "complete", song: SILENT, title: "Waiting probe", explanation: "Same again", diff: { lines: [] } })],
      delayMs: 6000,
    });
    await speak();
    await harness.waitFor("the waiting overlay", async () => /COMPOSING/.test(await pageText()), 30000, 50);
    const spinners = await app.driver.execute(`
      const spinner = (root) => {
        const glyph = root.querySelector("img, svg");
        const r = glyph.getBoundingClientRect();
        const colour = getComputedStyle(glyph).color.match(/[\\d.]+/g).slice(0, 3).map(Number);
        return { box: { x: r.x, y: r.y, w: r.width, h: r.height }, colour };
      };
      const overlay = document.querySelector('[data-testid="composing-overlay"]');
      return { record: spinner(document.querySelector('button[aria-label="Record"]')), overlay: spinner(overlay) };`);
    assert.deepEqual([spinners.record.box.w, spinners.overlay.box.w], [20, 24], JSON.stringify(spinners));
    const shots = [];
    for (let i = 0; i < 3; i++) {
      shots.push(decodePng(await app.driver.screenshot()));
      await harness.sleep(130);
    }
    assert.match(await pageText(), /COMPOSING/, "the screenshots were taken while waiting");
    for (const [name, { box, colour }] of Object.entries(spinners)) {
      const frames = shots.map((shot) => pixelsIn(shot, box));
      // What the glyph adds to the box's corner (the background) points the way of its colour.
      const [background] = frames[0];
      const ink = frames[0].map((p) => p.map((v, i) => v - background[i])).sort((a, b) => Math.hypot(...b) - Math.hypot(...a))[0];
      const cosine = ink.reduce((s, v, i) => s + v * colour[i], 0) / (Math.hypot(...ink) * Math.hypot(...colour));
      assert.ok(Math.hypot(...ink) > 20 && cosine > 0.95, `${name}: strongest ink ${ink} against the colour ${colour}`);
      const changed = frames.slice(1).map((f, n) => f.filter((p, i) => Math.hypot(...p.map((v, c) => v - frames[n][i][c])) > 20).length);
      assert.ok(Math.max(...changed) > 10, `${name} does not turn: ${changed} pixels changed between screenshots`);
    }
    await harness.waitFor("the composition's end", async () => /CHANGES APPLIED/.test(await pageText()), 30000, 100);
  });

  // The bar above the code can change alone (a press on Mute or COPY): the code below it must keep
  // its box and stay readable, however the page lays out that one change.
  step("the code keeps its box and stays readable when only the bar above it changes", async () => {
    const code = Array.from({ length: 6 }, (_, i) => `$: note("c${i + 2}").s("sine").gain(0)`).join("\n");
    await showSong("Bar probe", code);
    // The editor's box against the code area it fills (within the area's padding), and its text.
    const view = () =>
      app.driver.execute(`
        const editor = document.querySelector(".cm-editor").getBoundingClientRect();
        const frame = document.querySelector(".crt-frame").getBoundingClientRect();
        return { height: editor.height, frame: frame.height, text: document.querySelector(".cm-content").innerText };`);
    const before = await view();
    assert.ok(before.height > before.frame / 2, JSON.stringify(before));
    for (const [what, press] of [
      ["Mute", () => clickCss('button[aria-label="Mute"]')],
      ["Unmute", () => clickCss('button[aria-label="Unmute"]')],
      ["COPY", async () => assert.ok(await clickText("COPY"), "no COPY control")],
    ]) {
      await press();
      // Two frames: the change is laid out and painted by then.
      await app.driver.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
      const after = await view();
      assert.equal(after.height, before.height, `${what}: ${JSON.stringify(after)}`);
      assert.match(after.text, /note\("c7"\)/, `${what}: the code is no longer readable`);
    }
  });

  // Each of the following cases shows what a user meets when a composition goes its own way.
  const clickRow = (testId, text) => clickListRow(app.driver, testId, text);
  const codeShown = () => app.driver.execute("return document.querySelector('.cm-content')?.innerText ?? '';");
  // What of the error box is out of view: a scroll or cut inside it, or the box beyond the window.
  const reportCut = () =>
    app.driver.execute(`const box = document.querySelector('[role="alert"]'); if (!box) return [];
      const out = []; const b = box.getBoundingClientRect();
      if (b.top < 0 || b.left < 0 || b.bottom > innerHeight || b.right > innerWidth) out.push("the report leaves the window");
      for (const t of [box, ...box.querySelectorAll("*")])
        if (getComputedStyle(t).overflowY !== "visible" && (t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1))
          out.push("the report scrolls or is cut: " + JSON.stringify([t.scrollHeight, t.clientHeight]));
      return out;`);
  // The element a click at the centre of `css` reaches: the control itself, or what covers it.
  const reachable = (css) =>
    app.driver.execute(
      `const el = document.querySelector(arguments[0]); if (!el) return "missing";
       const b = el.getBoundingClientRect(); const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
       return el === hit || el.contains(hit) ? "reached" : (hit?.outerHTML ?? "nothing").slice(0, 120);`,
      [css],
    );
  const untilIdle = () => harness.waitFor("the record control usable again", recordIdle, 30000, 50);
  const BROKEN = 'note("c3 e3").s("sawtooth").gain(0).nosuchthing()';

  // The page's own log lines of the engine and the song stores, in the order they came, from now
  // until the page is loaded again.
  const watchMarks = () =>
    app.driver.execute(`window.__marks = [];
      const log = console.log;
      console.log = function (...args) {
        if (/^\\[(StrudelPlayer|songSteps)\\]/.test(String(args[0]))) window.__marks.push(String(args[0]));
        return log.apply(this, args);
      };
      return true;`);
  const marks = () => app.driver.execute("return window.__marks ?? [];");
  const STORING = "[songSteps] Storing a version of song:";
  const RAN = "[StrudelPlayer] Playback started successfully";

  step("new code is heard before its version is stored, and a version that could not be stored is said so", async () => {
    await setSize(1600, 1000);
    for (const { code, explanation, holdPastLimit, heading } of [
      { code: SAWTOOTH, explanation: "Turned it up", holdPastLimit: false, heading: "CHANGES APPLIED" },
      { code: 'note("c3 g3").s("sawtooth").gain(0.7)', explanation: "Fifths under the melody, open and bright", holdPastLimit: true, heading: "CHANGES APPLIED, NOT STORED" },
    ]) {
      const song = await playSong(SILENT);
      await watchMarks();
      compose.reset();
      compose.enqueue({
        chunks: [event({ type: "partial", song: 'note("c3' }), event({ type: "complete", song: code, title: "Probe", explanation })],
        delayMs: 1500,
      });
      await speak();
      // The transcript is stored by then; from here on another process holds the database.
      await harness.waitFor("the request", () => compose.requests.length === 1, 30000, 50);
      const lock = await holdDatabase(env);
      try {
        await harness.waitFor("the version being stored", async () => (await marks()).includes(STORING), 30000, 20);
        // A loaded machine may start the sound late: listen in short spells while the store still
        // waits (the database's busy limit is 5 s), keeping the loudest.
        let rms = 0;
        for (let spell = 0; spell < 6 && rms <= 0.01; ++spell) rms = Math.max(rms, (await listenToSink(env, 500)).rms);
        assert.ok(rms > 0.01, `${explanation}: level ${rms} while the version waits to be stored`);
        const order = await marks();
        assert.ok(order.includes(RAN) && order.indexOf(RAN) < order.indexOf(STORING), `${explanation}: ${JSON.stringify(order)}`);
        assert.doesNotMatch(await pageText(), /CHANGES APPLIED/, `${explanation}: the notice came before the version was stored`);
        if (holdPastLimit) await harness.waitFor("the store failure", async () => /locked/i.test(await errorShown()), 20000, 50);
      } finally {
        await lock.release();
      }
      await harness.waitFor(`the notice ${heading}`, async () => (await pageText()).includes(heading), 10000, 50);
      const notice = await app.driver.execute(`return document.querySelector('[data-testid="change-notice"]').innerText;`);
      assert.match(notice, new RegExp(`^${heading}\\n`), explanation);
      const history = await ok("get_song_history", { songId: song.id });
      assert.equal(history.at(-1).code === code, !holdPastLimit, `${explanation}: ${history.at(-1).code}`);
      if (holdPastLimit) {
        assert.match(await errorShown(), /locked/i);
        // The longer heading stays whole and in the window at every size.
        for (const size of [[550, 420], [900, 600], [1600, 1000]]) {
          await setSize(...size);
          const box = await app.driver.execute(`const n = document.querySelector('[data-testid="change-notice"]');
            const b = n.getBoundingClientRect(); const h = n.querySelector(".tracking-widest");
            return { left: b.left, right: b.right, bottom: b.bottom, width: innerWidth, height: innerHeight, clipped: h.scrollWidth > h.clientWidth };`);
          assert.ok(box.left >= 0 && box.right <= box.width && box.bottom <= box.height && !box.clipped, `${size.join("x")}: ${JSON.stringify(box)}`);
          await shoot(`not-stored-${size.join("x")}`);
        }
        await clickCss('button[aria-label="Close error"]');
      }
      await stopPlaying();
    }
  });

  step("a composition is stored in the song it was asked for, whichever song is shown when it ends", async () => {
    await setSize(1600, 1000);
    const other = await ok("create_song", { input: { title: "Elsewhere", code: 's("hh*2").gain(0)' } });
    const asked = await showSong("Asked for", SILENT);
    compose.reset();
    compose.enqueue({
      chunks: [event({ type: "partial", song: 'note("c4' }), event({ type: "complete", song: SAWTOOTH, title: "Asked for", explanation: "Louder" })],
      delayMs: 2500,
    });
    await speak();
    await harness.waitFor("the request", () => compose.requests.length === 1, 30000, 50);
    await clickRow("song-row", "Elsewhere");
    await harness.waitFor("the other song shown", async () => (await codeShown()).includes('s("hh*2")'), 10000, 50);
    await untilIdle();
    await harness.sleep(500);
    const history = await ok("get_song_history", { songId: asked.id });
    assert.equal(history.at(-1).code, SAWTOOTH, "the song asked for has the new version");
    assert.equal(history.at(-1).instruction, SENTENCE);
    const kept = await ok("get_song", { id: other.id });
    assert.deepEqual([kept.code, kept.title], [other.code, "Elsewhere"], "the song shown keeps its code and title");
    assert.equal((await ok("get_song_history", { songId: other.id })).length, 1, "the song shown got no version");
    assert.match(await codeShown(), /s\("hh\*2"\)/, "the screen keeps the song shown");
    assert.doesNotMatch(await pageText(), /CHANGES APPLIED/);
  });

  step("a song deleted while it is composed stays deleted, and the user is told", async () => {
    const doomed = await showSong("Doomed", SILENT);
    compose.reset();
    compose.enqueue({
      chunks: [event({ type: "partial", song: 'note("c4' }), event({ type: "complete", song: SAWTOOTH, title: "Revived", explanation: "Back" })],
      delayMs: 3000,
    });
    await speak();
    await harness.waitFor("the request", () => compose.requests.length === 1, 30000, 50);
    // The page waits inside confirm() until the dialog is answered.
    const clicked = app.driver.execute(
      `[...document.querySelectorAll('[data-testid="song-row"]')].find((r) => r.innerText.includes("Doomed"))
        .querySelector('button[aria-label="Delete track"]').click(); return true;`,
    );
    await pressKeyIn(env, (await findTransientWindow(env, "Pelmor")).id, "Return");
    await clicked;
    await untilIdle();
    await harness.sleep(500);
    const songs = await ok("get_songs");
    assert.equal(songs.some((s) => s.id === doomed.id || s.title === "Revived"), false, JSON.stringify(songs.map((s) => s.title)));
    assert.match(await errorShown(), /deleted/i);
    await shoot("deleted-while-composing");
  });

  step("while composing, a cancel control ends the request at once; Stop, Mute and Volume stay reachable", async () => {
    const song = await playSong(SILENT);
    compose.reset();
    // Headers, then nothing: only the time limit would end it.
    compose.enqueue({ chunks: [], end: "hang" });
    await speak();
    await harness.waitFor("the waiting overlay", async () => /COMPOSING/.test(await pageText()), 30000, 50);
    for (const size of [[550, 420], [900, 600], [1600, 1000]]) {
      await setSize(...size);
      for (const css of ['button[aria-label="Stop"]', 'button[aria-label="Mute"]', 'input[aria-label="Volume"]']) {
        assert.equal(await reachable(css), "reached", `${css} at ${size.join("x")}`);
      }
      assert.equal(await app.driver.execute(`return document.querySelector('button[aria-label="Stop"]').disabled;`), false);
      await shoot(`composing-${size.join("x")}`);
    }
    const versions = (await ok("get_song_history", { songId: song.id })).length;
    const pressed = Date.now();
    assert.equal(await clickText("(CANCEL)"), true, "no cancel control while composing");
    await harness.waitFor("idle after the cancel", recordIdle, 3000, 20);
    assert.ok(Date.now() - pressed < 3000);
    assert.doesNotMatch(await pageText(), /COMPOSING|PROCESSING|ERROR/);
    await harness.sleep(500);
    assert.equal((await ok("get_song_history", { songId: song.id })).length, versions, "nothing stored");
    assert.equal(compose.requests.length, 1, "not tried again");
    await stopPlaying();
    await setSize(1600, 1000);
  });

  step("code that does not run is reported when it arrives, also when nothing plays, never as applied", async () => {
    await setSize(1600, 1000);
    await showSong("Breakable", SILENT);
    await setSize(550, 420);
    compose.reset();
    compose.enqueue({ chunks: [event({ type: "complete", song: BROKEN, title: "Breakable", explanation: "Added a thing" })] });
    await speak();
    await untilIdle();
    await harness.waitFor("the report", async () => /its code did not run/.test(await errorShown()), 10000, 50);
    assert.doesNotMatch(await pageText(), /CHANGES APPLIED/);
    await shoot("broken-550x420");
    // The report reads whole (the code view gives way to it), leaves Play in reach, and closes;
    // the engine's words are under its details, which may scroll in a window this small.
    assert.deepEqual(await reportCut(), []);
    assert.equal(await reachable('button[aria-label="Play"]'), "reached");
    assert.match(await errorDetails(), /nosuchthing/);
    await shoot("broken-550x420-details");
    assert.equal(await reachable('button[aria-label="Close error"]'), "reached");
    await clickCss('button[aria-label="Close error"]');
    await harness.waitFor("the report closed", async () => (await errorShown()) === "", 5000, 50);
    // The next composition that runs leaves no report behind.
    compose.enqueue({ chunks: [event({ type: "complete", song: BROKEN, title: "Breakable", explanation: "Still broken" })] });
    await speak();
    await untilIdle();
    await harness.waitFor("the report again", async () => /nosuchthing/.test(await errorDetails()), 10000, 50);
    compose.enqueue({ chunks: [event({ type: "complete", song: SILENT, title: "Breakable", explanation: "Mended" })] });
    await speak();
    await untilIdle();
    await harness.waitFor("the applied change", async () => /CHANGES APPLIED/.test(await pageText()), 10000, 50);
    assert.equal(await errorShown(), "");
    await setSize(1600, 1000);
  });

  step("failures say what happened and what to do, in bounded texts that read whole with Play in reach", async (t) => {
    await setSize(1600, 1000);
    await showSong("Failing", SILENT);
    await setSize(550, 420);
    const cases = [
      ["a 500 with a long text", () => compose.setFallback({ status: 500, json: { error: "overloaded ".repeat(10000) } }), /answered.*500/i],
      ["an answer not understood", () => compose.setFallback({ status: 200, raw: "<html>hello</html>" }), /not understood/i],
    ];
    try {
      for (const [name, arrange, plain] of cases) {
        await t.test(name, async () => {
          compose.reset();
          arrange();
          await speak();
          await untilIdle();
          const text = await harness.waitFor("the error", errorShown, 10000, 50);
          assert.match(text, plain);
          assert.ok(text.length < 1500, `${text.length} characters shown`);
          // Whole, the code view giving way to it, with Play still in reach.
          assert.deepEqual(await reportCut(), []);
          assert.equal(await reachable('button[aria-label="Play"]'), "reached");
          await shoot(`failure-${name.replace(/\W+/g, "-")}`);
        });
      }
      await t.test("the server not running", async () => {
        await compose.close();
        try {
          await speak();
          await untilIdle();
          const text = await harness.waitFor("the error", errorShown, 10000, 50);
          assert.match(text, /not reachable at http:\/\/127\.0\.0\.1:3001/);
        } finally {
          compose = await suite.restartCompose();
        }
      });
    } finally {
      compose.setFallback({ status: 404, json: { error: "No answer queued" } });
      await setSize(1600, 1000);
    }
  });

  step("a long explanation fits the window, stays long enough to read and closes with Escape", async () => {
    await setSize(1600, 1000);
    await showSong("Wordy", SILENT);
    await setSize(550, 420);
    compose.reset();
    const long = Array.from({ length: 60 }, (_, i) => `Step ${i}: the hats move a little further apart.`).join(" ");
    compose.enqueue({ chunks: [event({ type: "complete", song: SILENT, title: "Wordy", explanation: long })] });
    await speak();
    await harness.waitFor("the notice", () => app.driver.execute(`return !!document.querySelector('[data-testid="change-notice"]');`), 30000, 50);
    const shown = Date.now();
    const box = await app.driver.execute(`const b = document.querySelector('[data-testid="change-notice"]').getBoundingClientRect();
      return { top: b.top, bottom: b.bottom, left: b.left, right: b.right, w: innerWidth, h: innerHeight };`);
    assert.ok(box.top >= 0 && box.bottom <= box.h && box.left >= 0 && box.right <= box.w, JSON.stringify(box));
    assert.equal(await reachable('[data-testid="change-notice"] button[aria-label="Close"]'), "reached");
    assert.equal(await reachable('button[aria-label="Record"]'), "reached", "the notice covers Record");
    await shoot("long-notice-550x420");
    // 600 words take longer than the 4 s a short notice shows.
    await harness.sleep(Math.max(0, 6000 - (Date.now() - shown)));
    assert.ok(await app.driver.execute(`return !!document.querySelector('[data-testid="change-notice"].opacity-100');`), "gone before it could be read");
    await app.driver.execute(`document.activeElement?.blur?.(); return true;`);
    const main = (await import("node:child_process")).execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Pelmor$"], { env: env.env, encoding: "utf8" }).trim().split("\n")[0];
    await pressKeyIn(env, main, "Escape");
    await harness.waitFor("the notice closed", () => app.driver.execute(`return !document.querySelector('[data-testid="change-notice"]');`), 3000, 50);
    await setSize(1600, 1000);
  });

  step("in every theme and size the report, the notice and the composing screen keep Record, Stop, Mute and the code within reach", async () => {
    const SIZES = [[550, 420], [900, 600], [1600, 1000]];
    const problems = [];
    // What a user needs at each moment, and the boxes that must not swallow each other.
    const measure = async (where, controls, { codeGivesWay = false } = {}) => {
      for (const css of controls) {
        const hit = await reachable(css);
        if (hit !== "reached") problems.push(`${where}: ${css} is not reachable (${hit})`);
      }
      const boxes = await app.driver.execute(`const r = (s) => document.querySelector(s)?.getBoundingClientRect();
        const n = r('[data-testid="change-notice"]'), e = r(".cm-editor");
        return { notice: n && { top: n.top, bottom: n.bottom, left: n.left, right: n.right }, editor: e?.height ?? 0, w: innerWidth, h: innerHeight };`);
      const n = boxes.notice;
      if (n && (n.top < 0 || n.left < 0 || n.bottom > boxes.h || n.right > boxes.w)) problems.push(`${where}: the notice leaves the window ${JSON.stringify(boxes)}`);
      if (!codeGivesWay && boxes.editor < 40) problems.push(`${where}: the code view is ${boxes.editor} px high`);
      problems.push(...(await reportCut()).map((p) => `${where}: ${p}`));
    };
    const explanation = Array.from({ length: 8 }, (_, i) => `Part ${i} of the change moves the hats.`).join(" ");
    const themeBefore = await app.driver.execute(`return localStorage.getItem("dovel-theme");`);
    try {
      for (const theme of ["light", "dark", "vampire", "nexus"]) {
        await app.driver.execute(`localStorage.setItem("dovel-theme", arguments[0]); return true;`, [theme]);
        await setSize(1600, 1000);
        await showSong(`Theme ${theme}`, SILENT);
        compose.reset();
        compose.enqueue({ chunks: [], end: "hang" });
        await clickCss('button[aria-label="Play"]');
        await harness.waitFor("playback", async () => /PLAYING/.test(await pageText()), 20000, 100);
        await speak();
        await harness.waitFor("the waiting overlay", async () => /COMPOSING/.test(await pageText()), 30000, 50);
        for (const size of SIZES) {
          await setSize(...size);
          await measure(`${theme} ${size.join("x")} composing`, ['button[aria-label="Stop"]', 'button[aria-label="Mute"]', 'input[aria-label="Volume"]']);
          const cancel = await app.driver.execute(`const b = [...document.querySelectorAll("button")].find((e) => e.textContent === "(CANCEL)");
            if (!b) return "missing"; const r = b.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return b === hit ? "reached" : (hit?.outerHTML ?? "nothing").slice(0, 80);`);
          if (cancel !== "reached") problems.push(`${theme} ${size.join("x")}: (CANCEL) ${cancel}`);
          await shoot(`composing-${theme}-${size.join("x")}`);
        }
        assert.equal(await clickText("(CANCEL)"), true);
        await untilIdle();
        await stopPlaying();
        await setSize(1600, 1000);
        compose.enqueue({ chunks: [event({ type: "complete", song: BROKEN, title: `Theme ${theme}`, explanation })] });
        await speak();
        await untilIdle();
        await harness.waitFor("the notice", () => app.driver.execute(`return !!document.querySelector('[data-testid="change-notice"].opacity-100');`), 10000, 50);
        for (const size of SIZES) {
          await setSize(...size);
          const where = `${theme} ${size.join("x")}`;
          // A report takes the code view's room while it shows.
          await measure(`${where} report`, ['button[aria-label="Record"]', 'button[aria-label="Close error"]', '[data-testid="change-notice"] button[aria-label="Close"]'], { codeGivesWay: true });
          // Past the notice's fade-in.
          await harness.sleep(350);
          await shoot(`report-${theme}-${size.join("x")}`);
        }
      }
    } finally {
      await app.driver.execute(`const [v] = arguments; v === null ? localStorage.removeItem("dovel-theme") : localStorage.setItem("dovel-theme", v); return true;`, [themeBefore]);
      await setSize(1600, 1000);
    }
    assert.deepEqual(problems, []);
  });

  step("in every theme and size, a track shown while another one composes says which track the composition is for", async () => {
    const SIZES = [[550, 420], [900, 600], [1600, 1000]];
    const problems = [];
    const themeBefore = await app.driver.execute(`return localStorage.getItem("dovel-theme");`);
    try {
      for (const theme of ["system", "light", "dark", "vampire", "nexus"]) {
        await app.driver.execute(`localStorage.setItem("dovel-theme", arguments[0]); return true;`, [theme]);
        await setSize(1600, 1000);
        await ok("create_song", { input: { title: `Shown ${theme}`, code: 's("hh*2").gain(0)' } });
        await showSong(`Composed ${theme}`, SILENT);
        compose.reset();
        compose.enqueue({ chunks: [], end: "hang" });
        await speak();
        await harness.waitFor("the waiting overlay", async () => /COMPOSING/.test(await pageText()), 30000, 50);
        const forShown = await app.driver.execute(`return !!document.querySelector('[data-testid="composing-for"]');`);
        if (forShown) problems.push(`${theme}: the track composed for is named as another while it is shown`);
        await clickRow("song-row", `Shown ${theme}`);
        await harness.waitFor("the other track shown", async () => (await codeShown()).includes('s("hh*2")'), 10000, 50);
        for (const size of SIZES) {
          await setSize(...size);
          const where = `${theme} ${size.join("x")}`;
          const line = await app.driver.execute(`const n = document.querySelector('[data-testid="composing-for"]');
            if (!n) return null; const b = n.getBoundingClientRect();
            return { text: n.innerText.replace(/\\s+/g, " ").trim(), whole: [n, ...n.children].every((c) => c.scrollWidth <= c.clientWidth + 1), box: [b.left, b.top, b.right, b.bottom], w: innerWidth, h: innerHeight,
              processing: /PROCESSING\\.\\.\\./.test(n.parentElement.innerText) };`);
          if (line === null) problems.push(`${where}: nothing says which track is composed`);
          else {
            if (!new RegExp(`^FOR TRACK: ?"Composed ${theme}"$`, "i").test(line.text)) problems.push(`${where}: it reads ${JSON.stringify(line.text)}`);
            if (!line.whole) problems.push(`${where}: the line is cut`);
            if (!line.processing) problems.push(`${where}: the line is not beside PROCESSING...`);
            const [l, t, r, b] = line.box;
            if (l < 0 || t < 0 || r > line.w || b > line.h) problems.push(`${where}: the line leaves the window ${JSON.stringify(line)}`);
          }
          await shoot(`composing-for-${theme}-${size.join("x")}`);
        }
        await setSize(1600, 1000);
        assert.equal(await clickText("(CANCEL)"), true);
        await untilIdle();
      }
    } finally {
      await app.driver.execute(`const [v] = arguments; v === null ? localStorage.removeItem("dovel-theme") : localStorage.setItem("dovel-theme", v); return true;`, [themeBefore]);
      await setSize(1600, 1000);
    }
    assert.deepEqual(problems, []);
  });

  step("long lists render a window of rows, reach their last row by scrolling, and select on click", async () => {
    const song = await ok("create_song", { input: { title: "Many versions", code: 'note("c3").s("sawtooth").gain(0)' } });
    const VERSIONS = 300;
    // In batches: each driver call must end within the script time limit.
    for (let from = 2; from <= VERSIONS; from += 50) {
      const seeded = await app.driver.executeAsync(
        `const [id, from, to] = arguments; const done = arguments[arguments.length - 1];
        (async () => {
          for (let i = from; i <= to; i++)
            await window.__PELMOR__.core.invoke("update_song", { id, input: { code: 'note("c' + i + '").s("sawtooth").gain(0)',
              title: "Many versions", instruction: "more", explanation: "Version " + i } });
          done(true);
        })().catch((e) => done(String(e)));`,
        [song.id, from, Math.min(from + 49, VERSIONS)],
      );
      assert.equal(seeded, true);
    }
    for (let i = 0; i < 150; i++) await ok("create_song", { input: { title: `Filler ${i}`, code: "" } });
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the track list", async () => /Filler 149/.test(await pageText()), 15000, 100);
    // Whether a row whose text matches `pattern` lies wholly inside the list's visible box.
    const inView = (list, pattern) => app.driver.execute(
      `const list = document.querySelector(arguments[0]);
      const row = [...list.querySelectorAll('[data-testid$="-row"]')].find((r) => new RegExp(arguments[1]).test(r.innerText));
      if (!row) return false;
      const a = list.getBoundingClientRect(), b = row.getBoundingClientRect();
      return b.top >= a.top - 1 && b.bottom <= a.bottom + 1 && b.height > 0;`, [list, pattern]);
    const count = (testid) => app.driver.execute(`return document.querySelectorAll('[data-testid="${testid}"]').length;`);
    const scroll = (list, where) => app.driver.execute(
      `const l = document.querySelector(arguments[0]); l.scrollTop = arguments[1] === "end" ? l.scrollHeight : arguments[1]; return true;`, [list, where]);

    // The track list: the oldest song is at the bottom.
    assert.ok((await count("song-row")) < 100, `${await count("song-row")} track rows`);
    const tracks = '[data-testid="song-list"]';
    await harness.waitFor("the list's end", async () => {
      await scroll(tracks, "end");
      return inView(tracks, "Early");
    }, 10000, 200);
    assert.ok((await count("song-row")) < 100);
    await scroll(tracks, 0);
    await harness.waitFor("the list's top", () => inView(tracks, "Filler 149"), 10000, 100);
    // Many versions is the 151st row: scroll until it shows and click it.
    await harness.waitFor("the song with many versions", async () => {
      if (await inView(tracks, "Many versions")) return true;
      await app.driver.execute(`const l = document.querySelector(arguments[0]); l.scrollTop += 200; return true;`, [tracks]);
      return false;
    }, 20000, 100);
    const row = await app.driver.execute(
      `return [...document.querySelectorAll('[data-testid="song-row"]')].find((r) => r.innerText.includes("Many versions"));`);
    // An element returned by a script comes as a reference object: its one value is the id.
    const elementId = (ref) => Object.values(ref)[0];
    await app.driver.click(elementId(row));
    const history = '[data-testid="history-list"]';
    await harness.waitFor("the latest version in view", () => inView(history, `^Version ${VERSIONS}(?!\\d)`), 20000, 100);
    assert.match(await pageText(), new RegExp(`HISTORY\\s*${VERSIONS}`));
    assert.ok((await count("history-row")) < 100, `${await count("history-row")} version rows`);

    // The history: scroll to the first version, then click one in the middle.
    await harness.waitFor("the first version", async () => {
      await scroll(history, 0);
      return inView(history, "^Initial creation");
    }, 10000, 200);
    await harness.waitFor("version 150", async () => {
      if (await inView(history, "^Version 150(?!\\d)")) return true;
      await app.driver.execute(`const l = document.querySelector(arguments[0]); l.scrollTop += 300; return true;`, [history]);
      return false;
    }, 20000, 100);
    const middle = await app.driver.execute(
      `return [...document.querySelectorAll('[data-testid="history-row"]')].find((r) => /^Version 150(?!\\d)/.test(r.innerText));`);
    await app.driver.click(elementId(middle));
    await harness.waitFor("the viewed version", async () => /\[viewing history\]/.test(await pageText()) && (await pageText()).includes('note("c150")'), 10000, 100);
  });
});
