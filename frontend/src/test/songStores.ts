// The song list, versions and composition session stores seen together, for tests that set up
// or check what a screen shows across them. Each field goes to the store that owns it.
import { initialSessionState, useSessionStore, type CompositionSessionState } from "@/stores/compositionSession";
import { initialSongsState, useSongsStore, type SongsState } from "@/stores/songs";
import { initialVersionsState, useVersionsStore, type VersionsState } from "@/stores/versions";

export type SongState = SongsState & VersionsState & CompositionSessionState;

const stores = [
  { store: useSongsStore, initial: initialSongsState },
  { store: useVersionsStore, initial: initialVersionsState },
  { store: useSessionStore, initial: initialSessionState },
] as const;

export function setSongState(state: Partial<SongState>): void {
  const parts = stores.map(() => ({}) as Record<string, unknown>);
  for (const [key, value] of Object.entries(state)) {
    const owner = stores.findIndex(({ initial }) => key in initial);
    if (owner < 0) throw new Error(`no song store holds "${key}"`);
    parts[owner][key] = value;
  }
  stores.forEach(({ store }, i) => {
    if (Object.keys(parts[i]).length > 0) (store.setState as (part: object) => void)(parts[i]);
  });
}

// Every store back to its start, then `state` on top.
export function resetSongStores(state: Partial<SongState> = {}): void {
  for (const { store, initial } of stores) (store.setState as (part: object) => void)({ ...initial });
  setSongState(state);
}

export function songState(): SongState {
  return { ...useSongsStore.getState(), ...useVersionsStore.getState(), ...useSessionStore.getState() };
}
