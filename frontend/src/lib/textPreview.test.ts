import { describe, expect, it } from "vitest";
import { MAX_SHOWN_CHARS, PREVIEW_CHARS, textPreview } from "./textPreview";

describe("textPreview", () => {
  const long = "a".repeat(5000) + "Needle" + "b".repeat(5000);

  it.each([
    ["a short text whole", "short", "", 10, { text: "short", cutBefore: false, cutAfter: false }],
    ["the start of a long one", "abcdefghij", "", 4, { text: "abcd", cutBefore: false, cutAfter: true }],
    ["no split surrogate pair", "ab😀cd", "", 3, { text: "ab", cutBefore: false, cutAfter: true }],
  ])("keeps %s", (_, text, query, limit, expected) => {
    expect(textPreview(text, query, limit)).toEqual(expected);
  });

  it("shows the first match of the search with what leads up to it", () => {
    const shown = textPreview(long, "NEEDLE");
    expect(shown.text.length).toBe(PREVIEW_CHARS);
    expect(shown.text.indexOf("Needle")).toBe(100);
    expect(shown).toMatchObject({ cutBefore: true, cutAfter: true });
  });

  it("a match near the end keeps a full window", () => {
    const shown = textPreview("x".repeat(3000) + "tail", "tail");
    expect(shown.text.length).toBe(PREVIEW_CHARS);
    expect(shown.text.endsWith("tail")).toBe(true);
    expect(shown).toMatchObject({ cutBefore: true, cutAfter: false });
  });

  it("bounds even a 50 MB text", () => {
    const huge = "word ".repeat(10_000_000);
    expect(textPreview(huge, "", MAX_SHOWN_CHARS).text.length).toBe(MAX_SHOWN_CHARS);
  });
});
