// Texts the page gets from the program in awkward conditions: a German user's locale, files that
// are not what their names promise, and stored rows that are not UTF-8.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { drivenSuite } from "./lib/harness.mjs";

const dataFolder = (env) => join(env.env.XDG_DATA_HOME, "com.quenterello.pelmor");

describe("texts reaching the page", () => {
  const suite = drivenSuite("texts", {
    prepare(env) {
      // GTK takes the locale from the environment, as for a German user.
      env.env.LANG = "de_DE.UTF-8";
      delete env.env.LC_ALL;
      delete env.env.LC_MESSAGES;
      delete env.env.LANGUAGE;
      const data = dataFolder(env);
      mkdirSync(join(data, "keybinds.json"), { recursive: true });
      execFileSync("mkfifo", [join(data, "settings.json")]);
    },
  });
  const { check } = suite;

  check("system error texts are English under a German locale", async () => {
    // The premise: the program runs under the German locale (the web view follows it too).
    assert.match(await suite.app.driver.execute("return navigator.language", []), /^de/);
    const keybinds = await suite.app.invoke("get_keybinds");
    assert.deepEqual(keybinds, { ok: false, error: "Is a directory", type: "string" });
  });

  check("a FIFO named settings.json is refused and blocks nothing", async () => {
    const settings = await suite.app.invoke("get_settings");
    assert.deepEqual(settings, { ok: false, error: "settings.json is not a regular file", type: "string" });
    // The files lock is free again: the other file's command answers.
    const keybinds = await suite.app.invoke("set_keybind", { name: "quit", accelerator: "X" });
    assert.deepEqual(keybinds, { ok: false, error: "Is a directory", type: "string" });
  });

  check("stored rows that are not UTF-8 still list", async () => {
    const added = await suite.app.invoke("add_transcription", {
      transcription: { id: "fine", text: "fine", created_at: 1, is_favorite: false },
    });
    assert.equal(added.ok, true, added.error);
    execFileSync("sqlite3", [
      join(dataFolder(suite.env), "dovel.db"),
      "INSERT INTO transcriptions (id, text, created_at, is_favorite) VALUES ('damaged', CAST(X'6F6BFF21' AS TEXT), 2, 0);" +
        "INSERT INTO songs (title, code, created_at, updated_at) VALUES (CAST(X'54C3' AS TEXT), 's(\"bd\")', 1, 1);",
    ]);
    const list = await suite.app.invoke("get_transcriptions", {});
    assert.equal(list.ok, true, list.error);
    assert.deepEqual(list.value.transcriptions.map((t) => [t.id, t.text]), [["damaged", "ok\uFFFD!"], ["fine", "fine"]]);
    const songs = await suite.app.invoke("get_songs");
    assert.equal(songs.ok, true, songs.error);
    assert.deepEqual(songs.value.map((s) => s.title), ["T\uFFFD"]);
  });
});
