import { describe, expect, it } from "vitest";
import { INSTRUMENT_COLORS, SoundActivityTracker } from "./soundActivity";

describe("SoundActivityTracker", () => {
  it("hands out colours in order of first play and wraps after ten", () => {
    const t = new SoundActivityTracker();
    for (let i = 0; i < 11; i++) t.trigger(`s${i}`);
    t.trigger("s0");
    t.trigger("");
    const entries = t.getEntries();
    expect(entries.map((e) => e.name)).toEqual([...Array(11)].map((_, i) => `s${i}`));
    expect(entries[10].color).toEqual(INSTRUMENT_COLORS[0]);
    expect(entries[1].color).toEqual(INSTRUMENT_COLORS[1]);
    t.clear();
    t.trigger("new");
    expect(t.getEntries()).toEqual([{ name: "new", level: 1, color: INSTRUMENT_COLORS[0] }]);
  });

  it("decays a level to zero at the 37th tick and keeps the entry", () => {
    const t = new SoundActivityTracker();
    t.trigger("bd");
    for (let i = 0; i < 36; i++) t.tick();
    expect(t.getEntries()[0].level).toBeGreaterThan(0);
    t.tick();
    expect(t.getEntries()[0].level).toBe(0);
    t.trigger("bd");
    expect(t.getEntries()[0].level).toBe(1);
  });
});
