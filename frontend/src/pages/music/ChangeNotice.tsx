// What the last composition changed, shown for a while at the bottom of the screen.
import { useCallback, useEffect, useRef } from "react";
import { X } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import { boundText } from "@/lib/boundText";
import { Readout } from "@/components/ui/readout";
import { useSessionStore } from "@/stores/compositionSession";
import { readingTimeMs, useNoticeFade } from "./useNoticeFade";
import { noticeHeading } from "./versionReport";

const MAX_SHOWN = 1500;

export function ChangeNotice() {
  const { changeDescription, changeCheck, storeCheck, setChangeDescription } = useSessionStore(
    useShallow((s) => ({
      changeDescription: s.changeDescription,
      changeCheck: s.changeCheck,
      storeCheck: s.storeCheck,
      setChangeDescription: s.setChangeDescription,
    })),
  );
  const remove = useCallback(() => setChangeDescription(null), [setChangeDescription]);
  // Shown once the screen knows whether the new code ran and whether it was stored.
  const notice = changeCheck === "pending" || storeCheck === "pending" ? null : changeDescription;
  const { heading, failed } = noticeHeading(changeCheck, storeCheck);
  const shown = notice ? boundText(notice, MAX_SHOWN) : "";
  const { visible, close } = useNoticeFade(notice, remove, readingTimeMs(shown));
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!notice) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [notice]);
  if (!notice) return null;
  return (
    <div
      data-testid="change-notice"
      role="status"
      className={cn(
        // Centred under the code, within the centre column: centred in the window, the side
        // panels beside the column covered its close control.
        "absolute z-20 bottom-6 left-1/2 -translate-x-1/2 w-max max-w-[min(28rem,calc(100%-2rem))] max-h-[33vh] border border-primary/20 bg-card/95 backdrop-blur-sm px-4 py-3 flex items-start gap-3 transition-opacity duration-300 glow-border",
        visible ? "opacity-100" : "opacity-0",
      )}
    >
      <div className="flex-1 min-w-0 self-stretch overflow-y-auto">
        <Readout as="div" className={cn("text-fs-xs tracking-widest mb-1", failed ? "text-error" : "text-primary")}>
          {heading}
        </Readout>
        <div className="text-fs-md text-foreground/70 break-words">{shown}</div>
      </div>
      <button type="button" aria-label="Close" onClick={close} className="shrink-0 text-foreground-muted/30 hover:text-foreground transition-colors">
        <X size={14} />
      </button>
    </div>
  );
}
