// Commands of other modules reached through the real bridge: key order and exact values.
import assert from "node:assert/strict";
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
