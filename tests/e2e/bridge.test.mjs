// The bridge's web-process extension: the program does not start without it, and what it puts
// into the page is the page script's alone.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { drivenSuite, programPath, runProgram, saveArtifact, startEnvironment, waitFor } from "./lib/harness.mjs";

const ENTRY = "__pelmor_native_bridge__";
const START_ERROR = "error while running the application: ";

describe("a program without its bridge's extension", () => {
  let env;
  before(async () => {
    env = await startEnvironment();
  });
  after(async () => {
    await env?.stop();
  });

  // A copy of the program in a folder of its own, with `extension` (a file to copy, or text)
  // where its extension belongs, or nothing there.
  const cases = [
    { what: "no extension folder", extension: null, error: /^the bridge's web-process extension is missing: (.+)$/ },
    { what: "a text file in the extension's place", extension: { text: "not a module" }, error: /^the bridge's web-process extension (.+) did not load in the web process$/ },
    {
      what: "another library in the extension's place",
      extension: { copy: "/usr/lib/x86_64-linux-gnu/libz.so.1" },
      error: /^the bridge's web-process extension (.+) did not load in the web process$/,
    },
  ];
  for (const [i, c] of cases.entries()) {
    it(`stops with 101 and one line naming the extension: ${c.what}`, async () => {
      const folder = join(env.root, `program-${i}`);
      mkdirSync(folder);
      const program = join(folder, "pelmor");
      copyFileSync(programPath, program);
      const file = join(folder, "web-extension", "pelmor-bridge.so");
      if (c.extension) {
        mkdirSync(join(folder, "web-extension"));
        if (c.extension.copy) copyFileSync(c.extension.copy, file);
        else writeFileSync(file, c.extension.text);
      }
      const result = await runProgram(env, { program, timeoutMs: 60000 });
      if (result.code !== 101) saveArtifact(`no-extension-${i}.log`, result.stderr);
      assert.equal(result.signal, null, result.stderr);
      assert.equal(result.code, 101, result.stderr);
      const lines = result.stderr.split("\n").filter((l) => l.startsWith(START_ERROR));
      assert.equal(lines.length, 1, result.stderr);
      const named = c.error.exec(lines[0].slice(START_ERROR.length));
      assert.ok(named, lines[0]);
      assert.equal(named[1], file);
    });
  }
});

describe("the bridge's entry in the page", () => {
  const suite = drivenSuite("bridge");
  const { check } = suite;

  check("is taken by the page script: no window of the page or its frames holds it", async () => {
    const seen = await suite.app.driver.executeAsync(
      `const [entry] = arguments; const done = arguments[arguments.length - 1];
      const frame = document.createElement("iframe");
      document.body.appendChild(frame);
      const look = (w) => ({
        entry: Object.getOwnPropertyNames(w).includes(entry) || typeof w[entry] !== "undefined",
        handler: !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.pelmor),
      });
      const seen = { page: look(window), frame: look(frame.contentWindow) };
      frame.remove();
      done(seen);`,
      [ENTRY],
    );
    assert.deepEqual(seen, { page: { entry: false, handler: false }, frame: { entry: false, handler: false } });
  });

  check("answers calls and events of the page's next document after a reload", async () => {
    const before = await suite.app.driver.execute("return performance.timeOrigin;");
    await suite.app.driver.execute("location.reload(); return null;");
    await waitFor(
      "the reloaded page and its bridge",
      () => suite.app.driver.execute(`return performance.timeOrigin !== arguments[0] && document.readyState === "complete" && !!window.__PELMOR__;`, [before]),
      20000,
      100,
    );
    const got = await suite.app.driver.executeAsync(
      `const [entry] = arguments; const done = arguments[arguments.length - 1];
      const api = window.__PELMOR__;
      (async () => {
        const seen = [];
        const unlisten = await api.event.listen("after-reload", (e) => seen.push(e.payload));
        await api.event.emit("after-reload", { n: 1 });
        unlisten();
        done({ version: await api.core.invoke("plugin:app|version"), seen, entry: typeof window[entry] });
      })().catch((e) => done({ error: String(e) }));`,
      [ENTRY],
    );
    assert.deepEqual(got, { version: "1.1.5", seen: [{ n: 1 }], entry: "undefined" });
  });
});
