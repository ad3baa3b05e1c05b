// The page's local storage lives in the data folder and survives a restart of the program.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startDriven, startEnvironment, waitForStoredLocalValue } from "./lib/harness.mjs";

describe("web view storage", () => {
  let env;
  before(async () => {
    env = await startEnvironment();
  });
  after(async () => {
    await env?.stop();
  });

  it("keeps localStorage across a restart", async () => {
    const value = `kept-${Date.now()}`;
    let app = await startDriven(env);
    try {
      await app.driver.execute("localStorage.setItem('pelmor-e2e', arguments[0]);", [value]);
      await waitForStoredLocalValue(env, value);
    } finally {
      await app.stop();
    }
    app = await startDriven(env);
    try {
      assert.equal(await app.driver.execute("return localStorage.getItem('pelmor-e2e');"), value);
    } finally {
      await app.stop();
    }
  });
});
