// The front end's one source of truth about songs, the running composition and its change marks,
// made of one part per concern: the song list, a song's versions, the composition session.
import { create, type StoreApi } from "zustand";
import { createCompositionSessionSlice, type CompositionSessionState } from "./compositionSession";
import { createSongsSlice, type SongsState } from "./songs";
import { createVersionsSlice, type VersionsState } from "./versions";

export type { ChangeCheck, CompositionPhase, CompositionTarget } from "./compositionSession";

export type SongState = SongsState & VersionsState & CompositionSessionState;

// Clicks can overtake each other: only the latest request of each kind may change the state.
// Counted per store, shared by its parts (a song's selection also answers a version load).
export interface Requests {
  select: number;
  history: number;
}

export type SongSlice<T> = (set: StoreApi<SongState>["setState"], get: () => SongState, requests: Requests) => T;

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

export const useSongStore = create<SongState>()((set, get) => {
  const requests: Requests = { select: 0, history: 0 };
  return {
    ...initialSongState,
    ...createSongsSlice(set, get, requests),
    ...createVersionsSlice(set, get, requests),
    ...createCompositionSessionSlice(set, get, requests),
  };
});
