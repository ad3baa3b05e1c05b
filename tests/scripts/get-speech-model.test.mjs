// The speech model command against a local HTTP server, with the real quantize tool: what it
// installs, what it refuses, and that a refusal or a failed step leaves nothing behind but what was
// whole and checked.
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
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
const SOURCE = "ggml-tiny.en.bin";
const realQuantizeTool = path.join(root, "build", "tools", "whisper-quantize");

// A file with the tiny English q5_0 model's header; `change` replaces header fields by index
// (0 the magic, 1 to 11 the hyper-parameters in file order).
const TINY_HEADER = [0x67676d6c, 51864, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 2008];
const FTYPE = 11;
function modelFile(change = {}, size = 4096) {
  const b = Buffer.alloc(size);
  TINY_HEADER.forEach((v, k) => {
    if (4 * k + 4 <= size) b.writeInt32LE(k in change ? change[k] : v, 4 * k);
  });
  for (let k = 4 * TINY_HEADER.length; k < size; k++) b[k] = k % 251;
  return b;
}

// A small f16 file with the tiny English header that the real quantize tool reads through: mel
// filters, a one-word vocabulary, one matrix of `rows` rows of `row` values and one vector. The
// tool refuses a matrix already quantized (type 8, q8_0), and one larger than its memory limit
// makes it run out.
function sourceFile(change = {}, { row = 64, rows = 4, data = true, matrixType = 1 } = {}) {
  const parts = [];
  const i32 = (...values) => {
    const b = Buffer.alloc(4 * values.length);
    values.forEach((v, k) => b.writeInt32LE(v, 4 * k));
    parts.push(b);
  };
  i32(...TINY_HEADER.map((v, k) => (k in change ? change[k] : k === FTYPE ? 1 : v)));
  i32(1, 1, 0);
  i32(1, 1);
  parts.push(Buffer.from(" "));
  const tensor = (name, dims, type, bytes) => {
    i32(dims.length, name.length, type, ...dims);
    parts.push(Buffer.from(name));
    if (data) parts.push(bytes);
  };
  const matrix = Buffer.alloc(2 * row * rows);
  for (let k = 0; k < row * rows; k++) matrix.writeUInt16LE(k % 2 ? 0x3c00 : 0x3800, 2 * k);
  tensor("decoder.token_embedding.weight", [row, rows], matrixType, matrix);
  tensor("decoder.ln.bias", [row], 0, Buffer.alloc(4 * row));
  return Buffer.concat(parts);
}
const header = (b) => Array.from({ length: 12 }, (_, k) => b.readInt32LE(4 * k));
const sha256 = (b) => createHash("sha256").update(b).digest("hex");
const sha1 = (b) => createHash("sha1").update(b).digest("hex");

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
    cachedSource: path.join(top, "cache", "pelmor", "speech-model", SOURCE),
    tool: path.join(top, "build", "tools", "whisper-quantize"),
  };
  linkQuantizeTool();
});
// The real tool as set-up lays it out; a link, so the file listings below do not show it.
function linkQuantizeTool() {
  fs.mkdirSync(path.dirname(dirs.tool), { recursive: true });
  fs.symlinkSync(realQuantizeTool, dirs.tool);
}
afterEach(() => fs.rmSync(dirs.top, { recursive: true, force: true }));

// Serves the f16 file and answers the setting that makes its digest the expected one.
function serve(body, { status = 200, length = body.length, cutAt = body.length } = {}) {
  answer = (req, res) => {
    if (req.url !== `/models/${SOURCE}`) {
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
  return { PELMOR_SPEECH_MODEL_SHA1: sha1(body) };
}

function run(args, env = {}, wrap = []) {
  return new Promise((resolve) => {
    execFile(
      wrap.length ? wrap[0] : command,
      wrap.length ? [...wrap.slice(1), command, ...args] : args,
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
// The command's own lines on a stream, without curl's progress bar.
const messageLines = (text) =>
  text.split(/[\r\n]+/).filter((l) => l.trim() !== "" && !/^[#\s\d.%]+$/.test(l));

function assertNothingLeft(except = []) {
  const left = [...filesUnder(dirs.build), ...filesUnder(dirs.cacheHome)];
  assert.deepEqual(left.sort(), except.map((f) => path.relative(dirs.top, f)).sort());
}

// The q5_0 file the real tool makes from `source`: the tiny English header with its type.
function assertQuantizedFrom(source, file) {
  const made = fs.readFileSync(file);
  assert.deepEqual(header(made), [...header(source).slice(0, FTYPE), 2008]);
  return made;
}

describe("downloading", () => {
  test("the f16 file is checked, cached, quantized with the real tool and installed", async () => {
    const body = sourceFile();
    const r = await run([], serve(body));
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(requests, [`/models/${SOURCE}`]);
    assert.deepEqual(fs.readFileSync(dirs.cachedSource), body);
    const made = assertQuantizedFrom(body, dirs.installed);
    assert.deepEqual(fs.readFileSync(dirs.cached), made);
    assert.match(r.stdout, new RegExp(`SHA-1 ${sha1(body)}  the download from 127\\.0\\.0\\.1`));
    assert.match(r.stdout, /quantizing ggml-tiny\.en\.bin to q5_0 \(whisper-quantize, at most/);
    assert.match(r.stdout, new RegExp(`SHA-256 ${sha256(made)}  the quantized ${NAME}`));
    assertNothingLeft([dirs.installed, dirs.cached, dirs.cachedSource]);
  });

  test("a redirect to where the file is stored is followed", async () => {
    const body = sourceFile();
    answer = (req, res) => {
      if (req.url === `/models/${SOURCE}`) {
        res.writeHead(302, { Location: "/storage/abc" });
        res.end();
      } else if (req.url === "/storage/abc") {
        res.end(body);
      } else {
        res.statusCode = 404;
        res.end();
      }
    };
    const r = await run([], { PELMOR_SPEECH_MODEL_SHA1: sha1(body) });
    assert.equal(r.code, 0, r.stderr);
    assertQuantizedFrom(body, dirs.installed);
    assert.deepEqual(requests, [`/models/${SOURCE}`, "/storage/abc"]);
  });

  // Each is served with its own SHA-1 set as the expected one, so only the header refuses it.
  const refused = [
    ["the wrong magic", sourceFile({ 0: 0x46554747 }), /not a whisper model file \(magic 0x4655/],
    ["the multilingual vocabulary", sourceFile({ 1: 51865 }), /n_vocab is 51865/],
    ["a longer audio context", sourceFile({ 2: 3000 }), /n_audio_ctx is 3000/],
    ["a wider audio state", sourceFile({ 3: 512 }), /n_audio_state is 512/],
    ["more audio heads", sourceFile({ 4: 8 }), /n_audio_head is 8/],
    ["more audio layers", sourceFile({ 5: 6 }), /n_audio_layer is 6/],
    ["a longer text context", sourceFile({ 6: 512 }), /n_text_ctx is 512/],
    ["a wider text state", sourceFile({ 7: 512 }), /n_text_state is 512/],
    ["more text heads", sourceFile({ 8: 8 }), /n_text_head is 8/],
    ["more text layers", sourceFile({ 9: 6 }), /n_text_layer is 6/],
    ["128 mel bands", sourceFile({ 10: 128 }), /n_mels is 128/],
    [
      "the base English model's header",
      sourceFile({ 3: 512, 4: 8, 5: 6, 7: 512, 8: 8, 9: 6 }),
      /n_audio_state is 512, .*; n_text_layer is 6, the tiny English model has 4/,
    ],
    ["q5_0 weights where f16 is expected", modelFile(), /file type 2008 is not f16/],
    ["q5_1 weights", sourceFile({ 11: 2009 }), /file type 2009 is not f16/],
    ["f32 weights", sourceFile({ 11: 0 }), /file type 0 is not f16/],
    ["a file shorter than the header", modelFile({}, 40), /40 bytes, too few/],
    ["a web page", Buffer.from("<html>not found</html>\n".repeat(10)), /not a whisper model file/],
  ];
  for (const [what, body, reason] of refused) {
    test(`a file with ${what} is refused and nothing is left`, async () => {
      const r = await run([], serve(body));
      assert.equal(r.code, 1);
      assert.match(r.stderr, /refused the download from 127\.0\.0\.1:\d+/);
      assert.match(r.stderr, reason);
      assert.match(r.stderr, /; nothing installed \(a copy you have: [^)]*FILE\)$/m);
      assertNothingLeft();
    });
  }

  const sizes = [
    ["a small test file", 4096],
    ["a file far larger than the model", 100_000_000],
  ];
  for (const [what, size] of sizes) {
    test(`without the test setting, ${what} is refused`, async () => {
      const body = modelFile({ [FTYPE]: 1 }, size);
      const r = await run([], { ...serve(body), PELMOR_SPEECH_MODEL_TEST_SIZE: "" });
      assert.equal(r.code, 1);
      assert.match(r.stderr, new RegExp(`size ${size} bytes is not that of the tiny English f16`));
      assertNothingLeft();
    });
  }

  const broken = [
    ["cut before its end", { length: 4096, cutAt: 1000 }, /cut short after 1000 bytes; nothing/],
    ["shorter than announced", { length: 5000, cutAt: 4096 }, /cut short after 4096 bytes; no/],
    ["answered with 404", { status: 404 }, /answered HTTP 404; nothing installed \(a copy /],
    ["answered with 503", { status: 503 }, /answered HTTP 503; nothing installed/],
  ];
  for (const [what, how, message] of broken) {
    test(`a download ${what} fails in one line and leaves nothing`, async () => {
      const r = await run([], serve(modelFile({ [FTYPE]: 1 }), how));
      assert.equal(r.code, 1);
      assert.match(r.stderr, message);
      assert.doesNotMatch(r.stderr, /curl: \(/);
      assertNothingLeft();
    });
  }

  test("an unreachable host fails with one line and installs nothing", async () => {
    const r = await run([], { PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl });
    assert.equal(r.code, 1);
    const lines = messageLines(r.stderr);
    assert.equal(lines.length, 1, r.stderr);
    assert.match(lines[0], /scripts\/get-speech-model FILE\)$/);
    assert.match(
      lines[0],
      /^\[speech-model\] cannot reach 127\.0\.0\.1:\d+ .*; nothing installed \(a copy you have: /,
    );
    assertNothingLeft();
  });

  const sha1s = [
    ["the published SHA-1", {}, /not the published c78c86eb1a8faa21b369bcd33207cc90d64ae9df/],
    ["another SHA-1", { PELMOR_SPEECH_MODEL_SHA1: "0".repeat(40) }, /not the published 0{40}/],
  ];
  for (const [what, env, message] of sha1s) {
    test(`a file checked against ${what} it does not have is refused`, async () => {
      const body = sourceFile();
      serve(body);
      const r = await run([], env);
      assert.equal(r.code, 1);
      assert.match(r.stdout, new RegExp(`SHA-1 ${sha1(body)}`));
      assert.match(r.stderr, message);
      assert.doesNotMatch(r.stdout, /quantizing/);
      assertNothingLeft();
    });
  }

  // The f16 file was whole and checked before the step that failed, so it stays for the next run.
  const failures = [
    [
      "the quantized file's SHA-256 is another than the one set",
      sourceFile(),
      { PELMOR_SPEECH_MODEL_SHA256: "0".repeat(64) },
      /refused the quantized ggml-tiny\.en-q5_0\.bin: its SHA-256 is not the expected 0{64}; /,
    ],
    [
      "the quantize tool fails on the file",
      sourceFile({}, { matrixType: 8 }),
      {},
      new RegExp(
        "quantizing to q5_0 failed: whisper-quantize ended with exit code 1 \\(" +
          "ggml_common_quantize_0: unsupported ttype 8 \\(q8_0\\) for integer quantization\\); " +
          "nothing installed; " +
          "run scripts/setup, then scripts/get-speech-model again$",
        "m",
      ),
    ],
    [
      "the quantize tool would need more than its memory limit",
      sourceFile({}, { row: 32, rows: 20_000_000, data: false }),
      {},
      /whisper-quantize ran out of its 1024 MiB of memory \(what\(\): +std::bad_alloc\)/,
    ],
  ];
  for (const [what, body, env, message] of failures) {
    test(`when ${what}, nothing is installed and only the checked f16 file is kept`, async () => {
      const r = await run([], { ...serve(body), ...env });
      assert.equal(r.code, 1);
      assert.match(r.stderr, message);
      assert.equal(messageLines(r.stderr).length, 1, r.stderr);
      assertNothingLeft([dirs.cachedSource]);
      assert.deepEqual(fs.readFileSync(dirs.cachedSource), body);
    });
  }

  test("without the quantize tool it says to run set-up first and downloads nothing", async () => {
    fs.rmSync(dirs.tool);
    const r = await run([], serve(sourceFile()));
    assert.equal(r.code, 1);
    assert.equal(
      r.stderr,
      `[speech-model] the quantize tool ${dirs.tool} is missing: run scripts/setup first\n`,
    );
    assert.deepEqual(requests, []);
    assertNothingLeft();
  });

  test("a second run installs the cached copy without the server or the tool", async () => {
    const body = sourceFile();
    assert.equal((await run([], serve(body))).code, 0);
    const made = fs.readFileSync(dirs.installed);
    fs.rmSync(dirs.build, { recursive: true });
    requests = [];
    const r = await run([], { PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl });
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(fs.readFileSync(dirs.installed), made);
    assert.deepEqual(requests, []);
  });

  test("a cached q5_0 copy failing a digest set since is made again from the f16", async () => {
    const body = sourceFile();
    const env = serve(body);
    assert.equal((await run([], env)).code, 0);
    const made = fs.readFileSync(dirs.cached);
    fs.writeFileSync(dirs.cached, modelFile({}, 4000));
    fs.rmSync(dirs.installed);
    requests = [];
    const r = await run([], { ...env, PELMOR_SPEECH_MODEL_SHA256: sha256(made) });
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stdout, /using the cached copy .*ggml-tiny\.en\.bin/);
    assert.deepEqual(fs.readFileSync(dirs.installed), made);
    assert.deepEqual(fs.readFileSync(dirs.cached), made);
    assert.deepEqual(requests, []);
  });

  test("a cached f16 copy that is not the published file is downloaded again", async () => {
    const body = sourceFile();
    fs.mkdirSync(path.dirname(dirs.cachedSource), { recursive: true });
    fs.writeFileSync(dirs.cachedSource, sourceFile({}, { rows: 2 }));
    const r = await run([], serve(body));
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(requests, [`/models/${SOURCE}`]);
    assert.deepEqual(fs.readFileSync(dirs.cachedSource), body);
    assertQuantizedFrom(body, dirs.installed);
  });

  // A disk of its own, as small as each case needs, in a mount namespace of the command's own;
  // what is left on it is listed before the namespace takes it away.
  const canMount =
    spawnSync("unshare", ["-m", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs /mnt"]).status === 0;
  const onSmallDisk = (size, dir, listing) => {
    fs.mkdirSync(dir, { recursive: true });
    const script =
      'mount -t tmpfs -o size="$1" tmpfs "$2" || exit 99; d=$2; out=$3; shift 3; ' +
      '"$@"; rc=$?; find "$d" -type f > "$out"; exit $rc';
    return ["unshare", "-m", "sh", "-c", script, "sh", size, dir, listing];
  };
  const full = [
    ["the download", "16k", "cacheHome", [], []],
    ["the quantized file", "96k", "cacheHome", ["cachedSource"], []],
    ["the installed copy", "16k", "models", [], ["cachedSource", "cached"]],
  ];
  for (const [what, size, where, keptThere, keptElsewhere] of full) {
    const skip = !canMount && "no mount namespace here";
    test(`a disk with no room for ${what} is named in one line`, { skip }, async () => {
      const body = sourceFile({}, { rows: 512 });
      const [disk, named] =
        where === "models"
          ? [path.dirname(dirs.installed), path.dirname(dirs.installed)]
          : [dirs.cacheHome, path.dirname(dirs.cached)];
      const listing = path.join(dirs.top, "left-on-disk.txt");
      const r = await run([], serve(body), onSmallDisk(size, disk, listing));
      assert.equal(r.code, 1, r.stderr);
      const lines = messageLines(r.stderr);
      assert.equal(lines.length, 1, r.stderr);
      assert.match(lines[0], new RegExp(`no room on the disk: ${named} has [\\d.]+ MB free`));
      assert.match(lines[0], /; free some space and run scripts\/get-speech-model again$/);
      const left = fs.readFileSync(listing, "utf8").split("\n").filter((l) => l !== "");
      assert.deepEqual(left.sort(), keptThere.map((k) => dirs[k]).sort());
      fs.rmSync(listing);
      assertNothingLeft(keptElsewhere.map((k) => dirs[k]));
    });
  }
});

describe("a file the user has", () => {
  const kinds = [
    ["the f16 file is quantized", () => sourceFile(), true],
    ["a q5_0 file is taken as it is", () => modelFile(), false],
  ];
  for (const [what, make, quantized] of kinds) {
    test(`${what}, cached and installed, and stays where it was`, async () => {
      const body = make();
      const own = path.join(dirs.top, "mine.bin");
      fs.writeFileSync(own, body);
      const r = await run([own], {
        PELMOR_SPEECH_MODEL_BASE_URL: closedPortUrl,
        PELMOR_SPEECH_MODEL_SHA1: sha1(body),
      });
      assert.equal(r.code, 0, r.stderr);
      assert.deepEqual(fs.readFileSync(own), body);
      if (quantized) {
        const made = assertQuantizedFrom(body, dirs.installed);
        assert.match(r.stdout, new RegExp(`SHA-1 ${sha1(body)}`));
        assert.match(r.stdout, new RegExp(`SHA-256 ${sha256(made)}`));
        assert.deepEqual(fs.readFileSync(dirs.cachedSource), body);
        assertNothingLeft([dirs.installed, dirs.cached, dirs.cachedSource]);
      } else {
        assert.deepEqual(fs.readFileSync(dirs.installed), body);
        assert.match(r.stdout, new RegExp(`SHA-256 ${sha256(body)}`));
        assertNothingLeft([dirs.installed, dirs.cached]);
      }
      assert.deepEqual(fs.readFileSync(dirs.cached), fs.readFileSync(dirs.installed));
    });
  }

  const refusedFiles = [
    ["q5_1 weights", modelFile({ [FTYPE]: 2009 }), {}, /file type 2009 is neither f16 nor q5_0/],
    ["the multilingual vocabulary", sourceFile({ 1: 51865 }), {}, /n_vocab is 51865/],
    ["an f16 file not the published one", sourceFile(), null, /SHA-1 is not the published c78c/],
    ["an f16 file cut short", sourceFile().subarray(0, 200), null, /SHA-1 is not the published/],
    [
      "a q5_0 file of another digest",
      modelFile(),
      { PELMOR_SPEECH_MODEL_SHA256: "0".repeat(64) },
      /its SHA-256 is not the expected 0{64}/,
    ],
  ];
  for (const [what, body, env, reason] of refusedFiles) {
    test(`with ${what} is refused, kept as it was, and nothing is installed`, async () => {
      const own = path.join(dirs.top, "mine.bin");
      fs.writeFileSync(own, body);
      const r = await run([own], env ?? {});
      assert.equal(r.code, 1);
      assert.match(r.stderr, /^\[speech-model\] refused .*mine\.bin: /);
      assert.match(r.stderr, reason);
      assert.match(r.stderr, /; nothing installed \(it takes ggml-tiny\.en\.bin, f16, or /);
      assert.deepEqual(fs.readFileSync(own), body);
      assertNothingLeft();
    });
  }

  test("an f16 file without the quantize tool is left alone: set-up comes first", async () => {
    fs.rmSync(dirs.tool);
    const body = sourceFile();
    const own = path.join(dirs.top, "mine.bin");
    fs.writeFileSync(own, body);
    const r = await run([own], { PELMOR_SPEECH_MODEL_SHA1: sha1(body) });
    assert.equal(r.code, 1);
    assert.match(r.stderr, /the quantize tool .* is missing: run scripts\/setup first\n$/);
    assertNothingLeft();
  });

  const sizes = [
    ["a small test file", 4096, false],
    ["a file of the q5_0 model's size", 30_000_000, true],
    ["a file far larger than the q5_0 model", 50_000_000, false],
  ];
  for (const [what, size, accepted] of sizes) {
    const verdict = accepted ? "accepted" : "refused";
    test(`without the test setting, a q5_0 file: ${what} is ${verdict}`, async () => {
      const own = path.join(dirs.top, "mine.bin");
      fs.writeFileSync(own, modelFile({}, size));
      const r = await run([own], { PELMOR_SPEECH_MODEL_TEST_SIZE: "" });
      if (accepted) {
        assert.equal(r.code, 0, r.stderr);
        assert.equal(fs.statSync(dirs.installed).size, size);
      } else {
        assert.equal(r.code, 1);
        assert.match(r.stderr, new RegExp(`size ${size} bytes is not that of the tiny English q5`));
        assertNothingLeft();
      }
    });
  }

  test("the q5_0 file type of the older quantization version is accepted", async () => {
    const own = path.join(dirs.top, "mine.bin");
    fs.writeFileSync(own, modelFile({ [FTYPE]: 1008 }));
    const r = await run([own]);
    assert.equal(r.code, 0, r.stderr);
    assert.ok(fs.existsSync(dirs.installed));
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

  test("quantizes the cached f16 copy when the q5_0 one is missing", async () => {
    const body = sourceFile();
    fs.mkdirSync(path.dirname(dirs.cachedSource), { recursive: true });
    fs.writeFileSync(dirs.cachedSource, body);
    const r = await run(["--from-cache"], { PELMOR_SPEECH_MODEL_SHA1: sha1(body) });
    assert.equal(r.code, 0, r.stderr);
    const made = assertQuantizedFrom(body, dirs.installed);
    assert.deepEqual(fs.readFileSync(dirs.cached), made);
    assert.doesNotMatch(r.stdout, /missing/);
    assert.deepEqual(requests, []);
  });

  const unusable = [
    ["a refused cached copy", { [NAME]: modelFile({ 1: 51865 }) }, {}, []],
    [
      "a cached f16 copy that the tool fails on",
      { [SOURCE]: sourceFile({}, { matrixType: 8 }) },
      { PELMOR_SPEECH_MODEL_SHA1: sha1(sourceFile({}, { matrixType: 8 })) },
      [/quantizing ggml-tiny\.en\.bin to q5_0/, /quantizing to q5_0 failed/],
    ],
  ];
  for (const [what, files, env, also] of unusable) {
    test(`leaves ${what} alone and says the model is missing`, async () => {
      fs.mkdirSync(path.dirname(dirs.cached), { recursive: true });
      for (const [name, body] of Object.entries(files)) {
        fs.writeFileSync(path.join(path.dirname(dirs.cached), name), body);
      }
      const r = await run(["--from-cache"], env);
      assert.equal(r.code, 0, r.stderr);
      assert.ok(!fs.existsSync(dirs.installed));
      const lines = r.stdout.split("\n").filter((l) => l !== "");
      assert.equal(lines.length, also.length + 1, r.stdout);
      also.forEach((pattern, k) => assert.match(lines[k], pattern));
      assert.match(lines.at(-1), /speech model is missing/);
      const kept = Object.keys(files).map((name) => path.join(path.dirname(dirs.cached), name));
      assertNothingLeft(kept);
    });
  }
});

test("an unknown option gets the usage line", async () => {
  const r = await run(["--fetch"]);
  assert.equal(r.code, 2);
  assert.match(r.stderr, /^usage: scripts\/get-speech-model \[FILE \| --from-cache\]/);
});
