// What the last composition changed, shown for a while at the bottom of the screen.
import { useCallback } from "react";
import { X } from "lucide-react";
import { cn } from "@/lib/cn";
import { Readout } from "@/components/ui/readout";
import { useSongStore } from "@/stores/songStore";
import { useNoticeFade } from "./useNoticeFade";

export function ChangeNotice() {
  const changeDescription = useSongStore((s) => s.changeDescription);
  const setChangeDescription = useSongStore((s) => s.setChangeDescription);
  const remove = useCallback(() => setChangeDescription(null), [setChangeDescription]);
  const { visible, close } = useNoticeFade(changeDescription, remove);
  if (!changeDescription) return null;
  return (
    <div
      data-testid="change-notice"
      className={cn(
        "fixed bottom-6 left-1/2 -translate-x-1/2 max-w-md border border-primary/20 bg-card/95 backdrop-blur-sm px-4 py-3 flex items-start gap-3 transition-opacity duration-300 glow-border",
        visible ? "opacity-100" : "opacity-0",
      )}
    >
      <div className="flex-1">
        <Readout as="div" className="text-fs-xs text-primary tracking-widest mb-1">CHANGES APPLIED</Readout>
        <div className="text-fs-md text-foreground/70">{changeDescription}</div>
      </div>
      <button type="button" aria-label="Close" onClick={close} className="text-foreground-muted/30 hover:text-foreground transition-colors">
        <X size={14} />
      </button>
    </div>
  );
}
