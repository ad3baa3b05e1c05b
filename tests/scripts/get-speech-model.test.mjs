// The speech model command against a local HTTP server: what it installs, what it refuses, and
// that a refusal or a failed download leaves nothing behind.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const command = path.join(root, "scripts", "get-speech-model");
const NAME = "ggml-tiny.en-q5_0.bin";

// A file with the tiny English q5_0 model's header; `change` replaces header fields by index
// (0 the magic, 1 to 11 the hyper-parameters in file order).
const TINY_HEADER = [0x67676d6c, 51864, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 2008];
function modelFile(change = {}, size = 4096) {
  const b = Buffer.alloc(size);
  TINY_HEADER.forEach((v, k) => {
    if (4 * k + 4 <= size) b.writeInt32LE(k in change ? change[k] : v, 4 * k);
  });
  for (let k = 4 * TINY_HEADER.length; k < size; k++) b[k] = k % 251;
  return b;
}
const sha256 = (b) => createHash("sha256").update(b).digest("hex");

// What the server answers for the model's path; each test sets it.
let answer;
let requests;
let server;
let baseUrl;
let closedPortUrl;

before(async () => {
  server = http.createServer((req, res) => {
    requests.push(req.url);
    answer(req, res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  baseUrl = `http://127.0.0.1:${server.address().port}/models`;
  // A port that was just free: nothing listens there.
  const probe = http.createServer();
  await new Promise((r) => probe.listen(0, "127.0.0.1", r));
  closedPortUrl = `http://127.0.0.1:${probe.address().port}/models`;
  await new Promise((r) => probe.close(r));
});
after(() => server.close());

let dirs;
beforeEach(() => {
  requests = [];
  answer = (req, res) => {
    res.statusCode = 500;
    res.end();
  };
  const top = fs.mkdtempSync(path.join(os.tmpdir(), "speech-model-"));
  dirs = {
    top,
    build: path.join(top, "build"),
    cacheHome: path.join(top, "cache"),
    installed: path.join(top, "build", "resources", "whisper", "models", NAME),
    cached: path.join(top, "cache", "pelmor", "speech-model", NAME),
  };
});
afterEach(() => fs.rmSync(dirs.top, { recursive: true, force: true }));

function serve(body, { status = 200, length = body.length, cutAt = body.length } = {}) {
  answer = (req, res) => {
    if (req.url !== `/models/${NAME}`) {
      res.statusCode = 404;
      res.end();
      return;
    }
    res.writeHead(status, { "Content-Length": length });
    if (cutAt < body.length || length > body.length) {
      // Sent in a separate write, so the client sees the data before the connection drops.
      res.write(body.subarray(0, cutAt), () => setTimeout(() => res.socket.destroy(), 50));
    } else {
      res.end(body);
    }
  };
}

function run(args, env = {}) {
  return new Promise((resolve) => {
    execFile(
      command,
      args,
      {
        env: {
          PATH: process.env.PATH,
          HOME: dirs.top,
          PELMOR_BUILD_DIR: dirs.build,
          XDG_CACHE_HOME: dirs.cacheHome,
          PELMOR_SPEECH_MODEL_BASE_URL: baseUrl,
          PELMOR_SPEECH_MODEL_TEST_SIZE: "1",
          ...env,
        },
      },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }),
    );
  });
}

// Every file below the test's folders, so that a leftover temporary file shows.
function filesUnder(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.relative(dirs.top, path.join(e.parentPath ?? e.path, e.name)));
}
function assertNothingLeft(except = []) {
  const left = [...filesUnder(dirs.build), ...filesUnder(dirs.cacheHome)];
  assert.deepEqual(left.sort(), except.map((f) => path.relative(dirs.top, f)).sort());
}

describe("downloading", () => {
  test("a good file is checked, cached, installed and its SHA-256 printed", async () => {
    const body = modelFile();
    serve(body);
    const r = await run([]);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
    assert.deepEqual(fs.readFileSync(dirs.cached), body);
    assert.match(r.stdout, new RegExp(`SHA-256 ${sha256(body)}`));
    assert.deepEqual(requests, [`/models/${NAME}`]);
    assertNothingLeft([dirs.installed, dirs.cached]);
  });

  test("a redirect to where the file is stored is followed", async () => {
    const body = modelFile();
    answer = (req, res) => {
      if (req.url === `/models/${NAME}`) {
        res.writeHead(302, { Location: "/storage/abc" });
        res.end();
      } else if (req.url === "/storage/abc") {
        res.end(body);
      } else {
        res.statusCode = 404;
        res.end();
      }
    };
    const r = await run([]);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
    assert.deepEqual(requests, [`/models/${NAME}`, "/storage/abc"]);
  });

  const refused = [
    ["the wrong magic", modelFile({ 0: 0x46554747 }), /not a whisper model file \(magic 0x4655/],
    ["the multilingual vocabulary", modelFile({ 1: 51865 }), /n_vocab is 51865/],
    ["a wider audio state", modelFile({ 3: 512 }), /n_audio_state is 512/],
    ["more audio layers", modelFile({ 5: 6 }), /n_audio_layer is 6/],
    ["a wider text state", modelFile({ 7: 512 }), /n_text_state is 512/],
    ["more text layers", modelFile({ 9: 6 }), /n_text_layer is 6/],
    ["128 mel bands", modelFile({ 10: 128 }), /n_mels is 128/],
    ["f16 weights", modelFile({ 11: 1 }), /file type 1 is not q5_0/],
    ["q5_1 weights", modelFile({ 11: 2009 }), /file type 2009 is not q5_0/],
    ["q5_0 of the first quantization layout", modelFile({ 11: 8 }), /file type 8 is not q5_0/],
    ["a file shorter than the header", modelFile({}, 40), /40 bytes, too few/],
    ["a web page", Buffer.from("<html>not found</html>\n".repeat(10)), /not a whisper model file/],
  ];
  for (const [what, body, reason] of refused) {
    test(`a file with ${what} is refused and nothing is left`, async () => {
      serve(body);
      const r = await run([]);
      assert.equal(r.code, 1);
      assert.match(r.stderr, /refused the download from 127\.0\.0\.1:\d+/);
      assert.match(r.stderr, reason);
      assertNothingLeft();
    });
  }

  test("the q5_0 file type of the older quantization version is accepted", async () => {
    serve(modelFile({ 11: 1008 }));
    const r = await run([]);
    assert.equal(r.code, 0, r.stderr);
    assert.ok(fs.existsSync(dirs.installed));
  });

  const sizes = [
    ["a small test file", 4096, false],
    ["a file of the published model's size", 31_000_000, true],
    ["a file far larger than the model", 50_000_000, false],
  ];
  for (const [what, size, accepted] of sizes) {
    test(`without the test setting, ${what} is ${accepted ? "accepted" : "refused"}`, async () => {
      serve(modelFile({}, size));
      const r = await run([], { PELMOR_SPEECH_MODEL_TEST_SIZE: "" });
      if (accepted) {
        assert.equal(r.code, 0, r.stderr);
        assert.equal(fs.statSync(dirs.installed).size, size);
      } else {
        assert.equal(r.code, 1);
        assert.match(r.stderr, new RegExp(`size ${size} bytes is not that of the tiny English`));
        assertNothingLeft();
      }
    });
  }

  const broken = [
    ["cut before its end", { length: 4096, cutAt: 1000 }, /cut short after 1000 bytes/],
    ["shorter than announced", { length: 5000, cutAt: 4096 }, /cut short after 4096 bytes/],
    ["answered with 404", { status: 404 }, /answered HTTP 404; nothing installed \(a copy /],
    ["answered with 503", { status: 503 }, /answered HTTP 503; nothing installed/],
  ];
  for (const [what, how, message] of broken) {
    test(`a download ${what} fails in one line and leaves nothing`, async () => {
      serve(modelFile(), how);
      const r = await run([]);
      assert.equal(r.code, 1);
      assert.match(r.stderr, message);
      assert.doesNotMatch(r.stderr, /curl: \(/);
      assertNothingLeft();
    });
  }

  test("an unreachable host fails with one line and installs nothing", async () => {
    const r = await run([], { PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl });
    assert.equal(r.code, 1);
    const lines = r.stderr.split(/[\r\n]+/).filter((l) => l.trim() !== "");
    assert.equal(lines.length, 1, r.stderr);
    assert.match(lines[0], /scripts\/get-speech-model FILE\)$/);
    assert.match(
      lines[0],
      /^\[speech-model\] cannot reach 127\.0\.0\.1:\d+ .*; nothing installed \(a copy you have: /,
    );
    assertNothingLeft();
  });

  const digests = [
    ["the expected digest", (body) => sha256(body), true],
    ["another digest", () => "0".repeat(64), false],
  ];
  for (const [what, digestOf, accepted] of digests) {
    test(`a file checked against ${what} is ${accepted ? "installed" : "refused"}`, async () => {
      const body = modelFile();
      serve(body);
      const r = await run([], { PELMOR_SPEECH_MODEL_SHA256: digestOf(body) });
      if (accepted) {
        assert.equal(r.code, 0, r.stderr);
        assert.deepEqual(fs.readFileSync(dirs.installed), body);
      } else {
        assert.equal(r.code, 1);
        assert.match(r.stdout, new RegExp(`SHA-256 ${sha256(body)}`));
        assert.match(r.stderr, /its SHA-256 is not the expected 0{64}/);
        assertNothingLeft();
      }
    });
  }

  test("a second run installs the cached copy without asking the server", async () => {
    const body = modelFile();
    serve(body);
    assert.equal((await run([])).code, 0);
    fs.rmSync(dirs.build, { recursive: true });
    requests = [];
    const r = await run([], { PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl });
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
    assert.deepEqual(requests, []);
  });

  test("a cached copy that fails a digest set since is downloaded again", async () => {
    const old = modelFile({}, 4000);
    fs.mkdirSync(path.dirname(dirs.cached), { recursive: true });
    fs.writeFileSync(dirs.cached, old);
    const body = modelFile();
    serve(body);
    const r = await run([], { PELMOR_SPEECH_MODEL_SHA256: sha256(body) });
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
    assert.deepEqual(fs.readFileSync(dirs.cached), body);
  });
});

describe("a file the user has", () => {
  test("is checked, cached and installed, and stays where it was", async () => {
    const body = modelFile();
    const own = path.join(dirs.top, "mine.bin");
    fs.writeFileSync(own, body);
    const r = await run([own], { PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl });
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stdout, new RegExp(`SHA-256 ${sha256(body)}`));
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
    assert.deepEqual(fs.readFileSync(own), body);
    assertNothingLeft([dirs.installed, dirs.cached]);
  });

  test("with the wrong header is refused, kept as it was, and nothing is installed", async () => {
    const body = modelFile({ 11: 1 });
    const own = path.join(dirs.top, "mine.bin");
    fs.writeFileSync(own, body);
    const r = await run([own]);
    assert.equal(r.code, 1);
    assert.match(r.stderr, /refused .*mine\.bin: file type 1 is not q5_0/);
    assert.deepEqual(fs.readFileSync(own), body);
    assertNothingLeft();
  });

  test("that does not exist is named in the error", async () => {
    const r = await run([path.join(dirs.top, "absent.bin")]);
    assert.equal(r.code, 1);
    assert.match(r.stderr, /no such file: .*absent\.bin/);
    assertNothingLeft();
  });

  test("replaces an installed model that fails the checks", async () => {
    fs.mkdirSync(path.dirname(dirs.installed), { recursive: true });
    fs.writeFileSync(dirs.installed, "damaged");
    const body = modelFile();
    const own = path.join(dirs.top, "mine.bin");
    fs.writeFileSync(own, body);
    const r = await run([own]);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
  });
});

describe("set-up's step", () => {
  test("says in one line that the model is missing, reaches no one and succeeds", async () => {
    const r = await run(["--from-cache"], { PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl });
    assert.equal(r.code, 0, r.stderr);
    const lines = (r.stdout + r.stderr).split("\n").filter((l) => l !== "");
    assert.deepEqual(lines.length, 1);
    assert.match(lines[0], /speech model is missing.*run scripts\/get-speech-model/);
    assertNothingLeft();
  });

  test("lays the cached copy into a fresh build without a download", async () => {
    const body = modelFile();
    fs.mkdirSync(path.dirname(dirs.cached), { recursive: true });
    fs.writeFileSync(dirs.cached, body);
    serve(body);
    const r = await run(["--from-cache"]);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), body);
    assert.doesNotMatch(r.stdout, /missing/);
    assert.deepEqual(requests, []);
  });

  test("leaves a refused cached copy alone and says the model is missing", async () => {
    fs.mkdirSync(path.dirname(dirs.cached), { recursive: true });
    fs.writeFileSync(dirs.cached, modelFile({ 1: 51865 }));
    const r = await run(["--from-cache"]);
    assert.equal(r.code, 0, r.stderr);
    assert.ok(!fs.existsSync(dirs.installed));
    assert.match(r.stdout, /speech model is missing/);
  });
});

test("an unknown option gets the usage line", async () => {
  const r = await run(["--fetch"]);
  assert.equal(r.code, 2);
  assert.match(r.stderr, /^usage: scripts\/get-speech-model \[FILE \| --from-cache\]/);
});
