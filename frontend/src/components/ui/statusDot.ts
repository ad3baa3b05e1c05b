import { cva, type VariantProps } from "class-variance-authority";

// A small lit dot; an active tone glows in its own colour.
export const statusDot = cva("h-1.5 w-1.5 rounded-full transition-all", {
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
