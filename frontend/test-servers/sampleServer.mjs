// A local sample-pack host for tests: the four manifests the player loads, each naming a few
// short generated WAV files that the same server serves. Nothing is read from disk.
import http from "node:http";
import { pathToFileURL } from "node:url";

export const MANIFESTS = ["tidal-drum-machines.json", "Dirt-Samples.json", "piano.json", "vcsl.json"];

// 16-bit mono PCM: a decaying sine, short enough to keep the manifests cheap to load.
export function makeWav({ frequency = 220, seconds = 0.2, sampleRate = 22050 } = {}) {
  const frames = Math.round(seconds * sampleRate);
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) {
    const t = i / sampleRate;
    const value = Math.sin(2 * Math.PI * frequency * t) * Math.exp(-6 * t) * 0.8;
    data.writeInt16LE(Math.round(value * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(sampleRate, 24);
  header.writeUInt32LE(sampleRate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const PACKS = {
  "tidal-drum-machines.json": { RolandTR808_bd: ["808/bd.wav"], RolandTR808_sd: ["808/sd.wav"] },
  "Dirt-Samples.json": { bd: ["dirt/bd.wav"], sd: ["dirt/sd.wav"], hh: ["dirt/hh.wav"] },
  "piano.json": { piano: { c4: "piano/c4.wav" } },
  "vcsl.json": { glockenspiel: ["vcsl/glock.wav"] },
};

const FREQUENCIES = { bd: 60, sd: 180, hh: 3000, c4: 261.63, glock: 880 };

export async function startSampleServer({ port = 0, host = "127.0.0.1" } = {}) {
  const requests = [];
  // How long the manifests take to answer, so that a test can catch the engine while it starts.
  let manifestDelayMs = 0;
  // A status other than 200 makes every manifest fail with it, as a host in trouble answers.
  let manifestStatus = 200;
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const base = `http://${host}:${server.address().port}/`;
    const name = decodeURIComponent((req.url ?? "/").split("?")[0].slice(1));
    const headers = { "Access-Control-Allow-Origin": "*" };
    if (PACKS[name] && manifestStatus !== 200) {
      res.writeHead(manifestStatus, { ...headers, "Content-Type": "text/plain" });
      res.end(`status ${manifestStatus}`);
      return;
    }
    if (PACKS[name]) {
      setTimeout(() => {
        res.writeHead(200, { ...headers, "Content-Type": "application/json" });
        res.end(JSON.stringify({ _base: base, ...PACKS[name] }));
      }, manifestDelayMs);
      return;
    }
    if (name.endsWith(".wav")) {
      const stem = name.split("/").pop().replace(/\.wav$/, "");
      res.writeHead(200, { ...headers, "Content-Type": "audio/wav" });
      res.end(makeWav({ frequency: FREQUENCIES[stem] ?? 440 }));
      return;
    }
    res.writeHead(404, headers);
    res.end();
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  return {
    url: `http://${host}:${address.port}`,
    port: address.port,
    requests,
    setManifestDelay: (ms) => void (manifestDelayMs = ms),
    setManifestStatus: (status) => void (manifestStatus = status),
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const server = await startSampleServer({ port: Number(process.argv[2] ?? 3002) });
  console.log(`sample server listening on ${server.url}`);
}
