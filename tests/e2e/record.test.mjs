// The record control in the real window, with the real speech tools and a generated model: Record
// waits for speech to be there, a silent recording's tags are no transcript, a recording without
// a transcript leaves no file behind, and the control follows the microphone also when other code
// of the page started it. Screenshots land in tests/e2e/artifacts/record/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { event, musicApp } from "./lib/music-app.mjs";
import { makeModel } from "./lib/road-paths.mjs";

const SENTENCE = "Add a bass line";
const complete = (song) => ({ chunks: [event({ type: "complete", song, title: "Done", explanation: "Composed" })] });

describe("the record control", () => {
  const suite = musicApp("record", SENTENCE);
  const { ok, pageText, recordIdle, recordings } = suite;
  let harness;
  let app;
  let compose;
  let model;
  let artifacts;

  before(async () => {
    await suite.start();
    ({ harness, app, compose } = suite);
    artifacts = join(harness.artifactsDir, "record");
    mkdirSync(artifacts, { recursive: true });
    model = join(suite.resources.dir, "resources", "whisper", "models", "ggml-tiny.en-q5_0.bin");
  });

  after(() => suite.stop());

  const record = 'button[aria-label="Record"]';
  const recordDisabled = () => app.driver.execute(`return document.querySelector(arguments[0])?.disabled ?? null;`, [record]);
  const shot = async (name) => writeFileSync(join(artifacts, `${name}.png`), await app.driver.screenshot());
  const newest = async () => (await ok("get_transcriptions", {})).transcriptions[0];
  const setSentence = (text) => execFileSync(process.execPath, [makeModel, model, "--text", text]);

  async function openMusic() {
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the music screen", () => app.driver.execute(`return !!document.querySelector(arguments[0]);`, [record]), 15000, 100);
  }
  // Wide enough for the track list.
  async function showSong(title) {
    await app.driver.setWindowSize(1600, 1000);
    await ok("create_song", { input: { title, code: 's("bd")' } });
    await openMusic();
    await app.driver.click(await harness.waitFor("the song row", () => app.driver.findElement('[data-testid="song-row"]'), 10000, 100));
    await harness.waitFor("the song", async () => (await pageText()).includes(title), 10000, 100);
  }
  // Press, let the sine source run, press again; then wait for the cycle's end.
  async function speak() {
    await app.driver.click(await harness.waitFor("Record", () => app.driver.findElement(record), 10000, 100));
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await harness.sleep(1200);
    await app.driver.click(await app.driver.findElement(record));
    await harness.waitFor("the end of the cycle", recordIdle, 30000, 100);
  }

  it("Record is unavailable while the speech model is missing, says how to turn speech on, and makes no song", async () => {
    await app.driver.setWindowSize(550, 420);
    const songs = (await ok("get_songs")).length;
    renameSync(model, `${model}.away`);
    try {
      await openMusic();
      await harness.waitFor("the speech line", async () => /SPEECH IS OFF/.test(await pageText()), 10000, 100);
      await shot("550x420-speech-off");
      assert.equal(await recordDisabled(), true);
      assert.match(await pageText(), /Turn it on with scripts\/get-speech-model/);
      const line = await app.driver.execute(`const r = document.querySelector('[data-testid="speech-off"]').getBoundingClientRect();
        return r.width > 100 && r.right <= innerWidth;`);
      assert.equal(line, true, "the line is in view at the smallest window");
      // A press reaches nothing: no song, no recording.
      await app.driver.execute(`document.querySelector(arguments[0]).click(); return true;`, [record]);
      await harness.sleep(500);
      assert.equal((await ok("get_songs")).length, songs);
      assert.deepEqual(recordings(), []);
    } finally {
      renameSync(`${model}.away`, model);
    }
    // Back once the model is there: the window's focus, or a new visit, asks again.
    await openMusic();
    await harness.waitFor("Record enabled", async () => (await recordDisabled()) === false && (await recordIdle()), 10000, 100);
  });

  it("a silent recording's tags are no transcript: nothing of them is stored or sent, and its file is removed", async () => {
    await showSong("Silent");
    compose.reset();
    compose.enqueue(complete('s("hh")'));
    setSentence("[BLANK_AUDIO]");
    try {
      const files = recordings();
      await speak();
      const stored = await newest();
      assert.equal(stored.text, "");
      assert.equal(stored.audio_file_path, null);
      await harness.waitFor("the composition request", () => compose.requests.length === 1, 10000, 100);
      assert.equal(compose.requests[0].json.text, "");
      assert.deepEqual(recordings(), files, "the recording without words was removed");
      assert.doesNotMatch(await pageText(), /BLANK_AUDIO/);
    } finally {
      setSentence(SENTENCE);
    }
  });

  it("a recording whose transcription failed is removed and the failure shown", async () => {
    await showSong("Broken");
    compose.reset();
    writeFileSync(model, "not a model");
    try {
      const files = recordings();
      await speak();
      assert.deepEqual(recordings(), files);
      assert.equal(compose.requests.length, 0);
      assert.match(await pageText(), /Whisper transcription failed/);
    } finally {
      setSentence(SENTENCE);
    }
  });

  it("a recording started by other code of the page shows as recording and is stopped by the control", async () => {
    await showSong("Elsewhere");
    compose.reset();
    compose.enqueue(complete('s("sd")'));
    const started = await app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      window.__PELMOR__.core.invoke("plugin:recorder|start_recording").then(() => done(true), (e) => done(String(e)));`);
    assert.equal(started, true);
    await harness.waitFor("the control showing the recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await shot("1600x1000-recording-started-elsewhere");
    await harness.sleep(1000);
    await app.driver.click(await app.driver.findElement(record));
    await harness.waitFor("the end of the cycle", recordIdle, 30000, 100);
    assert.equal((await newest()).text, SENTENCE);
    const stop = await app.invoke("plugin:recorder|stop_recording");
    assert.equal(stop.ok, false, "the microphone was still recording");

    // Started and stopped elsewhere: the control goes back to idle.
    await ok("plugin:recorder|start_recording");
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await ok("plugin:recorder|stop_recording");
    await harness.waitFor("idle again", recordIdle, 10000, 100);
  });
});
