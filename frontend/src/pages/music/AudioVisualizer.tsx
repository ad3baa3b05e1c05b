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

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const d = window.devicePixelRatio || 1;
      canvas.width = canvas.clientWidth * d;
      canvas.height = canvas.clientHeight * d;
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
    let frame = 0;
    const draw = () => {
      const tracker = getSoundActivityTracker();
      tracker.tick();
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      const entries = tracker.getEntries();
      if (entries.length === 0) drawIdleLine(ctx, canvas.width, canvas.height, d);
      else drawBars(ctx, entries, canvas.width, canvas.height, d);
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [isPlaying]);

  return <canvas ref={canvasRef} className={cn("w-full", className)} style={{ imageRendering: "pixelated" }} />;
}
