import { useEffect, useRef, useState } from "react";

const NOTICE_MS = 4000;
const FADE_MS = 300;
// Long enough to read a long text at an unhurried pace, never so long that it stays for good.
const MS_PER_WORD = 300;
const LONGEST_MS = 20000;

export function readingTimeMs(text: string): number {
  const words = text.split(/\s+/).filter(Boolean).length;
  return Math.min(LONGEST_MS, Math.max(NOTICE_MS, words * MS_PER_WORD));
}

// A notice shows for a while, fades, then `remove` takes it away. Closing it fades it at once.
// The hook owns both timers: a newer notice cancels the removal of a closed one, and an unmount
// clears whatever is pending.
export function useNoticeFade(
  notice: string | null,
  remove: () => void,
  showMs = NOTICE_MS,
): { visible: boolean; close: () => void } {
  const [visible, setVisible] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancelClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = undefined;
  };
  useEffect(() => cancelClose, []);

  useEffect(() => {
    if (!notice) return;
    cancelClose();
    setVisible(true);
    let removal: ReturnType<typeof setTimeout> | undefined;
    const hide = setTimeout(() => {
      setVisible(false);
      removal = setTimeout(remove, FADE_MS);
    }, showMs);
    return () => {
      clearTimeout(hide);
      if (removal !== undefined) clearTimeout(removal);
    };
  }, [notice, remove, showMs]);

  const close = () => {
    setVisible(false);
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = undefined;
      remove();
    }, FADE_MS);
  };
  return { visible, close };
}
