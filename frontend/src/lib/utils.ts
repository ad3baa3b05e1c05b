import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The stylesheet's own type sizes (text-fs-xs ...) are font sizes, not colours: without this group
// tailwind-merge would drop them beside a text colour such as text-primary.
const twMerge = extendTailwindMerge({
  extend: {
    classGroups: {
      "font-size": [{ text: [(value: string) => /^fs-(3xs|2xs|xs|sm|md|base|lg)$/.test(value)] }],
    },
  },
});

export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

const dateFormat = new Intl.DateTimeFormat("en-US", {
  month: "short",
  day: "numeric",
  year: "numeric",
  hour: "numeric",
  minute: "2-digit",
});

export function formatDate(timestamp: number): string {
  return dateFormat.format(new Date(timestamp));
}

export function formatRelativeTime(timestamp: number, now: number = Date.now()): string {
  const seconds = Math.floor((now - timestamp) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days > 7) return formatDate(timestamp);
  if (days > 0) return `${days}d ago`;
  if (hours > 0) return `${hours}h ago`;
  if (minutes > 0) return `${minutes}m ago`;
  return "Just now";
}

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
