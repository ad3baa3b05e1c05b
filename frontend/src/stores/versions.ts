// A song's versions: the list read from the back end, the one viewed, and storing a new one.
import { create } from "zustand";
import { songDb } from "@/lib/commands";
import type { SongHistoryEntry } from "@/lib/types";
import type { SongDiff } from "@/lib/compose/types";
import { errorText } from "./errorText";
import { useSessionStore } from "./compositionSession";
import { useSongsStore } from "./songs";

// What the back end answers for a version of a song that no longer exists.
const NO_SUCH_SONG = "Query returned no rows";

export interface VersionsState {
  history: SongHistoryEntry[];
  isLoadingHistory: boolean;
  activeHistoryId: number | null;

  loadHistory(songId: number): Promise<void>;
  selectHistoryEntry(entry: SongHistoryEntry): void;
  updateCurrentSong(code: string, title: string, instruction: string, explanation: string, diff?: SongDiff | null): Promise<void>;
  // For a read of a song's whole list made elsewhere (a song being selected): the returned
  // function shows that list, unless a load started after this call has answered meanwhile, and
  // any load still under way before it is dropped.
  beginWholeRead(): (history: SongHistoryEntry[]) => void;
  // The song's own code is shown, not one of its versions.
  viewLatest(): void;
  // The list held belongs to no song shown any more.
  clearList(): void;
}

export interface Version {
  code: string;
  title: string;
  instruction: string;
  explanation: string;
  diff?: SongDiff | null;
}

export const initialVersionsState = {
  history: [],
  isLoadingHistory: false,
  activeHistoryId: null,
} satisfies Partial<VersionsState>;

// Stores a version of a song and takes the song's new state into the list. A failure is shown:
// new code that was not stored must not pass for stored; `goneText` names a song deleted meanwhile.
export async function storeVersion(id: number, version: Version, goneText?: string): Promise<void> {
  const { code, title, instruction, explanation, diff } = version;
  try {
    const updated = await songDb.updateSong(id, {
      code,
      title,
      instruction,
      explanation,
      ...(diff ? { diff_json: JSON.stringify(diff) } : {}),
    });
    useSongsStore.getState().replaceSong(updated);
    console.log("[songStore] Updated song:", id, title);
  } catch (error) {
    console.error("[songStore] Failed to update song:", error);
    useSessionStore.getState().setError(goneText !== undefined && errorText(error) === NO_SUCH_SONG ? goneText : errorText(error));
  }
}

// A version's change marks, or none when they cannot be read.
export function parseDiff(diffJson: string | null | undefined): SongDiff | null {
  if (!diffJson) return null;
  try {
    return JSON.parse(diffJson) as SongDiff;
  } catch (error) {
    console.warn("[songStore] Failed to parse diff_json:", error);
    return null;
  }
}

// Versions are only ever added to a song, so a list already held for the song shown needs only
// the versions after its last one (a long history is megabytes to read and parse again). A later
// version dated before that last one (a clock set back) sorts into the list, not after it: then
// the whole list is read again. A list replaced meanwhile needs no check here: whatever replaces
// it also makes the caller drop this answer.
async function readHistory(held: SongHistoryEntry[], songId: number): Promise<SongHistoryEntry[]> {
  const last = held.at(-1);
  if (useSongsStore.getState().currentSongId !== songId || last?.song_id !== songId) return songDb.getSongHistory(songId);
  const later = await songDb.getSongHistory(songId, last.id);
  if (later.some((entry) => entry.created_at < last.created_at)) return songDb.getSongHistory(songId);
  return later.length === 0 ? held : [...held, ...later];
}

export const useVersionsStore = create<VersionsState>()((set, get) => {
  // Loads can overtake each other: only the latest may change the list.
  let loadRequest = 0;
  return {
    ...initialVersionsState,

    async loadHistory(songId) {
      // A load for a song the user has left (a version stored after a switch) must neither replace
      // the current song's list nor overtake its own load.
      const belongsHere = () => {
        const current = useSongsStore.getState().currentSongId;
        return current === null || current === songId;
      };
      if (!belongsHere()) return;
      const request = ++loadRequest;
      set({ isLoadingHistory: true });
      try {
        const history = await readHistory(get().history, songId);
        if (request !== loadRequest || !belongsHere()) return;
        set({ history, isLoadingHistory: false });
        console.log("[songStore] Loaded history for song:", songId, "entries:", history.length);
      } catch (error) {
        if (request !== loadRequest) return;
        console.error("[songStore] Failed to load history:", error);
        set({ isLoadingHistory: false });
      }
    },

    selectHistoryEntry(entry) {
      const diff = parseDiff(entry.diff_json);
      useSongsStore.getState().showCode(entry.code, entry.title);
      set({ activeHistoryId: entry.id });
      useSessionStore.getState().showMarks(diff);
      console.log("[songStore] Loaded history entry:", entry.id, entry.title, "has diff:", diff !== null);
    },

    async updateCurrentSong(code, title, instruction, explanation, diff) {
      const id = useSongsStore.getState().currentSongId;
      if (id === null) {
        console.warn("[songStore] No current song to update");
        return;
      }
      await storeVersion(id, { code, title, instruction, explanation, diff });
    },

    beginWholeRead() {
      const request = ++loadRequest;
      return (history) => set({ activeHistoryId: null, ...(request === loadRequest ? { history, isLoadingHistory: false } : {}) });
    },

    viewLatest: () => set({ activeHistoryId: null }),
    clearList: () => set({ history: [] }),
  };
});
