import { cva, type VariantProps } from "class-variance-authority";

// A small lit dot; an active tone glows in its own colour. Only the colour fades: when WebKit paints
// without a GPU, every step of a changing shadow repaints the screen around the dot.
export const statusDot = cva("h-1.5 w-1.5 rounded-full transition-colors", {
  variants: {
    tone: {
      success: "bg-success shadow-[0_0_6px_var(--color-success)]",
      error: "bg-error shadow-[0_0_6px_var(--color-error)]",
      warning: "bg-warning shadow-[0_0_6px_var(--color-warning)]",
      idle: "bg-foreground-muted/20",
    },
  },
  defaultVariants: { tone: "idle" },
});

export type StatusTone = NonNullable<VariantProps<typeof statusDot>["tone"]>;
