// The program as the suites of the music screen and the record control drive it: the test build,
// the composition server on its fixed port (and the sample server where the engine plays), a
// resource folder whose generated speech model hears `sentence`, and the small steps every test
// of theirs takes. Call `start()` in `before` and `stop()` in `after`; a failed start leaves
// `stop()` to close what did start.
//
//   const suite = musicApp("music", "Make it loud", { samples: true });
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { startComposeServer } from "../../../frontend/test-servers/composeServer.mjs";
import { startSampleServer } from "../../../frontend/test-servers/sampleServer.mjs";
import { buildTestProgram, COMPOSE_PORT, SAMPLE_PORT } from "./road-build.mjs";
import { makeResourceDir } from "./road-speech.mjs";

// One event of a composition answer, as the server streams it.
export const event = (value) => `data: ${JSON.stringify(value)}\n\n`;

export function musicApp(name, sentence, { samples = false } = {}) {
  const suite = {
    harness: null,
    env: null,
    app: null,
    compose: null,
    samples: null,
    scratch: null,
    resources: null,

    async start() {
      suite.scratch = mkdtempSync(join(tmpdir(), `pelmor-${name}-`));
      process.env.PELMOR_BINARY = buildTestProgram();
      suite.harness = await import("./harness.mjs");
      suite.compose = await startComposeServer({ port: COMPOSE_PORT });
      if (samples) suite.samples = await startSampleServer({ port: SAMPLE_PORT });
      suite.env = await suite.harness.startEnvironment();
      suite.resources = makeResourceDir(join(suite.scratch, "res"), sentence);
      suite.env.env.PELMOR_RESOURCE_DIR = suite.resources.dir;
      suite.app = await suite.harness.startDriven(suite.env);
    },

    async stop() {
      await suite.app?.stop();
      await suite.env?.stop();
      await suite.compose?.close();
      await suite.samples?.close();
      if (suite.scratch) rmSync(suite.scratch, { recursive: true, force: true });
    },

    // A sample server on the fixed port, first or again after a test closed it.
    async startSamples() {
      suite.samples = await startSampleServer({ port: SAMPLE_PORT });
      return suite.samples;
    },

    // A composition server again on the fixed port, after a test closed it.
    async restartCompose() {
      suite.compose = await startComposeServer({ port: COMPOSE_PORT });
      return suite.compose;
    },

    // A command's value; a failed command fails the test with its error.
    async ok(cmd, args) {
      const r = await suite.app.invoke(cmd, args);
      assert.equal(r.ok, true, `${cmd}: ${r.error}`);
      return r.value;
    },
    // The window as wide as a desktop screen, both side panels shown; false when the music
    // screen with its track list never showed, for each test to fail saying so.
    async openWide() {
      await suite.app.driver.setWindowSize(1600, 1000);
      return suite.harness
        .waitFor("the music screen", () => suite.app.driver.execute("return /TRACKS/.test(document.body.innerText);"), 30000, 100)
        .catch(() => false);
    },
    // The control may be a moment from rendering after the step before it.
    clickCss: async (css) =>
      suite.app.driver.click(await suite.harness.waitFor(css, () => suite.app.driver.findElement(css), 10000, 100)),
    pageText: () => suite.app.driver.execute("return document.body.innerText;"),
    errorShown: () => suite.app.driver.execute("return document.querySelector('[data-testid=\"error-text\"]')?.innerText ?? '';"),
    // The technical words folded under the report, opened as a user opens them ("" for none).
    errorDetails: () =>
      suite.app.driver.executeAsync(`const done = arguments[0];
        const box = document.querySelector('[role="alert"]');
        box?.querySelector('button[aria-expanded="false"]')?.click();
        requestAnimationFrame(() => done(box?.querySelector('[data-testid="error-details"]')?.innerText ?? ""));`),
    // A new size, laid out and painted (two frames) before the next look.
    async setSize(width, height) {
      await suite.app.driver.setWindowSize(width, height);
      await suite.app.driver.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    },
    // A screenshot kept with the suite's artifacts.
    async shoot(shot) {
      const dir = join(suite.harness.artifactsDir, name);
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, `${shot}.png`), await suite.app.driver.screenshot());
    },
    // A new song on a fresh music screen (a new page, so a new engine), selected: the newest
    // song is the first row.
    async showSong(title, code) {
      const song = await suite.ok("create_song", { input: { title, code } });
      await suite.app.driver.navigate("pelmor://localhost/music");
      await suite.harness.waitFor("the track list", async () => (await suite.pageText()).includes(title), 15000, 100);
      await suite.clickCss('[data-testid="song-row"]');
      await suite.harness.waitFor("the song's code", async () => (await suite.pageText()).includes(code.slice(0, 10)), 15000, 100);
      return song;
    },
    recordIdle: async () => /RECORD\s*TO EDIT/.test(await suite.pageText()),
    // The recordings the microphone recorder has left in the data folder.
    recordings: () =>
      readdirSync(suite.env.env.XDG_DATA_HOME, { recursive: true })
        .filter((f) => /(^|\/)temp\/recording-\d+\.wav$/.test(String(f)))
        .sort(),
  };
  return suite;
}
