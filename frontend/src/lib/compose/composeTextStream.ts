// Client of the composition server: one POST, a server-sent-event answer read line by line.
import { boundText } from "@/lib/boundText";
import { ComposeError, isCancelled, markFailure, MAX_SERVER_TEXT } from "./composeFailure";
import type { ComposeCallbacks, ComposeLimits, ComposeMetadata, ComposeResult } from "./types";
import { DEFAULT_API_URL } from "../contentPolicy";

export type { ComposeCallbacks, ComposeMetadata, ComposeResult, SongDiff } from "./types";

export const API_URL: string = (import.meta.env?.VITE_API_URL as string | undefined) || DEFAULT_API_URL;
export const REQUEST_TIMEOUT_MS = 120000;
export const CHUNK_STALL_MS = 30000;
export const MAX_RETRIES = 1;
// The most a song's code, title, explanation and change marks may hold, in UTF-8 bytes, as the
// program stores them; change marks grow with the code they describe.
export const MAX_SONG_CODE_BYTES = 1024 * 1024;
export const MAX_SONG_TITLE_BYTES = 1024;
export const MAX_EXPLANATION_BYTES = 64 * 1024;
export const CHANGE_MARKS_BASE_BYTES = 64 * 1024;
export const CHANGE_MARKS_BYTES_PER_CODE_BYTE = 8;
// One event carries one song as JSON text, whose texts escaping grows at most sixfold (the
// change marks are numbers and names, which it leaves alone).
export const MAX_EVENT_CHARS =
  6 * (MAX_SONG_CODE_BYTES + MAX_SONG_TITLE_BYTES + MAX_EXPLANATION_BYTES) +
  CHANGE_MARKS_BASE_BYTES +
  CHANGE_MARKS_BYTES_PER_CODE_BYTE * MAX_SONG_CODE_BYTES +
  64 * 1024;

function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

function exceeds(text: string, limit: number): boolean {
  // A UTF-16 unit is one to three bytes of UTF-8: only a text near the limit needs counting.
  if (text.length * 3 <= limit) return false;
  return text.length > limit || utf8Bytes(text) > limit;
}

function sizeText(bytes: number): string {
  if (bytes % (1024 * 1024) === 0) return `${bytes / (1024 * 1024)} MiB`;
  if (bytes % 1024 === 0) return `${bytes / 1024} KiB`;
  return `${bytes} bytes`;
}

function refuse(what: string, limit: number): never {
  throw new ComposeError(`Composed song too long: more than ${sizeText(limit)} of ${what}`, "too-long");
}

function checkSongSize(song: string): void {
  if (exceeds(song, MAX_SONG_CODE_BYTES)) refuse("code", MAX_SONG_CODE_BYTES);
}

// Everything the program will store of the result, so that nothing of it is stored half.
function checkResultSize(result: ComposeResult): void {
  checkSongSize(result.song);
  if (exceeds(result.title, MAX_SONG_TITLE_BYTES)) refuse("title", MAX_SONG_TITLE_BYTES);
  if (exceeds(result.explanation, MAX_EXPLANATION_BYTES)) refuse("explanation", MAX_EXPLANATION_BYTES);
  if (result.diff) {
    const limit = CHANGE_MARKS_BASE_BYTES + CHANGE_MARKS_BYTES_PER_CODE_BYTE * utf8Bytes(result.song);
    if (exceeds(JSON.stringify(result.diff) ?? "", limit)) refuse("change marks for this code", limit);
  }
}

function checkEventSize(chars: number): void {
  if (chars > MAX_EVENT_CHARS)
    throw new ComposeError(`Composition answer too long: one event holds more than ${MAX_EVENT_CHARS} characters`, "too-long");
}

const DEFAULT_LIMITS: ComposeLimits = {
  requestTimeoutMs: REQUEST_TIMEOUT_MS,
  chunkStallMs: CHUNK_STALL_MS,
  maxRetries: MAX_RETRIES,
};

export interface ComposeOptions extends Partial<ComposeLimits> {
  apiUrl?: string;
  // The caller's way out: aborting it ends the running attempt at once and tries no other.
  signal?: AbortSignal;
}

function buildBody(text: string, song: string, metadata?: ComposeMetadata): string {
  const body: Record<string, unknown> = { text, song };
  if (metadata) {
    body.song_id = metadata.songId;
    body.song_title = metadata.songTitle;
    body.os = metadata.os;
  }
  return JSON.stringify(body);
}

function isNonEmptyString(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

export async function attemptComposeTextStream(
  text: string,
  song: string,
  callbacks: ComposeCallbacks,
  metadata: ComposeMetadata | undefined,
  signal: AbortSignal,
  options: ComposeOptions = {},
): Promise<ComposeResult> {
  const apiUrl = options.apiUrl ?? API_URL;
  const chunkStallMs = options.chunkStallMs ?? CHUNK_STALL_MS;
  const started = performance.now();
  const elapsed = () => Math.round(performance.now() - started);

  let response: Response;
  try {
    response = await fetch(`${apiUrl}/compose-text/stream`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: buildBody(text, song, metadata),
      signal,
    });
  } catch (error) {
    throw signal.aborted ? (signal.reason ?? error) : markFailure(error, "unreachable");
  }

  if (!response.ok) {
    let payload: unknown;
    try {
      payload = await response.json();
    } catch {
      payload = { error: "Request failed" };
    }
    const error = (payload as { error?: unknown } | null)?.error;
    const message = isNonEmptyString(error) ? boundText(error, MAX_SERVER_TEXT) : `HTTP ${response.status}`;
    throw new ComposeError(message, "status", response.status);
  }
  if (!response.body) throw new ComposeError("No response body for streaming", "not-understood");

  console.log(`[composeTextStream] Response headers at ${elapsed()}ms`);
  let events = 0;
  let buffer = "";
  let result: ComposeResult | undefined;
  let lastChunkAt = performance.now();
  let firstByteMs: number | undefined;
  let firstCodeMs: number | undefined;

  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");

  const handleLine = (piece: string) => {
    checkEventSize(piece.length);
    const line = piece.trim();
    if (!line.startsWith("data: ")) return;
    let event: unknown;
    try {
      event = JSON.parse(line.slice(6));
    } catch {
      console.warn("[composeTextStream] Failed to parse SSE data:", piece.slice(0, 100));
      return;
    }
    if (!event) return;
    events++;
    const e = event as Record<string, unknown>;
    switch (e.type) {
      case "partial":
        if (isNonEmptyString(e.song)) {
          checkSongSize(e.song);
          if (firstCodeMs === undefined) {
            firstCodeMs = elapsed();
            console.log(`[composeTextStream] First code at ${firstCodeMs}ms`);
          }
          callbacks.onPartial(e.song);
        }
        break;
      case "tool-call":
        console.log(`[composeTextStream] Tool call: ${String(e.toolName)} at ${elapsed()}ms`);
        callbacks.onToolCall?.(e.toolName as string, e.args);
        break;
      case "tool-result":
        callbacks.onToolResult?.(e.toolName as string);
        break;
      case "complete":
        performance.mark("compose-complete");
        if (!isNonEmptyString(e.song)) {
          console.error("[composeTextStream] Complete event missing song field", e);
          throw new ComposeError("Server sent complete event without song data", "not-understood");
        }
        checkSongSize(e.song);
        {
          const complete: ComposeResult = {
            song: e.song,
            explanation: isNonEmptyString(e.explanation) ? e.explanation : "",
            title: isNonEmptyString(e.title) ? e.title : "Untitled",
            diff: e.diff as ComposeResult["diff"],
          };
          if (complete.diff === undefined) delete complete.diff;
          checkResultSize(complete);
          result = complete;
        }
        break;
      case "error":
        throw new ComposeError(isNonEmptyString(e.error) ? boundText(e.error, MAX_SERVER_TEXT) : "Stream error", "refused");
      default:
        break;
    }
  };

  // The stall timer and the abort signal both end a pending read at once: the read races them.
  let stallTimer: ReturnType<typeof setTimeout> | undefined;
  let rejectInterrupt: (error: unknown) => void = () => {};
  const interrupted = new Promise<never>((_, reject) => {
    rejectInterrupt = reject;
  });
  interrupted.catch(() => {});
  const onAbort = () => rejectInterrupt(signal.reason ?? new DOMException("The operation was aborted.", "AbortError"));
  signal.addEventListener("abort", onAbort);
  if (signal.aborted) onAbort();
  const restartStallTimer = () => {
    if (stallTimer !== undefined) clearTimeout(stallTimer);
    stallTimer = setTimeout(() => {
      const silent = Math.round(performance.now() - lastChunkAt);
      rejectInterrupt(new ComposeError(`Stream stalled — no data for ${silent}ms`, "stopped"));
    }, chunkStallMs);
  };

  // A read that fails on its own is a connection broken while the answer came.
  const read = () => reader.read().catch((error) => Promise.reject(signal.aborted ? error : markFailure(error, "stopped")));
  try {
    for (;;) {
      const { done, value } = await Promise.race([read(), interrupted]);
      if (done) {
        buffer += decoder.decode();
        if (buffer.trim() !== "") for (const piece of buffer.split("\n")) handleLine(piece);
        buffer = "";
        break;
      }
      lastChunkAt = performance.now();
      if (firstByteMs === undefined) {
        firstByteMs = elapsed();
        console.log(`[composeTextStream] First byte at ${firstByteMs}ms`);
      }
      restartStallTimer();
      const text = decoder.decode(value, { stream: true });
      // Split only when a line has ended: splitting a long unfinished event again at every chunk
      // would read it over and over.
      if (text.includes("\n")) {
        const pieces = (buffer + text).split("\n");
        buffer = pieces.pop() ?? "";
        for (const piece of pieces) handleLine(piece);
      } else {
        buffer += text;
      }
      // An unfinished event is not read on past the limit.
      checkEventSize(buffer.length);
    }
  } catch (error) {
    // Leave no half-read answer open behind a failed attempt.
    reader.cancel().catch(() => {});
    throw error;
  } finally {
    if (stallTimer !== undefined) clearTimeout(stallTimer);
    signal.removeEventListener("abort", onAbort);
  }

  if (!result) {
    throw new ComposeError(
      `Stream ended without complete event (received ${events} events, ${elapsed()}ms elapsed)`,
      events === 0 ? "not-understood" : "incomplete",
    );
  }
  const ms = (value: number | undefined) => (value === undefined ? "?" : String(value));
  console.log(
    `[composeTextStream] Complete: "${result.title}" total=${elapsed()}ms, first-byte=${ms(firstByteMs)}ms, ` +
      `first-code=${ms(firstCodeMs)}ms, events=${events}`,
  );
  return result;
}

function toError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

export async function composeTextStream(
  text: string,
  song: string,
  callbacks: ComposeCallbacks,
  metadata?: ComposeMetadata,
  options: ComposeOptions = {},
): Promise<ComposeResult> {
  const limits = { ...DEFAULT_LIMITS, ...options };
  const { signal } = options;
  const cancelled = () => new ComposeError("Composition cancelled", "cancelled");
  let lastError: Error = new Error("Composition failed");
  for (let attempt = 0; attempt <= limits.maxRetries; attempt++) {
    if (signal?.aborted) throw cancelled();
    if (attempt === 0) console.log("[composeTextStream] Starting streaming request...");
    else console.warn(`[composeTextStream] Retry attempt ${attempt}/${limits.maxRetries}`);
    const controller = new AbortController();
    // The time limit aborts with its own reason: the web view's abort text does not say that the
    // server stopped answering.
    const timer = setTimeout(
      () => controller.abort(new ComposeError(`No complete answer within ${limits.requestTimeoutMs}ms`, "stopped")),
      limits.requestTimeoutMs,
    );
    const onCancel = () => controller.abort(cancelled());
    signal?.addEventListener("abort", onCancel);
    try {
      return await attemptComposeTextStream(text, song, callbacks, metadata, controller.signal, limits);
    } catch (value) {
      const error = toError(controller.signal.aborted ? controller.signal.reason : value);
      if (isCancelled(error)) throw error;
      if (error.message.startsWith("HTTP 4") || error.message === "Stream error") throw error;
      console.warn(`[composeTextStream] Attempt ${attempt + 1} failed:`, error.message);
      lastError = error;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", onCancel);
    }
  }
  throw lastError;
}
