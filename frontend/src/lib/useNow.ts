// The current time for relative labels ("now", "5m"), renewed every `periodMs` while the page
// can be seen and at once when it shows again, so an age does not stay as it was first formatted.
import { useEffect, useState } from "react";
import { useDocumentVisible } from "@/lib/windowActivity";

export const AGE_REFRESH_MS = 30_000;

export function useNow(periodMs: number = AGE_REFRESH_MS): number {
  const [now, setNow] = useState(() => Date.now());
  const visible = useDocumentVisible();
  useEffect(() => {
    if (!visible) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [visible, periodMs]);
  return now;
}
