// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CHANGE_MARKS_BASE_BYTES,
  CHANGE_MARKS_BYTES_PER_CODE_BYTE,
  composeTextStream,
  MAX_EVENT_CHARS,
  MAX_EXPLANATION_BYTES,
  MAX_SONG_CODE_BYTES,
  MAX_SONG_TITLE_BYTES,
  type ComposeCallbacks,
} from "./composeTextStream";
import { describeComposeFailure, failureKind, MAX_SERVER_TEXT } from "./composeFailure";
import { event, startComposeServer } from "../../../test-servers/composeServer.mjs";

type Server = Awaited<ReturnType<typeof startComposeServer>>;
let server: Server;

beforeAll(async () => {
  server = await startComposeServer();
});
afterAll(async () => {
  await server.close();
});
beforeEach(() => {
  server.reset();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function recorder() {
  const seen: string[] = [];
  const callbacks: ComposeCallbacks = {
    onPartial: (song) => seen.push(`partial:${song}`),
    onToolCall: (name, args) => seen.push(`call:${name}:${JSON.stringify(args)}`),
    onToolResult: (name) => seen.push(`result:${name}`),
  };
  return { seen, callbacks };
}

const short = { requestTimeoutMs: 2000, chunkStallMs: 300 };
const compose = (callbacks: ComposeCallbacks, metadata?: Parameters<typeof composeTextStream>[3], limits = short) =>
  composeTextStream("make it faster", 's("bd")', callbacks, metadata, { apiUrl: server.url, ...limits });

const complete = { type: "complete", song: 's("bd*2")', title: "Faster", explanation: "Doubled", diff: { lines: [{ lineNumber: 1, type: "modified", charChanges: [{ start: 5, end: 7 }] }] } };

describe("composeTextStream request and events", () => {
  it("sends the request and hands every event on in order", async () => {
    server.enqueue({
      chunks: [
        ": comment\n",
        "event: message\n",
        event({ type: "tool-call", toolName: "listSamples", args: { bank: "808" } }),
        event({ type: "tool-result", toolName: "listSamples" }),
        event({ type: "partial", song: 's("bd' }),
        event(complete),
      ],
    });
    const { seen, callbacks } = recorder();
    const result = await compose(callbacks, { songId: 7, songTitle: "Beat", os: "linux" });
    expect(result).toEqual({ song: 's("bd*2")', title: "Faster", explanation: "Doubled", diff: complete.diff });
    expect(seen).toEqual(['call:listSamples:{"bank":"808"}', "result:listSamples", 'partial:s("bd']);
    expect(server.requests).toHaveLength(1);
    const request = server.requests[0];
    expect(request.method).toBe("POST");
    expect(request.url).toBe("/compose-text/stream");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.body).toBe('{"text":"make it faster","song":"s(\\"bd\\")","song_id":7,"song_title":"Beat","os":"linux"}');
  });

  it("sends only text and song without metadata", async () => {
    server.enqueue({ chunks: [event(complete)] });
    await compose(recorder().callbacks);
    expect(Object.keys(server.requests[0].json)).toEqual(["text", "song"]);
  });

  it("reassembles lines and characters split across chunks", async () => {
    const song = 'note("c e g").s("♪ piano é")';
    const bytes = Buffer.from(event({ type: "partial", song }) + event({ ...complete, song }));
    // One byte per chunk: every line and every multi-byte character is cut somewhere.
    const chunks = [...bytes].map((b) => Buffer.from([b]));
    server.enqueue({ chunks });
    const { seen, callbacks } = recorder();
    const result = await compose(callbacks);
    expect(seen).toEqual([`partial:${song}`]);
    expect(result.song).toBe(song);
  });

  it("handles a last line without a line break when the body ends", async () => {
    server.enqueue({ chunks: [`data: ${JSON.stringify(complete)}`] });
    expect((await compose(recorder().callbacks)).title).toBe("Faster");
  });

  it("fills defaults for a complete without title, explanation or diff", async () => {
    server.enqueue({ chunks: [event({ type: "complete", song: "x", title: "" })] });
    const result = await compose(recorder().callbacks);
    expect(result).toEqual({ song: "x", title: "Untitled", explanation: "" });
    expect("diff" in result).toBe(false);
  });

  it("returns the last of two completes and still hands on later partials", async () => {
    server.enqueue({
      chunks: [event(complete), event({ type: "partial", song: "late" }), event({ type: "complete", song: "second" })],
    });
    const { seen, callbacks } = recorder();
    expect((await compose(callbacks)).song).toBe("second");
    expect(seen).toEqual(["partial:late"]);
  });

  it("counts an empty partial without handing it on, and skips invalid JSON with a warning", async () => {
    server.enqueue({ chunks: ["data: {not json\n", event({ type: "partial", song: "" }), event({ type: "other" })] });
    const { seen, callbacks } = recorder();
    server.enqueue({ chunks: [] });
    await expect(compose(callbacks)).rejects.toThrow(/^Stream ended without complete event \(received 0 events/);
    // The first attempt counted the empty partial and the unknown type, but not the bad line.
    const warn = vi.mocked(console.warn).mock.calls;
    expect(warn).toContainEqual(["[composeTextStream] Failed to parse SSE data:", "data: {not json"]);
    expect(warn).toContainEqual([
      "[composeTextStream] Attempt 1 failed:",
      expect.stringMatching(/^Stream ended without complete event \(received 2 events, \d+ms elapsed\)$/),
    ]);
    expect(seen).toEqual([]);
  });

  it("ignores data lines without the space and other fields: 0 events", async () => {
    server.setFallback({ chunks: ['data:{"type":"complete","song":"x"}\n', "id: 1\n", "retry: 10\n\n"] });
    await expect(compose(recorder().callbacks)).rejects.toThrow(/^Stream ended without complete event \(received 0 events, \d+ms elapsed\)$/);
    expect(server.requests).toHaveLength(2);
  });
});

describe("composeTextStream failures and the retry rule", () => {
  const marksLimit = CHANGE_MARKS_BASE_BYTES + CHANGE_MARKS_BYTES_PER_CODE_BYTE * complete.song.length;
  const cases: { name: string; answers: object[]; error: RegExp; requests: number; limits?: typeof short }[] = [
    { name: "error event with text is retried", answers: [{ chunks: [event({ type: "error", error: "Model busy" })] }], error: /^Model busy$/, requests: 2 },
    { name: "error event without text is not retried", answers: [{ chunks: [event({ type: "error" })] }], error: /^Stream error$/, requests: 1 },
    { name: "complete then error fails", answers: [{ chunks: [event(complete), event({ type: "error", error: "late" })] }], error: /^late$/, requests: 2 },
    { name: "complete without song", answers: [{ chunks: [event({ type: "complete", song: "" })] }], error: /^Server sent complete event without song data$/, requests: 2 },
    { name: "HTTP 404 with {} is not retried", answers: [{ status: 404, json: {} }], error: /^HTTP 404$/, requests: 1 },
    { name: "HTTP 404 with an error text is retried", answers: [{ status: 404, json: { error: "No such model" } }], error: /^No such model$/, requests: 2 },
    { name: "HTTP 500 is retried", answers: [{ status: 500, json: { error: "" } }], error: /^HTTP 500$/, requests: 2 },
    { name: "a body that is not JSON", answers: [{ status: 502, raw: "<html>bad gateway</html>" }], error: /^Request failed$/, requests: 2 },
    { name: "a body cut before complete", answers: [{ chunks: [event({ type: "partial", song: "x" })], end: "destroy" }], error: /./, requests: 2 },
    {
      name: "a song beyond the code limit",
      answers: [{ chunks: [event({ ...complete, song: "é".repeat(MAX_SONG_CODE_BYTES / 2) + "x" })] }],
      error: /^Composed song too long: more than 1 MiB of code$/,
      requests: 2,
    },
    {
      name: "a partial beyond the code limit",
      answers: [{ chunks: [event({ type: "partial", song: "x".repeat(MAX_SONG_CODE_BYTES + 1) }), event(complete)] }],
      error: /^Composed song too long: more than 1 MiB of code$/,
      requests: 2,
    },
    {
      name: "a title beyond its limit, counted in UTF-8 bytes",
      answers: [{ chunks: [event({ ...complete, title: "é".repeat(MAX_SONG_TITLE_BYTES / 2) + "x" })] }],
      error: /^Composed song too long: more than 1 KiB of title$/,
      requests: 2,
    },
    {
      name: "an explanation beyond its limit",
      answers: [{ chunks: [event({ ...complete, explanation: "x".repeat(MAX_EXPLANATION_BYTES + 1) })] }],
      error: /^Composed song too long: more than 64 KiB of explanation$/,
      requests: 2,
    },
    {
      // Change marks are bounded by the code they mark: its 9 bytes allow 65608 bytes.
      name: "change marks beyond the limit for their code",
      answers: [{ chunks: [event({ ...complete, diff: { lines: [], pad: "x".repeat(marksLimit) } })] }],
      error: /^Composed song too long: more than 65608 bytes of change marks for this code$/,
      requests: 2,
    },
    {
      // The event never ends: reading stops at the limit rather than at the stall timer.
      name: "an event that grows past the limit",
      answers: [{ chunks: ["data: " + "x".repeat(MAX_EVENT_CHARS + 1)], end: "hang" }],
      error: new RegExp(`^Composition answer too long: one event holds more than ${MAX_EVENT_CHARS} characters$`),
      requests: 2,
      // Megabytes take a while on a loaded machine: the time limits must not end it first.
      limits: { requestTimeoutMs: 20000, chunkStallMs: 10000 },
    },
  ];
  it.each(cases)("$name", async ({ answers, error, requests, limits }) => {
    server.setFallback(answers[0]);
    await expect(compose(recorder().callbacks, undefined, limits)).rejects.toThrow(error);
    expect(server.requests).toHaveLength(requests);
  });

  it("takes a song of exactly the code limit", async () => {
    const song = "é".repeat(MAX_SONG_CODE_BYTES / 2);
    server.setFallback({ chunks: [event({ ...complete, song })] });
    expect((await compose(recorder().callbacks)).song).toBe(song);
  });

  it("takes a title, an explanation and change marks of exactly their limits", async () => {
    const title = "é".repeat(MAX_SONG_TITLE_BYTES / 2);
    const explanation = "x".repeat(MAX_EXPLANATION_BYTES);
    const frame = JSON.stringify({ lines: [], pad: "" }).length;
    const diff = { lines: [], pad: "x".repeat(marksLimit - frame) };
    server.setFallback({ chunks: [event({ ...complete, title, explanation, diff })] });
    expect(await compose(recorder().callbacks)).toEqual({ song: complete.song, title, explanation, diff });
  });

  it("succeeds on the second attempt after a failed first, calling callbacks again", async () => {
    server.enqueue({ status: 500, json: {} }, { chunks: [event({ type: "partial", song: "a" }), event(complete)] });
    const { seen, callbacks } = recorder();
    expect((await compose(callbacks)).song).toBe(complete.song);
    expect(seen).toEqual(["partial:a"]);
    expect(console.warn).toHaveBeenCalledWith("[composeTextStream] Retry attempt 1/1");
  });

  it("a throwing callback fails the attempt and is retried", async () => {
    server.setFallback({ chunks: [event({ type: "partial", song: "a" }), event(complete)] });
    const callbacks: ComposeCallbacks = {
      onPartial: () => {
        throw new Error("render failed");
      },
    };
    await expect(compose(callbacks)).rejects.toThrow("render failed");
    expect(server.requests).toHaveLength(2);
  });

  it("ends a stream that stalls after its first chunk, while the read is pending", async () => {
    server.setFallback({ chunks: [event({ type: "partial", song: "a" })], end: "hang" });
    const started = Date.now();
    await expect(compose(recorder().callbacks, undefined, { requestTimeoutMs: 5000, chunkStallMs: 200 })).rejects.toThrow(
      /^Stream stalled — no data for (19\d|2\d\d)ms$/,
    );
    expect(server.requests).toHaveLength(2);
    expect(Date.now() - started).toBeLessThan(2000);
  });

  it("applies only the overall limit before the first chunk", async () => {
    server.setFallback({ chunks: [], end: "hang" });
    const started = Date.now();
    const error = await compose(recorder().callbacks, undefined, { requestTimeoutMs: 300, chunkStallMs: 20 }).catch((e) => e);
    expect((error as Error).message).toBe("No complete answer within 300ms");
    expect(server.requests).toHaveLength(2);
    // Two attempts, each cut by the overall limit, not by the much shorter stall limit.
    expect(Date.now() - started).toBeGreaterThanOrEqual(550);
  });

  it("fails with the fetch error when nothing listens", async () => {
    const closed = await startComposeServer();
    await closed.close();
    await expect(
      composeTextStream("x", "", recorder().callbacks, undefined, { apiUrl: closed.url, ...short }),
    ).rejects.toThrow(/fetch failed/);
  });
});

describe("composeTextStream with the real limits", () => {
  // A body under the test's control, so fake timers can run the real 30 s and 120 s constants.
  function stubFetch(firstChunk: string | null) {
    const fetches: AbortSignal[] = [];
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      const signal = init.signal as AbortSignal;
      fetches.push(signal);
      return new Promise<Response>((resolve, reject) => {
        signal.addEventListener("abort", () => reject(signal.reason));
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            if (firstChunk !== null) controller.enqueue(new TextEncoder().encode(firstChunk));
          },
        });
        resolve(new Response(body, { status: 200 }));
      });
    });
    return fetches;
  }
  afterEach(() => vi.unstubAllGlobals());

  it("stalls 30 s after the first chunk, then retries at once", async () => {
    vi.useFakeTimers();
    const fetches = stubFetch(event({ type: "partial", song: "a" }));
    const outcome = composeTextStream("x", "", recorder().callbacks).catch((e: Error) => e);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(fetches).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetches).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(((await outcome) as Error).message).toBe("Stream stalled — no data for 30000ms");
  });

  it("cuts a silent answer at 120 s and not before", async () => {
    vi.useFakeTimers();
    const fetches = stubFetch(null);
    const outcome = composeTextStream("x", "", recorder().callbacks).catch((e: Error) => e);
    await vi.advanceTimersByTimeAsync(119_999);
    expect(fetches).toHaveLength(1);
    expect(fetches[0].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetches[0].aborted).toBe(true);
    expect(fetches).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(120_000);
    const error = (await outcome) as Error;
    // The web view's abort text does not say what happened.
    expect([error.message, failureKind(error)]).toEqual(["No complete answer within 120000ms", "stopped"]);
  });
});

describe("what a failed composition tells the user", () => {
  const API = "http://composer.test:3001";
  const cases: { name: string; answer: object; plain: RegExp; technical: RegExp }[] = [
    { name: "a 500", answer: { status: 500, json: {} }, plain: /^The composition server answered with status 500 and sent no song\. Record/, technical: /^Error: HTTP 500$/ },
    { name: "a 404 naming its error", answer: { status: 404, json: { error: "No such model" } }, plain: /answered with status 404/, technical: /^Error: No such model$/ },
    { name: "a stall", answer: { chunks: [event({ type: "partial", song: "a" })], end: "hang" }, plain: /^The composition server stopped answering\./, technical: /^Error: Stream stalled — no data for \d+ms$/ },
    { name: "a silent server", answer: { chunks: [], end: "hang" }, plain: /^The composition server stopped answering\./, technical: /^Error: No complete answer within 400ms$/ },
    { name: "a connection cut mid-answer", answer: { chunks: [event({ type: "partial", song: "a" })], end: "destroy" }, plain: /stopped answering|ended its answer/, technical: /./ },
    { name: "garbage", answer: { raw: "<html>hello</html>", status: 200 }, plain: /^The composition server's answer was not understood\. Check that http:\/\/composer\.test:3001 is/, technical: /^Error: Stream ended without complete event \(received 0 events/ },
    { name: "an answer that stops early", answer: { chunks: [event({ type: "partial", song: "a" })] }, plain: /ended its answer before the song was complete/, technical: /received 1 events/ },
    { name: "a complete without code", answer: { chunks: [event({ type: "complete", song: "" })] }, plain: /not understood/, technical: /without song data/ },
    {
      name: "a song beyond the code limit",
      answer: { chunks: [event({ type: "complete", song: "x".repeat(MAX_SONG_CODE_BYTES + 1) })] },
      plain: /more code than a song may hold \(1 MiB\); nothing was stored/,
      technical: /^Error: Composed song too long/,
    },
    {
      name: "a title beyond its limit",
      answer: { chunks: [event({ type: "complete", song: "s()", title: "t".repeat(MAX_SONG_TITLE_BYTES + 1) })] },
      plain: /^The composition server sent more title than a song may hold \(1 KiB\); nothing was stored/,
      technical: /^Error: Composed song too long: more than 1 KiB of title$/,
    },
  ];
  it.each(cases)("$name", async ({ answer, plain, technical }) => {
    server.setFallback(answer);
    const error = await compose(recorder().callbacks, undefined, { requestTimeoutMs: 400, chunkStallMs: 150 }).catch((e) => e);
    const [first, ...rest] = describeComposeFailure(error, API).split("\n");
    expect(first).toMatch(plain);
    expect(rest.join("\n")).toMatch(technical);
  });

  // The server's own words are shown; only words that fault the instruction itself bring the
  // advice to say it differently.
  const LATER = "Try again in a while; if this keeps happening, check the composition server.";
  const DIFFERENTLY = "Try saying it differently.";
  const said = (words: string, advice: string) => `The composition server could not compose this instruction: "${words}". ${advice}`;
  it.each([
    ["The model refused: rate limit reached", said("The model refused: rate limit reached", LATER)],
    ["Model busy", said("Model busy", LATER)],
    ["Too many requests, slow down", said("Too many requests, slow down", LATER)],
    ["Could not understand the model's output", said("Could not understand the model's output", LATER)],
    ["", `The composition server could not compose this instruction and gave no reason. ${LATER}`],
    ["The instruction is unclear: which drums?", said("The instruction is unclear: which drums?", DIFFERENTLY)],
    ["I could not understand your request", said("I could not understand your request", DIFFERENTLY)],
    ["Ambiguous prompt", said("Ambiguous prompt", DIFFERENTLY)],
    ["Please rephrase that", said("Please rephrase that", DIFFERENTLY)],
    ["x".repeat(1000), said(`${"x".repeat(MAX_SERVER_TEXT - 1)}…`, LATER)],
  ])("a server's error event %j is shown in its words with advice that fits them", async (words, shown) => {
    server.setFallback({ chunks: [event({ type: "error", error: words })] });
    const error = await compose(recorder().callbacks).catch((e) => e);
    expect(describeComposeFailure(error, API)).toBe(shown);
  });

  it("names the address when nothing listens there", async () => {
    const closed = await startComposeServer();
    await closed.close();
    const error = await composeTextStream("x", "", recorder().callbacks, undefined, { apiUrl: closed.url, ...short }).catch((e) => e);
    const [first, second] = describeComposeFailure(error, closed.url).split("\n");
    expect(first).toBe(`The composition server is not reachable at ${closed.url}. Start it (or check the address), then record the instruction again.`);
    expect(second).toMatch(/^TypeError: fetch failed$/);
  });

  it("bounds a long text of the server's", async () => {
    server.setFallback({ status: 500, json: { error: "overloaded ".repeat(10_000) } });
    const error = (await compose(recorder().callbacks).catch((e) => e)) as Error;
    expect(error.message.length).toBeLessThanOrEqual(300);
    expect(error.message.endsWith("…")).toBe(true);
    expect(describeComposeFailure(error, "x").length).toBeLessThan(800);
  });
});

describe("cancelling a composition", () => {
  it("ends a waiting attempt at once and tries no other", async () => {
    server.setFallback({ chunks: [], end: "hang" });
    const controller = new AbortController();
    const outcome = composeTextStream("x", "", recorder().callbacks, undefined, { apiUrl: server.url, requestTimeoutMs: 5000, signal: controller.signal }).catch((e) => e);
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    const pressed = Date.now();
    controller.abort();
    const error = await outcome;
    expect(Date.now() - pressed).toBeLessThan(100);
    expect(failureKind(error)).toBe("cancelled");
    await new Promise((r) => setTimeout(r, 100));
    expect(server.requests).toHaveLength(1);
  });

  it("ends a stream while its chunks flow, handing on nothing more", async () => {
    server.setFallback({ chunks: [event({ type: "partial", song: "a" }), event({ type: "partial", song: "ab" }), event(complete)], delayMs: 150 });
    const controller = new AbortController();
    const { seen, callbacks } = recorder();
    const outcome = composeTextStream("x", "", { ...callbacks, onPartial: (song) => (seen.push(song), controller.abort()) }, undefined, {
      apiUrl: server.url,
      signal: controller.signal,
    }).catch((e) => e);
    expect(failureKind(await outcome)).toBe("cancelled");
    await new Promise((r) => setTimeout(r, 400));
    expect(seen).toEqual(["a"]);
    expect(server.requests).toHaveLength(1);
  });
});
