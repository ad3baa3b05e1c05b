// The composition under way and what it shows: its phase, streamed code, marks, check and error.
import { songDb } from "@/lib/commands";
import type { Song } from "@/lib/types";
import type { ComposeResult, SongDiff } from "@/lib/compose/types";
import { errorText } from "./errorText";
import type { SongSlice } from "./songStore";
import { storeVersion } from "./versions";

export type CompositionPhase = "idle" | "waiting" | "streaming";
// Whether the composition result on screen runs: "pending" until the screen has evaluated it.
export type ChangeCheck = "pending" | "ran" | "failed";

// The song a composition was asked for: its id (null when none was current) and its title then.
export interface CompositionTarget {
  songId: number | null;
  title: string;
}

export interface CompositionSessionState {
  compositionPhase: CompositionPhase;
  lastInstruction: string;
  changeDescription: string | null;
  error: string | null;
  streamingSong: string;
  toolStatus: string | null;
  currentDiff: SongDiff | null;
  composingSongId: number | null;
  changeCheck: ChangeCheck | null;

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

type SessionFields = "compositionPhase" | "lastInstruction" | "changeDescription" | "error" | "streamingSong" | "toolStatus" | "currentDiff" | "composingSongId" | "changeCheck";

export const createCompositionSessionSlice: SongSlice<Omit<CompositionSessionState, SessionFields>> = (set, get) => ({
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
});
