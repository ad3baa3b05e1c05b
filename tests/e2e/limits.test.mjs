// What the page may ask of the program, held to stated limits in the real window: one bridge
// message, one transcript, one song's code; one modal dialog at a time, however many are asked
// for. Each refusal is a clear error, stores nothing and leaves the program answering.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";
import { promisify } from "node:util";

import { drivenSuite, markedPids, waitFor } from "./lib/harness.mjs";
import { answerSaveDialog, pressSaveDialogKey } from "./lib/road-dialog.mjs";

const run = promisify(execFile);
const MiB = 1024 * 1024;

describe("limits of what the page may ask", () => {
  const suite = drivenSuite("limits");
  const { check } = suite;

  const programPid = () =>
    markedPids(suite.env.runId).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "pelmor";
      } catch {
        return false;
      }
    });
  const threads = (pid) => Number(/^Threads:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  const visibleWindows = async (title) => {
    try {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env: suite.env.env, timeout: 5000 });
      return stdout.trim().split("\n").filter(Boolean);
    } catch {
      return [];
    }
  };
  // Calls made in the page, settled into window.__calls[name] as they answer.
  const startCalls = (name, count, cmd, args) =>
    suite.app.driver.execute(
      `const [name, count, cmd, args] = arguments;
       const settled = (window.__calls = window.__calls || {})[name] = [];
       for (let i = 0; i < count; i++)
         window.__PELMOR__.core.invoke(cmd, args).then((v) => settled.push({ ok: true, v }), (e) => settled.push({ ok: false, e }));
       return true;`,
      [name, count, cmd, args],
    );
  const settledCalls = (name) => suite.app.driver.execute("return (window.__calls[arguments[0]] || []).slice();", [name]);

  check("a message beyond the bridge's limit is refused before it reaches the program", async () => {
    const r = await suite.app.driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__PELMOR__.core.invoke("get_songs", { pad: "x".repeat(17 * 1048576) }).then(
         () => done({ ok: true }), (e) => done({ ok: false, e }));`,
    );
    assert.equal(r.ok, false);
    assert.match(r.e, /^Message too large: 178\d{5} characters \(the limit is 16 MiB\)$/);
    const after = await suite.app.invoke("get_songs");
    assert.equal(after.ok, true, after.error);
  });

  check("a transcript and a song's code beyond their limits are refused and nothing is stored", async () => {
    const big = "word ".repeat(209715) + "xy";
    const add = await suite.app.invoke("add_transcription", {
      transcription: { id: "too-big", text: big, created_at: Date.now(), is_favorite: false },
    });
    assert.deepEqual([add.ok, add.error], [false, "Transcript too long: 1048577 bytes (the limit is 1 MiB)"]);
    assert.equal((await suite.app.invoke("get_transcription", { id: "too-big" })).value, null);
    const song = await suite.app.invoke("create_song", { input: { title: "Huge", code: "x".repeat(MiB + 1) } });
    assert.deepEqual([song.ok, song.error], [false, "Song code too long: 1048577 bytes (the limit is 1 MiB)"]);
    assert.deepEqual((await suite.app.invoke("get_songs")).value, []);
    const small = await suite.app.invoke("create_song", { input: { title: "Small", code: 's("bd")' } });
    const version = await suite.app.invoke("update_song", {
      id: small.value.id,
      input: { code: "x".repeat(MiB + 1), title: "Small", instruction: "louder" },
    });
    assert.deepEqual([version.ok, version.error], [false, "Song code too long: 1048577 bytes (the limit is 1 MiB)"]);
    assert.equal((await suite.app.invoke("get_song_history", { songId: small.value.id })).value.length, 1);
  });

  check("what the user said and sang stays out of the program's output", async () => {
    const secret = "whisper-only-to-me";
    const add = await suite.app.invoke("add_transcription", {
      transcription: { id: "private", text: `play ${secret} now`, created_at: Date.now(), is_favorite: false },
    });
    assert.equal(add.ok, true, add.error);
    const song = await suite.app.invoke("create_song", { input: { title: "Private", code: `s("bd") // ${secret}` } });
    assert.equal(song.ok, true, song.error);
    await waitFor("the add in the output", () => suite.app.output.stdout.includes("add_transcription called, id: private"), 10000, 100);
    assert.match(suite.app.output.stdout, /add_transcription called, id: private, text length: 27\n/);
    assert.ok(!suite.app.output.stdout.includes(secret) && !suite.app.output.stderr.includes(secret), "the text reached the output");
  });

  const DIALOG_THREADS = 12;
  check("a storm of save dialogs shows one, refuses the rest at once and keeps the threads bounded", async () => {
    const pid = programPid();
    assert.ok(pid, "the program's process");
    const before = threads(pid);
    await startCalls("storm", 300, "plugin:dialog|save", { options: { title: "Storm", defaultPath: "storm.txt" } });
    // Every call but the one whose dialog is open answers without waiting for the user.
    const refused = await waitFor("the refusals", async () => {
      const settled = await settledCalls("storm");
      return settled.length >= 299 ? settled : false;
    }, 30000, 100);
    assert.equal(refused.length, 299);
    assert.ok(refused.every((r) => !r.ok && r.e === "Another dialog is already open: close it first"), JSON.stringify(refused[0]));
    // The toolkit starts threads of its own for an open file chooser (seen: up to 5); what must not
    // happen is a thread per request.
    const during = threads(pid);
    assert.ok(during <= before + DIALOG_THREADS, `threads went from ${before} to ${during}`);
    assert.equal((await waitFor("the one dialog", async () => ((await visibleWindows("Storm")).length ? visibleWindows("Storm") : false), 10000, 100)).length, 1);
    // The program still answers, and the page's own questions are dismissed while it is open.
    assert.equal((await suite.app.invoke("get_settings")).ok, true);
    assert.equal(await suite.app.driver.execute("return confirm('Really?');"), false);
    const target = join(suite.env.root, "storm.txt");
    await answerSaveDialog(suite.env, "Storm", target);
    await waitFor("the dialog's answer", async () => (await settledCalls("storm")).length === 300, 10000, 100);
    assert.deepEqual((await settledCalls("storm")).filter((r) => r.ok), [{ ok: true, v: target }]);
    // Closed, the slot is free again: the next dialog opens, and Escape cancels it.
    await startCalls("next", 1, "plugin:dialog|save", { options: { title: "Next" } });
    await waitFor("the next dialog", async () => (await visibleWindows("Next")).length === 1, 10000, 100);
    await run("xdotool", ["windowfocus", "--sync", (await visibleWindows("Next"))[0]], { env: suite.env.env, timeout: 5000 });
    await pressSaveDialogKey(suite.env, "Escape");
    await waitFor("the cancel", async () => (await settledCalls("next")).length === 1, 10000, 100);
    assert.deepEqual(await settledCalls("next"), [{ ok: true, v: null }]);
    await waitFor("the threads to settle", () => threads(pid) <= before + DIALOG_THREADS, 10000, 100);
  });
});
