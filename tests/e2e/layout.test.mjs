// Layout and readability in the real window: under every theme (each with its own type sizes), at
// the smallest, two middling and a large window size the main regions of each screen do not
// overlap, every control can be reached and clicked, no text is squeezed narrower than its words
// and no option of a group wraps alone onto a row;
// the code view's text keeps a contrast of 4.5:1 under each theme; the readout styles leave the
// utilities beside them in force. Screenshots land in tests/e2e/artifacts/layout/, and the
// screenshot for the README (default window size, Nexus) as artifacts/layout/main-screen.png.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { artifactsDir, drivenSuite, sleep, waitFor } from "./lib/harness.mjs";
import { makeResourceDir } from "./lib/road-speech.mjs";

const ORIGIN = "pelmor://localhost";
const THEMES = ["light", "dark", "vampire", "nexus"];
const SIZES = [
  [550, 420],
  [800, 600],
  [900, 600],
  [1600, 1000],
];
const DEFAULT_SIZE = [900, 600];
// Every kind of token the code view colours: comment, keyword, definition, number, bool,
// operator, call, string, property, punctuation and brackets.
const CODE = `// a small groove
const tempo = 0.5;
let swing = true;
stack(
  s("bd*2 [~ sd]").gain(0.8),
  note("c3 e3 g3").s("sawtooth").lpf(800),
).slow(tempo * 4)`;

// The regions of each screen that must sit side by side without overlapping.
const SCREENS = [
  ["music", "/music", ["#root > div > aside", '[data-region="tracks"]', '[data-region="centre"]', '[data-region="history"]']],
  ["history", "/history", ["#root > div > aside", "main"]],
  ["appearance", "/settings/appearance", ["#root > div > aside", "main aside", "main aside + div"]],
  ["keyboard", "/settings/keyboard", ["#root > div > aside", "main aside", "main aside + div"]],
  ["permissions", "/settings/permissions", ["#root > div > aside", "main aside", "main aside + div"]],
  ["about", "/settings/about", ["#root > div > aside", "main aside", "main aside + div"]],
];

// In the page: overlapping regions, regions outside the window, controls that cannot be reached
// (clipped by a box that does not scroll, outside the window after scrolling, or covered by
// something else at their centre) and headings that wrap onto a second line.
const MEASURE = `
const [regionSelectors, controlSelector, textScope] = arguments;
const W = innerWidth, H = innerHeight, slack = 0.5;
const box = (el) => { const r = el.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
const name = (el) => (el.getAttribute("aria-label") || el.getAttribute("title") || el.textContent.trim() || el.tagName).slice(0, 40);
const problems = [];
const regions = regionSelectors.flatMap((s) => [...document.querySelectorAll(s)].map((el) => ({ s, b: box(el) })));
for (const { s, b } of regions) {
  if (b.l < -slack || b.t < -slack || b.r > W + slack || b.b > H + slack) problems.push("region " + s + " leaves the window " + JSON.stringify(b));
}
for (let i = 0; i < regions.length; i++)
  for (let j = i + 1; j < regions.length; j++) {
    const a = regions[i].b, c = regions[j].b;
    const w = Math.min(a.r, c.r) - Math.max(a.l, c.l), h = Math.min(a.b, c.b) - Math.max(a.t, c.t);
    if (w > slack && h > slack) problems.push("regions " + regions[i].s + " and " + regions[j].s + " overlap by " + Math.round(w) + "x" + Math.round(h));
  }
// Texts that run into each other: elements holding text of their own whose boxes intersect.
const texts = [...document.querySelectorAll((textScope || "#root") + " *")].filter((el) => el.getClientRects().length > 0 &&
  [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()) && !el.closest(".cm-editor"));
for (let i = 0; i < texts.length; i++)
  for (let j = i + 1; j < texts.length; j++) {
    if (texts[i].contains(texts[j]) || texts[j].contains(texts[i])) continue;
    const a = box(texts[i]), c = box(texts[j]);
    const w = Math.min(a.r, c.r) - Math.max(a.l, c.l), h = Math.min(a.b, c.b) - Math.max(a.t, c.t);
    if (w > 1 && h > 1) problems.push("texts " + name(texts[i]) + " and " + name(texts[j]) + " run into each other");
  }
const controls = [...document.querySelectorAll(controlSelector || "#root button, #root input, #root a")].filter((el) => el.getClientRects().length > 0);
for (const el of controls) {
  let clipped = null;
  const own = box(el);
  for (let a = el.parentElement; a && !clipped; a = a.parentElement) {
    const cs = getComputedStyle(a);
    if (!/hidden|clip/.test(cs.overflowX + " " + cs.overflowY)) continue;
    const b = box(a);
    if (own.l < b.l - slack || own.r > b.r + slack || own.t < b.t - slack || own.b > b.b + slack) clipped = a;
  }
  if (clipped) { problems.push("control " + name(el) + " is cut off"); continue; }
  el.scrollIntoView({ block: "nearest", inline: "nearest" });
  const b = box(el);
  if (b.l < -slack || b.t < -slack || b.r > W + slack || b.b > H + slack) { problems.push("control " + name(el) + " lies outside the window " + JSON.stringify(b)); continue; }
  const hit = document.elementFromPoint((b.l + b.r) / 2, (b.t + b.b) / 2);
  if (!hit || !(hit === el || el.contains(hit))) problems.push("control " + name(el) + " is covered by " + (hit ? hit.tagName + "." + hit.className : "nothing"));
}
// Texts squeezed narrower than their longest word (a badge beside them taking the room): the words
// stick out of their box. Texts cut with an ellipsis on purpose are left alone.
for (const el of texts) {
  const cs = getComputedStyle(el);
  if (cs.textOverflow === "ellipsis" || el.closest(".truncate")) continue;
  if (el.scrollWidth > el.clientWidth + 1 && cs.display !== "inline") problems.push("text " + name(el) + " is squeezed to " + Math.round(el.clientWidth) + " px");
}
// A version's text keeps its row's width: the LATEST badge once took it in the themes with the
// inherited sizes.
for (const row of document.querySelectorAll('[data-testid="history-row"]')) {
  const text = row.querySelector("span"), box = text.parentElement, cs = getComputedStyle(box);
  const room = box.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  if (text.getBoundingClientRect().width < 0.95 * room) problems.push("version text " + name(text) + " gets " + Math.round(text.getBoundingClientRect().width) + " of " + Math.round(room) + " px");
}
// An option that wraps alone onto a row of its own under a row of several.
for (const group of document.querySelectorAll("#root *")) {
  const cs = getComputedStyle(group);
  if (!(cs.display.includes("grid") || (cs.display.includes("flex") && cs.flexWrap === "wrap"))) continue;
  const items = [...group.children].filter((c) => c.getClientRects().length > 0);
  if (items.length < 3) continue;
  const rows = new Map();
  for (const c of items) { const top = Math.round(c.getBoundingClientRect().top); rows.set(top, (rows.get(top) || 0) + 1); }
  const counts = [...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, n]) => n);
  if (counts.length > 1 && counts[counts.length - 1] === 1 && counts[0] > 1) problems.push("option " + name(items[items.length - 1]) + " wraps alone onto a row");
}
for (const h of document.querySelectorAll("#root h1, #root h2")) {
  const range = document.createRange();
  range.selectNodeContents(h);
  const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
  if (lines.size > 1) problems.push("heading " + name(h) + " wraps onto " + lines.size + " lines");
}
return problems;`;

// In the page: a colour as its sRGB channels, through a 1x1 canvas (which also composites).
const COLOURS = `
const canvas = document.createElement("canvas");
canvas.width = canvas.height = 1;
const ctx = canvas.getContext("2d", { willReadFrequently: true });
const paint = (colour) => {
  ctx.fillStyle = "rgba(1, 2, 3, 0)";
  ctx.fillStyle = colour;
  if (ctx.fillStyle === "rgba(1, 2, 3, 0)") throw new Error("cannot read the colour " + colour);
  ctx.fillRect(0, 0, 1, 1);
};
const pixel = () => [...ctx.getImageData(0, 0, 1, 1).data].slice(0, 3);
const solid = (colour) => { ctx.clearRect(0, 0, 1, 1); paint("#ffffff"); paint(colour); return pixel(); };
// What shows behind an element: the backgrounds of it and its ancestors over the view's white.
const backdrop = (el) => {
  const chain = [];
  for (let a = el; a; a = a.parentElement) chain.unshift(getComputedStyle(a).backgroundColor);
  ctx.clearRect(0, 0, 1, 1);
  paint("#ffffff");
  for (const c of chain) paint(c);
  return pixel();
};
const onBackdrop = (el) => { const bg = backdrop(el); paint(getComputedStyle(el).color); return { bg, fg: pixel() }; };
const lum = (rgb) => { const [r, g, b] = rgb.map((c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
const contrast = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
`;

describe("layout and readability", () => {
  // Speech on, as a user who has the model sees the screens.
  const suite = drivenSuite("layout", {
    prepare: (env) => {
      env.env.PELMOR_RESOURCE_DIR = makeResourceDir(join(env.root, "res"), "Play a chill beat").dir;
    },
  });
  const { check } = suite;
  const dir = join(artifactsDir, "layout");
  mkdirSync(dir, { recursive: true });

  const exec = (script, args) => suite.app.driver.execute(script, args);
  const setWindow = async (width, height) => {
    await suite.app.driver.setWindowSize(width, height);
    await sleep(300);
  };
  const open = async (route) => {
    await suite.app.driver.navigate(ORIGIN + route);
    await waitFor(`the page at ${route}`, () =>
      exec("return document.readyState === 'complete' && !!document.querySelector('#root aside');"),
    );
  };
  const useTheme = async (theme) => {
    await exec(`localStorage.setItem("dovel-theme", arguments[0]);`, [theme]);
  };
  // The music screen with the probe song current; the track list shows at the large size.
  const openSong = async () => {
    await setWindow(1600, 1000);
    await open("/music");
    await suite.app.driver.click(await waitFor("the song row", () => suite.app.driver.findElement('[data-testid="song-row"]')));
    await waitFor("the code view", () => exec(`return !!document.querySelector(".cm-content") &&
      document.querySelector(".cm-content").textContent.includes("a small groove");`));
  };
  const shot = async (name) => writeFileSync(join(dir, `${name}.png`), await suite.app.driver.screenshot());

  check("creates the probe song, with versions that explain themselves at length", async () => {
    const r = await suite.app.invoke("create_song", { input: { title: "Layout probe", code: CODE } });
    assert.equal(r.ok, true, r.error);
    for (const explanation of ["Added a swinging hi-hat over the kick", "Slowed everything down"]) {
      const u = await suite.app.invoke("update_song", { id: r.value.id, input: { code: `${CODE}.gain(0.9)`, title: "Layout probe", explanation } });
      assert.equal(u.ok, true, u.error);
    }
    const t = await suite.app.invoke("add_transcription", { transcription: { id: "layout-1", text: "Make the bass line groove harder", created_at: Date.now(), audio_duration: 2, is_favorite: false } });
    assert.equal(t.ok, true, t.error);
  });

  for (const theme of THEMES) {
    check(`${theme}: no region overlaps another, no text is squeezed and every control is reachable at every window size`, async () => {
      await useTheme(theme);
      const problems = [];
      for (const [w, h] of SIZES) {
        for (const [name, route, regions] of SCREENS) {
          if (name === "music") await openSong();
          await setWindow(w, h);
          if (name !== "music") await open(route);
          await sleep(300);
          await shot(`${theme}-${w}x${h}-${name}`);
          for (const p of await exec(MEASURE, [regions])) problems.push(`${w}x${h} ${name}: ${p}`);
        }
      }
      assert.deepEqual(problems, []);
    });
  }

  check("on the smallest window a side panel opens over the centre and both toggles stay in reach", async () => {
    await openSong();
    await setWindow(550, 420);
    const problems = [];
    for (const side of ["tracks", "history"]) {
      const toggle = await suite.app.driver.findElement(`button[title="Show ${side}"]`);
      await suite.app.driver.click(toggle);
      await waitFor(`the ${side} panel`, () => exec(`return !!document.querySelector('[data-region="${side}"]');`));
      await shot(`550x420-music-${side}-open`);
      const found = await exec(MEASURE, [
        ["#root > div > aside", `[data-region="${side}"]`],
        `[data-region="${side}"] button, button[title$=" tracks"], button[title$=" history"]`,
        `[data-region="${side}"]`,
      ]);
      const inCentre = await exec(`const p = document.querySelector('[data-region="${side}"]').getBoundingClientRect();
        const c = document.querySelector('[data-region="centre"]').getBoundingClientRect();
        return p.left >= c.left - 0.5 && p.right <= c.right + 0.5 && p.bottom <= c.bottom + 0.5 && p.width > 150;`);
      if (!inCentre) problems.push(`the ${side} panel does not fit in the centre`);
      problems.push(...found.map((p) => `${side} open: ${p}`));
      await suite.app.driver.click(await suite.app.driver.findElement(`button[title="Hide ${side}"]`));
      await waitFor(`the ${side} panel closed`, () => exec(`return !document.querySelector('[data-region="${side}"]');`));
    }
    assert.deepEqual(problems, []);
  });

  // Real key presses, as a user makes them.
  const press = async (...keys) => {
    const actions = keys.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await suite.app.driver.request("POST", suite.app.driver.s("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
    await suite.app.driver.request("DELETE", suite.app.driver.s("/actions"));
  };
  const KEY = { tab: "\uE004", enter: "\uE007", escape: "\uE00C", space: " " };
  const focused = () => exec(`const a = document.activeElement; return a ? { testid: a.dataset.testid ?? null, label: a.getAttribute("aria-label"),
    opacity: getComputedStyle(a).opacity, text: a.innerText.slice(0, 40) } : null;`);

  check("keyboard: track and version rows are tab stops that Enter and Space select, a focused control can be seen", async () => {
    await useTheme("nexus");
    await openSong();
    // From the New track control the next stop is the first track row.
    await exec(`document.querySelector('button[aria-label="New track"]').focus(); return true;`);
    await press(KEY.tab);
    assert.equal((await focused()).testid, "song-row");
    await exec(`document.querySelector('[data-testid="song-row"]').blur(); return true;`);
    await open("/music");
    await exec(`document.querySelector('button[aria-label="New track"]').focus(); return true;`);
    await press(KEY.tab, KEY.enter);
    await waitFor("the song selected from the keyboard", () => exec(`return !!document.querySelector(".cm-content")?.textContent.includes("a small groove");`));
    // The row's delete control is the next stop, and it shows while it has the focus.
    await press(KEY.tab);
    const remove = await focused();
    assert.equal(remove.label, "Delete track");
    await waitFor("the focused delete control in view", async () => Number((await focused()).opacity) === 1, 5000);
    await shot("keyboard-delete-track-focused");
    // A version row: focused and chosen with Space.
    await exec(`document.querySelector('[data-testid="history-row"]').focus(); return true;`);
    assert.equal((await focused()).testid, "history-row");
    await press(KEY.space);
    await waitFor("the version viewed", () => exec(`return /viewing history/.test(document.body.innerText);`));
    await shot("keyboard-version-row-focused");
  });

  check("every control that Tab reaches can be seen while it has the focus", async () => {
    await useTheme("light");
    await openSong();
    const hidden = [];
    for (const route of ["/music", "/history"]) {
      if (route !== "/music") await open(route);
      await exec(`document.activeElement?.blur(); return true;`);
      const seen = new Set();
      for (let i = 0; i < 60; i++) {
        await press(KEY.tab);
        await sleep(250);
        const f = await exec(`const a = document.activeElement;
          if (!a || a === document.body) return null;
          let opacity = 1;
          for (let e = a; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
          const r = a.getBoundingClientRect();
          return { key: (a.getAttribute("aria-label") || a.dataset.testid || a.textContent.trim()).slice(0, 30) + "@" + Math.round(r.top),
                   opacity, size: r.width * r.height };`);
        if (!f || seen.has(f.key)) break;
        seen.add(f.key);
        if (f.opacity < 0.99 || f.size < 1) hidden.push(`${route}: ${f.key} (opacity ${f.opacity.toFixed(2)})`);
      }
      assert.ok(seen.size > 5, `${route}: Tab reached ${[...seen].join(", ")}`);
    }
    assert.deepEqual(hidden, []);
  });

  check("Escape closes a side panel opened as a drawer, under each theme", async () => {
    for (const theme of THEMES) {
      await useTheme(theme);
      await openSong();
      await setWindow(550, 420);
      for (const side of ["tracks", "history"]) {
        await suite.app.driver.click(await suite.app.driver.findElement(`button[title="Show ${side}"]`));
        await waitFor(`the ${side} drawer`, () => exec(`return !!document.querySelector('[data-region="${side}"]');`));
        await press(KEY.escape);
        await waitFor(`the ${side} drawer closed by Escape (${theme})`, () => exec(`return !document.querySelector('[data-region="${side}"]');`), 5000);
      }
    }
  });

  check("the code view's text has a contrast of at least 4.5:1 under each theme", async () => {
    const low = [];
    for (const theme of THEMES) {
      await useTheme(theme);
      await openSong();
      await shot(`code-${theme}`);
      const found = await exec(`${COLOURS}
        const els = new Set();
        for (const root of document.querySelectorAll(".cm-content, .cm-gutters")) {
          const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
          for (let n = walk.nextNode(); n; n = walk.nextNode()) if (n.textContent.trim()) els.add(n.parentElement);
        }
        return [...els].map((el) => { const { bg, fg } = onBackdrop(el); return { text: el.textContent.slice(0, 20), fg, bg, ratio: contrast(fg, bg) }; });`);
      assert.ok(found.length > 10, `${theme}: the code view shows its tokens`);
      for (const t of found) if (t.ratio < 4.5) low.push(`${theme}: "${t.text}" ${t.ratio.toFixed(2)} (${t.fg} on ${t.bg})`);
    }
    assert.deepEqual(low, []);
  });

  check("readouts keep the colour and letter spacing of their utilities under each theme", async () => {
    const wrong = [];
    for (const theme of THEMES) {
      await useTheme(theme);
      await openSong();
      const seen = await exec(`${COLOURS}
        const byText = (t) => [...document.querySelectorAll(".data-readout")].find((el) => el.textContent.trim() === t);
        const error = getComputedStyle(document.documentElement).getPropertyValue("--color-error").trim();
        const record = byText("RECORD"), sys = byText("SYS");
        const ss = getComputedStyle(sys);
        return { record: solid(getComputedStyle(record).color), error: solid(error),
                 sysSpacing: parseFloat(ss.letterSpacing) / parseFloat(ss.fontSize) };`);
      if (seen.record.join() !== seen.error.join()) wrong.push(`${theme}: RECORD is ${seen.record}, not the error colour ${seen.error}`);
      // tracking-widest is 0.1em.
      if (Math.abs(seen.sysSpacing - 0.1) > 0.005) wrong.push(`${theme}: SYS is spaced ${seen.sysSpacing.toFixed(3)}em, not 0.1em`);
    }
    assert.deepEqual(wrong, []);
  });

  check("the main screen at the default window size, for the README", async () => {
    await useTheme("nexus");
    await openSong();
    await setWindow(...DEFAULT_SIZE);
    await sleep(600);
    const problems = await exec(MEASURE, [SCREENS[0][2]]);
    await shot("main-screen");
    assert.deepEqual(problems, []);
  });
});
