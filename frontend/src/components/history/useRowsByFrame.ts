// A list that has just loaded is drawn from its top: the rows that fill its box in the first frame,
// the rest a few at a time in the frames after. Drawing a page of 100 transcripts at once held the
// screen for one long frame on every opening. Every row is in the document a few frames later, so
// Tab and Enter reach all of them as before.
import { useCallback, useEffect, useState } from "react";

// No row is lower than its padding, one line of text and its time line.
export const MIN_ROW_PX = 64;
export const ROWS_PER_FRAME = 8;

export function useRowsByFrame(count: number): { drawn: number; drawFromTop: (box: HTMLElement | null) => void } {
  const [drawn, setDrawn] = useState(Number.POSITIVE_INFINITY);

  useEffect(() => {
    if (drawn >= count) return;
    const frame = requestAnimationFrame(() => setDrawn((n) => n + ROWS_PER_FRAME));
    return () => cancelAnimationFrame(frame);
  }, [drawn, count]);

  // A box that is not laid out has nothing in view to draw first: it gets every row at once.
  const drawFromTop = useCallback((box: HTMLElement | null) => {
    const height = box?.clientHeight ?? 0;
    setDrawn(height > 0 ? Math.ceil(height / MIN_ROW_PX) : Number.POSITIVE_INFINITY);
  }, []);

  return { drawn, drawFromTop };
}
