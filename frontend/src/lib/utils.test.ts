import { describe, expect, it } from "vitest";
import { cn, formatDate, formatRelativeTime, highlightSearchMatch } from "./utils";

describe("cn", () => {
  it.each([
    [["px-2", "px-4"], "px-4"],
    [["text-sm", "text-fs-xs"], "text-fs-xs"],
    // A type size and a text colour are different groups: both stay.
    [["text-fs-xs", "text-primary"], "text-fs-xs text-primary"],
    [["text-primary", "text-fs-lg", "text-error"], "text-fs-lg text-error"],
    [["a", false, null, undefined, ["b", { c: true, d: false }]], "a b c"],
  ])("%j gives %s", (input, expected) => {
    expect(cn(...(input as Parameters<typeof cn>))).toBe(expected);
  });
});

describe("formatRelativeTime", () => {
  const now = Date.UTC(2026, 5, 15, 12, 0, 0);
  const s = 1000;
  const m = 60 * s;
  const h = 60 * m;
  const d = 24 * h;
  it.each([
    [59 * s, "Just now"],
    [60 * s, "1m ago"],
    [59 * m + 59 * s, "59m ago"],
    [h, "1h ago"],
    [23 * h + 59 * m, "23h ago"],
    [d, "1d ago"],
    [7 * d + 23 * h, "7d ago"],
    [-5 * m, "Just now"],
  ])("%i ms ago reads %s", (ago, expected) => {
    expect(formatRelativeTime(now - ago, now)).toBe(expected);
  });

  it("falls back to the date after more than seven days", () => {
    const t = now - 8 * d;
    expect(formatRelativeTime(t, now)).toBe(formatDate(t));
    expect(formatDate(t)).toMatch(/Jun 7, 2026/);
  });
});

describe("highlightSearchMatch", () => {
  it.each([
    ["Hello World", "world", { before: "Hello ", match: "World", after: "" }],
    ["Hello World", "HELLO", { before: "", match: "Hello", after: " World" }],
    ["abc abc abc", "abc", { before: "", match: "abc", after: " abc abc" }],
    ["a.b a+b", "a+b", { before: "a.b ", match: "a+b", after: "" }],
    ["price (x) [y]", "(x) [", { before: "price ", match: "(x) [", after: "y]" }],
    // Lower-casing "İ" yields two units: offsets still point into the text as written.
    ["İstanbul drums", "drums", { before: "İstanbul ", match: "drums", after: "" }],
    ["Ünïcode İx bass", "İX", { before: "Ünïcode ", match: "İx", after: " bass" }],
    ["ΟΔΟΣ", "οδος", { before: "", match: "ΟΔΟΣ", after: "" }],
  ])("%s / %s", (text, query, expected) => {
    const result = highlightSearchMatch(text, query);
    expect(result).toEqual(expected);
    expect(result!.before + result!.match + result!.after).toBe(text);
  });

  it.each([
    ["text", ""],
    ["text", "zzz"],
    ["", "a"],
    ["abc", ".*"],
  ])("%s / %s gives null", (text, query) => {
    expect(highlightSearchMatch(text, query)).toBeNull();
  });
});
