// The left panel: stored songs, newest change first, with create, select and delete.
import { memo, useEffect, useMemo } from "react";
import { Plus, Trash2 } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import { createNewSong, deleteSong, loadSongs, selectSong } from "@/stores/songSteps";
import { useSongsStore } from "@/stores/songs";
import type { Song } from "@/lib/types";
import { activateWithKeys } from "./rowKeys";
import { formatSongTime } from "./timeLabels";
import { useNow } from "@/lib/useNow";
import { useWindowedRows } from "./useWindowedRows";

// Every row holds one line of title and one of time.
const ROW_ESTIMATE_PX = 52;

interface SongRowProps {
  song: Song;
  current: boolean;
  now: number;
  onSelect: (id: number) => void;
  onDelete: (id: number) => void;
  rowRef: (el: HTMLElement | null) => void;
}

// Memoised: selecting a song renders the two rows that change, and each row formats its time once
// per tick of the list's clock.
const SongRow = memo(function SongRow({ song, current, now, onSelect, onDelete, rowRef }: SongRowProps) {
  const time = useMemo(() => formatSongTime(song.updated_at, now), [song.updated_at, now]);
  return (
    // A row holds its own delete control, so it is a button by role rather than a <button>.
    <div
      ref={rowRef}
      data-testid="song-row"
      role="button"
      tabIndex={0}
      aria-current={current ? "true" : undefined}
      onClick={() => onSelect(song.id)}
      onKeyDown={(event) => activateWithKeys(event, () => onSelect(song.id))}
      className={cn(
        "group relative flex items-start gap-2.5 px-3 py-2.5 cursor-pointer transition-all outline-none focus-visible:ring-1 focus-visible:ring-inset focus-visible:ring-primary",
        current ? "bg-primary/[0.06]" : "hover:bg-card",
      )}
    >
      <div className={cn("absolute bottom-0 left-2 right-2 h-[1px] transition-all", current ? "bg-primary" : "bg-border/30")} />
      <div className="mt-1.5 shrink-0">
        <div
          className={cn(
            "h-1.5 w-1.5 rounded-full transition-all",
            current ? "bg-primary shadow-[0_0_6px_var(--color-primary)]" : "bg-foreground-muted/30",
          )}
        />
      </div>
      <div className="flex-1 min-w-0">
        <div className={cn("text-fs-md font-medium truncate transition-colors", current ? "text-primary" : "text-foreground/80")}>
          {song.title}
        </div>
        <div className="text-fs-xs text-foreground-muted/50 mt-0.5 data-readout">{time}</div>
      </div>
      <button
        type="button"
        aria-label="Delete track"
        onClick={(event) => {
          event.stopPropagation();
          onDelete(song.id);
        }}
        className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100 group-focus-visible:opacity-100 mt-0.5 p-1 text-foreground-muted/30 hover:text-error focus-visible:text-error transition-all outline-none focus-visible:ring-1 focus-visible:ring-error"
      >
        <Trash2 size={12} />
      </button>
    </div>
  );
});

// The same handlers for every render, so that the memoised rows stay as they are.
const onSelect = (id: number) => void selectSong(id);
const onDelete = (id: number) => {
  if (window.confirm("Delete this song?")) void deleteSong(id);
};

// Memoised: the music screen's own renders do not reach the list.
export const SongList = memo(function SongList({ className }: { className?: string }) {
  // Only the fields the list shows: a streamed partial of the song code leaves it alone.
  const { songs, currentSongId, isLoadingSongs } = useSongsStore(
    useShallow((s) => ({ songs: s.songs, currentSongId: s.currentSongId, isLoadingSongs: s.isLoadingSongs })),
  );

  const keys = useMemo(() => songs.map((song) => song.id), [songs]);
  const rows = useWindowedRows(keys, ROW_ESTIMATE_PX);
  // Read again when the songs change, so a list loaded between two ticks is timed from its load.
  const tick = useNow();
  const now = useMemo(() => Math.max(tick, Date.now()), [tick, songs]);

  useEffect(() => {
    void loadSongs();
  }, []);

  // A failure is already the store's error, which the music screen shows.
  const create = () => void createNewSong("Untitled", "").catch(() => {});

  return (
    <div className={cn("flex flex-col flex-1 min-h-0", className)}>
      <div className="flex items-center justify-between px-3 py-3 border-b border-border">
        <span className="data-readout text-foreground-muted tracking-widest text-fs-sm">TRACKS</span>
        <button
          type="button"
          aria-label="New track"
          onClick={create}
          className="flex h-6 w-6 items-center justify-center text-foreground-muted hover:text-primary transition-colors"
        >
          <Plus size={14} />
        </button>
      </div>
      <div ref={rows.boxRef} data-testid="song-list" className="flex-1 overflow-y-auto">
        {isLoadingSongs ? (
          <div className="p-4 text-center text-foreground-muted text-xs data-readout">LOADING...</div>
        ) : songs.length === 0 ? (
          <div className="p-4 text-center">
            <div className="data-readout text-foreground-muted/50 mb-3">NO TRACKS</div>
            <button
              type="button"
              onClick={create}
              className="inline-flex items-center gap-1.5 text-fs-sm text-primary hover:text-primary/80 transition-colors data-readout"
            >
              <Plus size={12} />
              NEW TRACK
            </button>
          </div>
        ) : (
          <>
            <div style={{ height: rows.padTop }} aria-hidden="true" />
            {songs.slice(rows.start, rows.end).map((song) => (
              <SongRow
                key={song.id}
                song={song}
                current={song.id === currentSongId}
                now={now}
                onSelect={onSelect}
                onDelete={onDelete}
                rowRef={rows.rowRef(song.id)}
              />
            ))}
            <div style={{ height: rows.padBottom }} aria-hidden="true" />
          </>
        )}
      </div>
    </div>
  );
});
