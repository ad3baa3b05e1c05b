import { describe, expect, it } from "vitest";
import { highlightSearchMatch } from "./searchFold";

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
