// The right panel: the current song's stored versions, oldest first, latest in view. Only the
// newest page is read at first; earlier pages are read as the list is scrolled toward them.
import { memo, useEffect, useMemo } from "react";
import { Clock } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import type { SongHistoryEntry } from "@/lib/types";
import { useSongsStore } from "@/stores/songs";
import { selectHistoryEntry } from "@/stores/songSteps";
import { useVersionsStore } from "@/stores/versions";
import { activateWithKeys } from "./rowKeys";
import { formatVersionAge } from "./timeLabels";
import { useNow } from "@/lib/useNow";
import { useWindowedRows } from "./useWindowedRows";

// A row with a one-line explanation; taller rows are measured once shown.
const ROW_ESTIMATE_PX = 58;

interface HistoryRowProps {
  entry: SongHistoryEntry;
  viewed: boolean;
  latest: boolean;
  now: number;
  onSelect: (entry: SongHistoryEntry) => void;
  rowRef: (el: HTMLElement | null) => void;
}

// Memoised: a change of the viewed version or a new version renders only the rows it concerns,
// and each row formats its age once per tick of the list's clock.
const HistoryRow = memo(function HistoryRow({ entry, viewed, latest, now, onSelect, rowRef }: HistoryRowProps) {
  const age = useMemo(() => formatVersionAge(entry.created_at, now), [entry.created_at, now]);
  return (
    <div
      ref={rowRef}
      data-testid="history-row"
      role="button"
      tabIndex={0}
      aria-current={viewed ? "true" : undefined}
      onClick={() => onSelect(entry)}
      onKeyDown={(event) => activateWithKeys(event, () => onSelect(entry))}
      className={cn(
        "group relative cursor-pointer transition-all border-b border-border/30 outline-none focus-visible:ring-1 focus-visible:ring-inset focus-visible:ring-primary",
        viewed ? "bg-primary/[0.06]" : "hover:bg-card",
      )}
    >
      <div className="absolute left-[11px] top-0 bottom-0 w-px bg-border/40" />
      <div className="relative px-3 py-2.5 pl-7">
        <div
          data-testid="history-dot"
          className={cn(
            "absolute left-[9px] top-3.5 h-[5px] w-[5px] rounded-full transition-all z-10",
            viewed
              ? "bg-primary shadow-[0_0_8px_var(--color-primary)]"
              : latest
                ? "bg-primary/60"
                : "bg-foreground-muted/20 group-hover:bg-foreground-muted/40",
          )}
        />
        {/* The text has the row's whole width: a badge beside it squeezed it in the themes that
            keep the inherited sizes. The badge sits on the age's line. */}
        {entry.explanation ? (
          <span className={cn("text-fs-md leading-snug line-clamp-2", viewed ? "text-primary" : "text-foreground/70")}>
            {entry.explanation}
          </span>
        ) : (
          <span className={cn("block text-fs-md break-words", viewed ? "text-primary" : "text-foreground/70")}>{entry.title}</span>
        )}
        <div className="mt-1 flex items-center justify-between gap-2">
          <span className="data-readout text-fs-2xs text-foreground-muted/40">{age}</span>
          {latest && (
            <span className="data-readout text-fs-3xs px-1 py-px bg-primary/10 text-primary border border-primary/20 shrink-0">
              LATEST
            </span>
          )}
        </div>
      </div>
    </div>
  );
});

// Memoised without properties: the music screen's own renders do not reach the list.
export const SongHistory = memo(function SongHistory() {
  // Only the fields the list shows: a streamed partial of the song code leaves it alone.
  const currentSongId = useSongsStore((s) => s.currentSongId);
  const { history, historyTotal, isLoadingHistory, isLoadingEarlierHistory, earlierHistoryError, activeHistoryId, loadHistory, loadEarlierHistory } =
    useVersionsStore(
      useShallow((s) => ({
        history: s.history,
        historyTotal: s.historyTotal,
        isLoadingHistory: s.isLoadingHistory,
        isLoadingEarlierHistory: s.isLoadingEarlierHistory,
        earlierHistoryError: s.earlierHistoryError,
        activeHistoryId: s.activeHistoryId,
        loadHistory: s.loadHistory,
        loadEarlierHistory: s.loadEarlierHistory,
      })),
    );
  const keys = useMemo(() => history.map((entry) => entry.id), [history]);
  // Read again when the versions change, so a list loaded between two ticks is aged from its load.
  const tick = useNow();
  const now = useMemo(() => Math.max(tick, Date.now()), [tick, history]);
  // The versions not read yet all come before the first one held: their room is kept above it.
  const unread = Math.max(0, historyTotal - history.length);
  const rows = useWindowedRows(keys, ROW_ESTIMATE_PX, unread);
  const { scrollToEnd, nearUnread, pinnedToEnd } = rows;
  const newestId = history.at(-1)?.id;

  useEffect(() => {
    if (currentSongId !== null) void loadHistory(currentSongId);
  }, [currentSongId, loadHistory]);

  // A new latest version (or another song) brings the end into view; earlier versions read in
  // above the ones shown leave the view where the user has it.
  useEffect(() => {
    scrollToEnd();
  }, [newestId, currentSongId, scrollToEnd]);

  // Scrolling (or moving the focus) toward the versions not read yet reads the next earlier page,
  // and the next once it has come while they are still near. A failed read is tried again when
  // the user comes back to them, not in a loop. A list just held at its end is not near them,
  // whatever the window was before the jump (a newly shown list starts at its top).
  useEffect(() => {
    if (nearUnread && !isLoadingHistory && !pinnedToEnd()) void loadEarlierHistory();
  }, [nearUnread, isLoadingHistory, loadEarlierHistory, pinnedToEnd, history]);

  return (
    <div className="flex flex-col flex-1 min-h-0">
      <div className="flex items-center justify-between px-3 py-3 border-b border-border">
        <span className="data-readout text-foreground-muted tracking-widest text-fs-sm">HISTORY</span>
        {currentSongId !== null && <span className="data-readout text-foreground-muted/40 text-fs-xs">{Math.max(historyTotal, history.length)}</span>}
      </div>
      {currentSongId === null ? (
        <div className="flex-1 flex items-center justify-center">
          <div className="text-fs-sm text-foreground-muted/40 data-readout text-center">SELECT A TRACK</div>
        </div>
      ) : (
        <div ref={rows.boxRef} data-testid="history-list" className="flex-1 overflow-y-auto">
          {isLoadingHistory ? (
            <div className="p-4 text-center data-readout text-foreground-muted text-fs-sm">LOADING...</div>
          ) : history.length === 0 ? (
            <div className="p-4 text-center">
              <Clock size={20} className="mx-auto text-foreground-muted/20 mb-2" />
              <div className="data-readout text-fs-sm text-foreground-muted/40">NO HISTORY</div>
            </div>
          ) : (
            <>
              {/* The notice stays at the top of the view while any of the room of the versions not
                  read yet is in it: a jump to the top waits for every page in between. */}
              <div style={{ height: rows.padTop }} aria-hidden={unread === 0 || !nearUnread}>
                {unread > 0 && nearUnread && (
                  <div data-testid="history-earlier" className="sticky top-0 py-2 px-3 text-center data-readout text-foreground-muted/40 text-fs-2xs break-words">
                    {isLoadingEarlierHistory || !earlierHistoryError ? "LOADING..." : `Could not read earlier versions: ${earlierHistoryError}`}
                  </div>
                )}
              </div>
              {history.slice(rows.start, rows.end).map((entry, i) => (
                <HistoryRow
                  key={entry.id}
                  entry={entry}
                  viewed={entry.id === activeHistoryId}
                  latest={rows.start + i === history.length - 1}
                  now={now}
                  onSelect={selectHistoryEntry}
                  rowRef={rows.rowRef(entry.id)}
                />
              ))}
              <div style={{ height: rows.padBottom }} aria-hidden="true" />
            </>
          )}
        </div>
      )}
    </div>
  );
});
