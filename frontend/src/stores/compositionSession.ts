// The composition under way and what it shows: its phase, streamed code, marks, check and error,
// and the screen's engine that tries a result. It reads from the song store which song and code
// are shown; the steps that show a result and store it are in composition.ts.
import { create } from "zustand";
import type { SongDiff } from "@/lib/compose/types";
import type { EngineDown, RunAnswer } from "@/lib/strudel/player";
import { useSongsStore } from "./songs";

export type CompositionPhase = "idle" | "waiting" | "streaming";
// Whether the composition result on screen runs: "pending" until the screen has evaluated it, or
// why the engine could not try it.
export type ChangeCheck = "pending" | "ran" | "failed" | EngineDown;
// Whether the composition result on screen is stored as a version: "pending" until the back end
// has answered.
export type StoreCheck = "pending" | "stored" | "failed";

// The screen's way of running new code: swapped into the music while it plays, evaluated without
// a sound otherwise; resolves true when the code ran, false when it failed, or why the engine
// could not try it.
export type Engine = (code: string) => Promise<RunAnswer>;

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
  storeCheck: StoreCheck | null;

  // A composition result is on screen (its code and title with the song): its notice and marks,
  // its checks starting with it; `stored` when a version of it is being stored.
  showResult(explanation: string, diff: SongDiff | null | undefined, stored: boolean): void;
  // Hands the code shown to the engine; resolves when the engine has answered, or at once when no
  // engine is there (the result then waits for one).
  tryResult(code: string): Promise<void>;
  // How storing the version of `code` went, told when that result is still the one shown.
  storeAnswered(code: string, stored: boolean): void;
  // No version could be stored (no song could be made for it): the error shows, and a store
  // check still pending reads failed.
  storeFailed(text: string): void;
  startComposing(songId?: number | null): void;
  // The composition failed: its error is its outcome, and takes the place of the last outcome's
  // notice, which spoke of an earlier composition.
  failComposing(text: string): void;
  startStreaming(code: string): void;
  finishComposing(): void;
  setLastInstruction(text: string): void;
  setChangeDescription(text: string | null): void;
  setError(text: string | null): void;
  setToolStatus(text: string | null): void;
  setDiff(diff: SongDiff | null): void;
  setChangeCheck(check: ChangeCheck | null): void;
  // The screen hands over its engine while it is shown; the returned function takes it back. A
  // result that came while no engine was there is tried at once.
  attachEngine(engine: Engine): () => void;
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
  storeCheck: null,
} satisfies Partial<CompositionSessionState>;

export const useSessionStore = create<CompositionSessionState>()((set, get) => {
  let engine: Engine | null = null;
  // The code last handed to the engine, so that a result is tried once.
  let handedOver: string | null = null;

  function tryOnEngine(code: string): Promise<void> {
    if (engine === null || code === "") return Promise.resolve();
    handedOver = code;
    return engine(code).then(
      (ran) => {
        if (useSongsStore.getState().song === code && get().changeCheck === "pending") set({ changeCheck: ran === true ? "ran" : ran === false ? "failed" : ran });
      },
      () => {},
    );
  }

  function tryPending(): void {
    const { song } = useSongsStore.getState();
    if (get().changeCheck === "pending" && get().compositionPhase === "idle" && song !== handedOver) void tryOnEngine(song);
  }

  return {
    ...initialSessionState,

    showResult(explanation, diff, stored) {
      handedOver = null;
      set({
        changeDescription: explanation,
        error: null,
        streamingSong: "",
        toolStatus: null,
        currentDiff: diff ?? null,
        changeCheck: "pending",
        storeCheck: stored ? "pending" : null,
      });
    },
    tryResult: tryOnEngine,
    storeAnswered(code, stored) {
      if (useSongsStore.getState().song === code && get().storeCheck === "pending") set({ storeCheck: stored ? "stored" : "failed" });
    },
    storeFailed: (error) => set({ error, ...(get().storeCheck === "pending" ? { storeCheck: "failed" as const } : {}) }),

    startComposing: (songId) =>
      set({ compositionPhase: "waiting", error: null, composingSongId: songId === undefined ? useSongsStore.getState().currentSongId : songId }),
    failComposing: (error) => set({ error, changeDescription: null }),
    startStreaming(code) {
      const { compositionPhase: phase, composingSongId } = get();
      // Streamed code shows only over the song it is composed for.
      const shown = composingSongId === useSongsStore.getState().currentSongId ? code : "";
      if (phase === "waiting") set({ compositionPhase: "streaming", streamingSong: shown });
      else if (phase === "streaming") set({ streamingSong: shown });
    },
    finishComposing() {
      set({ compositionPhase: "idle", streamingSong: "", toolStatus: null, composingSongId: null });
      tryPending();
    },
    setLastInstruction: (lastInstruction) => set({ lastInstruction }),
    setChangeDescription: (changeDescription) => set({ changeDescription }),
    setError: (error) => set({ error }),
    setToolStatus: (toolStatus) => set({ toolStatus }),
    setDiff: (currentDiff) => set({ currentDiff }),
    setChangeCheck: (changeCheck) => set({ changeCheck }),
    attachEngine(given) {
      engine = given;
      tryPending();
      return () => {
        if (engine === given) engine = null;
      };
    },
    openSong: (currentDiff) =>
      set({ lastInstruction: "", changeDescription: null, changeCheck: null, storeCheck: null, error: null, currentDiff, streamingSong: "" }),
    leaveSong: () => set({ lastInstruction: "", changeDescription: null, changeCheck: null, storeCheck: null, streamingSong: "" }),
    showMarks: (currentDiff) => set({ error: null, currentDiff }),
  };
});
