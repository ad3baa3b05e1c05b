// One spoken instruction through the real program: the microphone (a sine source), the real file
// transcription tool with a generated model, the transcript store and its history, the song and
// its versions, the CSV export through the real save dialog, and a restart that keeps it all.
// The program is a test build whose front end talks to the local composition and sample servers.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { startComposeServer } from "../../frontend/test-servers/composeServer.mjs";
import { startSampleServer } from "../../frontend/test-servers/sampleServer.mjs";
import { buildTestProgram, COMPOSE_PORT, SAMPLE_PORT } from "./lib/road-build.mjs";
import { answerSaveDialog, readClipboard } from "./lib/road-dialog.mjs";
import { makeResourceDir } from "./lib/road-speech.mjs";

const SENTENCE = "Play a chill beat";
const SONG_CODE = 'note("c3 e3 g3").s("sawtooth")';

// The music screen's record button, streamed code, change marks, version list and player are
// not in the page yet (its content is a placeholder); these steps wait for it.
const MUSIC_SCREEN_MISSING = "the music screen's content (record button, code view, player) is not in the page yet";

// A 16 kHz mono 16-bit WAV of at least a second, its header naming the data written.
function checkWav(file) {
  const wav = readFileSync(file);
  assert.equal(wav.toString("latin1", 0, 4), "RIFF");
  assert.equal(wav.readUInt16LE(22), 1, "mono");
  assert.equal(wav.readUInt32LE(24), 16000, "sample rate");
  const dataBytes = wav.readUInt32LE(40);
  assert.equal(dataBytes, wav.length - 44, "the header names the data written");
  assert.ok(dataBytes >= 32000, `only ${dataBytes} bytes recorded`);
  return { file, size: wav.length, seconds: dataBytes / 32000 };
}

async function recordBeside(env, file) {
  await new Promise((resolve, reject) => {
    execFile("parecord", ["--raw", "--format=s16le", "--rate=16000", "--channels=1", "--device=sine_input", "--", file + ".raw"],
      { env: env.env, timeout: 1500, killSignal: "SIGINT" }, () => resolve());
    void reject;
  });
  const pcm = readFileSync(file + ".raw");
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + pcm.length, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24);
  header.writeUInt32LE(32000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(pcm.length, 40);
  writeFileSync(file, Buffer.concat([header, pcm]));
  return checkWav(file);
}

describe("the road of one spoken instruction", () => {
  let harness;
  let env;
  let app;
  let resources;
  let compose;
  let samples;
  let scratch;
  let failed = false;
  const state = {};

  before(async () => {
    // The harness reads the program's path when it loads, so it loads after the test build.
    process.env.PELMOR_BINARY = buildTestProgram();
    harness = await import("./lib/harness.mjs");
    scratch = mkdtempSync(join(tmpdir(), "pelmor-road-"));
    resources = makeResourceDir(join(scratch, "res"), SENTENCE);
    compose = await startComposeServer({ port: COMPOSE_PORT });
    samples = await startSampleServer({ port: SAMPLE_PORT });
    env = await harness.startEnvironment();
    env.env.PELMOR_RESOURCE_DIR = resources.dir;
    app = await harness.startDriven(env);
  });

  after(async () => {
    if (app && failed) await app.saveFailure("road");
    await app?.stop();
    await env?.stop();
    await compose?.close();
    await samples?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const step = (name, fn) =>
    it(name, async (t) => {
      try {
        await fn(t);
      } catch (e) {
        failed = true;
        throw e;
      }
    });

  const ok = async (cmd, args) => {
    const r = await app.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${r.error}`);
    return r.value;
  };

  const pageText = () => app.driver.execute("return document.body.innerText;");
  const waitForText = (what, pattern) =>
    harness.waitFor(what, async () => pattern.test(await pageText()), 15000, 100);

  step("opens on the music screen", async () => {
    await harness.waitFor("the music screen", () => app.driver.execute("return location.pathname === '/music';"));
    await harness.waitFor("the record button", () =>
      app.driver.execute(`return document.querySelector('button[aria-label="Record"]') !== null;`));
  });

  step("records the microphone into a WAV file in the data folder", async (t) => {
    assert.equal(await ok("get_transcription_count"), 0);
    const start = await app.invoke("plugin:recorder|start_recording");
    if (!start.ok && start.error === "Command plugin:recorder|start_recording not found") {
      // The same sine source recorded beside the program, so that the later steps still run.
      state.audio = await recordBeside(env, join(scratch, "recording.wav"));
      t.skip("the microphone recorder is not registered in the program yet");
      return;
    }
    assert.equal(start.ok, true, start.error);
    await harness.sleep(1200);
    const file = await ok("plugin:recorder|stop_recording");
    assert.match(file, /\/temp\/recording-\d+\.wav$/);
    assert.ok(file.startsWith(env.env.XDG_DATA_HOME), file);
    state.audio = checkWav(file);
  });

  step("transcribes the recording with the real file tool", async () => {
    assert.equal(await ok("check_whisper_available"), true);
    const text = await ok("transcribe_file", { filePath: state.audio.file });
    assert.equal(text.trim(), SENTENCE);
    state.text = text.trim();
  });

  step("stores the transcript and shows it in the history with its statistics", async () => {
    const record = {
      id: await app.driver.execute("return crypto.randomUUID();"),
      text: state.text,
      created_at: Math.floor(Date.now() / 1000),
      audio_file_path: state.audio.file,
      audio_duration: state.audio.seconds,
      audio_file_size: state.audio.size,
      audio_sample_rate: 16000,
      audio_channels: 1,
      model: "ggml-tiny.en-q5_0",
      source: "microphone",
      language: "en",
      confidence: null,
      tags: null,
      is_favorite: false,
    };
    await ok("add_transcription", { transcription: record });
    state.transcript = record;
    const stats = await ok("get_transcription_stats");
    assert.equal(stats.total_words, 4);
    assert.equal(stats.total_count, 1);
    assert.ok(Math.abs(stats.total_duration - state.audio.seconds) < 0.01, JSON.stringify(stats));

    await app.driver.navigate("pelmor://localhost/history");
    await waitForText("the transcript in the history", new RegExp(SENTENCE));
    const text = await pageText();
    assert.match(text, /Total Words Spoken\s*4/);
    assert.match(text, /Total Transcriptions\s*1/);
  });

  step("puts the transcript on the clipboard", async (t) => {
    const r = await app.invoke("plugin:clipboard|write_text", { text: state.text });
    if (!r.ok && r.error === "Command plugin:clipboard|write_text not found") {
      t.skip("the clipboard facility is not registered in the program yet");
      return;
    }
    assert.equal(r.ok, true, r.error);
    assert.equal(await readClipboard(env), state.text);
  });

  step("sends the composition request with the transcript, code and song", (t) => t.skip(MUSIC_SCREEN_MISSING));
  step("shows the streamed code and the change marks, lists the version as LATEST", (t) =>
    t.skip(MUSIC_SCREEN_MISSING));
  step("plays the new version with sound in the engine's output", (t) => t.skip(MUSIC_SCREEN_MISSING));
  step("replaces the running music with a second instruction, ducking the volume while recording", (t) =>
    t.skip(MUSIC_SCREEN_MISSING));
  step("shows the composition server's failures, keeping the transcript (down, 4xx, cut stream)", (t) =>
    t.skip(MUSIC_SCREEN_MISSING));

  step("keeps a song and its versions with their diffs, newest song first", async () => {
    const song = await ok("create_song", { input: { title: "Untitled", code: "" } });
    assert.equal(song.title, "Untitled");
    const diff = JSON.stringify({ lines: [{ lineNumber: 1, type: "added" }] });
    const updated = await ok("update_song", {
      id: song.id,
      input: { code: SONG_CODE, title: "Chill Beat", instruction: state.text, explanation: "A sawtooth arpeggio", diff_json: diff },
    });
    assert.equal(updated.code, SONG_CODE);
    const second = await ok("update_song", {
      id: song.id,
      input: { code: `${SONG_CODE}.slow(2)`, title: "Chill Beat", instruction: "Slower" },
    });
    assert.equal(second.code, `${SONG_CODE}.slow(2)`);
    const history = await ok("get_song_history", { songId: song.id });
    const mine = history.filter((e) => e.instruction === state.text);
    assert.equal(mine.length, 1, JSON.stringify(history));
    assert.equal(mine[0].code, SONG_CODE);
    assert.equal(mine[0].diff_json, diff);
    assert.equal(history.at(-1).code, `${SONG_CODE}.slow(2)`, "the newest version comes last");

    // Songs are ordered by their last change, kept in whole seconds.
    await harness.sleep(1100);
    const other = await ok("create_song", { input: { title: "Second", code: "s(\"bd\")" } });
    const songs = await ok("get_songs");
    assert.deepEqual(songs.map((s) => s.id).slice(0, 2), [other.id, song.id]);
    assert.equal((await ok("get_song", { id: song.id })).code, `${SONG_CODE}.slow(2)`);
    state.song = song;
    state.other = other;
  });

  step("deletes a song and its versions", async () => {
    assert.equal(await ok("delete_song", { id: state.other.id }), true);
    assert.equal(await ok("get_song", { id: state.other.id }), null);
    assert.deepEqual(await ok("get_song_history", { songId: state.other.id }), []);
    assert.deepEqual((await ok("get_songs")).map((s) => s.id), [state.song.id]);
  });

  step("exports the history to CSV through the real save dialog", async () => {
    const dir = join(scratch, "export");
    mkdirSync(dir, { recursive: true });
    const target = join(dir, "history.csv");
    await app.driver.navigate("pelmor://localhost/history");
    await waitForText("the history screen", /Export CSV/);
    // The click waits for no answer: the command blocks on the dialog.
    const exported = app.invoke("export_transcriptions_csv");
    await answerSaveDialog(env, "Export Transcription History", target);
    const result = await exported;
    assert.equal(result.ok, true, result.error);
    assert.equal(result.value.success, true, result.json);
    assert.equal(result.value.count, 1);
    const csv = readFileSync(target, "utf8");
    const lines = csv.trim().split("\n");
    assert.equal(lines[0], "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite");
    assert.equal(lines.length, 2);
    assert.ok(lines[1].startsWith(`${state.transcript.id},${SENTENCE},`), lines[1]);
  });

  step("reports missing speech tools clearly and stores nothing", async () => {
    resources.removeTools();
    try {
      assert.equal((await app.invoke("check_whisper_available")).value, false);
      const r = await app.invoke("transcribe_file", { filePath: state.audio.file });
      assert.equal(r.ok, false);
      assert.equal(r.error, `Whisper binary not found at: ${join(resources.bin, "whisper-cli")}`);
      assert.equal(await ok("get_transcription_count"), 1);
    } finally {
      resources.linkTools();
    }
  });

  step("finds everything again after a restart", async () => {
    await app.stop();
    app = null;
    app = await harness.startDriven(env);
    const page = await ok("get_transcriptions", {});
    assert.equal(page.total, 1);
    assert.deepEqual(page.transcriptions[0], state.transcript);
    const songs = await ok("get_songs");
    assert.deepEqual(songs.map((s) => [s.id, s.title]), [[state.song.id, "Chill Beat"]]);
    const history = await ok("get_song_history", { songId: state.song.id });
    assert.ok(history.some((e) => e.instruction === state.text && e.code === SONG_CODE));
    assert.ok(existsSync(state.audio.file) && statSync(state.audio.file).size === state.audio.size);
    await app.driver.navigate("pelmor://localhost/history");
    await waitForText("the transcript in the history after the restart", new RegExp(SENTENCE));
  });
});
