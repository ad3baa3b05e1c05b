// The centre's top line: panel toggles, the track's title and the screen's state.
import { PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { Readout } from "@/components/ui/readout";
import { statusDot, type StatusTone } from "@/components/ui/statusDot";
import { useSongsStore } from "@/stores/songs";
import { useVersionsStore } from "@/stores/versions";

export type ScreenStatus = "playing" | "recording" | "composing" | "idle";

const STATUS: Record<ScreenStatus, { label: string; tone: StatusTone }> = {
  playing: { label: "PLAYING", tone: "success" },
  recording: { label: "REC", tone: "error" },
  composing: { label: "COMPOSE", tone: "warning" },
  idle: { label: "IDLE", tone: "idle" },
};

function PanelToggle({ shown, onClick, side }: { shown: boolean; onClick: () => void; side: "left" | "right" }) {
  const name = side === "left" ? "tracks" : "history";
  const Icon = side === "left" ? (shown ? PanelLeftClose : PanelLeftOpen) : shown ? PanelRightClose : PanelRightOpen;
  return (
    <button
      type="button"
      title={shown ? `Hide ${name}` : `Show ${name}`}
      onClick={onClick}
      className="h-7 w-7 flex items-center justify-center text-foreground-muted hover:text-foreground transition-colors shrink-0"
    >
      <Icon size={16} />
    </button>
  );
}

interface TrackHeaderProps {
  status: ScreenStatus;
  tracksShown: boolean;
  historyShown: boolean;
  onToggleTracks: () => void;
  onToggleHistory: () => void;
}

export function TrackHeader({ status, tracksShown, historyShown, onToggleTracks, onToggleHistory }: TrackHeaderProps) {
  const { title, currentSongId } = useSongsStore(useShallow((s) => ({ title: s.title, currentSongId: s.currentSongId })));
  const activeHistoryId = useVersionsStore((s) => s.activeHistoryId);
  const { label, tone } = STATUS[status];
  // As high as its toggles, and contained: the state's label changes at every phase of a
  // composition, and outside a box of fixed size that would lay out and repaint the whole screen
  // when WebKit paints without a GPU.
  return (
    <div className="mb-4 flex h-7 shrink-0 items-center justify-between gap-3 contain-size contain-layout">
      <div className="flex items-center gap-2 min-w-0">
        <PanelToggle side="left" shown={tracksShown} onClick={onToggleTracks} />
        {title ? (
          <h1 className="font-display text-fs-lg tracking-wide text-foreground truncate">
            {title}
            {activeHistoryId !== null && (
              <span className="ml-2 text-fs-xs font-mono font-normal text-foreground-muted/60 tracking-normal normal-case">
                [viewing history]
              </span>
            )}
          </h1>
        ) : (
          <h1 className="font-display text-fs-lg tracking-wide text-foreground-muted/40 truncate">
            {currentSongId !== null ? "UNTITLED" : "NO TRACK SELECTED"}
          </h1>
        )}
      </div>
      <div className="flex items-center gap-3 shrink-0">
        <div className="flex items-center gap-1.5">
          <div data-testid="status-dot" className={statusDot({ tone })} />
          <Readout className="text-fs-2xs text-foreground-muted/40">{label}</Readout>
        </div>
        <PanelToggle side="right" shown={historyShown} onClick={onToggleHistory} />
      </div>
    </div>
  );
}
