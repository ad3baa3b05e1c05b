// The updater in the real program against a local HTTPS server. The program under test is a
// build of its own whose compiled-in endpoint is that server and whose key is a throwaway pair
// made here; the server's certificate is trusted through PELMOR_UPDATER_TEST_CA, which the
// program honours only for a loopback endpoint.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, createPrivateKey, randomBytes, sign } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { repoRoot, startEnvironment, waitFor } from "./lib/harness.mjs";

const buildDir = process.env.PELMOR_UPDATER_E2E_BUILD ?? join(repoRoot, "build-e2e-updater");

// Key, port and certificate live with that build, so a later run only rebuilds what changed.
function testSetup() {
  mkdirSync(buildDir, { recursive: true });
  const file = join(buildDir, "updater-e2e.json");
  if (existsSync(file)) return JSON.parse(readFileSync(file, "utf8"));
  const { privateKey } = generateKeyPairSync("ed25519");
  const setup = {
    port: 20000 + Math.floor(Math.random() * 20000),
    keyId: randomBytes(8).toString("base64"),
    privateKey: privateKey.export({ type: "pkcs8", format: "pem" }),
  };
  const cert = join(buildDir, "updater-e2e-cert.pem");
  const key = join(buildDir, "updater-e2e-key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], { stdio: "ignore" });
  writeFileSync(file, JSON.stringify(setup));
  return setup;
}

function publicKeySetting(setup) {
  const key = createPrivateKey(setup.privateKey);
  const raw = key.export({ format: "jwk" });
  const pk = Buffer.from(raw.x, "base64url");
  const line = Buffer.concat([Buffer.from("Ed"), Buffer.from(setup.keyId, "base64"), pk]).toString("base64");
  return Buffer.from(`untrusted comment: minisign public key\n${line}\n`).toString("base64");
}

// A build signed for one version: the signed trusted comment names it.
function minisign(setup, data, version, privateKey = setup.privateKey, keyId = setup.keyId) {
  const key = createPrivateKey(privateKey);
  const sig = sign(null, data, key);
  const trusted = `timestamp:1\tfile:pelmor\tversion:${version}`;
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key);
  const line = Buffer.concat([Buffer.from("Ed"), Buffer.from(keyId, "base64"), sig]).toString("base64");
  return `untrusted comment: signature\n${line}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
}

describe("updater", () => {
  const setup = testSetup();
  let env;
  let app;
  let server;
  let served = {};
  const program = join(buildDir, "pelmor");
  before(async () => {
    execFileSync("cmake", ["-S", repoRoot, "-B", buildDir, "-G", "Ninja", "-DPELMOR_BUILD_TESTS=OFF",
      "-DPELMOR_BUILD_BENCH=OFF", `-DPELMOR_UPDATER_ENDPOINT=https://127.0.0.1:${setup.port}/latest.json`,
      `-DPELMOR_UPDATER_PUBKEY=${publicKeySetting(setup)}`], { stdio: "ignore" });
    execFileSync("cmake", ["--build", buildDir, "--target", "pelmor", "-j4"], { stdio: "ignore" });
    // Each run starts from the freshly built program; an install replaces this copy only.
    copyFileSync(program, join(buildDir, "pelmor-built"));
    server = createServer({
      key: readFileSync(join(buildDir, "updater-e2e-key.pem")),
      cert: readFileSync(join(buildDir, "updater-e2e-cert.pem")),
    }, (req, res) => {
      const entry = served[req.url];
      if (!entry) return res.writeHead(404).end();
      // A host that stops answering: nothing at all, or nothing after the first bytes of the body.
      if (entry.stall === "response") return;
      if (entry.stall === "body") return res.writeHead(200, { "Content-Length": entry.body.length * 2 }).write(entry.body);
      if (entry.truncate) {
        res.writeHead(200, { "Content-Length": entry.body.length + 1000 });
        // The body is cut off once it has gone out, as by a dropped connection.
        return res.write(entry.body, () => setTimeout(() => res.socket.destroy(), 100));
      }
      res.writeHead(200, { "Content-Length": entry.body.length }).end(entry.body);
    });
    await new Promise((r) => server.listen(setup.port, "127.0.0.1", r));
    env = await startEnvironment();
    env.env.PELMOR_UPDATER_TEST_CA = join(buildDir, "updater-e2e-cert.pem");
    // Connect, idle and overall limits short enough for the stalled hosts below.
    env.env.PELMOR_UPDATER_TEST_TIMEOUTS = "2000,2000,60000";
    process.env.PELMOR_BINARY = program;
  });
  after(async () => {
    await app?.stop();
    await env?.stop();
    server?.close();
    if (existsSync(join(buildDir, "pelmor-built"))) copyFileSync(join(buildDir, "pelmor-built"), program);
  });

  const publish = (version, body, signature, truncate = false) => {
    served = {
      "/latest.json": {
        body: Buffer.from(JSON.stringify({
          version,
          platforms: { "linux-x86_64": { url: `https://127.0.0.1:${setup.port}/pelmor.bin`, signature: Buffer.from(signature).toString("base64") } },
        })),
      },
      "/pelmor.bin": { body, truncate },
    };
  };
  const digest = () => createHash("sha256").update(readFileSync(program)).digest("hex");

  it("checks, refuses what must not be installed, then installs a newer version", async () => {
    // The harness's program path is read when the module loads; start the special build here.
    const { startDriven: start } = await import(`./lib/harness.mjs?updater=${Date.now()}`);
    app = await start(env);
    const before = digest();
    const check = async () => app.invoke("plugin:updater|check");
    const install = (version) =>
      app.driver.executeAsync(`const done = arguments[arguments.length - 1];
        const events = [];
        const i = window.__PELMOR_INTERNALS__;
        const channel = "updater://progress/" + crypto.randomUUID();
        i.listen(channel, (e) => events.push(e.payload)).then((unlisten) =>
          i.invoke("plugin:updater|download_and_install", { version: arguments[0], channel }).then(
            () => { unlisten(); done({ ok: true, events }); },
            (e) => { unlisten(); done({ ok: false, error: e, events }); }));`, [version]);

    for (const version of ["1.1.5", "1.0.0"]) {
      publish(version, Buffer.from("x"), minisign(setup, Buffer.from("x"), version));
      assert.deepEqual(await check(), { ok: true, json: "null", value: null }, `${version} is not offered`);
    }

    const pkg = Buffer.from("#!/bin/sh\necho updated\n");
    const { privateKey: strangerKey } = generateKeyPairSync("ed25519");
    const stranger = strangerKey.export({ type: "pkcs8", format: "pem" });
    const refusals = [
      ["bad signature", Buffer.concat([pkg, Buffer.from("tampered")]), minisign(setup, pkg, "1.2.0"), false, /^signature verification failed$/],
      ["wrong key", pkg, minisign(setup, pkg, "1.2.0", stranger, randomBytes(8).toString("base64")), false, /different key/],
      ["truncated download", pkg, minisign(setup, pkg, "1.2.0"), true, /^download failed: download incomplete/],
      ["older signed build", pkg, minisign(setup, pkg, "1.1.0"), false, /^the signature is for version 1\.1\.0, not 1\.2\.0$/],
    ];
    for (const [name, body, signature, truncate, error] of refusals) {
      publish("1.2.0", body, signature, truncate);
      const found = await check();
      assert.equal(found.ok, true, `${name}: ${found.error}`);
      assert.equal(found.value.version, "1.2.0");
      const r = await install("1.2.0");
      assert.equal(r.ok, false, name);
      assert.match(r.error, error, name);
      assert.equal(digest(), before, `${name}: the program file is untouched`);
    }

    // The notice offers the update on its own and, refused, says why.
    publish("1.2.0", Buffer.concat([pkg, Buffer.from("tampered")]), minisign(setup, pkg, "1.2.0"));
    await app.driver.navigate("pelmor://localhost/music");
    const toast = () => app.driver.execute(`const t = [...document.querySelectorAll('[role="status"]')].find((e) => /Update/.test(e.innerText));
      return t ? [...t.querySelectorAll("p")].map((p) => p.textContent) : null;`);
    await waitFor("the update notice", async () => (await toast())?.[0] === "Update available", 20000, 100);
    await app.driver.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent === "Update").click(); return true;`);
    await waitFor("the failure", async () => (await toast())?.[0] === "Update failed", 20000, 100);
    assert.deepEqual(await toast(), ["Update failed", "signature verification failed"]);
    assert.equal(digest(), before, "the refused update: the program file is untouched");

    publish("1.2.0", pkg, minisign(setup, pkg, "1.2.0"));
    assert.equal((await check()).value.version, "1.2.0");
    const r = await install("1.2.0");
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(r.events.map((e) => e.event).filter((e, i, all) => e !== "Progress" || all[i - 1] !== "Progress"),
      ["Started", "Progress", "Finished"]);
    assert.equal(r.events[0].data.contentLength, pkg.length);
    assert.equal(readFileSync(program, "utf8"), pkg.toString());
  });

  it("a host that stops answering ends the check and the download with the limit reached", async () => {
    assert.ok(app, "the program of the case before");
    const idle = "reading from 127.0.0.1 timed out: nothing arrived for 2 s";
    const pkg = Buffer.from("#!/bin/sh\necho stalled\n");
    publish("1.3.0", pkg, minisign(setup, pkg, "1.3.0"));
    served["/latest.json"].stall = "response";
    assert.deepEqual(await app.invoke("plugin:updater|check"), { ok: false, error: idle, type: "string" });
    served["/latest.json"].stall = undefined;
    served["/pelmor.bin"].stall = "body";
    assert.equal((await app.invoke("plugin:updater|check")).value.version, "1.3.0");
    const before = digest();
    const installed = await app.invoke("plugin:updater|download_and_install", { version: "1.3.0", channel: "updater://progress/stall" });
    assert.deepEqual(installed, { ok: false, error: `download failed: ${idle}`, type: "string" });
    assert.equal(digest(), before, "the program file is untouched");
    // The workers are free: a quick command still answers.
    assert.equal((await app.invoke("get_transcription_count")).ok, true);
  });
});
