import { describe, expect, it } from "vitest";
import { cn } from "./cn";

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
