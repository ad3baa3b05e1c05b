import { cva, type VariantProps } from "class-variance-authority";

// The large round controls of the music screen; the state picks the colour and the hover. Colours
// and opacity fade, nothing else: when WebKit paints without a GPU, every step of a focus ring that
// grows repaints the screen around the button.
export const roundButton = cva(
  "relative flex items-center justify-center w-12 h-12 rounded-full border-2 transition-[color,background-color,border-color,outline-color,opacity] disabled:opacity-30 shrink-0",
  {
    variants: {
      state: {
        record: "border-error/50 bg-error/5 text-error hover:bg-error/10 hover:border-error",
        recording: "border-error bg-error/20 text-error hover:bg-error/30",
        transcribing: "border-warning bg-warning/10 text-warning",
        play: "border-primary/50 bg-primary/5 text-primary hover:bg-primary/10 hover:border-primary",
        playing: "border-success bg-success/20 text-success hover:bg-success/30",
      },
    },
  },
);

export type RoundButtonState = NonNullable<VariantProps<typeof roundButton>["state"]>;
