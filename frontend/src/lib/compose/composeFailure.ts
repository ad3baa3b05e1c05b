// What a failed composition tells the user: one line in plain words saying what happened and what
// to do, then the technical text.
import { boundText } from "@/lib/boundText";

export type ComposeFailureKind = "unreachable" | "status" | "stopped" | "incomplete" | "not-understood" | "refused" | "too-long" | "cancelled";

// The longest text of the server's own that an error carries.
export const MAX_SERVER_TEXT = 300;
// The longest technical text shown after the plain line.
const MAX_TECHNICAL_TEXT = 600;

// An error of the composition client. `message` keeps the texts the protocol fixes ("HTTP 502",
// "Stream stalled — …"), which the retry rule reads; `kind` says what happened in plain terms.
export class ComposeError extends Error {
  readonly kind: ComposeFailureKind;
  readonly status?: number;
  constructor(message: string, kind: ComposeFailureKind, status?: number) {
    super(message);
    this.kind = kind;
    this.status = status;
  }
}

// Marks a failure the web view raised (its fetch and read errors) with what it means here.
export function markFailure(error: unknown, kind: ComposeFailureKind): unknown {
  if (error instanceof Error && !(error instanceof ComposeError)) Object.assign(error, { kind });
  return error;
}

export function failureKind(error: unknown): ComposeFailureKind | undefined {
  const kind = (error as { kind?: unknown } | null)?.kind;
  return typeof kind === "string" ? (kind as ComposeFailureKind) : undefined;
}

export function isCancelled(error: unknown): boolean {
  return failureKind(error) === "cancelled";
}

// Saying an instruction differently helps only where the server's own words put the fault on it:
// they speak of the instruction (or request) as unclear or not understood, or ask for other words.
// Any other refusal (a busy or limited model, a fault of the server) is no reason to rephrase.
const SPEAKS_OF_INSTRUCTION = /\b(instructions?|requests?|prompts?|what you (said|asked))\b/i;
const NOT_CLEAR = /\b(unclear|ambiguous|vague|understand|understood|make sense)\b/i;
const ASKS_OTHER_WORDS = /\b(rephrase|reword)\b|say it differently/i;

export function blamesInstruction(serverText: string): boolean {
  return ASKS_OTHER_WORDS.test(serverText) || (SPEAKS_OF_INSTRUCTION.test(serverText) && NOT_CLEAR.test(serverText));
}

// The server's own words lead, so that a short report box shows them before it scrolls.
function refusalLine(words: string): string {
  const advice = blamesInstruction(words)
    ? "Try saying it differently."
    : "Try again in a while; if this keeps happening, check the composition server.";
  // The client's own text when the server gave no words.
  if (words === "Stream error") return `The composition server could not compose this instruction and gave no reason. ${advice}`;
  return `The composition server could not compose this instruction: "${words}". ${advice}`;
}

function plainLine(error: unknown, apiUrl: string): string {
  const again = "Record the instruction again; if this keeps happening, check the composition server.";
  switch (failureKind(error)) {
    case "unreachable":
      return `The composition server is not reachable at ${apiUrl}. Start it (or check the address), then record the instruction again.`;
    case "status": {
      const status = (error as ComposeError).status;
      return `The composition server answered with status ${status} and sent no song. ${again}`;
    }
    case "stopped":
      return `The composition server stopped answering. ${again}`;
    case "incomplete":
      return `The composition server ended its answer before the song was complete. ${again}`;
    case "not-understood":
      return `The composition server's answer was not understood. Check that ${apiUrl} is a composition server of this version.`;
    case "too-long":
      return tooLongLine(error instanceof Error ? error.message : String(error));
    case "refused":
      return refusalLine(error instanceof Error ? error.message : String(error));
    default:
      return "The composition failed. Record the instruction again.";
  }
}

// The text the music screen shows for a failed composition.
export function describeComposeFailure(error: unknown, apiUrl: string): string {
  // A refusal's line already holds the server's words.
  if (failureKind(error) === "refused") return plainLine(error, apiUrl);
  return `${plainLine(error, apiUrl)}\n${boundText(String(error), MAX_TECHNICAL_TEXT)}`;
}

// Names the part of the song that was too large (code, title, explanation, change marks), as the
// client's own message does; an oversized event is told as the answer as a whole.
function tooLongLine(message: string): string {
  const part = /more than (.+?) of (.+)$/.exec(message);
  const what = part ? `more ${part[2]} than a song may hold (${part[1]})` : "a larger answer than a song may hold";
  return `The composition server sent ${what}; nothing was stored. Try a shorter instruction.`;
}
