// Commands of other modules reached through the real bridge: key order and exact values.
import assert from "node:assert/strict";
import { closeSync, existsSync, openSync, readFileSync, renameSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { describe } from "node:test";

import { drivenSuite } from "./lib/harness.mjs";

describe("commands through the bridge", () => {
  const suite = drivenSuite("commands");
  const { check } = suite;

  check("round-trips the settings, keys in declared order", async () => {
    const first = await suite.app.invoke("get_settings");
    assert.equal(first.ok, true, first.error);
    const keys = Object.keys(first.value);
    assert.equal(first.json, JSON.stringify(first.value));
    assert.ok(keys.length >= 10, first.json);
    const changed = { ...first.value, theme: first.value.theme === "dark" ? "light" : "dark", allowSounds: !first.value.allowSounds };
    const set = await suite.app.invoke("set_settings", { settings: changed });
    assert.deepEqual(set, { ok: true, json: "null", value: null });
    const second = await suite.app.invoke("get_settings");
    assert.equal(second.json, JSON.stringify(changed));
    const bad = await suite.app.invoke("set_settings", { settings: { ...changed, allowSounds: "yes" } });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `settings` for command `set_settings`: /);
    assert.equal((await suite.app.invoke("get_settings")).json, second.json, "a refused write changes nothing");
  });

  // The reply is kept once read; each change made beside the program must still reach the page.
  check("a change another program makes to the settings file is read at the next call", async () => {
    const file = join(suite.env.env.XDG_DATA_HOME, "com.quenterello.pelmor", "settings.json");
    const get = async () => {
      const r = await suite.app.invoke("get_settings");
      assert.equal(r.ok, true, r.error);
      return r.value;
    };
    rmSync(file, { force: true });
    const defaults = await get();
    const start = { ...defaults, accentColor: "#6366f1", theme: "dark" };
    const cases = [
      ["rewritten in place at the same size, at once", () => {
        const text = readFileSync(file, "utf8");
        assert.ok(text.includes('"#6366f1"'), text);
        const fd = openSync(file, "r+");
        writeSync(fd, text.replace('"#6366f1"', '"#ff00aa"'), 0);
        closeSync(fd);
      }, { ...start, accentColor: "#ff00aa" }],
      ["replaced by a rename over it", () => {
        writeFileSync(file + ".new", JSON.stringify({ ...start, theme: "light" }));
        renameSync(file + ".new", file);
      }, { ...start, theme: "light" }],
      ["removed", () => rmSync(file), defaults],
      ["written by the program", async () => {
        assert.equal((await suite.app.invoke("set_settings", { settings: { ...start, allowSounds: !start.allowSounds } })).ok, true);
      }, { ...start, allowSounds: !start.allowSounds }],
    ];
    for (const [what, change, after] of cases) {
      assert.equal((await suite.app.invoke("set_settings", { settings: start })).ok, true, what);
      assert.deepEqual(await get(), start, what);
      assert.deepEqual(await get(), start, `${what}: read again`);
      await change();
      assert.deepEqual(await get(), after, what);
    }
    assert.equal(existsSync(file), true);
  });

  check("answers the permission values", async () => {
    const all = await suite.app.invoke("check_all_permissions");
    assert.equal(all.ok, true, all.error);
    assert.equal(
      all.json,
      '{"microphone":{"status":"not-applicable","permission_type":"microphone","prompt_shown":null,"error":null},' +
        '"accessibility":{"status":"not-applicable","permission_type":"accessibility","prompt_shown":null,"error":null}}',
    );
  });
});
