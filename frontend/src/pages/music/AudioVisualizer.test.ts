import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { getSoundActivityTracker, INSTRUMENT_COLORS } from "@/lib/strudel/soundActivity";
import { AudioVisualizer, drawBars, drawIdleLine } from "./AudioVisualizer";

// Colour strings carry floating-point alphas: compare them to three places.
const roundAlpha = (fill: string) => fill.replace(/, ([\d.]+)\)$/, (_, a: string) => `, ${+Number(a).toFixed(3)})`);

function recordingContext() {
  const rects: { fill: string; x: number; y: number; w: number; h: number }[] = [];
  const ctx = { fillStyle: "", clearRect() {}, fillRect(x: number, y: number, w: number, h: number) { rects.push({ fill: roundAlpha(String(this.fillStyle)), x, y, w, h }); } };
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

describe("AudioVisualizer frame loop", () => {
  let frames: FrameRequestCallback[] = [];
  // Runs the frames due now; each may ask for the next one.
  const runFrames = (most: number) => {
    let ran = 0;
    while (frames.length > 0 && ran < most) {
      const due = frames.splice(0);
      act(() => due.forEach((f) => f(performance.now())));
      ran++;
    }
    return ran;
  };
  beforeEach(() => {
    frames = [];
    getSoundActivityTracker().clear();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => {
      if (frames[id - 1]) frames[id - 1] = () => {};
    });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(recordingContext().ctx as never);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("runs while a sound decays, rests when all is silent, wakes at the next sound, and stops with playback", () => {
    const { rerender } = render(createElement(AudioVisualizer, { isPlaying: true }));
    // Nothing has sounded: one frame draws the idle line, then the loop rests.
    expect(runFrames(10)).toBe(1);
    expect(frames).toHaveLength(0);
    act(() => getSoundActivityTracker().trigger("bd"));
    expect(frames).toHaveLength(1);
    // A level of 1 decays to 0 in 37 frames; then nothing more is asked for.
    expect(runFrames(1000)).toBe(37);
    expect(frames).toHaveLength(0);
    act(() => getSoundActivityTracker().trigger("hh"));
    expect(frames).toHaveLength(1);
    rerender(createElement(AudioVisualizer, { isPlaying: false }));
    runFrames(1);
    act(() => getSoundActivityTracker().trigger("bd"));
    expect(frames).toHaveLength(0);
  });
});
