// What the speech tool is given and what a composition brings back, held to the program's limits
// in the real window: a FIFO never reaches the tool, and a composed title beyond what a song may
// hold fails the composition plainly and stores nothing of it. A track list of titles at the limit
// stays usable at every window size.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { event, musicApp } from "./lib/music-app.mjs";

const SILENT = 'note("c3 e3 g3").s("sawtooth").gain(0)';

describe("limits of what the speech tool and a composition may hold", () => {
  const suite = musicApp("stored-limits", "Make it loud");
  const { ok, pageText } = suite;
  let harness;
  let app;
  let compose;

  before(async () => {
    await suite.start();
    ({ harness, app, compose } = suite);
    await app.driver.setWindowSize(1600, 1000);
    await harness.waitFor("the music screen", () => app.driver.execute("return /TRACKS/.test(document.body.innerText);"), 30000, 100);
  });

  after(() => suite.stop());

  const clickCss = async (css) => app.driver.click(await harness.waitFor(css, () => app.driver.findElement(css), 10000, 100));
  const errorShown = () => app.driver.execute("return document.querySelector('[data-testid=\"error-text\"]')?.innerText ?? '';");

  it("transcribe_file refuses a FIFO with a clear error at once", async () => {
    const fifo = join(suite.scratch, "held.wav");
    execFileSync("mkfifo", [fifo]);
    const r = await app.invoke("transcribe_file", { filePath: fifo });
    assert.deepEqual([r.ok, r.error], [false, `Audio file is not a regular file: ${fifo}`]);
  });

  it("a composed title beyond the limit shows the plain failure and stores nothing", async () => {
    const song = await ok("create_song", { input: { title: "Kept", code: SILENT } });
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the track list", async () => (await pageText()).includes("Kept"), 15000, 100);
    await clickCss('[data-testid="song-row"]');
    compose.reset();
    // Both attempts get the same answer.
    compose.setFallback({ chunks: [event({ type: "complete", song: 's("bd*4")', title: "T".repeat(1025), explanation: "Faster" })] });
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 10000, 100);
    await harness.sleep(1500);
    await clickCss('button[aria-label="Record"]');
    await harness.waitFor("the failure", async () => /sent more title than a song may hold/.test(await errorShown()), 60000, 100);
    assert.match(await errorShown(), /sent more title than a song may hold \(1 KiB\); nothing was stored/);
    // The client's own words fold under the plain line.
    assert.match(await suite.errorDetails(), /Composed song too long: more than 1 KiB of title/);
    const history = await ok("get_song_history", { songId: song.id });
    assert.deepEqual(history.map((v) => v.code), [SILENT]);
    assert.equal((await ok("get_song", { id: song.id })).title, "Kept");
    assert.doesNotMatch(await pageText(), /TTTTTTTTTT/);
  });
});
