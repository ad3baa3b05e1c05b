// The shell's facilities in the real window: what the grants refuse, what the page may do.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { drivenSuite, sleep, waitFor } from "./lib/harness.mjs";

describe("facilities", () => {
  let opened;
  const suite = drivenSuite("facilities", {
    prepare: async (env) => {
      // A stand-in for the desktop's opener that records each address it is given.
      const bin = join(env.root, "bin");
      mkdirSync(bin);
      opened = join(env.root, "opened.txt");
      writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$#:$1" >> '${opened}'\n`);
      chmodSync(join(bin, "xdg-open"), 0o755);
      env.env.PATH = `${bin}:${env.env.PATH}`;
    },
  });
  const { check } = suite;

  check("refuses what the grants leave out", async () => {
    for (const [cmd, args] of [
      ["plugin:window|set_title", { value: "changed" }],
      ["plugin:clipboard|read_text", {}],
      ["plugin:global-shortcut|register", { shortcuts: ["Alt+M"] }],
      ["plugin:fs|write_file", { path: "/tmp/x" }],
    ]) {
      const r = await suite.app.invoke(cmd, args);
      assert.equal(r.ok, false, cmd);
      assert.equal(r.type, "string", cmd);
      assert.match(r.error, /not allowed/, cmd);
    }
  });

  check("writes text to the clipboard", async () => {
    const r = await suite.app.invoke("plugin:clipboard|write_text", { text: "a fresh transcript" });
    assert.deepEqual(r, { ok: true, json: "null", value: null });
    const held = execFileSync("xclip", ["-selection", "clipboard", "-o"], { env: suite.env.env, encoding: "utf8", timeout: 5000 });
    assert.equal(held, "a fresh transcript");
  });

  check("opens the maker's web pages only, each as one argument", async () => {
    // Song code runs in the page: it may not send the browser to an address of its own.
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "https://pelmor.app/a b", "https://example.org/?leak=1",
                       "https://pelmor.app.example.org/", "mailto:someone@example.org"]) {
      const r = await suite.app.invoke("plugin:shell|open", { path: url });
      assert.equal(r.ok, false, url);
      assert.equal(r.error, `Not allowed to open url ${url}`);
    }
    const ok = await suite.app.invoke("plugin:shell|open", { path: "https://pelmor.app/?a=1;b=$(id)" });
    assert.equal(ok.ok, true, ok.error);
    await waitFor("the opener", () => existsSync(opened));
    await sleep(200);
    assert.equal(readFileSync(opened, "utf8"), "1:https://pelmor.app/?a=1;b=$(id)\n");
  });

  check("the About screen's links open in the browser", async () => {
    await suite.app.driver.navigate("pelmor://localhost/settings/about");
    // Marked so that the driver can click it as a user would.
    await waitFor("the Privacy Policy link", () =>
      suite.app.driver.execute(`const b = [...document.querySelectorAll("button")].find((e) => e.textContent === "Privacy Policy");
        if (b) b.dataset.e2eLink = "privacy"; return !!b;`), 15000, 100);
    await suite.app.driver.click(await suite.app.driver.findElement('[data-e2e-link="privacy"]'));
    await waitFor("the opened page", () => readFileSync(opened, "utf8").includes("https://pelmor.app/privacy"), 10000, 100);
    assert.match(readFileSync(opened, "utf8"), /\n1:https:\/\/pelmor\.app\/privacy\n$/);
  });

  check("reads the platform synchronously", async () => {
    const platform = await suite.app.driver.execute("return window.__PELMOR_INTERNALS__.os.platform;");
    assert.equal(platform, "linux");
  });

  check("records the sine source to a 16 kHz mono WAV", async () => {
    const start = await suite.app.invoke("plugin:recorder|start_recording");
    assert.equal(start.ok, true, start.error);
    await sleep(600);
    const stop = await suite.app.invoke("plugin:recorder|stop_recording");
    assert.equal(stop.ok, true, stop.error);
    const path = stop.value;
    assert.ok(path.startsWith(join(suite.env.env.XDG_DATA_HOME, "com.quenterello.pelmor", "temp")), path);
    const wav = readFileSync(path);
    assert.equal(wav.toString("latin1", 0, 4), "RIFF");
    assert.equal(wav.toString("latin1", 8, 12), "WAVE");
    assert.equal(wav.readUInt16LE(22), 1);
    assert.equal(wav.readUInt32LE(24), 16000);
    assert.equal(wav.readUInt16LE(34), 16);
    assert.equal(wav.readUInt32LE(40), wav.length - 44);
    assert.ok(wav.length - 44 >= 16000, "at least half a second of samples");
    let peak = 0;
    for (let i = 44; i + 1 < wav.length; i += 2) peak = Math.max(peak, Math.abs(wav.readInt16LE(i)));
    assert.ok(peak > 1000, `the sine is audible (peak ${peak})`);
    const again = await suite.app.invoke("plugin:recorder|stop_recording");
    assert.deepEqual([again.ok, again.error], [false, "Not recording"]);
  });
});
