// A local composition server for tests: it speaks the streamed protocol and plays back whatever
// answers a test has queued, one per request, recording every request it receives (preflights
// are answered and not recorded).
//
// An answer is { status?, headers?, json?, raw?, chunks?, delayMs?, end? }:
//   status/json/raw  a plain reply (json is serialised, raw is sent as is);
//   chunks           strings or Buffers written one by one (delayMs apart) as an event stream;
//   end              "end" (default) closes the body, "hang" leaves it open, "destroy" cuts the
//                    connection before the body is finished.
// Helpers build the lines: event({type: "partial", song}) gives "data: {...}\n\n".
import http from "node:http";
import { pathToFileURL } from "node:url";

export const event = (value) => `data: ${JSON.stringify(value)}\n\n`;

export async function startComposeServer({ port = 0, host = "127.0.0.1" } = {}) {
  const requests = [];
  const queue = [];
  let fallback = { status: 404, json: { error: "No answer queued" } };
  const open = new Set();

  const server = http.createServer((req, res) => {
    // The page comes from the app's own scheme: the request is cross-origin, with a preflight.
    res.setHeader("Access-Control-Allow-Origin", "*");
    if (req.method === "OPTIONS") {
      res.writeHead(204, { "Access-Control-Allow-Methods": "POST", "Access-Control-Allow-Headers": "Content-Type" });
      res.end();
      return;
    }
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (part) => (body += part));
    req.on("end", async () => {
      let parsed = null;
      try {
        parsed = JSON.parse(body);
      } catch {
        parsed = null;
      }
      requests.push({ method: req.method, url: req.url, headers: req.headers, body, json: parsed });
      const answer = queue.length > 0 ? queue.shift() : fallback;
      await respond(res, answer);
    });
  });
  server.on("connection", (socket) => {
    open.add(socket);
    socket.on("close", () => open.delete(socket));
  });

  async function respond(res, answer) {
    const status = answer.status ?? 200;
    if (answer.json !== undefined || answer.raw !== undefined) {
      const text = answer.raw !== undefined ? answer.raw : JSON.stringify(answer.json);
      res.writeHead(status, { "Content-Type": "application/json", ...(answer.headers ?? {}) });
      res.end(text);
      return;
    }
    res.writeHead(status, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache", ...(answer.headers ?? {}) });
    res.flushHeaders();
    for (const chunk of answer.chunks ?? []) {
      if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
      if (res.destroyed) return;
      res.write(chunk);
    }
    const end = answer.end ?? "end";
    if (end === "end") res.end();
    else if (end === "destroy") res.socket?.destroy();
    // "hang": the body stays open until the server closes.
  }

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  const url = `http://${host}:${address.port}`;

  return {
    url,
    port: address.port,
    requests,
    /** Queues answers for the next requests, in order. */
    enqueue: (...answers) => void queue.push(...answers),
    /** The answer given when the queue is empty. */
    setFallback: (answer) => void (fallback = answer),
    reset: () => {
      queue.length = 0;
      requests.length = 0;
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of open) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

// CLI: node composeServer.mjs [port] answers every request with one short composition.
if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const port = Number(process.argv[2] ?? 3001);
  const server = await startComposeServer({ port });
  const song = 'note("c3 e3 g3").s("sawtooth")';
  server.setFallback({
    chunks: [
      event({ type: "partial", song: 'note("c3' }),
      event({ type: "partial", song }),
      event({ type: "complete", song, title: "Test Tune", explanation: "A sawtooth arpeggio", diff: { lines: [{ lineNumber: 1, type: "added" }] } }),
    ],
    delayMs: 50,
  });
  console.log(`compose server listening on ${server.url}`);
}
