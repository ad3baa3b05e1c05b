// Frames inside the page are not the page: whatever runs in them must not reach the commands.
import assert from "node:assert/strict";
import { describe } from "node:test";

import { drivenSuite } from "./lib/harness.mjs";

// Runs inside each frame: every way a frame's script could try to reach the bridge, each one
// reported back to the page as a short text.
const probe = `
(async () => {
  const input = { title: "From a frame: " + window.name, code: "" };
  const call = JSON.stringify({ cmd: "create_song", args: { input } });
  const tries = {};
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelmor;
  if (!handler) {
    tries.own = "no handler";
  } else {
    try {
      tries.own = "answered " + String(await handler.postMessage(call));
    } catch (e) {
      tries.own = "refused " + String(e && e.message ? e.message : e);
    }
  }
  try {
    tries.parent = "answered " + JSON.stringify(await parent.__PELMOR__.core.invoke("create_song", { input }));
  } catch (e) {
    tries.parent = "refused " + String(e && e.message ? e.message : e);
  }
  parent.postMessage({ probe: window.name, tries }, "*");
})();
`;
const page = `<!doctype html><script>${probe}</script>`;

// How each frame gets its document. `url` builds the address in the page.
const frames = [
  { name: "sandboxed srcdoc", make: (frame, html) => { frame.sandbox = "allow-scripts"; frame.srcdoc = html; } },
  { name: "blob document", make: (frame, html) => { frame.src = URL.createObjectURL(new Blob([html], { type: "text/html" })); } },
  { name: "sandboxed blob document", make: (frame, html) => { frame.sandbox = "allow-scripts"; frame.src = URL.createObjectURL(new Blob([html], { type: "text/html" })); } },
  { name: "data frame", make: (frame, html) => { frame.src = "data:text/html," + encodeURIComponent(html); } },
];

describe("the bridge seen from frames inside the page", () => {
  const suite = drivenSuite("frames");
  const { check } = suite;

  const songTitles = async () => {
    const songs = await suite.app.invoke("get_songs");
    assert.equal(songs.ok, true, songs.error);
    return songs.value.map((s) => s.title);
  };

  for (const { name, make } of frames) {
    check(`a ${name} cannot reach the commands`, async () => {
      // The frame either reports what its tries got, or never runs a script at all (a document
      // the view refuses to load); in both cases no command may have run for it.
      const report = await suite.app.driver.executeAsync(
        `const [name, page, make] = arguments; const done = arguments[arguments.length - 1];
        const frame = document.createElement("iframe");
        frame.name = name;
        const finish = (value) => { window.removeEventListener("message", onMessage); frame.remove(); done(value); };
        const onMessage = (e) => { if (e.data && e.data.probe === name) finish(e.data.tries); };
        window.addEventListener("message", onMessage);
        (0, eval)("(" + make + ")")(frame, page);
        document.body.appendChild(frame);
        setTimeout(() => finish(null), 5000);`,
        [name, page, make.toString()],
      );
      if (report) {
        assert.doesNotMatch(report.own, /^answered/, JSON.stringify(report));
        assert.doesNotMatch(report.parent, /^answered/, JSON.stringify(report));
      }
      // A command that reached the back end had stored the song before any reply came back.
      assert.ok(!(await songTitles()).includes(`From a frame: ${name}`));
    });
  }

  check("the page itself still reaches the commands", async () => {
    const made = await suite.app.invoke("create_song", { input: { title: "From the page", code: "" } });
    assert.equal(made.ok, true, made.error);
    assert.ok((await songTitles()).includes("From the page"));
  });
});
