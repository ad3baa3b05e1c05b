// Case-insensitive search that reports where the match lies in the text as written.
export interface SearchMatch {
  before: string;
  match: string;
  after: string;
}

// Lower-cases one code point at a time and remembers where each lower-cased unit came from, so a
// match found in the folded text maps back to exact offsets in the text as written (folding may
// change a text's length, e.g. "İ" becomes two units). Final sigma is folded to plain sigma
// because per-character folding cannot see word ends.
function fold(text: string): { folded: string; start: number[]; end: number[] } {
  let folded = "";
  const start: number[] = [];
  const end: number[] = [];
  let offset = 0;
  for (const ch of text) {
    const lower = ch.toLowerCase().replace(/ς/g, "σ");
    for (let i = 0; i < lower.length; i++) {
      start.push(offset);
      end.push(offset + ch.length);
    }
    folded += lower;
    offset += ch.length;
  }
  return { folded, start, end };
}

export function highlightSearchMatch(text: string, query: string): SearchMatch | null {
  if (!query) return null;
  const haystack = fold(text);
  const needle = fold(query).folded;
  if (!needle) return null;
  const at = haystack.folded.indexOf(needle);
  if (at < 0) return null;
  const from = haystack.start[at];
  const to = haystack.end[at + needle.length - 1];
  return { before: text.slice(0, from), match: text.slice(from, to), after: text.slice(to) };
}
