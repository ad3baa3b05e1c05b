import { describe, expect, it } from "vitest";
import { INSTRUMENT_COLORS } from "@/lib/strudel/soundActivity";
import { drawBars, drawIdleLine } from "./AudioVisualizer";

// Colour strings carry floating-point alphas: compare them to three places.
const roundAlpha = (fill: string) => fill.replace(/, ([\d.]+)\)$/, (_, a: string) => `, ${+Number(a).toFixed(3)})`);

function recordingContext() {
  const rects: { fill: string; x: number; y: number; w: number; h: number }[] = [];
  const ctx = { fillStyle: "", fillRect(x: number, y: number, w: number, h: number) { rects.push({ fill: roundAlpha(String(this.fillStyle)), x, y, w, h }); } };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, rects };
}

describe("AudioVisualizer drawing", () => {
  it("draws five equal bars with gaps of two device pixels", () => {
    const { ctx, rects } = recordingContext();
    const entries = [0, 1, 2, 3, 4].map((i) => ({ name: `s${i}`, level: 0, color: INSTRUMENT_COLORS[i] }));
    drawBars(ctx, entries, 1006, 96, 2);
    // Width 1006, four gaps of 4: each bar is 198 wide.
    expect(rects.map((r) => [r.x, r.w])).toEqual([[0, 198], [202, 198], [404, 198], [606, 198], [808, 198]]);
    // A silent sound keeps a stub of one device pixel-ratio high at opacity 0.1.
    expect(rects[0]).toMatchObject({ y: 94, h: 2, fill: "rgba(255, 0, 128, 0.1)" });
  });

  it("adds a cap above 0.05 and a glow above 0.2", () => {
    const { ctx, rects } = recordingContext();
    drawBars(ctx, [{ name: "bd", level: 1, color: INSTRUMENT_COLORS[2] }], 100, 100, 1);
    expect(rects).toEqual([
      { fill: "rgba(0, 180, 255, 0.8)", x: 0, y: 5, w: 100, h: 95 },
      { fill: "rgba(0, 180, 255, 1)", x: 0, y: 5, w: 100, h: 2 },
      { fill: "rgba(0, 180, 255, 0.1)", x: -1, y: 5, w: 102, h: 95 },
    ]);
    rects.length = 0;
    drawBars(ctx, [{ name: "bd", level: 0.1, color: INSTRUMENT_COLORS[2] }], 100, 100, 1);
    expect(rects).toHaveLength(2);
  });

  it("draws the idle line along the bottom", () => {
    const { ctx, rects } = recordingContext();
    drawIdleLine(ctx, 300, 48, 2);
    expect(rects).toEqual([{ fill: "rgba(0, 255, 213, 0.06)", x: 0, y: 46, w: 300, h: 2 }]);
  });
});
