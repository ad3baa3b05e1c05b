// What other programs and the machine do around the program, seen in the real window: another
// program's writes to the database (the sqlite3 shell, whose REPLACE runs no delete trigger),
// links planted where the recorder writes, and a quit in the middle of a recording.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { drivenSuite, markedPids, programPath, saveArtifact, startDriven, waitFor } from "./lib/harness.mjs";
import { makeResourceDir } from "./lib/road-speech.mjs";

const ORIGIN = "pelmor://localhost";
const dataFolder = (env) => join(env.env.XDG_DATA_HOME, "com.quenterello.pelmor");

describe("the program among other programs", () => {
  // Speech on: Record is unavailable without the speech model.
  const suite = drivenSuite("outside", {
    prepare: (env) => {
      env.env.PELMOR_RESOURCE_DIR = makeResourceDir(join(env.root, "res"), "Play a chill beat").dir;
    },
  });
  const { check } = suite;
  const text = () => suite.app.driver.execute("return document.body.innerText;");
  const open = async (route) => {
    await suite.app.driver.navigate(ORIGIN + route);
    await waitFor(`the page at ${route}`, () =>
      suite.app.driver.execute("return document.readyState === 'complete' && !!document.querySelector('#root aside');"),
    );
  };
  const sqlite3 = (sql) => execFileSync("sqlite3", ["-bail", join(dataFolder(suite.env), "dovel.db"), sql]);
  const temp = () => join(dataFolder(suite.env), "temp");
  const record = async () =>
    suite.app.driver.click(await waitFor("the record control", () => suite.app.driver.findElement('button[aria-label="Record"]'), 10000, 100));
  // The page shows RECORDING... from the press on, before the recorder has opened the microphone:
  // the recorder really records once its file (not a planted link) holds more than `bytes`.
  const recordingOnDisk = (pattern, bytes) =>
    waitFor(`a recording holding over ${bytes} bytes`, () =>
      readdirSync(temp()).find((name) => {
        if (!pattern.test(name)) return false;
        const stat = lstatSync(join(temp(), name));
        return stat.isFile() && stat.size > bytes;
      }), 20000, 50);
  const recordingShown = async () => /RECORDING\.\.\./.test(await text());
  // The header's "data" length against the bytes that follow it.
  const wavLengths = (file) => {
    const wav = readFileSync(file);
    return { declared: wav.readUInt32LE(40), riff: wav.readUInt32LE(4), size: wav.length };
  };

  check("History's totals follow the rows after the sqlite3 shell replaced one of them", async () => {
    for (const [id, words] of [["a", "one two three"], ["b", "four five"], ["c", "six"]]) {
      const added = await suite.app.invoke("add_transcription", {
        transcription: { id, text: words, created_at: Date.now(), audio_duration: 2, is_favorite: false },
      });
      assert.equal(added.ok, true, added.error);
    }
    await open("/history");
    await waitFor("the first totals", async () => /Total Words Spoken\s+6\b/.test(await text()));
    // Three REPLACEs of one row: before the mend the kept totals drifted by three rows and the
    // statistics failed for good ("The kept word total does not follow its rows").
    sqlite3(
      "REPLACE INTO transcriptions (id, text, created_at, audio_duration) VALUES ('b', 'seven', 1, 1);" +
        "REPLACE INTO transcriptions (id, text, created_at, audio_duration) VALUES ('b', 'seven eight', 1, 1);" +
        "REPLACE INTO transcriptions (id, text, created_at, audio_duration) VALUES ('b', 'seven eight nine ten', 1, 1);" +
        "UPDATE transcriptions SET word_count = 500 WHERE id = 'c';",
    );
    await open("/history");
    await waitFor("the healed totals", async () => {
      const body = await text();
      return /Total Words Spoken\s+8\b/.test(body) && /Total Transcriptions\s+3\b/.test(body) && /Total Recording Time\s+5s/.test(body);
    });
    const stats = await suite.app.invoke("get_transcription_stats");
    assert.deepEqual(stats.value, { total_words: 8, total_duration: 5, total_count: 3 }, stats.error);
    for (const [w, h] of [[550, 420], [900, 600], [1600, 1000]]) {
      await suite.app.driver.setWindowSize(w, h);
      saveArtifact(`outside-history-${w}x${h}.png`, await suite.app.driver.screenshot());
    }
    assert.match(suite.app.output.stdout, /\[database\] Transcription totals rebuilt from the rows: kept 6 transcripts, 505 words, 3 uncounted; found 3 transcripts/);
    assert.doesNotMatch(suite.app.output.stdout, /seven eight nine/, "no transcript text in the log");
  });

  check("a temp folder that is a link stops the recording with the reason on the music screen", async () => {
    const outside = join(suite.env.root, "elsewhere");
    mkdirSync(outside, { recursive: true });
    rmSync(temp(), { recursive: true, force: true });
    symlinkSync(outside, temp());
    try {
      await open("/music");
      await record();
      await waitFor("the refusal on screen", async () => (await text()).includes(`The temp folder ${temp()} is a symbolic link`), 10000, 100);
      assert.deepEqual(readdirSync(outside), [], "nothing recorded through the link");
    } finally {
      rmSync(temp());
    }
  });

  check("links planted at the recording's coming names are never followed", async () => {
    rmSync(temp(), { recursive: true, force: true });
    mkdirSync(temp(), { recursive: true });
    const victim = join(suite.env.root, "victim.txt");
    writeFileSync(victim, "keep");
    const now = Date.now();
    for (let ms = now; ms < now + 20000; ++ms) symlinkSync(victim, join(temp(), `recording-${ms}.wav`));
    await open("/music");
    await record();
    await recordingOnDisk(/^recording-\d+-1\.wav$/, 44);
    // Stopped through the recorder itself, so no transcription follows that could remove the file
    // before it is read here.
    const stopped = await suite.app.invoke("plugin:recorder|stop_recording");
    assert.equal(stopped.ok, true, stopped.error);
    await waitFor("the recording's end", async () => !(await recordingShown()), 10000, 100);
    assert.equal(readFileSync(victim, "utf8"), "keep");
    const made = readdirSync(temp()).filter((name) => !lstatSync(join(temp(), name)).isSymbolicLink());
    assert.equal(made.length, 1, made.join(", "));
    assert.match(made[0], /^recording-\d+-1\.wav$/);
    const { declared, size } = wavLengths(join(temp(), made[0]));
    assert.ok(size > 44 && declared === size - 44, `header ${declared} for ${size} bytes`);
    rmSync(temp(), { recursive: true, force: true });
  });

  check("a stop from elsewhere while the record press still starts the microphone leaves the page idle", async () => {
    rmSync(temp(), { recursive: true, force: true });
    await open("/music");
    await record();
    // Asked at once and again until the recorder has a recording to stop: such a stop is answered
    // while the press's own start is still on its way back to the page.
    await waitFor("a stop the recorder answers", async () => {
      const stopped = await suite.app.invoke("plugin:recorder|stop_recording");
      if (!stopped.ok && stopped.error !== "Not recording") throw new Error(stopped.error);
      return stopped.ok;
    }, 10000, 10);
    await waitFor("the page back to idle", async () => !(await recordingShown()), 10000, 100);
    await waitFor("the record control", () => suite.app.driver.findElement('button[aria-label="Record"]'), 10000, 100);
    const again = await suite.app.invoke("plugin:recorder|stop_recording");
    assert.deepEqual(again, { ok: false, error: "Not recording", type: "string" }, "the recorder stopped");
    saveArtifact("outside-stopped-while-starting.png", await suite.app.driver.screenshot());
  });

  check("a quit while recording leaves a whole WAV file", async () => {
    rmSync(temp(), { recursive: true, force: true });
    await open("/music");
    await record();
    // More than a second of sound on disk before the quit, however late the microphone began.
    await recordingOnDisk(/^recording-\d+\.wav$/, 44 + 32000);
    const program = markedPids(suite.env.runId).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0")[0] === programPath;
      } catch {
        return false;
      }
    });
    assert.ok(program, "the program's process");
    process.kill(program, "SIGTERM");
    await waitFor("the program's end", () => {
      try {
        process.kill(program, 0);
        return false;
      } catch {
        return true;
      }
    }, 10000, 50);
    const files = readdirSync(temp()).filter((name) => /^recording-\d+\.wav$/.test(name));
    assert.equal(files.length, 1, files.join(", "));
    const { declared, riff, size } = wavLengths(join(temp(), files[0]));
    assert.ok(size > 44 + 32000, `a second of sound kept: ${size} bytes`);
    assert.equal(declared, size - 44, "the header declares the samples that follow it");
    assert.equal(riff, size - 8);
    await suite.app.stop();
    suite.app = await startDriven(suite.env);
  });
});
