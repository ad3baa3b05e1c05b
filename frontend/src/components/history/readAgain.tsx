// A read of the History screen that failed (another program holding the database, say): the
// failure says so with a control to read again, and the screen reads again by itself a while
// after each failure while it can be seen, so that it recovers once the lock is let go.
import { useEffect } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/cn";
import { useDocumentVisible } from "@/lib/windowActivity";

export const READ_AGAIN_MS = 3000;

// A failed read; each failure is a new value, so that one failing as the last did is tried again.
export interface ReadFailure {
  text: string;
}

export function useReadAgain(failure: ReadFailure | null, readAgain: () => void): void {
  const visible = useDocumentVisible();
  useEffect(() => {
    if (failure === null || !visible) return;
    const timer = setTimeout(readAgain, READ_AGAIN_MS);
    return () => clearTimeout(timer);
  }, [failure, visible, readAgain]);
}

export function ReadFailureLine({
  text,
  reading,
  onReadAgain,
  testId,
  className,
}: {
  text: string;
  reading: boolean;
  onReadAgain: () => void;
  testId: string;
  className?: string;
}) {
  return (
    <div className={cn("flex items-start gap-3", className)}>
      <p role="alert" data-testid={testId} className="min-w-0 flex-1 break-words text-sm text-error">
        {text}
      </p>
      <Button variant="outline" size="sm" className="shrink-0" disabled={reading} onClick={onReadAgain}>
        {reading ? "Reading..." : "Read again"}
      </Button>
    </div>
  );
}
