// A strip of per-sound bars: each played sound flares up and decays frame by frame.
import { useEffect, useRef } from "react";
import { cn } from "@/lib/cn";
import { getSoundActivityTracker, type SoundActivityEntry } from "@/lib/strudel/soundActivity";

export function drawIdleLine(ctx: CanvasRenderingContext2D, width: number, height: number, d: number): void {
  ctx.fillStyle = "rgba(0, 255, 213, 0.06)";
  ctx.fillRect(0, height - d, width, d);
}

export function drawBars(ctx: CanvasRenderingContext2D, entries: SoundActivityEntry[], width: number, height: number, d: number): void {
  const n = entries.length;
  const gap = 2 * d;
  const w = (width - gap * (n - 1)) / n;
  entries.forEach((entry, i) => {
    const x = i * (w + gap);
    const l = entry.level;
    const { r, g, b } = entry.color;
    const h = Math.max(d, l * height * 0.95);
    const y = height - h;
    ctx.fillStyle = `rgba(${r}, ${g}, ${b}, ${0.1 + 0.7 * l})`;
    ctx.fillRect(x, y, w, h);
    if (l > 0.05) {
      ctx.fillStyle = `rgba(${r}, ${g}, ${b}, ${0.5 + 0.5 * l})`;
      ctx.fillRect(x, y, w, Math.max(1, 2 * d));
    }
    if (l > 0.2) {
      ctx.fillStyle = `rgba(${r}, ${g}, ${b}, ${0.1 * l})`;
      ctx.fillRect(x - d, y, w + 2 * d, h);
    }
  });
}

export function AudioVisualizer({ isPlaying, className = "" }: { isPlaying: boolean; className?: string }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // While playing, a size change (which clears the canvas) draws one frame even when the loop rests.
  const redraw = useRef<(() => void) | null>(null);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const d = window.devicePixelRatio || 1;
      canvas.width = canvas.clientWidth * d;
      canvas.height = canvas.clientHeight * d;
      redraw.current?.();
    });
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    const d = window.devicePixelRatio || 1;
    if (!isPlaying) {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      drawIdleLine(ctx, canvas.width, canvas.height, d);
      return;
    }
    const tracker = getSoundActivityTracker();
    let frame = 0;
    const draw = () => {
      frame = 0;
      tracker.tick();
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      const entries = tracker.getEntries();
      if (entries.length === 0) drawIdleLine(ctx, canvas.width, canvas.height, d);
      else drawBars(ctx, entries, canvas.width, canvas.height, d);
      // Once every level has decayed the picture no longer changes: the loop rests until the
      // next sound, so a silent pattern (or a pause between notes) wakes nothing.
      if (tracker.isActive()) frame = requestAnimationFrame(draw);
      else tracker.onNextTrigger(start);
    };
    const start = () => {
      if (frame === 0) frame = requestAnimationFrame(draw);
    };
    start();
    redraw.current = start;
    return () => {
      redraw.current = null;
      tracker.onNextTrigger(null);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [isPlaying]);

  return <canvas ref={canvasRef} className={cn("w-full", className)} style={{ imageRendering: "pixelated" }} />;
}
