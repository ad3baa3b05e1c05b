// The composition under way and what it shows: its phase, streamed code, marks, check and error.
import { create } from "zustand";
import { songDb } from "@/lib/commands";
import type { Song } from "@/lib/types";
import type { ComposeResult, SongDiff } from "@/lib/compose/types";
import { errorText } from "./errorText";
import { useSongsStore } from "./songs";
import { storeVersion, useVersionsStore } from "./versions";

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
  // Another song became current: nothing of the last one's composition shows, its marks are `diff`.
  openSong(diff: SongDiff | null): void;
  // The current song was deleted: its instruction, notice and streamed code go with it.
  leaveSong(): void;
  // A version is viewed: its marks show, and no failure of what was shown before.
  showMarks(diff: SongDiff | null): void;
}

export const initialSessionState = {
  compositionPhase: "idle",
  lastInstruction: "",
  changeDescription: null,
  error: null,
  streamingSong: "",
  toolStatus: null,
  currentDiff: null,
  composingSongId: null,
  changeCheck: null,
} satisfies Partial<CompositionSessionState>;

export const useSessionStore = create<CompositionSessionState>()((set, get) => {
  // A composition result on screen: the code and title with the song, and here its notice and
  // marks, its check starting with it.
  function showResult(code: string, explanation: string, title: string, diff: SongDiff | null | undefined) {
    useSongsStore.getState().showCode(code, title);
    useVersionsStore.getState().viewLatest();
    set({
      changeDescription: explanation,
      error: null,
      streamingSong: "",
      toolStatus: null,
      currentDiff: diff ?? null,
      changeCheck: "pending",
    });
  }

  return {
    ...initialSessionState,

    setSongWithDescription(code, explanation, title, diff) {
      showResult(code, explanation, title, diff);
      const { currentSongId } = useSongsStore.getState();
      if (currentSongId === null) return;
      const versions = useVersionsStore.getState();
      void versions
        .updateCurrentSong(code, title, get().lastInstruction, explanation, diff)
        .finally(() => versions.loadHistory(currentSongId));
    },

    // A composition belongs to the song it was asked for, whatever is shown when it ends. Its
    // result is shown only while that song is; a song deleted meanwhile gets nothing.
    async applyComposition(target, instruction, result) {
      const { song: code, title, explanation, diff } = result;
      let id = target.songId;
      if (useSongsStore.getState().currentSongId === id) showResult(code, explanation, title, diff);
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
        useSongsStore.getState().addMadeSong(created);
      }
      const gone = `The composition was not stored: its track "${target.title || "Untitled"}" was deleted while it was being composed.`;
      await storeVersion(id, { code, title, instruction, explanation, diff }, gone);
      await useVersionsStore.getState().loadHistory(id);
    },

    startComposing: (songId) =>
      set({ compositionPhase: "waiting", error: null, composingSongId: songId === undefined ? useSongsStore.getState().currentSongId : songId }),
    startStreaming(code) {
      const { compositionPhase: phase, composingSongId } = get();
      // Streamed code shows only over the song it is composed for.
      const shown = composingSongId === useSongsStore.getState().currentSongId ? code : "";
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
    openSong: (currentDiff) =>
      set({ lastInstruction: "", changeDescription: null, changeCheck: null, error: null, currentDiff, streamingSong: "" }),
    leaveSong: () => set({ lastInstruction: "", changeDescription: null, changeCheck: null, streamingSong: "" }),
    showMarks: (currentDiff) => set({ error: null, currentDiff }),
  };
});
