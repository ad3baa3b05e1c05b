// Transcriptions on a speech tool that never ends, more of them than the program has workers:
// while every one of them still waits, the database and the speech checks answer and the History
// screen shows its list.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { makeWav } from "../../frontend/test-servers/sampleServer.mjs";
import { drivenSuite, waitFor } from "./lib/harness.mjs";

const ORIGIN = "pelmor://localhost";
const TRANSCRIPTIONS = 12;

describe("transcriptions that do not end", () => {
  let pids;
  const suite = drivenSuite("long-runs", {
    prepare: (env) => {
      const res = join(env.root, "res");
      const bin = join(res, "resources", "whisper", "bin", "linux-x64");
      const models = join(res, "resources", "whisper", "models");
      mkdirSync(bin, { recursive: true });
      mkdirSync(models, { recursive: true });
      writeFileSync(join(models, "ggml-tiny.en-q5_0.bin"), "model");
      pids = join(env.root, "tool.pids");
      writeFileSync(join(bin, "whisper-cli"), `#!/bin/sh\necho $$ >> '${pids}'\nexec sleep 600\n`);
      chmodSync(join(bin, "whisper-cli"), 0o755);
      env.env.PELMOR_RESOURCE_DIR = res;
    },
  });
  const { check } = suite;
  const driver = () => suite.app.driver;
  const running = () => {
    let text = "";
    try {
      text = readFileSync(pids, "utf8");
    } catch {}
    return text.split("\n").filter(Boolean).map(Number).filter((pid) => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    });
  };

  check("the other commands answer while every transcription still waits", async () => {
    const wav = join(suite.env.root, "recording.wav");
    writeFileSync(wav, makeWav({ frequency: 440, seconds: 1, sampleRate: 16000 }));
    await driver().execute(
      `window.__settledTranscriptions = 0;
      for (let i = 0; i < ${TRANSCRIPTIONS}; i++)
        window.__PELMOR__.core.invoke("transcribe_file", { filePath: arguments[0] })
          .finally(() => window.__settledTranscriptions++).catch(() => {});
      return null;`,
      [wav],
    );
    await waitFor("the stand-in tool running", () => running().length > 0, 10000, 100);

    await driver().execute(
      `window.__answers = {};
      for (const cmd of ["get_songs", "get_transcription_count", "check_whisper_available", "get_model_info"])
        window.__PELMOR__.core.invoke(cmd).then((value) => (window.__answers[cmd] = { ok: true, value: JSON.stringify(value) }),
          (error) => (window.__answers[cmd] = { ok: false, error: String(error) }));
      return null;`,
    );
    // The four, or a transcription that ends first: at its time limit, two minutes on, the way the
    // workers used to come free. The limit here only keeps a stuck program from hanging the suite.
    const seen = await waitFor("the four answers or a transcription's end", () =>
      driver().execute(`return Object.keys(window.__answers).length === 4 || window.__settledTranscriptions > 0
        ? { answers: window.__answers, settled: window.__settledTranscriptions } : null;`),
      300000, 100);
    assert.equal(seen.settled, 0, `a transcription ended before the other commands answered: ${JSON.stringify(seen)}`);
    assert.deepEqual(seen.answers.get_songs, { ok: true, value: "[]" });
    assert.deepEqual(seen.answers.get_transcription_count, { ok: true, value: "0" });
    assert.deepEqual(seen.answers.check_whisper_available, { ok: true, value: "true" });
    assert.equal(seen.answers.get_model_info?.ok, true, JSON.stringify(seen.answers.get_model_info));
    assert.equal(JSON.parse(seen.answers.get_model_info.value).available, true);
    assert.ok(running().length > 0, "the transcription's tool is still running");

    // The user's view: History reads the database while the tool still hangs.
    await driver().navigate(ORIGIN + "/history");
    const shown = await waitFor("the History screen's list", () =>
      driver().execute(`const p = [...document.querySelectorAll("p")].find((n) => n.innerText === "No transcriptions found");
        if (!p) return null;
        const b = p.getBoundingClientRect();
        return { width: b.width, height: b.height, left: b.left, right: b.right, bottom: b.bottom, innerWidth, innerHeight };`),
      15000, 100);
    assert.ok(shown.width > 0 && shown.height > 0, JSON.stringify(shown));
    assert.ok(shown.left >= 0 && shown.right <= shown.innerWidth && shown.bottom <= shown.innerHeight, JSON.stringify(shown));
    assert.ok(running().length > 0, "the transcription's tool is still running");
  });
});
