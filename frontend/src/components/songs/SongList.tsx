// The left panel: stored songs, newest change first, with create, select and delete.
import { useEffect } from "react";
import { Plus, Trash2 } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import { useSongStore } from "@/stores/songStore";
import { formatSongTime } from "./timeLabels";

export function SongList({ className }: { className?: string }) {
  // Only the fields the list shows: a streamed partial of the song code leaves it alone.
  const { songs, currentSongId, isLoadingSongs, loadSongs, createNewSong, selectSong, deleteSong } = useSongStore(
    useShallow((s) => ({
      songs: s.songs,
      currentSongId: s.currentSongId,
      isLoadingSongs: s.isLoadingSongs,
      loadSongs: s.loadSongs,
      createNewSong: s.createNewSong,
      selectSong: s.selectSong,
      deleteSong: s.deleteSong,
    })),
  );

  useEffect(() => {
    void loadSongs();
  }, [loadSongs]);

  // A failure is already the store's error, which the music screen shows.
  const create = () => void createNewSong("Untitled", "").catch(() => {});

  return (
    <div className={cn("flex flex-col h-full", className)}>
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
      <div className="flex-1 overflow-y-auto">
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
          songs.map((song) => {
            const current = song.id === currentSongId;
            return (
              <div
                key={song.id}
                data-testid="song-row"
                onClick={() => void selectSong(song.id)}
                className={cn(
                  "group relative flex items-start gap-2.5 px-3 py-2.5 cursor-pointer transition-all",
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
                  <div className="text-fs-xs text-foreground-muted/50 mt-0.5 data-readout">{formatSongTime(song.updated_at)}</div>
                </div>
                <button
                  type="button"
                  aria-label="Delete track"
                  onClick={(event) => {
                    event.stopPropagation();
                    if (window.confirm("Delete this song?")) void deleteSong(song.id);
                  }}
                  className="opacity-0 group-hover:opacity-100 mt-0.5 p-1 text-foreground-muted/30 hover:text-error transition-all"
                >
                  <Trash2 size={12} />
                </button>
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}
