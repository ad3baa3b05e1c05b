import { useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type HTMLAttributes } from "react";
import { cn } from "@/lib/cn";
import { useDocumentVisible } from "@/lib/windowActivity";

// The loader-circle glyph.
const ARC = "M21 12a9 9 0 1 1-6.219-8.56";

// The glyph turns in quarter turns: four a second for its first turn, then one a second for
// as long as the wait lasts. When WebKit paints without a GPU every frame it draws costs about the
// same however little changed, and a glyph that turns smoothly (an animated image, a CSS animation,
// stepped or not, composited or not) makes it draw sixty frames a second for the whole wait; a few
// frames a second show as well that something is under way.
export const SPINNER_STEPS = 4;
export const SPINNER_STEP_MS = 250;
export const SPINNER_FAST_STEPS = SPINNER_STEPS;
export const SPINNER_RESTING_STEP_MS = 1000;

// Every spinner shown steps on one clock, so that two at once still make one frame per step. The
// clock runs while a spinner is shown and starts from its first, fast steps each time it starts.
let step = 0;
let steps = 0;
let timer: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();

function tick(): void {
  steps++;
  step = (step + 1) % SPINNER_STEPS;
  for (const notify of listeners) notify();
  timer = setTimeout(tick, steps < SPINNER_FAST_STEPS ? SPINNER_STEP_MS : SPINNER_RESTING_STEP_MS);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (timer === undefined) {
    steps = 0;
    timer = setTimeout(tick, SPINNER_STEP_MS);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0 || timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
  };
}
const holdStill = () => () => {};
const currentStep = () => step;

/** The glyph at step `at` of its turn, as an SVG image stroked in `color`. */
function spinnerImage(color: string, at: number): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="${color}" stroke-width="2" ` +
    `stroke-linecap="round" stroke-linejoin="round"><path transform="rotate(${(at * 360) / SPINNER_STEPS} 12 12)" d="${ARC}"/></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

interface SpinnerProps extends HTMLAttributes<HTMLSpanElement> {
  size: number;
}

// A turning loader in the text colour of its classes. It is an image whose source changes at each
// step: a changing image repaints only its own box, where a turning element would be laid out and
// repainted with what is around it. An image cannot inherit the text colour, so the colour is read
// from the box once it is styled, and again when an ancestor's colour has finished fading (the
// record control fades to its state's colour as the spinner appears). It holds still while nobody
// can see the page.
export function Spinner({ size, className, ...rest }: SpinnerProps) {
  const box = useRef<HTMLSpanElement>(null);
  const [color, setColor] = useState<string | null>(null);
  const visible = useDocumentVisible();
  const at = useSyncExternalStore(visible ? subscribe : holdStill, currentStep);
  const images = useMemo(() => (color === null ? [] : Array.from({ length: SPINNER_STEPS }, (_, i) => spinnerImage(color, i))), [color]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const read = () => setColor(getComputedStyle(el).color);
    const settled = (event: Event) => {
      if (event.target instanceof Node && event.target.contains(el)) read();
    };
    read();
    document.addEventListener("transitionend", settled, true);
    document.addEventListener("transitioncancel", settled, true);
    return () => {
      document.removeEventListener("transitionend", settled, true);
      document.removeEventListener("transitioncancel", settled, true);
    };
  }, [className]);
  return (
    <span ref={box} className={cn("block shrink-0", className)} style={{ width: size, height: size }} {...rest}>
      {color !== null && <img src={images[at]} alt="" width={size} height={size} className="block" draggable={false} />}
    </span>
  );
}
