import * as React from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "@/lib/cn";

// The plain controls of the history screen and the update notice: centred, with a focus ring.
const PLAIN = "inline-flex items-center justify-center text-sm font-medium transition-all focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-primary/50 disabled:pointer-events-none disabled:opacity-40";
// The music and settings screens' framed commands read as the readouts beside them.
const FRAMED_READOUT = "border data-readout tracking-wider";
// A word in brackets after the state it ends, as "(CANCEL)" after "RECORDING...".
const BRACKETED = "text-fs-xs data-readout";

export const buttonVariants = cva("", {
  variants: {
    variant: {
      default: `${PLAIN} bg-primary/10 text-primary border border-primary/30 hover:bg-primary/20 hover:border-primary/50`,
      destructive: `${PLAIN} bg-error/10 text-error border border-error/30 hover:bg-error/20`,
      outline: `${PLAIN} border border-border bg-transparent hover:bg-muted/30 hover:border-border-hover`,
      secondary: `${PLAIN} bg-muted/30 text-foreground border border-border hover:bg-muted/50`,
      ghost: `${PLAIN} hover:bg-muted/30 text-foreground-muted hover:text-foreground`,
      link: `${PLAIN} text-primary underline-offset-4 hover:underline`,
      readout: `${FRAMED_READOUT} border-primary/30 text-primary hover:bg-primary/[0.05]`,
      readoutMuted: `${FRAMED_READOUT} border-foreground-muted/30 text-foreground-muted hover:bg-foreground-muted/[0.05]`,
      bracketedError: `${BRACKETED} text-error/60 hover:text-error`,
      bracketedWarning: `${BRACKETED} text-warning/60 hover:text-warning`,
    },
    size: {
      default: "h-9 px-4 py-2",
      sm: "h-7 px-3 text-xs",
      lg: "h-11 px-8",
      icon: "h-9 w-9",
      readout: "px-3 py-1 text-fs-xs transition-colors",
      readoutLg: "inline-flex items-center gap-2 px-4 py-2 text-fs-sm transition-all",
      // No box of its own: the text in the line sizes it.
      text: "",
    },
  },
  defaultVariants: { variant: "default", size: "default" },
});

export interface ButtonProps
  extends React.ButtonHTMLAttributes<HTMLButtonElement>,
    VariantProps<typeof buttonVariants> {}

export const Button = React.forwardRef<HTMLButtonElement, ButtonProps>(
  ({ className, variant, size, ...props }, ref) => (
    <button ref={ref} className={cn(buttonVariants({ variant, size }), className)} {...props} />
  ),
);
Button.displayName = "Button";
