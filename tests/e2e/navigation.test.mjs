// Page code that takes the window somewhere: the window stays on the program's page with a bridge
// that answers, or comes back to a fresh page of it, on one of its screens.
import assert from "node:assert/strict";
import { describe } from "node:test";

import { drivenSuite, sleep, waitFor } from "./lib/harness.mjs";

const ORIGIN = "pelmor://localhost";

// Each target, as page code builds it; none is the program's own page. Blank and source
// documents are refused only once they replaced the page: frames may hold them, and WebKit's
// navigation decision does not say which frame navigates. The window then comes back to a fresh
// page of its own; every other target is refused before the page is left.
const AWAY = [
  ["a blank document", "'about:blank'", { kept: false }],
  ["a blank document with a fragment", "'about:blank#x'", { kept: true }],
  ["a frame's source document", "'about:srcdoc'", { kept: false }],
  ["a data document", "'data:text/html,<p>gone</p>'", { kept: true }],
  ["a script address", `"javascript:'<p>gone</p>'"`, { kept: true }],
  ["a blob document of the page's own origin", "URL.createObjectURL(new Blob(['<p>gone</p>'], { type: 'text/html' }))", { kept: true }],
  ["another host", "'https://example.com/'", { kept: true }],
  ["another scheme", "'file:///etc/hostname'", { kept: true }],
  ["the program's scheme on another host", "'pelmor://elsewhere/'", { kept: true }],
];

// How page code can move the main frame.
const HOW = [
  ["location.href", (target) => `location.href = ${target};`],
  ["a link", (target) => `const a = document.createElement('a'); a.href = ${target}; document.body.appendChild(a); a.click();`],
  ["a form", (target) => `const f = document.createElement('form'); f.method = 'GET'; f.action = ${target}; document.body.appendChild(f); f.submit();`],
  ["a refresh", (target) => `const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=' + ${target}; document.head.appendChild(m);`],
];

// Targets on the program's own origin that are no screen of it, as page code reaches them. A path
// of no screen loads the page, which shows the music screen in its place; a file of the page
// (its script, its style sheet, one that is missing) is never shown as the window's document, and
// the page that asked stays.
const SCREENLESS = [
  ["a path of no screen", "'/nowhere'", { kept: false }],
  // What a double-quoted string in composed code becomes: a pattern object, as text.
  ["a pattern object", "({})", { kept: false }],
  ["a path below a screen", "'/settings/nowhere'", { kept: false }],
  ["the page's document with a query", "'/index.html?x'", { kept: false }],
  ["the assets folder", "'/assets/'", { kept: false }],
  ["the page's script", "document.querySelector('script[src]').getAttribute('src')", { kept: true }],
  ["the page's style sheet", "document.querySelector('link[rel=stylesheet]').getAttribute('href')", { kept: true }],
  ["a missing file", "'/nowhere.png'", { kept: true }],
];

describe("the main window stays on its page", () => {
  const suite = drivenSuite("navigation");
  const { check } = suite;
  const exec = (script) => suite.app.driver.execute(script);

  // Each case starts on a fresh page of the program's own, whatever the one before left.
  const home = async () => {
    await suite.app.driver.navigate(`${ORIGIN}/`);
    await waitFor("the page and its bridge", () => exec("return document.readyState === 'complete' && !!window.__PELMOR__;"), 15000, 100);
  };

  // The page answers when a command reaches the back end and its reply comes back.
  const answers = async (what) => {
    const r = await suite.app.invoke("get_settings");
    assert.equal(r.ok, true, `${what}: ${r.error}`);
    assert.equal(typeof r.value, "object", what);
  };

  for (const [how, script] of HOW) {
    for (const [name, target, { kept }] of AWAY) {
      check(`${name} by ${how} leaves the window on its page with a bridge that answers`, async () => {
        await home();
        await exec("window.__here = true; return null;");
        // Deferred, so that the script ends before any navigation it starts.
        await exec(`setTimeout(() => { try { ${script(target)} } catch (e) {} }, 0); return null;`);
        // Long enough for a navigation to a document of no network to commit.
        await sleep(700);
        await waitFor(
          "a page of the program's own",
          () => exec(`return location.href.startsWith("${ORIGIN}/") && document.readyState === 'complete' && !!window.__PELMOR__;`),
          15000,
          100,
        ).catch(() => {});
        const where = await exec("return { href: location.href, here: window.__here === true };");
        assert.ok(where.href.startsWith(`${ORIGIN}/`), `${name}: the window shows ${where.href}`);
        if (kept) assert.equal(where.here, true, `${name}: the page was replaced`);
        await answers(name);
      });
    }
  }

  // The music screen with its controls, at its own address.
  const onMusicScreen = () =>
    exec(`return location.href === "${ORIGIN}/music" && !!window.__PELMOR__ &&
      /NEW TRACK/.test(document.body.innerText) && /PLAY/.test(document.body.innerText);`);

  for (const [how, script] of HOW.slice(0, 2)) {
    for (const [name, target, { kept }] of SCREENLESS) {
      check(`${name} by ${how} ends on the music screen with a bridge that answers`, async () => {
        await home();
        await waitFor("the music screen", onMusicScreen, 20000, 100);
        await exec("window.__here = true; return null;");
        await exec(`setTimeout(() => { try { ${script(target)} } catch (e) {} }, 0); return null;`);
        await sleep(700);
        await waitFor("the music screen", onMusicScreen, 20000, 100).catch(() => {});
        const where = await exec(`return { href: location.href, here: window.__here === true, bridge: !!window.__PELMOR__,
          text: document.body ? document.body.innerText.slice(0, 200) : null };`);
        assert.equal(where.href, `${ORIGIN}/music`, `${name}: the window shows ${JSON.stringify(where)}`);
        assert.ok(await onMusicScreen(), `${name}: no music screen: ${JSON.stringify(where)}`);
        assert.equal(where.here, kept, `${name}: ${kept ? "the page was replaced" : "the page was not loaded again"}`);
        await answers(name);
      });
    }
  }

  check("a frame may still hold a blank or source document", async () => {
    await home();
    const loaded = await suite.app.driver.executeAsync(`const done = arguments[arguments.length - 1];
      const make = (set) => new Promise((resolve) => {
        const f = document.createElement("iframe");
        f.onload = () => { const text = f.contentDocument ? f.contentDocument.body.textContent : null; f.remove(); resolve(text); };
        set(f);
        document.body.appendChild(f);
        setTimeout(() => resolve("no load"), 5000);
      });
      Promise.all([make((f) => { f.src = "about:blank"; }), make((f) => { f.srcdoc = "<p>inside</p>"; })]).then(done);`);
    assert.deepEqual(loaded, ["", "inside"]);
    await answers("after the frames");
  });

  check("back from a page of its own origin has a bridge that answers", async () => {
    await home();
    const on = (path) => exec(`return location.pathname === "${path}" && document.readyState === 'complete' && !!window.__PELMOR__;`);
    await suite.app.driver.navigate(`${ORIGIN}/music`);
    await waitFor("the first page", () => on("/music"), 15000, 100);
    await exec("setTimeout(() => { location.href = '/history'; }, 0); return null;");
    await waitFor("the second page", () => on("/history"), 15000, 100);
    await answers("on the second page");
    await exec("setTimeout(() => history.back(), 0); return null;");
    await waitFor("the first page again", () => on("/music"), 15000, 100);
    await answers("back on the first page");
    await exec("setTimeout(() => history.forward(), 0); return null;");
    await waitFor("the second page again", () => on("/history"), 15000, 100);
    await answers("forward on the second page");
  });
});
