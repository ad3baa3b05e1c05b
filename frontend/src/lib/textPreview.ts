// A bounded part of a long text for a list entry: laying out megabytes of text (or folding them
// for a search mark) would hold the page for seconds, so an entry shows a window of it.
export const PREVIEW_CHARS = 1000;
// The most an entry ever shows, however often it is widened; Copy still takes the whole text.
export const MAX_SHOWN_CHARS = 100_000;
// Characters kept before a search match, so the match shows with what leads up to it.
const LEAD_CHARS = 100;

export interface TextPreview {
  text: string;
  // Whether text was left out before or after the shown window.
  cutBefore: boolean;
  cutAfter: boolean;
}

// The window of at most `limit` characters that shows `query`'s first match (case-insensitive),
// else the start of the text. A cut never splits a surrogate pair.
export function textPreview(text: string, query: string, limit: number = PREVIEW_CHARS): TextPreview {
  if (text.length <= limit) return { text, cutBefore: false, cutAfter: false };
  let start = 0;
  if (query !== "") {
    // The folded offsets can drift from the text's for the rare letters whose lower case is
    // longer; the lead keeps the match inside the window all the same.
    const at = text.toLowerCase().indexOf(query.toLowerCase());
    if (at > LEAD_CHARS) start = Math.min(at - LEAD_CHARS, text.length - limit);
  }
  start = avoidSplit(text, start);
  const end = avoidSplit(text, start + limit);
  return { text: text.slice(start, end), cutBefore: start > 0, cutAfter: end < text.length };
}

function avoidSplit(text: string, at: number): number {
  const unit = text.charCodeAt(at);
  return unit >= 0xdc00 && unit <= 0xdfff ? at - 1 : at;
}
