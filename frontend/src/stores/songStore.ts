// The front end's one source of truth about songs, the running composition and its change marks.
import { create, type StoreApi } from "zustand";
import { songDb } from "@/lib/commands";
import type { Song, SongHistoryEntry } from "@/lib/types";
import type { ComposeResult, SongDiff } from "@/lib/compose/types";
import { errorText } from "./errorText";

export type CompositionPhase = "idle" | "waiting" | "streaming";
// Whether the composition result on screen runs: "pending" until the screen has evaluated it.
export type ChangeCheck = "pending" | "ran" | "failed";

// The song a composition was asked for: its id (null when none was current) and its title then.
export interface CompositionTarget {
  songId: number | null;
  title: string;
}

// What the back end answers for a version of a song that no longer exists.
const NO_SUCH_SONG = "Query returned no rows";

export interface SongState {
  song: string;
  title: string;
  currentSongId: number | null;
  songs: Song[];
  isLoadingSongs: boolean;
  history: SongHistoryEntry[];
  isLoadingHistory: boolean;
  activeHistoryId: number | null;
  compositionPhase: CompositionPhase;
  lastInstruction: string;
  changeDescription: string | null;
  error: string | null;
  streamingSong: string;
  toolStatus: string | null;
  currentDiff: SongDiff | null;
  composingSongId: number | null;
  changeCheck: ChangeCheck | null;

  loadSongs(): Promise<void>;
  createNewSong(title: string, code: string): Promise<Song>;
  selectSong(id: number): Promise<void>;
  deleteSong(id: number): Promise<void>;
  loadHistory(songId: number): Promise<void>;
  selectHistoryEntry(entry: SongHistoryEntry): void;
  updateCurrentSong(code: string, title: string, instruction: string, explanation: string, diff?: SongDiff | null): Promise<void>;
  setSongWithDescription(code: string, explanation: string, title: string, diff?: SongDiff | null): void;
  applyComposition(target: CompositionTarget, instruction: string, result: ComposeResult): Promise<void>;
  startComposing(songId?: number | null): void;
  startStreaming(code: string): void;
  finishComposing(): void;
  setLastInstruction(text: string): void;
  setChangeDescription(text: string | null): void;
  setError(text: string | null): void;
  setToolStatus(text: string | null): void;
  setDiff(diff: SongDiff | null): void;
  setChangeCheck(check: ChangeCheck | null): void;
}

export const initialSongState = {
  song: "",
  title: "",
  currentSongId: null,
  songs: [],
  isLoadingSongs: false,
  history: [],
  isLoadingHistory: false,
  activeHistoryId: null,
  compositionPhase: "idle",
  lastInstruction: "",
  changeDescription: null,
  error: null,
  streamingSong: "",
  toolStatus: null,
  currentDiff: null,
  composingSongId: null,
  changeCheck: null,
} satisfies Partial<SongState>;

// A composition result on screen, as one update: its check starts with it.
function shownResult(code: string, explanation: string, title: string, diff: SongDiff | null | undefined) {
  return {
    song: code,
    changeDescription: explanation,
    title,
    activeHistoryId: null,
    error: null,
    streamingSong: "",
    toolStatus: null,
    currentDiff: diff ?? null,
    changeCheck: "pending" as const,
  };
}

interface Version {
  code: string;
  title: string;
  instruction: string;
  explanation: string;
  diff?: SongDiff | null;
}

// Stores a version of a song and takes the song's new state into the list. A failure is shown:
// new code that was not stored must not pass for stored; `goneText` names a song deleted meanwhile.
async function storeVersion(set: StoreApi<SongState>["setState"], id: number, version: Version, goneText?: string): Promise<void> {
  const { code, title, instruction, explanation, diff } = version;
  try {
    const updated = await songDb.updateSong(id, {
      code,
      title,
      instruction,
      explanation,
      ...(diff ? { diff_json: JSON.stringify(diff) } : {}),
    });
    set((state) => ({ songs: state.songs.map((s) => (s.id === id ? updated : s)) }));
    console.log("[songStore] Updated song:", id, title);
  } catch (error) {
    console.error("[songStore] Failed to update song:", error);
    set({ error: goneText !== undefined && errorText(error) === NO_SUCH_SONG ? goneText : errorText(error) });
  }
}


function parseDiff(diffJson: string | null | undefined): SongDiff | null {
  if (!diffJson) return null;
  try {
    return JSON.parse(diffJson) as SongDiff;
  } catch (error) {
    console.warn("[songStore] Failed to parse diff_json:", error);
    return null;
  }
}

// Clicks can overtake each other: only the latest request of each kind may change the state.
let selectRequest = 0;
let historyRequest = 0;

// Versions are only ever added to a song, so a list already held for the song shown needs only
// the versions after its last one (a long history is megabytes to read and parse again). A later
// version dated before that last one (a clock set back) sorts into the list, not after it: then
// the whole list is read again. A list replaced meanwhile needs no check here: whatever replaces
// it also makes the caller drop this answer.
async function readHistory(get: () => SongState, songId: number): Promise<SongHistoryEntry[]> {
  const { history: held, currentSongId } = get();
  const last = held.at(-1);
  if (currentSongId !== songId || last?.song_id !== songId) return songDb.getSongHistory(songId);
  const later = await songDb.getSongHistory(songId, last.id);
  if (later.some((entry) => entry.created_at < last.created_at)) return songDb.getSongHistory(songId);
  return later.length === 0 ? held : [...held, ...later];
}

export const useSongStore = create<SongState>()((set, get) => ({
  ...initialSongState,

  async loadSongs() {
    set({ isLoadingSongs: true });
    try {
      const songs = await songDb.getSongs();
      set({ songs, isLoadingSongs: false });
    } catch (error) {
      console.error("[songStore] Failed to load songs:", error);
      set({ isLoadingSongs: false, error: errorText(error) });
    }
  },

  async createNewSong(title, code) {
    try {
      const created = await songDb.createSong({ title, code });
      // A newer selection must not overwrite the song the user has just made.
      selectRequest++;
      set((state) => ({
        songs: [created, ...state.songs],
        song: code,
        title,
        currentSongId: created.id,
        lastInstruction: "",
        changeDescription: null,
        changeCheck: null,
        error: null,
        // Nothing of the previous song's view carries over: no viewed version, no marks, no
        // versions, no code streamed for it.
        activeHistoryId: null,
        currentDiff: null,
        history: [],
        streamingSong: "",
      }));
      console.log("[songStore] Created new song:", created.id, title);
      void get().loadHistory(created.id);
      return created;
    } catch (error) {
      console.error("[songStore] Failed to create song:", error);
      set({ error: errorText(error) });
      throw error;
    }
  },

  async selectSong(id) {
    const request = ++selectRequest;
    try {
      const found = await songDb.getSong(id);
      if (request !== selectRequest || !found) return;
      // The history read here also answers any history load still under way.
      const historyToken = ++historyRequest;
      const history = await songDb.getSongHistory(id);
      if (request !== selectRequest) return;
      const latest = history.length > 0 ? history[history.length - 1] : undefined;
      const diff = parseDiff(latest?.diff_json);
      set({
        song: found.code,
        title: found.title,
        currentSongId: found.id,
        lastInstruction: "",
        changeDescription: null,
        changeCheck: null,
        activeHistoryId: null,
        error: null,
        currentDiff: diff,
        // Code streamed for the song left behind is not this one's.
        streamingSong: "",
        ...(historyToken === historyRequest ? { history, isLoadingHistory: false } : {}),
      });
      console.log("[songStore] Selected song:", found.id, found.title, "has diff:", diff !== null);
    } catch (error) {
      if (request !== selectRequest) return;
      console.error("[songStore] Failed to select song:", error);
      set({ error: errorText(error) });
    }
  },

  async deleteSong(id) {
    try {
      await songDb.deleteSong(id);
      set((state) => ({
        songs: state.songs.filter((s) => s.id !== id),
        ...(state.currentSongId === id
          ? { song: "", title: "", currentSongId: null, lastInstruction: "", changeDescription: null, changeCheck: null, streamingSong: "" }
          : {}),
      }));
      console.log("[songStore] Deleted song:", id);
    } catch (error) {
      console.error("[songStore] Failed to delete song:", error);
      set({ error: errorText(error) });
    }
  },

  async loadHistory(songId) {
    // A load for a song the user has left (a version stored after a switch) must neither replace
    // the current song's list nor overtake its own load.
    const belongsHere = () => {
      const current = get().currentSongId;
      return current === null || current === songId;
    };
    if (!belongsHere()) return;
    const request = ++historyRequest;
    set({ isLoadingHistory: true });
    try {
      const history = await readHistory(get, songId);
      if (request !== historyRequest || !belongsHere()) return;
      set({ history, isLoadingHistory: false });
      console.log("[songStore] Loaded history for song:", songId, "entries:", history.length);
    } catch (error) {
      if (request !== historyRequest) return;
      console.error("[songStore] Failed to load history:", error);
      set({ isLoadingHistory: false });
    }
  },

  selectHistoryEntry(entry) {
    const diff = parseDiff(entry.diff_json);
    set({ song: entry.code, title: entry.title, activeHistoryId: entry.id, error: null, currentDiff: diff });
    console.log("[songStore] Loaded history entry:", entry.id, entry.title, "has diff:", diff !== null);
  },

  async updateCurrentSong(code, title, instruction, explanation, diff) {
    const id = get().currentSongId;
    if (id === null) {
      console.warn("[songStore] No current song to update");
      return;
    }
    await storeVersion(set, id, { code, title, instruction, explanation, diff });
  },

  setSongWithDescription(code, explanation, title, diff) {
    set(shownResult(code, explanation, title, diff));
    const { currentSongId, lastInstruction } = get();
    if (currentSongId === null) return;
    void get()
      .updateCurrentSong(code, title, lastInstruction, explanation, diff)
      .finally(() => get().loadHistory(currentSongId));
  },

  // A composition belongs to the song it was asked for, whatever is shown when it ends. Its
  // result is shown only while that song is; a song deleted meanwhile gets nothing.
  async applyComposition(target, instruction, result) {
    const { song: code, title, explanation, diff } = result;
    let id = target.songId;
    if (get().currentSongId === id) set(shownResult(code, explanation, title, diff));
    if (id === null) {
      let created: Song;
      try {
        created = await songDb.createSong({ title, code: "" });
      } catch (error) {
        console.error("[songStore] Failed to create song:", error);
        set({ error: errorText(error) });
        return;
      }
      console.log("[songStore] Created new song:", created.id, title);
      id = created.id;
      set((state) => ({
        songs: [created, ...state.songs],
        ...(state.currentSongId === null ? { currentSongId: created.id, history: [] } : {}),
      }));
    }
    const gone = `The composition was not stored: its track "${target.title || "Untitled"}" was deleted while it was being composed.`;
    await storeVersion(set, id, { code, title, instruction, explanation, diff }, gone);
    await get().loadHistory(id);
  },

  startComposing: (songId) =>
    set((state) => ({ compositionPhase: "waiting", error: null, composingSongId: songId === undefined ? state.currentSongId : songId })),
  startStreaming(code) {
    const { compositionPhase: phase, composingSongId, currentSongId } = get();
    // Streamed code shows only over the song it is composed for.
    const shown = composingSongId === currentSongId ? code : "";
    if (phase === "waiting") set({ compositionPhase: "streaming", streamingSong: shown });
    else if (phase === "streaming") set({ streamingSong: shown });
  },
  finishComposing: () => set({ compositionPhase: "idle", streamingSong: "", toolStatus: null, composingSongId: null }),
  setLastInstruction: (lastInstruction) => set({ lastInstruction }),
  setChangeDescription: (changeDescription) => set({ changeDescription }),
  setError: (error) => set({ error }),
  setToolStatus: (toolStatus) => set({ toolStatus }),
  setDiff: (currentDiff) => set({ currentDiff }),
  setChangeCheck: (changeCheck) => set({ changeCheck }),
}));
