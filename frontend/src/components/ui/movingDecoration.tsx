import type { ReactNode } from "react";
import { cn } from "@/lib/cn";

// Holds a decoration whose transform changes every frame (a ping, a pulsing dot) in a box of its
// own: when WebKit paints without a GPU, such a change repaints the whole layout around the element,
// unless the element sits in a box with strict containment, which then repaints alone. `reach` is
// how far past its control the decoration may draw; the box never takes a pointer.
export function MovingDecoration({ reach, className, children }: { reach: string; className?: string; children: ReactNode }) {
  return <span className={cn("pointer-events-none absolute contain-strict", reach, className)}>{children}</span>;
}
