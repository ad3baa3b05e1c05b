import * as React from "react";
import { cn } from "@/lib/cn";

interface ReadoutProps extends React.HTMLAttributes<HTMLElement> {
  as?: "span" | "div";
}

// The instrument-panel lettering (the stylesheet's data-readout) used for labels and states.
export function Readout({ as: Tag = "span", className, ...props }: ReadoutProps) {
  return <Tag className={cn("data-readout", className)} {...props} />;
}
