// The shell seen from the page: the embedded page, the bridge's answers and events.
import assert from "node:assert/strict";
import { describe } from "node:test";

import { drivenSuite } from "./lib/harness.mjs";

describe("the shell from the page", () => {
  const suite = drivenSuite("shell");
  const { check } = suite;

  check("serves the page from the embedded assets on its own origin", async () => {
    assert.equal(await suite.app.driver.title(), "Pelmor");
    assert.match(await suite.app.driver.url(), /^pelmor:\/\/localhost\//);
    const page = await suite.app.driver.execute(`return {
      origin: location.origin,
      secure: window.isSecureContext,
      scripts: [...document.scripts].map((s) => s.src),
      sheets: [...document.styleSheets].filter((s) => s.cssRules.length > 0).length,
      root: document.getElementById("root") !== null,
      label: window.__PELMOR_INTERNALS__.metadata.windowLabel,
    };`);
    assert.equal(page.origin, "pelmor://localhost");
    assert.equal(page.secure, true);
    assert.ok(page.scripts.some((s) => /^pelmor:\/\/localhost\/assets\/.+\.js$/.test(s)), page.scripts.join());
    assert.ok(page.sheets >= 1, "the stylesheet loaded");
    assert.equal(page.root, true);
    assert.equal(page.label, "main");
  });

  check("answers unknown asset paths with 404 and routes with the page", async () => {
    const statuses = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      Promise.all(["/nothing-here.svg", "/some/route", "/index.html"].map((p) =>
        fetch(p).then(async (r) => [r.status, r.headers.get("content-type"), (await r.text()).includes('id="root"')])))
        .then(done, (e) => done(String(e)));`);
    assert.deepEqual(statuses, [
      [404, "text/plain", false],
      [200, "text/html", true],
      [200, "text/html", true],
    ]);
  });

  check("keeps the view on its own origin", async () => {
    const before = await suite.app.driver.url();
    await suite.app.driver.execute("location.href = 'https://example.com/'; return null;");
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await suite.app.driver.url(), before);
    assert.equal(await suite.app.driver.execute("return location.origin;"), "pelmor://localhost");
  });

  check("grants the microphone to the page, not the camera", async () => {
    const got = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const audio = () => navigator.mediaDevices.getUserMedia({ audio: true }).then((stream) => {
        const tracks = stream.getAudioTracks().map((t) => t.kind);
        stream.getTracks().forEach((t) => t.stop());
        return tracks;
      });
      const video = () => navigator.mediaDevices.getUserMedia({ video: true }).then(() => "granted", (e) => e.name);
      audio().then(async (tracks) => done({ tracks, video: await video() }), (e) => done({ error: e.name + ": " + e.message }));`);
    assert.deepEqual(got.tracks, ["audio"], JSON.stringify(got));
    assert.notEqual(got.video, "granted");
  });

  check("rejects an unknown command with its name", async () => {
    for (const name of ["no_such_command", "Get_settings", "get_settings ", "get-settings"]) {
      const r = await suite.app.invoke(name);
      assert.deepEqual(r, { ok: false, error: `Command ${name} not found`, type: "string" });
    }
  });

  check("rejects a missing argument before the body runs", async () => {
    const r = await suite.app.invoke("update_tray_icon", {});
    assert.deepEqual(r, {
      ok: false,
      error: "invalid args `isRecording` for command `update_tray_icon`: command update_tray_icon missing required key isRecording",
      type: "string",
    });
    const wrong = await suite.app.invoke("update_tray_icon", { isRecording: "yes" });
    assert.equal(wrong.error, 'invalid args `isRecording` for command `update_tray_icon`: invalid type: string "yes", expected a boolean');
  });

  check("resolves a command with its JSON result", async () => {
    assert.deepEqual(await suite.app.invoke("update_tray_icon", { isRecording: true }), { ok: true, json: "null", value: null });
    assert.deepEqual(await suite.app.invoke("focus_main_window"), { ok: true, json: "null", value: null });
    const version = await suite.app.invoke("plugin:app|version");
    assert.equal(version.value, "1.1.5");
  });

  check("delivers an event to every listener, the sending page included", async () => {
    const got = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const seen = [];
      const api = window.__PELMOR__.event;
      Promise.all([
        api.listen("ping", (e) => { seen.push(["a", e.payload]); if (seen.length === 2) finish(); }),
        api.listen("ping", (e) => { seen.push(["b", e.payload]); if (seen.length === 2) finish(); }),
      ]).then((unlisteners) => { window.__unlisten = unlisteners; return api.emit("ping", { z: 1, a: [2, "x"] }); })
        .catch((e) => done(["failed", String(e)]));
      function finish() { window.__unlisten.forEach((u) => u()); done(JSON.stringify(seen)); }`);
    assert.equal(got, JSON.stringify([["a", { z: 1, a: [2, "x"] }], ["b", { z: 1, a: [2, "x"] }]]));
  });

  check("rejects a facility that is not installed as not found", async () => {
    const r = await suite.app.invoke("plugin:nothing|here");
    assert.deepEqual(r, { ok: false, error: "Command plugin:nothing|here not found", type: "string" });
  });

  check("survives a message nested far too deep and answers it with an error", async () => {
    // Posted as raw text, since the page's own JSON.stringify would give up on such depth first:
    // the page's stringify hands the bridge the text for this one call.
    const raw = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const depth = 100000;
      const text = '{"cmd":"plugin:event|emit","args":{"event":"deep","payload":' +
        "[".repeat(depth) + "]".repeat(depth) + "}}";
      const stringify = JSON.stringify;
      JSON.stringify = () => text;
      let sent;
      try {
        sent = window.__PELMOR__.core.invoke("plugin:event|emit");
      } finally {
        JSON.stringify = stringify;
      }
      sent.then((v) => done("resolved " + stringify(v)), (e) => done("0" + stringify(e)));`);
    assert.equal(raw, '0"invalid IPC message: JSON nested deeper than 512 levels"');
    const deep = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      let payload = 0;
      for (let i = 0; i < 600; i++) payload = [payload];
      window.__PELMOR__.event.emit("deep", payload).then(() => done("sent"), (e) => done(e));`);
    assert.equal(deep, "invalid IPC message: JSON nested deeper than 512 levels");
    const version = await suite.app.invoke("plugin:app|version");
    assert.equal(version.value, "1.1.5", "the program is still up");
  });

  check("keeps every character of an error text, NUL included", async () => {
    const cases = [
      ["quit\u0000", "Unknown keybind: quit\u0000"],
      ["\u0000quit", "Unknown keybind: \u0000quit"],
      ["a\u0000b\u0000", "Unknown keybind: a\u0000b\u0000"],
    ];
    for (const [name, error] of cases) {
      const r = await suite.app.invoke("set_keybind", { name, accelerator: "CommandOrControl+Q" });
      assert.deepEqual(r, { ok: false, error, type: "string" }, JSON.stringify(name));
    }
  });

  check("names invalid text in a message as such", async () => {
    const expected = "invalid IPC message: the message holds invalid text (a lone surrogate or bytes that are not UTF-8)";
    for (const args of [{ id: "\ud800" }, { query: "x\udc00" }]) {
      const r = await suite.app.invoke("get_transcriptions", args);
      assert.deepEqual(r, { ok: false, error: expected, type: "string" }, JSON.stringify(args));
    }
    const paired = await suite.app.invoke("get_transcriptions", { query: "\ud83d\ude00" });
    assert.equal(paired.ok, true, paired.error);
  });
  check("answers a burst of 1,000 concurrent calls, each to its own caller", async () => {
    // Three kinds mixed: a body on the pool, a refusal by the grants and an unknown name, both
    // answered on the main thread; each answer names its own call.
    const wrong = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const invoke = window.__PELMOR__.core.invoke;
      const calls = Array.from({ length: 1000 }, (_, i) => {
        if (i % 3 === 0) return [invoke("set_keybind", { name: "k" + i, accelerator: "Alt+K" }), "Unknown keybind: k" + i];
        if (i % 3 === 1) return [invoke("plugin:app|v" + i), "plugin:app|v" + i + " not allowed: the capability grants of window main do not include it"];
        return [invoke("missing_" + i), "Command missing_" + i + " not found"];
      });
      Promise.all(calls.map(([p, want], i) => p.then(
        (v) => "call " + i + " resolved with " + JSON.stringify(v),
        (e) => (e === want ? null : "call " + i + " got " + JSON.stringify(e)))))
        .then((r) => done(r.filter((x) => x !== null)), (e) => done([String(e)]));`);
    assert.deepEqual(wrong, []);
  });

  check("keeps calls made together apart when their texts look like the bridge's own framing", async () => {
    // Calls of one task and the replies that arrive together travel in shared events.
    const names = ["1:2:", "0:", ":", "3:abc", "\n", "12:5:hello", "😀:1:", "", "9".repeat(30) + ":"];
    const r = await suite.app.driver.executeAsync(`const [names] = arguments; const done = arguments[arguments.length - 1];
      const invoke = window.__PELMOR__.core.invoke;
      // Pooled calls go alone; those answered at once share one message, whose reply holds each.
      const settled = (p) => p.then((v) => ["ok", v], (e) => ["error", e]);
      Promise.all(names.flatMap((name) => [
        settled(invoke("set_keybind", { name, accelerator: name })),
        settled(invoke("plugin:app|version")),
        settled(invoke("update_tray_icon", { isRecording: name })),
        settled(invoke("update_tray_icon", { isRecording: name.length % 2 === 0 })),
      ])).then(done, (e) => done([String(e)]));`, [names]);
    assert.equal(r.length, names.length * 4);
    for (const [i, name] of names.entries()) {
      const [keybind, version, badTray, tray] = r.slice(i * 4, i * 4 + 4);
      assert.deepEqual(keybind, ["error", "Unknown keybind: " + name]);
      assert.deepEqual(version, ["ok", "1.1.5"]);
      assert.equal(badTray[0], "error", name);
      assert.match(badTray[1], /^invalid args `isRecording` for command `update_tray_icon`/);
      assert.deepEqual(tray, ["ok", null]);
    }
  });

  check("answers inline and pooled calls in the order the page relies on", async () => {
    const r = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const core = window.__PELMOR__;
      (async () => {
        const seen = [];
        await core.event.listen("order-probe", (e) => seen.push(e.payload));
        const late = [];
        for (let i = 0; i < 20; i++) {
          // Inline and pooled calls interleaved: each resolves once, with its own value.
          const [version, tray, settings] = await Promise.all([
            core.core.invoke("plugin:app|version"),
            core.core.invoke("update_tray_icon", { isRecording: i % 2 === 0 }),
            core.core.invoke("get_settings"),
          ]);
          if (version !== "1.1.5" || tray !== null || typeof settings.theme !== "string") late.push("values " + i);
          // An event reaches the listeners before the emit that sent it resolves.
          await core.event.emit("order-probe", i);
          if (seen[seen.length - 1] !== i) late.push("event " + i + " after its emit: " + JSON.stringify(seen));
        }
        done({ late, seen: seen.length });
      })().catch((e) => done({ late: [String(e)] }));`);
    assert.deepEqual(r, { late: [], seen: 20 });
  });

  check("hands over a very large reply intact, NUL and every other character included", async () => {
    const r = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const invoke = window.__PELMOR__.core.invoke;
      const piece = 'note("c e g") // \u0000 é 😀 \u2028 "quoted" \\ ';
      // Just within what one song's code may hold; three versions make a reply of some 3 MB.
      const code = piece.repeat(Math.floor(8.5e5 / piece.length));
      (async () => {
        const song = await invoke("create_song", { input: { title: "Large \u0000 reply", code } });
        for (let i = 0; i < 2; i++) await invoke("update_song", { id: song.id, input: { code, title: "Large \u0000 reply" } });
        const history = await invoke("get_song_history", { songId: song.id });
        const stored = await invoke("get_song", { id: song.id });
        done({ versions: history.length, same: history.every((v) => v.code === code) && stored.code === code,
               title: stored.title, length: history.reduce((n, v) => n + v.code.length, 0), sent: 3 * code.length });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(r.error, undefined);
    assert.equal(r.versions, 3);
    assert.equal(r.length, r.sent);
    assert.equal(r.same, true);
    assert.equal(r.title, "Large \u0000 reply");
  });
});
