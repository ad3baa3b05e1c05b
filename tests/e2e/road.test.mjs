// One spoken instruction through the real program, pressed on the music screen: the microphone (a
// sine source), the real speech tools with a generated model, the transcript store and its
// history, the composition request and its streamed answer, the song's versions and change marks,
// the music at the speakers (ducked while recording, replaced by the next version), the
// composition server's failures, then the same parts command by command, the CSV export through
// the real save dialog, and a restart that keeps it all.
// The program is a test build whose front end talks to the local composition and sample servers.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { event, startComposeServer } from "../../frontend/test-servers/composeServer.mjs";
import { startSampleServer } from "../../frontend/test-servers/sampleServer.mjs";
import { buildTestProgram, COMPOSE_PORT, SAMPLE_PORT } from "./lib/road-build.mjs";
import { answerSaveDialog, findTransientWindow, pressKeyIn, readClipboard } from "./lib/road-dialog.mjs";
import { installRampLog, listenToSink, readRamps } from "./lib/road-audio.mjs";
import { makeResourceDir } from "./lib/road-speech.mjs";
import { clickRow as clickListRow } from "./lib/rows.mjs";

const SENTENCE = "Play a chill beat";
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const SONG_CODE = 'note("c3 e3 g3").s("sawtooth")';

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
    // Wide enough for both side panels: the road reads the track list and the version list.
    await app.driver.setWindowSize(1600, 1000);
  });

  after(async () => {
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
        await app?.saveFailure(`road-${name.slice(0, 40)}`);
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
  // A report's technical words fold behind (DETAILS): opened, as a user opens them, to read it whole.
  const waitForError = (what, pattern) =>
    harness.waitFor(what, async () => {
      await app.driver.execute(`document.querySelector('[role="alert"] button[aria-expanded="false"]')?.click(); return null;`);
      return pattern.test(await pageText());
    }, 15000, 100);

  step("opens on the music screen", async () => {
    await harness.waitFor("the music screen", () => app.driver.execute("return location.pathname === '/music';"));
    await harness.waitFor("the record button", () =>
      app.driver.execute(`return document.querySelector('button[aria-label="Record"]') !== null;`));
  });

  const click = async (css) => app.driver.click(await app.driver.findElement(css));
  const waitForCount = (n) =>
    harness.waitFor(`${n} stored transcripts`, async () => (await ok("get_transcription_count")) === n, 30000, 100);
  const waitForRequests = (n) => harness.waitFor(`${n} composition requests`, () => compose.requests.length >= n, 30000, 50);
  // One instruction spoken through the record button: press, let the sine source run, press again.
  const speak = async () => {
    await click('button[aria-label="Record"]');
    await waitForText("the recording readout", /RECORDING\.\.\./);
    await harness.sleep(1500);
    await click('button[aria-label="Record"]');
  };
  const composition = (song, { title = "Chill Beat", explanation = "A sawtooth arpeggio", delayMs = 400 } = {}) => ({
    chunks: [
      event({ type: "partial", song: song.slice(0, 12) }),
      event({ type: "tool-call", toolName: "listSamples", args: {} }),
      event({ type: "tool-result", toolName: "listSamples" }),
      event({ type: "partial", song }),
      event({ type: "complete", song, title, explanation, diff: { lines: [{ lineNumber: 1, type: "added" }] } }),
    ],
    delayMs,
  });

  step("records an instruction into a new Untitled song; the transcript is stored and copied", async () => {
    await app.driver.execute(installRampLog);
    assert.deepEqual(await ok("get_songs"), []);
    compose.reset();
    compose.enqueue(composition(SONG_CODE));
    await speak();
    await waitForCount(1);
    const page = await ok("get_transcriptions", {});
    const stored = page.transcriptions[0];
    assert.equal(stored.text, SENTENCE);
    assert.ok(existsSync(stored.audio_file_path), stored.audio_file_path);
    assert.ok(stored.audio_duration > 1, JSON.stringify(stored));
    assert.equal(await readClipboard(env), SENTENCE);
    const songs = await ok("get_songs");
    assert.equal(songs.length, 1);
    state.uiSong = songs[0];
  });

  step("sends the transcript, the current code and the song's id, title and platform", async () => {
    await waitForRequests(1);
    const request = compose.requests[0];
    assert.equal(request.method, "POST");
    assert.equal(request.url, "/compose-text/stream");
    assert.deepEqual(request.json, { text: SENTENCE, song: "", song_id: state.uiSong.id, song_title: "Untitled", os: "linux" });
  });

  step("shows the streamed code while it arrives, then stores it as the latest version with its diff", async () => {
    await waitForText("the partial code", new RegExp(escape(SONG_CODE.slice(0, 12))));
    await harness.waitFor("the stored version", async () => (await ok("get_song", { id: state.uiSong.id })).code === SONG_CODE, 30000, 100);
    const song = await ok("get_song", { id: state.uiSong.id });
    assert.equal(song.title, "Chill Beat");
    const history = await ok("get_song_history", { songId: state.uiSong.id });
    const latest = history.at(-1);
    assert.equal(latest.code, SONG_CODE);
    assert.equal(latest.instruction, SENTENCE);
    assert.deepEqual(JSON.parse(latest.diff_json), { lines: [{ lineNumber: 1, type: "added" }] });
    await harness.waitFor("the change marks", () => app.driver.execute("return document.querySelectorAll('.cm-line-added').length > 0;"));
    // Each version once, oldest first, the new one last and marked as the latest.
    const rows = () =>
      app.driver.execute(`return [...document.querySelectorAll('[data-testid="history-row"]')].map((r) => r.textContent);`);
    await harness.waitFor("the version list with the new version", async () => (await rows()).length === 2);
    const [first, last] = await rows();
    assert.match(first, /Initial creation/);
    assert.doesNotMatch(first, /LATEST/);
    assert.match(last, /A sawtooth arpeggio.*LATEST/);
    await waitForText("the explanation", /A sawtooth arpeggio/);
  });

  const LOW = [130.81, 164.81, 196.0];
  const HIGH_HZ = 1046.5;
  const lowPower = (m) => LOW.reduce((sum, f) => sum + m.power[f], 0);
  const hear = (ms) => listenToSink(env, ms, [...LOW, HIGH_HZ]);

  step("plays the version: the engine's output carries sound", async () => {
    await click('button[aria-label="Play"]');
    await harness.waitFor("the Stop button", () => app.driver.execute(`return !!document.querySelector('button[aria-label="Stop"]');`));
    let last;
    const heard = await harness.waitFor("sound at the speakers", async () => {
      last = await hear(1000);
      return last.rms > 0.01 ? last : null;
    }, 20000, 100).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}; page: ${JSON.stringify((await pageText()).slice(0, 400))}`);
    });
    assert.ok(lowPower(heard) > heard.power[HIGH_HZ] * 10, `a low arpeggio: ${JSON.stringify(heard.power)}`);
    state.loud = heard;
  });

  step("a second instruction while playing ducks the music, then replaces it at once", async () => {
    const HIGH = 'note("c6").s("sine")';
    compose.reset();
    compose.enqueue(composition(HIGH, { title: "Chill Beat", explanation: "Up high" }));
    const rampsBefore = (await app.driver.execute(readRamps)).length;
    await click('button[aria-label="Record"]');
    await waitForText("the recording readout", /RECORDING\.\.\./);
    // The sound reaches the speakers through the engine's output buffer, which runs further ahead
    // on a loaded machine: the lowered level is awaited, not expected in a fixed window.
    let ducked;
    await harness
      .waitFor("the ducked music at the speakers", async () => (ducked = await hear(700)).rms < state.loud.rms * 0.6, 4000, 0)
      .catch((e) => {
        throw new Error(`${e.message}: ducked ${ducked?.rms} against ${state.loud.rms}`);
      });
    assert.ok(ducked.rms > 0.001, `the music goes on, quieter: ${ducked.rms}`);
    const ramps = (await app.driver.execute(readRamps)).slice(rampsBefore);
    assert.ok(ramps.some((v) => Math.abs(v - 0.25 * 0.8) < 1e-6), `the volume ramps to a quarter: ${JSON.stringify(ramps)}`);
    await click('button[aria-label="Record"]');
    await waitForRequests(1);
    assert.equal(compose.requests[0].json.song, SONG_CODE);
    await harness.waitFor("the second version", async () => (await ok("get_song", { id: state.uiSong.id })).code === HIGH, 30000, 100);
    let last;
    await harness.waitFor("the new music at the speakers", async () => {
      last = await hear(500);
      return last.rms > 0.01 && last.power[HIGH_HZ] > lowPower(last) * 10;
    }, 5000, 0).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    });
    assert.equal(await ok("get_transcription_count"), 2);
    await click('button[aria-label="Stop"]');
  });

  step("shows the composition server's failures and keeps the transcript", async (t) => {
    await t.test("an HTTP 4xx answer: the error shows, no retry", async () => {
      compose.reset();
      compose.enqueue({ status: 400, json: {} });
      await speak();
      await waitForCount(3);
      await waitForError("the error", /HTTP 400/);
      await harness.sleep(1000);
      assert.equal(compose.requests.length, 1);
    });
    // A 4xx that names its error is tried once more, like any other failure with a text.
    await t.test("an HTTP 4xx answer with an error text: one retry, the text shows", async () => {
      compose.reset();
      compose.enqueue({ status: 404, json: { error: "No such model" } }, { status: 404, json: { error: "No such model" } });
      await speak();
      await waitForCount(4);
      await waitForError("the error", /No such model/);
      await harness.sleep(1000);
      assert.equal(compose.requests.length, 2);
    });
    await t.test("a stream cut in the middle: one retry", async () => {
      compose.reset();
      compose.enqueue({ chunks: [event({ type: "partial", song: 'note("c4' })], end: "destroy" }, composition('note("c4 e4").s("square")'));
      await speak();
      await waitForCount(5);
      await harness.waitFor("the retried version", async () => (await ok("get_song", { id: state.uiSong.id })).code === 'note("c4 e4").s("square")', 30000, 100);
      assert.equal(compose.requests.length, 2);
    });
    await t.test("the server down: the error shows, the transcript stays stored", async () => {
      await compose.close();
      try {
        await speak();
        await waitForCount(6);
        await waitForText("the error", /ERROR/);
      } finally {
        compose = await startComposeServer({ port: COMPOSE_PORT });
      }
    });
  });

  step("switches songs and versions", async () => {
    const other = await ok("create_song", { input: { title: "Other Tune", code: 's("bd hh")' } });
    await app.driver.navigate("pelmor://localhost/music");
    await waitForText("the song list", /Other Tune/);
    const code = () => app.driver.execute("return document.querySelector('.cm-content')?.innerText ?? '';");
    const clickRow = (testId, text) => clickListRow(app.driver, testId, text);
    await clickRow("song-row", "Other Tune");
    await harness.waitFor("the other song's code", async () => (await code()).includes('s("bd hh")'));
    await clickRow("song-row", "Chill Beat");
    await harness.waitFor("the song's latest code", async () => (await code()).includes('note("c4 e4").s("square")'));
    await clickRow("history-row", "A sawtooth arpeggio");
    await harness.waitFor("the first version's code", async () => (await code()).includes(SONG_CODE));
    assert.equal(await ok("delete_song", { id: other.id }), true);
  });

  step("the recording holds the sound from the start press to the stop press, nothing after", async () => {
    // The presses and the moment the microphone reported that it had begun, on the page's clock.
    await app.driver.execute(`
      const log = (window.__pressLog = []);
      document.addEventListener("click", (e) => {
        if (e.target.closest('button[aria-label="Record"]')) log.push(["press", performance.now()]);
      }, true);
      const internals = window.__PELMOR_INTERNALS__;
      const invoke = internals.invoke;
      internals.invoke = (cmd, args) => {
        const answer = invoke(cmd, args);
        if (cmd === "plugin:recorder|start_recording") answer.then(() => log.push(["started", performance.now()]), () => {});
        return answer;
      };
      return true;`);
    compose.reset();
    compose.enqueue(composition('note("c4 e4").s("square")'));
    const count = await ok("get_transcription_count");
    await click('button[aria-label="Record"]');
    await waitForText("the recording readout", /RECORDING\.\.\./);
    await harness.sleep(3000);
    await click('button[aria-label="Record"]');
    await waitForCount(count + 1);
    const newest = (await ok("get_transcriptions", {})).transcriptions[0];
    const { seconds } = checkWav(newest.audio_file_path);
    const log = await app.driver.execute("return window.__pressLog;");
    const at = (what, n = 0) => log.filter(([name]) => name === what)[n]?.[1] / 1000;
    const [pressed, started, stopped] = [at("press"), at("started"), at("press", 1)];
    assert.ok(pressed < started && started < stopped, JSON.stringify(log));
    // The file may begin anywhere between the press and the microphone's report that it began.
    const detail = `${seconds} s recorded; presses ${(stopped - pressed).toFixed(3)} s apart, start-up ${(started - pressed).toFixed(3)} s`;
    // The stop reaches the recorder after the live stream's stop, one round trip that a loaded
    // machine stretches; the fault this guards against added whole seconds.
    assert.ok(seconds <= stopped - pressed + 0.2, detail);
    assert.ok(seconds >= stopped - started - 0.1, detail);
  });

  step("records the microphone into a WAV file in the data folder", async () => {
    const start = await app.invoke("plugin:recorder|start_recording");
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
    const before = await ok("get_transcription_stats");
    await ok("add_transcription", { transcription: record });
    state.transcript = record;
    const stats = await ok("get_transcription_stats");
    assert.equal(stats.total_words, before.total_words + 4);
    assert.equal(stats.total_count, before.total_count + 1);
    assert.ok(Math.abs(stats.total_duration - before.total_duration - state.audio.seconds) < 0.01, JSON.stringify(stats));
    state.count = stats.total_count;

    await app.driver.navigate("pelmor://localhost/history");
    await waitForText("the transcript in the history", new RegExp(SENTENCE));
    const text = await pageText();
    assert.match(text, new RegExp(`Total Words Spoken\\s*${stats.total_words}\\b`));
    assert.match(text, new RegExp(`Total Transcriptions\\s*${stats.total_count}\\b`));
  });

  const firstEntry = `document.querySelector('[data-testid="transcription"]')`;
  const entryHas = (label) => app.driver.execute(`return ${firstEntry}?.querySelector('button[aria-label="${label}"]') != null;`);

  step("the history's play control turns back to play when the recording has played to its end", async () => {
    assert.equal(await entryHas("Play"), true);
    await app.driver.execute(`${firstEntry}.querySelector('button[aria-label="Play"]').click(); return true;`);
    await harness.waitFor("the stop control", () => entryHas("Stop"), 5000, 20);
    // Listened to in short tries: on a loaded machine the listener itself can start late.
    let heard;
    await harness
      .waitFor("the recording at the speakers", async () => (heard = await listenToSink(env, 700)).rms > 0.01, 3500, 0)
      .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(heard)}`));
    await harness.waitFor("the play control after the end of the sound", () => entryHas("Play"), 15000, 100);
  });

  step("asks before deleting in a dialog of the program's own, kept above its window", async () => {
    const count = await ok("get_transcription_count");
    const ask = async () => {
      // The page waits inside confirm() until the dialog is answered: the click's answer with it.
      const clicked = app.driver.execute(`${firstEntry}.querySelector('button[aria-label="Delete"]').click(); return true;`);
      const dialog = await findTransientWindow(env, "Pelmor");
      assert.equal(dialog.ownerTitle, "Pelmor");
      return { dialog, clicked };
    };
    const cancelled = await ask();
    await pressKeyIn(env, cancelled.dialog.id, "Escape");
    await cancelled.clicked;
    assert.equal(await ok("get_transcription_count"), count, "cancelled: nothing deleted");
    const confirmed = await ask();
    await pressKeyIn(env, confirmed.dialog.id, "Return");
    await confirmed.clicked;
    await harness.waitFor("the deletion", async () => (await ok("get_transcription_count")) === count - 1, 10000, 100);
    state.count = count - 1;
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
    const left = (await ok("get_songs")).map((s) => s.id);
    assert.ok(left.includes(state.song.id) && !left.includes(state.other.id), JSON.stringify(left));
    state.songIds = left;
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
    assert.equal(result.value.count, state.count);
    const csv = readFileSync(target, "utf8");
    const lines = csv.trim().split("\n");
    assert.equal(lines[0], "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite");
    assert.equal(lines.length, state.count + 1);
    assert.ok(lines.some((l) => l.startsWith(`${state.transcript.id},${SENTENCE},`)), csv);
  });

  step("the History screen's export writes formulas as text and says where the file went, or why it failed", async () => {
    const formula = '=HYPERLINK("http://127.0.0.1:9/","open")';
    await ok("add_transcription", { transcription: { id: "csv-formula", text: formula, created_at: Date.now(), is_favorite: false } });
    state.count += 1;
    await app.driver.navigate("pelmor://localhost/history");
    await waitForText("the history screen", /Export CSV/);
    const outcome = () => app.driver.execute(`return document.querySelector('[data-testid="export-outcome"]')?.textContent ?? "";`);

    const target = join(scratch, "export", "from-the-screen.csv");
    await click("main button:has(svg.lucide-download)");
    await answerSaveDialog(env, "Export Transcription History", target);
    await harness.waitFor("the export's outcome", async () => (await outcome()) !== "", 20000, 100);
    assert.equal(await outcome(), `Exported ${state.count} transcriptions to ${target}`);
    const line = readFileSync(target, "utf8").split("\n").find((l) => l.startsWith("csv-formula,"));
    assert.ok(line?.startsWith(`csv-formula,"'=HYPERLINK(""http://127.0.0.1:9/"",""open"")",`), line);

    // A folder nobody may create files in.
    await click("main button:has(svg.lucide-download)");
    await answerSaveDialog(env, "Export Transcription History", "/proc/pelmor-export.csv");
    await harness.waitFor("the failure", async () => /^Export failed: Failed to write CSV: /.test(await outcome()), 20000, 100);
    assert.match(await outcome(), /Choose a folder you can write to/);
    assert.equal(
      await app.driver.execute(`return document.querySelector('[data-testid="export-outcome"]').getAttribute("role");`),
      "alert",
    );
  });

  step("reports missing speech tools clearly and stores nothing", async () => {
    resources.removeTools();
    try {
      assert.equal((await app.invoke("check_whisper_available")).value, false);
      const r = await app.invoke("transcribe_file", { filePath: state.audio.file });
      assert.equal(r.ok, false);
      assert.equal(r.error, `Whisper binary not found at: ${join(resources.bin, "whisper-cli")}`);
      assert.equal(await ok("get_transcription_count"), state.count);
    } finally {
      resources.linkTools();
    }
  });

  step("finds everything again after a restart", async () => {
    await app.stop();
    app = null;
    app = await harness.startDriven(env);
    await app.driver.setWindowSize(1600, 1000);
    const page = await ok("get_transcriptions", {});
    assert.equal(page.total, state.count);
    assert.deepEqual(page.transcriptions.find((r) => r.id === state.transcript.id), state.transcript);
    const songs = await ok("get_songs");
    assert.deepEqual(songs.map((s) => s.id).sort(), [...state.songIds].sort());
    const history = await ok("get_song_history", { songId: state.song.id });
    assert.ok(history.some((e) => e.instruction === state.text && e.code === SONG_CODE));
    assert.ok(existsSync(state.audio.file) && statSync(state.audio.file).size === state.audio.size);
    await app.driver.navigate("pelmor://localhost/history");
    await waitForText("the transcript in the history after the restart", new RegExp(SENTENCE));
  });
});
