// The speech model as a new user gets it: scripts/get-speech-model with no argument against a
// local copy of the models' home, serving a generated f16 model of the tiny English model's
// dimensions and size whose weights make the speech tools print a chosen sentence. It is
// downloaded, checked, quantized to q5_0 by the real quantize tool and installed; then the real
// program finds it and transcribes with it, and the real whisper-cli loads it.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";

import { drivenSuite, repoRoot } from "./lib/harness.mjs";
import { makeModel, speechToolsDir } from "./lib/road-paths.mjs";

const SENTENCE = "Play a chill beat";
const NAME = "ggml-tiny.en-q5_0.bin";

// One second of a 440 Hz tone, 16 kHz mono 16-bit: the designed weights ignore the sound.
function toneWav(file) {
  const samples = 16000;
  const wav = Buffer.alloc(44 + 2 * samples);
  wav.write("RIFF", 0, "latin1");
  wav.writeUInt32LE(36 + 2 * samples, 4);
  wav.write("WAVEfmt ", 8, "latin1");
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(16000, 24);
  wav.writeUInt32LE(32000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36, "latin1");
  wav.writeUInt32LE(2 * samples, 40);
  for (let k = 0; k < samples; k++) {
    wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * k) / 16000)), 44 + 2 * k);
  }
  writeFileSync(file, wav);
}

describe("the speech model from the models' home", () => {
  let scratch;
  let server;
  const requests = [];
  let command;
  const paths = {};

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "pelmor-speech-model-"));
    const source = join(scratch, "ggml-tiny.en.bin");
    execFileSync(process.execPath, [makeModel, source, "--tiny", "--text", SENTENCE]);
    const body = readFileSync(source);
    server = http.createServer((req, res) => {
      requests.push(req.url);
      if (req.url !== "/models/ggml-tiny.en.bin") {
        res.statusCode = 404;
        res.end();
        return;
      }
      res.writeHead(200, { "Content-Length": body.length });
      res.end(body);
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));

    // A build folder as set-up leaves it, the model still missing.
    const build = join(scratch, "build");
    const bin = join(build, "resources", "whisper", "bin", "linux-x64");
    mkdirSync(bin, { recursive: true });
    mkdirSync(join(build, "tools"));
    // The real tools behind a memory limit: a malformed model can make them allocate without bound.
    for (const tool of ["whisper-cli", "whisper-stream"]) {
      const real = join(speechToolsDir, tool);
      if (!existsSync(real)) throw new Error(`${real} is missing: scripts/setup builds the speech tools`);
      writeFileSync(join(bin, tool), `#!/bin/sh\nulimit -v 3000000\nexec '${real}' "$@"\n`, { mode: 0o755 });
    }
    symlinkSync(join(repoRoot, "build", "tools", "whisper-quantize"), join(build, "tools", "whisper-quantize"));
    Object.assign(paths, {
      build,
      cli: join(bin, "whisper-cli"),
      installed: join(build, "resources", "whisper", "models", NAME),
      cache: join(scratch, "cache"),
      wav: join(scratch, "tone.wav"),
    });
    toneWav(paths.wav);

    // Without the test size switch: the generated model has the published one's size.
    command = await new Promise((resolve) => {
      execFile(
        join(repoRoot, "scripts", "get-speech-model"),
        [],
        {
          env: {
            PATH: process.env.PATH,
            HOME: scratch,
            PELMOR_BUILD_DIR: build,
            XDG_CACHE_HOME: paths.cache,
            PELMOR_SPEECH_MODEL_BASE_URL: `http://127.0.0.1:${server.address().port}/models`,
            PELMOR_SPEECH_MODEL_SHA1: createHash("sha1").update(body).digest("hex"),
          },
        },
        (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }),
      );
    });
  });

  const suite = drivenSuite("speech-model", {
    prepare(env) {
      env.env.PELMOR_RESOURCE_DIR = paths.build;
    },
  });
  // After the program has stopped.
  after(async () => {
    await new Promise((r) => (server ? server.close(r) : r()));
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });
  const { check } = suite;
  const ok = async (cmd, args) => {
    const r = await suite.app.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${r.error}`);
    return r.value;
  };

  check("downloads the f16 file once, quantizes it and installs the q5_0 file", async () => {
    assert.equal(command.code, 0, command.stderr);
    assert.deepEqual(requests, ["/models/ggml-tiny.en.bin"]);
    const lines = command.stdout.split("\n").filter((l) => l !== "");
    assert.deepEqual(
      lines.map((l) => l.replace(/[0-9a-f]{40,64}/, "DIGEST").replace(/\/\S+/g, "PATH")),
      [
        "[speech-model] downloading http:PATH",
        "[speech-model] SHA-1 DIGEST  the download from 127.0.0.1:" + server.address().port,
        "[speech-model] quantizing ggml-tiny.en.bin to q5_0 (whisper-quantize, at most 1024 MiB)",
        `[speech-model] SHA-256 DIGEST  the quantized ${NAME}`,
        "[speech-model] installed PATH",
      ],
    );
    const made = readFileSync(paths.installed);
    assert.match(command.stdout, new RegExp(`SHA-256 ${createHash("sha256").update(made).digest("hex")}`));
    // The q5_0 type (version 2) under the tiny English header, at about the published size.
    assert.equal(made.readInt32LE(44), 2008);
    assert.ok(made.length > 25_000_000 && made.length < 35_000_000, `${made.length} bytes`);
  });

  check("the program finds the model: get_model_info answers it available", async () => {
    assert.deepEqual(await ok("get_model_info"), {
      name: "ggml-tiny.en-q5_0",
      path: paths.installed,
      size: statSync(paths.installed).size,
      available: true,
    });
    assert.equal(await ok("check_whisper_available"), true);
  });

  check("the program transcribes with the installed model", async () => {
    const text = await ok("transcribe_file", { filePath: paths.wav });
    assert.equal(text.trim(), SENTENCE);
  });

  check("the real whisper-cli loads the installed file and prints the chosen sentence", async () => {
    const out = execFileSync(paths.cli, ["-m", paths.installed, "-f", paths.wav, "-nt"], {
      stdio: ["ignore", "pipe", "pipe"],
    }).toString();
    assert.equal(out.trim(), SENTENCE);
  });
});
