import { useLayoutEffect, useRef, useState, type HTMLAttributes } from "react";
import { cn } from "@/lib/cn";

// The loader-circle glyph, turning once a second.
const ARC = "M21 12a9 9 0 1 1-6.219-8.56";

/** The glyph as an SVG image that turns itself, stroked in `color`. */
function spinnerImage(color: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="${color}" stroke-width="2" ` +
    `stroke-linecap="round" stroke-linejoin="round"><path d="${ARC}"><animateTransform attributeName="transform" ` +
    `type="rotate" from="0 12 12" to="360 12 12" dur="1s" repeatCount="indefinite"/></path></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

interface SpinnerProps extends HTMLAttributes<HTMLSpanElement> {
  size: number;
}

// A spinning loader in the text colour of its classes. It turns inside an image: when WebKit paints
// without a GPU, a turning element or SVG part is laid out again at every frame, and two at once
// (the record control's and the waiting overlay's) relay out and repaint the whole screen, while an
// animated image repaints only its own box. An image cannot inherit the text colour, so the colour
// is read from the box once it is styled, and again when an ancestor's colour has finished fading
// (the record control fades to its state's colour as the spinner appears).
export function Spinner({ size, className, ...rest }: SpinnerProps) {
  const box = useRef<HTMLSpanElement>(null);
  const [color, setColor] = useState<string | null>(null);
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
      {color !== null && <img src={spinnerImage(color)} alt="" width={size} height={size} className="block" draggable={false} />}
    </span>
  );
}
