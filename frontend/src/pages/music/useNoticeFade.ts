import { useEffect, useRef, useState } from "react";

const NOTICE_MS = 4000;
const FADE_MS = 300;

// A notice shows for a while, fades, then `remove` takes it away. Closing it fades it at once.
// The hook owns both timers: a newer notice cancels the removal of a closed one, and an unmount
// clears whatever is pending.
export function useNoticeFade(notice: string | null, remove: () => void): { visible: boolean; close: () => void } {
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
    }, NOTICE_MS);
    return () => {
      clearTimeout(hide);
      if (removal !== undefined) clearTimeout(removal);
    };
  }, [notice, remove]);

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
