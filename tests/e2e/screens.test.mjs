// The front end's screens in the real window: routes, the theme kept across a restart, the
// history over real stored transcripts, the Nexus type sizes, and a screenshot of each screen
// under each theme (tests/e2e/artifacts/screens/).
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { artifactsDir, drivenSuite, sleep, startDriven, waitFor, waitForStoredLocalValue } from "./lib/harness.mjs";

const ORIGIN = "pelmor://localhost";
const THEMES = ["light", "dark", "vampire", "nexus"];
const SCREENS = [
  ["music", "/music"],
  ["history", "/history"],
  ["appearance", "/settings/appearance"],
  ["keyboard", "/settings/keyboard"],
  ["permissions", "/settings/permissions"],
  ["about", "/settings/about"],
];

describe("the front end's screens", () => {
  // A stand-in sound settings program first on PATH, noting how it was started.
  let settingsBin;
  const suite = drivenSuite("screens", {
    prepare: (env) => {
      settingsBin = join(env.root, "bin");
      mkdirSync(settingsBin, { recursive: true });
      env.env.PATH = `${settingsBin}:${env.env.PATH}`;
    },
  });
  const { check } = suite;

  const path = () => suite.app.driver.execute("return location.pathname;");
  const open = async (route) => {
    await suite.app.driver.navigate(ORIGIN + route);
    await waitFor(`the page at ${route}`, () =>
      suite.app.driver.execute("return document.readyState === 'complete' && !!document.querySelector('#root aside');"),
    );
  };
  const text = () => suite.app.driver.execute("return document.body.innerText;");

  check("opens at /music and redirects / and /settings in place", async () => {
    await waitFor("the redirect to /music", async () => (await path()) === "/music");
    await open("/");
    assert.equal(await path(), "/music");
    await open("/settings");
    assert.equal(await path(), "/settings/appearance");
    assert.match(await text(), /APPEARANCE/);
  });

  check("a reload on a nested route shows that route", async () => {
    await open("/settings/about");
    assert.match(await text(), /Strudel \+ Whisper/);
    await waitFor("the version", async () => /V1\.1\.5/.test(await text()));
    await open("/settings/keyboard");
    assert.match(await text(), /CLICK A SHORTCUT TO RECORD/);
  });

  check("the permissions screen shows the back end's answer", async () => {
    await open("/settings/permissions");
    await waitFor("both rows", async () => ((await text()).match(/N\/A/g) ?? []).length === 2);
  });

  check("OPEN SETTINGS starts the desktop's sound settings, and says so where there are none", async () => {
    const noted = join(settingsBin, "started.txt");
    const standIn = join(settingsBin, "pavucontrol");
    writeFileSync(standIn, `#!/bin/sh\necho "$@" > '${noted}'\n`, { mode: 0o755 });
    await open("/settings/permissions");
    const outcome = () => suite.app.driver.execute(`return document.querySelector('[data-testid="sound-settings-outcome"]')?.textContent ?? "";`);
    // A real click on the control; an element a script returns comes as a reference whose one value is its id.
    const openSettings = async () => {
      const ref = await waitFor("OPEN SETTINGS", () =>
        suite.app.driver.execute(`return [...document.querySelectorAll("button")].find((b) => b.textContent === "OPEN SETTINGS") ?? null;`));
      await suite.app.driver.click(Object.values(ref)[0]);
    };
    await openSettings();
    await waitFor("the sound settings started", () => existsSync(noted) && readFileSync(noted, "utf8").trim() === "--tab=4");
    await waitFor("the screen saying so", async () => /^Opened the sound settings/.test(await outcome()));
    rmSync(standIn);
    // Only where the machine has none of the known ones itself.
    const known = ["gnome-control-center", "systemsettings", "cinnamon-settings", "mate-volume-control", "pavucontrol"];
    const onPath = (process.env.PATH ?? "").split(":").some((dir) => known.some((p) => existsSync(join(dir, p))));
    if (onPath) return;
    await openSettings();
    await waitFor("the screen saying none was found", async () => /^No sound settings program was found/.test(await outcome()));
  });

  check("the history shows real stored transcripts with their totals", async () => {
    const now = Date.now();
    const records = [
      { id: "e2e-1", text: "Make the drums <b>louder</b>", created_at: now - 120000, audio_duration: 3.2, is_favorite: false },
      { id: "e2e-2", text: "Add a slow bass line", created_at: now - 60000, audio_duration: 4.9, is_favorite: false },
    ];
    for (const r of records) {
      const answer = await suite.app.invoke("add_transcription", { transcription: r });
      assert.equal(answer.ok, true, JSON.stringify(answer));
    }
    await open("/history");
    await waitFor("the entries", async () => /Add a slow bass line/.test(await text()));
    const page = await suite.app.driver.execute(`return {
      texts: [...document.querySelectorAll("li p:first-child")].map((p) => p.textContent),
      bold: document.querySelectorAll("main b").length,
      body: document.body.innerText,
    };`);
    assert.deepEqual(page.texts, ["Add a slow bass line", "Make the drums <b>louder</b>"]);
    assert.equal(page.bold, 0, "a transcript is rendered as text");
    assert.match(page.body, /Total Transcriptions\s+2/);
    assert.match(page.body, /Total Words Spoken\s+9/);
    assert.match(page.body, /Total Recording Time\s+8s/);

    const input = await suite.app.driver.findElement('input[placeholder="Search transcriptions..."]');
    await suite.app.driver.request("POST", suite.app.driver.s(`/element/${input}/value`), { text: "BASS" });
    await waitFor("the search", async () =>
      suite.app.driver.execute(`const m = document.querySelector(".bg-warning\\\\/30");
        return !!m && m.textContent === "bass" && document.querySelectorAll("li").length === 1;`),
    );
  });

  check("the history list keeps room at every window size, and a long transcript shows a bounded part", async () => {
    // A transcript far longer than any spoken one, just within the stored limit; Copy still takes
    // all of it.
    const long = "louder drums ".repeat(80_000);
    const added = await suite.app.invoke("add_transcription", {
      transcription: { id: "e2e-long", text: long, created_at: Date.now(), is_favorite: false },
    });
    assert.equal(added.ok, true, JSON.stringify(added));
    const dir = join(artifactsDir, "screens");
    mkdirSync(dir, { recursive: true });
    const problems = [];
    for (const theme of THEMES) {
      await suite.app.driver.execute(`localStorage.setItem("dovel-theme", arguments[0]);`, [theme]);
      for (const [w, h] of [[550, 420], [640, 480], [760, 520], [900, 600], [1200, 800], [1600, 1000]]) {
        await suite.app.driver.setWindowSize(w, h);
        await open("/history");
        await waitFor("the entries", () => suite.app.driver.execute(`return document.querySelectorAll('[data-testid="transcription"]').length >= 3;`));
        await sleep(200);
        if (w === 550 || w === 900 || w === 1600) writeFileSync(join(dir, `history-${theme}-${w}x${h}.png`), await suite.app.driver.screenshot());
        const seen = await suite.app.driver.execute(`
          const entry = document.querySelector('[data-testid="transcription"]');
          const list = entry.closest(".overflow-auto");
          const l = list.getBoundingClientRect();
          const stats = [...document.querySelectorAll("main .grid > *")].map((c) => Math.round(c.getBoundingClientRect().top));
          entry.scrollIntoView({ block: "nearest" });
          const e = entry.getBoundingClientRect();
          const visible = Math.min(e.bottom, l.bottom, innerHeight) - Math.max(e.top, l.top, 0);
          return { list: Math.round(l.height), visible: Math.round(visible), statRows: new Set(stats).size,
                   shown: entry.querySelector("p").textContent.length };`);
        const where = `${theme} ${w}x${h}`;
        if (seen.list < 120) problems.push(`${where}: the list is ${seen.list} px high`);
        if (seen.visible < 40) problems.push(`${where}: only ${seen.visible} px of the newest entry can be seen`);
        if (seen.statRows !== 1) problems.push(`${where}: the totals take ${seen.statRows} rows`);
        if (seen.shown > 1001) problems.push(`${where}: the long transcript shows ${seen.shown} characters`);
      }
    }
    assert.deepEqual(problems, []);
    await suite.app.driver.setWindowSize(900, 600);
    const removed = await suite.app.invoke("delete_transcription", { id: "e2e-long" });
    assert.equal(removed.ok, true);
  });

  check("Nexus type sizes hold, and shrink inside a compact panel", async () => {
    await open("/settings/appearance");
    await suite.app.driver.execute(`localStorage.setItem("dovel-theme", "nexus");`);
    await open("/settings/appearance");
    const sizes = await suite.app.driver.execute(`
      const probe = document.createElement("div");
      probe.innerHTML = '<span class="text-fs-lg">a</span><div class="panel-compact"><span class="text-fs-lg">b</span></div>';
      document.body.append(probe);
      const [plain, compact] = probe.querySelectorAll("span");
      const out = { plain: getComputedStyle(plain).fontSize, compact: getComputedStyle(compact).fontSize,
                    theme: document.documentElement.dataset.theme, dark: document.documentElement.classList.contains("dark"),
                    font: getComputedStyle(document.documentElement).fontFamily };
      probe.remove();
      return out;`);
    assert.deepEqual({ ...sizes, font: undefined }, { plain: "15px", compact: "12px", theme: "nexus", dark: true, font: undefined });
    assert.match(sizes.font, /JetBrains Mono/);
    const fonts = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      Promise.all([document.fonts.load("15px Orbitron"), document.fonts.load("15px 'JetBrains Mono'")])
        .then(() => done([document.fonts.check("15px Orbitron"), document.fonts.check("15px 'JetBrains Mono'")]), (e) => done(String(e)));`);
    assert.deepEqual(fonts, [true, true], "the inlined web fonts load without a network");
  });

  check("a theme picked on the appearance screen is kept across a restart", async () => {
    await open("/settings/appearance");
    const vampire = await suite.app.driver.findElement("button[aria-pressed]:nth-of-type(4)");
    await suite.app.driver.click(vampire);
    await waitFor("the vampire theme", () => suite.app.driver.execute(`return document.documentElement.dataset.theme === "vampire";`));
    assert.equal(await suite.app.driver.execute(`return localStorage.getItem("dovel-theme");`), "vampire");
    await waitForStoredLocalValue(suite.env, "vampire");
    await suite.app.stop();
    suite.app = await startDriven(suite.env);
    await waitFor("the kept theme", () =>
      suite.app.driver.execute(`return document.documentElement.dataset.theme === "vampire" &&
        getComputedStyle(document.documentElement).getPropertyValue("--color-accent-hover").trim() === "#d1a7ff";`),
    );
  });

  check("a screenshot of each screen under each theme", async () => {
    const dir = join(artifactsDir, "screens");
    mkdirSync(dir, { recursive: true });
    for (const theme of THEMES) {
      await suite.app.driver.execute(`localStorage.setItem("dovel-theme", arguments[0]);`, [theme]);
      for (const [name, route] of SCREENS) {
        await open(route);
        await waitFor(`${theme} on ${name}`, () =>
          suite.app.driver.execute(`return document.documentElement.dataset.theme === arguments[0];`, [theme]),
        );
        await sleep(400);
        writeFileSync(join(dir, `${theme}-${name}.png`), await suite.app.driver.screenshot());
      }
    }
  });
});
