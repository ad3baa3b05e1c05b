// The two side panels where they are placed: beside the centre, or as a drawer over it.
import { useEffect, useRef } from "react";
import { cn } from "@/lib/cn";
import { SongList } from "@/components/songs/SongList";
import { SongHistory } from "@/components/songs/SongHistory";
import type { PanelPlacement, SidePanel } from "./sidePanels";

const INLINE: Record<SidePanel, string> = {
  tracks: "w-56 shrink-0 border-r border-border bg-card/30 panel-compact",
  history: "w-64 shrink-0 border-l border-border bg-card/30 panel-compact",
};
// A side panel opened where it does not fit beside the centre lies over the centre below its
// header (padding plus the 28-pixel toggles plus mb-4), so both toggles stay in reach.
const DRAWER = "absolute top-14 sm:top-16 bottom-0 z-20 w-64 max-w-full border border-border bg-card shadow-lg panel-compact";
const DRAWER_EDGE: Record<SidePanel, string> = { tracks: "left-0", history: "right-0" };

// Renders the panel only where `placement` is `where`, so each spot of the layout can hold one.
// Either way the panel's size comes from outside it, so strict containment changes nothing of its
// layout and keeps a list's changes (a new row, a dot that fades) from repainting the whole screen.
// The list inside takes the panel's height as a flex item: a percentage height would stop
// resolving once the contained panel is laid out on its own.
// A drawer closes with Escape (`onClose`), as it does with its toggle.
export function SidePanelView({
  side,
  placement,
  where,
  onClose,
}: {
  side: SidePanel;
  placement: PanelPlacement;
  where: "inline" | "drawer";
  onClose?: () => void;
}) {
  const drawerOpen = where === "drawer" && placement === "drawer";
  // The latest handler, without subscribing anew at every render of the screen.
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!drawerOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || !close.current) return;
      event.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drawerOpen]);
  if (placement !== where) return null;
  return (
    <div
      data-region={side}
      className={cn("flex flex-col contain-strict", where === "inline" ? INLINE[side] : cn(DRAWER, DRAWER_EDGE[side]))}
    >
      {side === "tracks" ? <SongList /> : <SongHistory />}
    </div>
  );
}
