import { describe, expect, it } from "vitest";
import { formatDate, formatRelativeTime } from "./dates";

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
