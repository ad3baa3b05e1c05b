// The composition under way and what it shows: its phase, streamed code, marks, check and error.
import { create } from "zustand";
import { songDb } from "@/lib/commands";
import type { Song } from "@/lib/types";
import type { ComposeResult, SongDiff } from "@/lib/compose/types";
import type { EngineDown, RunAnswer } from "@/lib/strudel/player";
import { errorText } from "./errorText";
import { useSongsStore } from "./songs";
import { storeVersion, useVersionsStore, type Version } from "./versions";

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

// How long storing a version waits for the engine's answer: new code is heard before the back end
// is asked to store it, but an engine still starting may not keep a version from being stored.
export const ENGINE_WAIT_MS = 1000;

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
  storeCheck: StoreCheck | null;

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

  // A composition result on screen: the code and title with the song, and here its notice and
  // marks, its checks starting with it.
  function showResult(code: string, explanation: string, title: string, diff: SongDiff | null | undefined, stored: boolean) {
    handedOver = null;
    useSongsStore.getState().showCode(code, title);
    useVersionsStore.getState().viewLatest();
    set({
      changeDescription: explanation,
      error: null,
      streamingSong: "",
      toolStatus: null,
      currentDiff: diff ?? null,
      changeCheck: "pending",
      storeCheck: stored ? "pending" : null,
    });
  }

  // Hands the code shown to the engine; resolves when the engine has answered, or at once when no
  // engine is there (the result then waits for one).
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

  // New code is heard first; storing waits for the engine, for a while at most.
  function afterEngine(tried: Promise<void>): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, ENGINE_WAIT_MS)));
    return Promise.race([tried, limit]).finally(() => clearTimeout(timer));
  }

  // Stores the version, and tells the screen how that went when the result is still the one shown.
  async function store(id: number, version: Version, goneText?: string): Promise<void> {
    const stored = await storeVersion(id, version, goneText);
    if (useSongsStore.getState().song === version.code && get().storeCheck === "pending") set({ storeCheck: stored ? "stored" : "failed" });
  }

  return {
    ...initialSessionState,

    setSongWithDescription(code, explanation, title, diff) {
      const { currentSongId } = useSongsStore.getState();
      showResult(code, explanation, title, diff, currentSongId !== null);
      const tried = tryOnEngine(code);
      if (currentSongId === null) return;
      const instruction = get().lastInstruction;
      void afterEngine(tried)
        .then(() => store(currentSongId, { code, title, instruction, explanation, diff }))
        .finally(() => useVersionsStore.getState().loadHistory(currentSongId));
    },

    // A composition belongs to the song it was asked for, whatever is shown when it ends. Its
    // result is shown only while that song is; a song deleted meanwhile gets nothing.
    async applyComposition(target, instruction, result) {
      const { song: code, title, explanation, diff } = result;
      let id = target.songId;
      if (useSongsStore.getState().currentSongId === id) {
        showResult(code, explanation, title, diff, true);
        await afterEngine(tryOnEngine(code));
      }
      if (id === null) {
        let created: Song;
        try {
          created = await songDb.createSong({ title, code: "" });
        } catch (error) {
          console.error("[songStore] Failed to create song:", error);
          set({ error: errorText(error), ...(get().storeCheck === "pending" ? { storeCheck: "failed" as const } : {}) });
          return;
        }
        console.log("[songStore] Created new song:", created.id, title);
        id = created.id;
        useSongsStore.getState().addMadeSong(created);
      }
      const gone = `The composition was not stored: its track "${target.title || "Untitled"}" was deleted while it was being composed.`;
      await store(id, { code, title, instruction, explanation, diff }, gone);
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
