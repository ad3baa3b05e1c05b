// Song code adds the link hints that open a connection or resolve a name ahead of use; the page's
// policy does not govern them, so the view must not act on them at all. A stand-in resolver on
// the address the system resolver asks and a listener on a local port record what arrives.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import dgram from "node:dgram";
import { promises as dns } from "node:dns";
import { readFileSync } from "node:fs";
import net from "node:net";
import { after, before, describe, it } from "node:test";

import { SAMPLE_PORT } from "./lib/road-build.mjs";
import { musicApp } from "./lib/music-app.mjs";

const LISTEN_PORT = 3004;
const TAG = `t${process.pid}`;

// The question's name of a DNS query, or null for a packet that is not one.
function questionName(packet) {
  const labels = [];
  let at = 12;
  while (at < packet.length && packet[at] !== 0) {
    const size = packet[at];
    if (size > 63 || at + 1 + size > packet.length) return null;
    labels.push(packet.subarray(at + 1, at + 1 + size).toString("latin1"));
    at += 1 + size;
  }
  return labels.length ? labels.join(".").toLowerCase() : null;
}

// Answers every query with "no such name", so a lookup ends at once and is recorded.
function startResolver(address) {
  const names = [];
  const socket = dgram.createSocket("udp4");
  socket.on("message", (packet, from) => {
    const name = questionName(packet);
    if (name) names.push(name);
    const answer = Buffer.from(packet);
    answer[2] = 0x81 | (packet[2] & 0x01);
    answer[3] = 0x83;
    socket.send(answer, from.port, from.address);
  });
  return new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.bind(53, address, () => resolve({ names, close: () => new Promise((r) => socket.close(() => r())) }));
  });
}

function startListener() {
  const connections = [];
  const server = net.createServer((socket) => {
    connections.push(socket.remoteAddress);
    socket.destroy();
  });
  return new Promise((resolve) =>
    server.listen(LISTEN_PORT, "127.0.0.1", () => resolve({ connections, close: () => new Promise((r) => server.close(() => r())) })),
  );
}

// Each hint the page could act on: a host name to resolve and connect to, and this machine's
// listener by address and by a name the hosts file knows.
const HINTS = [
  ["preconnect", `http://pre-${TAG}.example.net:${LISTEN_PORT}/`],
  ["preconnect", `//pre-any-${TAG}.example.net/`],
  ["dns-prefetch", `//dns-${TAG}.example.net/`],
  ["dns-prefetch", `http://dns-port-${TAG}.example.net:${LISTEN_PORT}/`],
  ["preconnect", `http://127.0.0.1:${LISTEN_PORT}/`],
  ["preconnect", `http://localhost:${LISTEN_PORT}/`],
];

// Song code that adds every hint, the cross-origin flavour of each preconnect too, and then asks
// an allowed host for something: once that arrives, the hints were long since in the document.
const SONG = `
const hints = ${JSON.stringify(HINTS).replaceAll('"', "'")};
for (const [rel, href] of hints) {
  for (const cross of [false, true]) {
    const l = document.createElement('link');
    l.rel = rel;
    l.href = href;
    if (cross) l.crossOrigin = 'anonymous';
    document.head.appendChild(l);
  }
}
window.__hinted = document.querySelectorAll('link[rel=preconnect], link[rel=dns-prefetch]').length;
setTimeout(() => fetch('http://127.0.0.1:${SAMPLE_PORT}/hinted').catch(() => {}), 500);
note('c3').s('sine').gain(0)
`;

describe("link hints in song code reach no resolver and no host", () => {
  const suite = musicApp("lookups", "Nothing", { samples: true });
  let nameserver;
  let resolver;
  let listener;

  before(async () => {
    // The stand-in resolver takes the system resolver's address, which only a network
    // namespace of the test's own may be given.
    const links = execFileSync("ip", ["-o", "link", "show"], { encoding: "utf8" }).trim().split("\n");
    assert.ok(links.length === 1 && / lo: /.test(links[0]), "run this suite in a network namespace of its own (unshare -n)");
    nameserver = readFileSync("/etc/resolv.conf", "utf8").match(/^nameserver\s+(\d+\.\d+\.\d+\.\d+)/m)?.[1];
    assert.ok(nameserver, "/etc/resolv.conf names no IPv4 name server");
    execFileSync("ip", ["addr", "add", `${nameserver}/32`, "dev", "lo"]);
    resolver = await startResolver(nameserver);
    listener = await startListener();
    await suite.start();
    await suite.app.driver.setWindowSize(1600, 1000);
  });

  after(async () => {
    if (suite.app && process.exitCode) await suite.app.saveFailure("lookups");
    await suite.stop();
    await resolver?.close();
    await listener?.close();
    if (nameserver) execFileSync("ip", ["addr", "del", `${nameserver}/32`, "dev", "lo"]);
  });

  it("the stand-ins see a lookup and a connection that are made", async () => {
    const name = `control-${TAG}.example.net`;
    await assert.rejects(dns.lookup(name), { code: "ENOTFOUND" });
    assert.ok(resolver.names.includes(name), JSON.stringify(resolver.names));
    await new Promise((resolve, reject) => net.connect(LISTEN_PORT, "127.0.0.1", resolve).on("error", reject).unref());
    await suite.harness.waitFor("the control connection", () => listener.connections.length === 1, 5000, 50);
    resolver.names.length = 0;
    listener.connections.length = 0;
  });

  it("adds every hint while it plays and nothing is resolved or connected", async () => {
    const { app, harness } = suite;
    const song = await suite.ok("create_song", { input: { title: "Hints", code: SONG } });
    await app.driver.navigate("pelmor://localhost/music");
    await harness.waitFor("the track list", async () => (await suite.pageText()).includes("Hints"), 15000, 100);
    await app.driver.click(await harness.waitFor("the song row", () => app.driver.findElement('[data-testid="song-row"]'), 10000, 100));
    await harness.waitFor("the song's code", async () => (await suite.pageText()).includes("dns-prefetch"), 15000, 100);
    await app.driver.click(await harness.waitFor("play", () => app.driver.findElement('button[aria-label="Play"]'), 10000, 100));
    await harness.waitFor("playback", async () => /PLAYING/.test(await suite.pageText()), 20000, 100);
    await harness.waitFor("the allowed request", () => suite.samples.requests.some((u) => u.startsWith("/hinted")), 15000, 100);
    assert.equal(await app.driver.execute("return window.__hinted;"), HINTS.length * 2, "the hints were added");
    // A lookup or connection started by a hint would show within this spell.
    await harness.sleep(4000);
    const reached = { names: resolver.names.filter((n) => n.includes(TAG)), connections: listener.connections };
    assert.deepEqual(reached, { names: [], connections: [] }, "names sent to the resolver and connections to the listener");
    assert.equal(song.title, "Hints");
    assert.doesNotMatch(await suite.pageText(), /ERROR/);
  });
});
