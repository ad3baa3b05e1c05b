// A long song's version list in the real window: it opens on its newest versions, reads earlier
// ones as the list is scrolled toward them, and a composition that stores a version meanwhile
// leaves every version in the list exactly once, in order, the new one last.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { event, musicApp } from "./lib/music-app.mjs";

// Several pages of the list's reads, and not a whole number of them.
const VERSIONS = 450;
const TITLE = "Long song";
const explanation = (i) => `Version ${i}: the filter opens`;
const LIST = '[data-testid="history-list"]';

describe("a long song's version list reads its pages as it is scrolled", () => {
  let harness;
  let env;
  let app;
  let compose;
  const suite = musicApp("versions", "Make it brighter", { samples: true });
  let song;

  before(async () => {
    await suite.start();
    ({ harness, env, app, compose } = suite);
    await app.driver.setWindowSize(1600, 1000);
    await app.driver.setTimeouts({ script: 120000 });
    const made = await app.invoke("create_song", { input: { title: TITLE, code: 'note("c3").s("sawtooth").gain(0)' } });
    assert.equal(made.ok, true, made.error);
    song = made.value;
    const seeded = await app.driver.executeAsync(
      `const [id, versions, title] = arguments; const done = arguments[arguments.length - 1];
      const invoke = window.__PELMOR__.core.invoke;
      (async () => {
        for (let from = 1; from < versions; from += 50) {
          const batch = [];
          for (let i = from; i < Math.min(from + 50, versions); i++)
            batch.push(invoke("update_song", { id, input: { code: 'note("c' + i + '").s("sawtooth").gain(0)', title,
              instruction: "more", explanation: "Version " + i + ": the filter opens" } }));
          await Promise.all(batch);
        }
        done(true);
      })().catch((e) => done(String(e)));`,
      [song.id, VERSIONS, TITLE],
    );
    assert.equal(seeded, true);
  });

  after(() => suite.stop());

  const pageText = () => app.driver.execute("return document.body.innerText;");
  const historyReads = () => app.driver.execute("return window.__historyReads;");
  // Each version row's first line (its explanation) with its place in the list, from the top.
  const rowsShown = () =>
    app.driver.execute(
      `const list = document.querySelector(arguments[0]);
      if (!list) return [];
      const top = list.getBoundingClientRect().top - list.scrollTop;
      return [...list.querySelectorAll('[data-testid="history-row"]')].map((r) => ({
        text: r.innerText.split("\\n")[0], at: Math.round(r.getBoundingClientRect().top - top),
        inView: r.getBoundingClientRect().top >= list.getBoundingClientRect().top - 1 && r.getBoundingClientRect().bottom <= list.getBoundingClientRect().bottom + 1,
      }));`,
      [LIST],
    );
  const scrollList = (to) =>
    app.driver.execute(
      `const l = document.querySelector(arguments[0]); l.scrollTop = arguments[1] === "end" ? l.scrollHeight : arguments[1]; return true;`,
      [LIST, to],
    );
  // Scrolls to the top until the first version shows: every earlier page is read on the way.
  const reachTheStart = () =>
    harness.waitFor("the first version", async () => {
      await scrollList(0);
      return (await rowsShown()).some((r) => r.text === "Initial creation" && r.inView);
    }, 60000, 100);
  // The whole list from the top down, half a view at a time: each row's text with its place. A
  // text met again must be the same row, in the same place.
  const walkTheList = async () => {
    const places = new Map();
    const [height, view] = await app.driver.execute(`const l = document.querySelector(arguments[0]); return [l.scrollHeight, l.clientHeight];`, [LIST]);
    for (let top = 0; top <= height; top += Math.max(100, Math.floor(view / 2))) {
      await scrollList(top);
      await app.driver.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
      for (const row of await rowsShown()) {
        const at = places.get(row.text);
        assert.ok(at === undefined || Math.abs(at - row.at) < 10, `"${row.text}" at ${at} and at ${row.at}`);
        if (at === undefined) places.set(row.text, row.at);
      }
    }
    return [...places.entries()].sort((a, b) => a[1] - b[1]).map(([text]) => text);
  };
  // The versions' texts in the order the back end lists them (the seeding stores them in
  // concurrent batches, so not quite in the order of their numbers).
  const storedOrder = async () => {
    const r = await app.invoke("get_song_history", { songId: song.id });
    assert.equal(r.ok, true, r.error);
    return r.value.map((v) => v.explanation);
  };
  // Opens the song on a fresh page that notes each read of the version list: its arguments and
  // how many versions came back.
  async function openSong() {
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the track list", async () => (await pageText()).includes(TITLE), 20000, 100);
    await app.driver.execute(`
      const bridge = window.__PELMOR_INTERNALS__, invoke = bridge.invoke;
      window.__historyReads = [];
      bridge.invoke = (cmd, args) => {
        const answer = invoke(cmd, args);
        if (cmd === "get_song_history")
          answer.then((v) => window.__historyReads.push({ ...args, versions: Array.isArray(v) ? v.length : v.entries.length }), () => {});
        return answer;
      };
      return true;`);
    await app.driver.execute(
      `[...document.querySelectorAll('[data-testid="song-row"]')].find((r) => r.innerText.includes(arguments[0])).click(); return true;`,
      [TITLE],
    );
  }

  it("opens on the newest versions, with the count of all and only a page of them read", async () => {
    await openSong();
    await harness.waitFor("the newest version in view", async () =>
      (await rowsShown()).some((r) => r.text === explanation(VERSIONS - 1) && r.inView), 20000, 50);
    assert.match(await pageText(), new RegExp(`HISTORY\\s*${VERSIONS}\\b`));
    // One read of a page, not of the whole song; besides it only the versions after the newest
    // one held (none), as the list checks for new ones when it is shown.
    const reads = await historyReads();
    const pages = reads.filter((r) => r.limit != null);
    assert.equal(pages.length, 1, JSON.stringify(reads));
    assert.ok(pages[0].beforeId == null && pages[0].versions <= 100, JSON.stringify(reads));
    assert.ok(reads.every((r) => r.limit != null || (r.afterId != null && r.versions === 0)), JSON.stringify(reads));
    const shown = await rowsShown();
    assert.ok(shown.length < 60, `${shown.length} rows rendered`);
    // The room of the versions not read yet is kept: the list scrolls over all of them.
    const scroll = await app.driver.execute(`return document.querySelector(arguments[0]).scrollHeight;`, [LIST]);
    assert.ok(scroll >= VERSIONS * 50, `scroll height ${scroll} for ${VERSIONS} versions`);
  });

  it("scrolling to the top reads every earlier page, and each version shows once, in order", async () => {
    await reachTheStart();
    // Each earlier page once, by its own cursor, and together every version.
    const reads = await historyReads();
    const cursors = reads.filter((r) => r.limit != null).slice(1).map((r) => r.beforeId);
    assert.ok(cursors.length > 0 && cursors.every((c) => c != null), JSON.stringify(reads));
    assert.equal(new Set(cursors).size, cursors.length, JSON.stringify(reads));
    assert.equal(reads.reduce((n, r) => n + r.versions, 0), VERSIONS);
    assert.deepEqual(await walkTheList(), await storedOrder());
  });

  it("a composition while earlier pages are still unread adds its version last, and nothing repeats", async () => {
    await openSong();
    await harness.waitFor("the newest version in view", async () =>
      (await rowsShown()).some((r) => r.text === explanation(VERSIONS - 1) && r.inView), 20000, 50);
    // A little way up: one earlier page is read, the rest still is not.
    const end = await app.driver.execute(`return document.querySelector(arguments[0]).scrollHeight;`, [LIST]);
    await scrollList(end - 9000);
    await harness.waitFor("an earlier page", async () => (await rowsShown()).some((r) => r.text === explanation(VERSIONS - 160)), 20000, 50);

    compose.reset();
    const code = 'note("c4 e4").s("sawtooth").gain(0)';
    compose.enqueue({ chunks: [event({ type: "complete", song: code, title: TITLE, explanation: "Made it brighter" })] });
    const click = async () =>
      app.driver.click(await harness.waitFor("the record control", () => app.driver.findElement('button[aria-label="Record"]'), 15000, 100));
    await click();
    await harness.waitFor("recording", async () => /RECORDING\.\.\./.test(await pageText()), 15000, 100);
    await harness.sleep(1200);
    await click();
    await harness.waitFor("the applied change", async () => /CHANGES APPLIED/.test(await pageText()), 60000, 50);
    await harness.waitFor("the composed version in view", async () =>
      (await rowsShown()).some((r) => r.text === "Made it brighter" && r.inView), 20000, 50);
    assert.match(await pageText(), new RegExp(`HISTORY\\s*${VERSIONS + 1}\\b`));

    await reachTheStart();
    const expected = await storedOrder();
    assert.equal(expected.length, VERSIONS + 1);
    assert.equal(expected.at(-1), "Made it brighter");
    assert.deepEqual(await walkTheList(), expected);
    const latest = await app.driver.execute(
      `return [...document.querySelectorAll('[data-testid="history-row"]')].filter((r) => r.innerText.includes("LATEST")).map((r) => r.innerText.split("\\n")[0]);`);
    assert.deepEqual(latest, ["Made it brighter"]);
  });
});
