// When this page replaced an earlier one of the window (the program loaded it again after the
// page crashed, ran out of memory, stopped answering or left the program's screens, or song code
// reloaded it), the page says so once, with what was lost. The program ends the old page's
// recording and tells why; a composition lives only in the page, so the page keeps a mark of one
// under way in its session storage, which outlives the page but not the program.
import { invoke } from "@/shell/core";
import { useSessionStore } from "./compositionSession";

export interface PageReplacement {
  // Why the program loaded the page again, or null for a reload or a navigation of the page's own.
  reason: string | null;
  // What the program ended with the old page ("recording").
  lost: string[];
}

export interface PageNoticeText {
  title: string;
  lines: string[];
}

export const COMPOSING_MARK = "pelmor.composing";

const REASONS: Record<string, string> = {
  crashed: "The page crashed and was loaded again.",
  "ran out of memory": "The page ran out of memory and was loaded again.",
  "stopped answering": "The page stopped answering and was loaded again.",
  "left the program": "The page left the program's screens and was loaded again.",
  "was ended": "The page was ended and was loaded again.",
};

const LOST: Record<string, string> = {
  recording: "The recording under way was stopped and is lost: record it again.",
  composition: "The composition under way was lost: say the instruction again.",
};

function storage(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

// Keeps the mark in step with the composition until the returned function is called.
export function markCompositions(): () => void {
  const mark = (composing: boolean) => {
    try {
      if (composing) storage()?.setItem(COMPOSING_MARK, "1");
      else storage()?.removeItem(COMPOSING_MARK);
    } catch {
      // A page without storage only loses this part of the notice.
    }
  };
  mark(useSessionStore.getState().compositionPhase !== "idle");
  return useSessionStore.subscribe((state, before) => {
    if ((state.compositionPhase === "idle") !== (before.compositionPhase === "idle")) mark(state.compositionPhase !== "idle");
  });
}

// What the page says, or null when nothing is worth saying: a reload of its own that lost nothing.
export function noticeText(replacement: PageReplacement | null, composing: boolean): PageNoticeText | null {
  if (!replacement) return null;
  const lost = [...replacement.lost.filter((what) => what in LOST), ...(composing ? ["composition"] : [])];
  const reason = replacement.reason === null ? null : (REASONS[replacement.reason] ?? "The page stopped and was loaded again.");
  if (reason === null && lost.length === 0) return null;
  return {
    title: reason ?? "The page was loaded again.",
    lines: lost.length > 0 ? lost.map((what) => LOST[what]) : ["Nothing under way was lost."],
  };
}

// Asks the program once, as the page starts, and forgets the composition mark it read.
export async function takePageNotice(): Promise<PageNoticeText | null> {
  const composing = storage()?.getItem(COMPOSING_MARK) === "1";
  let replacement: PageReplacement | null = null;
  try {
    replacement = await invoke<PageReplacement | null>("take_page_notice");
  } catch (error) {
    console.warn("[page] Could not learn why the page was loaded:", error);
  }
  // A mark without a replacement is one the program's last run left: nothing to tell.
  return noticeText(replacement, composing);
}
