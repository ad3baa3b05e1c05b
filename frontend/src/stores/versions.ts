// A song's versions: the list read from the back end page by page, and the one viewed. The list
// follows the current song, which it only reads from the song store; the steps that store a
// version or view one are in songSteps.ts.
import { create } from "zustand";
import { songDb } from "@/lib/commands";
import type { SongHistoryEntry, SongHistoryPage } from "@/lib/types";
import type { SongDiff } from "@/lib/compose/types";
import { errorText } from "./errorText";
import { useSongsStore } from "./songs";

// Versions read at a time: the list shows some 25 rows, and a page is read and parsed whole
// (a long song's whole history is tens of megabytes).
export const HISTORY_PAGE = 100;

export interface VersionsState {
  // The versions read so far, oldest first: the newest page, then earlier pages as the list
  // reaches them. Versions are only ever added, so the unread ones all come before the first.
  history: SongHistoryEntry[];
  // How many versions the song has, read or not.
  historyTotal: number;
  isLoadingHistory: boolean;
  isLoadingEarlierHistory: boolean;
  // Why the last read of an earlier page failed, until the next one starts.
  earlierHistoryError: string | null;
  activeHistoryId: number | null;

  loadHistory(songId: number): Promise<void>;
  // Reads the page before the first version held, unless every version is held.
  loadEarlierHistory(): Promise<void>;
  // The version viewed in place of the song's own code.
  viewVersion(id: number): void;
  // For a read of a song's newest page made elsewhere (a song being selected): the returned
  // function shows that page, unless a load started after this call has answered meanwhile, and
  // any load still under way before it is dropped.
  beginNewestRead(): (page: SongHistoryPage) => void;
  // The song's own code is shown, not one of its versions.
  viewLatest(): void;
  // The list held belongs to no song shown any more.
  clearList(): void;
}

export const initialVersionsState = {
  history: [],
  historyTotal: 0,
  isLoadingHistory: false,
  isLoadingEarlierHistory: false,
  earlierHistoryError: null,
  activeHistoryId: null,
} satisfies Partial<VersionsState>;

// A version's change marks, or none when they cannot be read.
export function parseDiff(diffJson: string | null | undefined): SongDiff | null {
  if (!diffJson) return null;
  try {
    return JSON.parse(diffJson) as SongDiff;
  } catch (error) {
    console.warn("[versions] Failed to parse diff_json:", error);
    return null;
  }
}

// A page as the list holds it: a count below the versions in hand (a song read while it grew)
// is raised to them.
const heldPage = (page: SongHistoryPage) => ({ history: page.entries, historyTotal: Math.max(page.total, page.entries.length) });

// Versions are only ever added to a song, so a list already held for the song shown needs only
// the versions after its last one. A later version dated before that last one (a clock set back)
// sorts into the list, not after it: then the newest page is read again. The versions read are
// added to the list as it is when they come (an earlier page may have been put before it
// meanwhile), not to the list as it was when they were asked for.
type ListUpdate = (state: VersionsState) => Partial<VersionsState>;
async function readHistory(held: SongHistoryEntry[], songId: number): Promise<ListUpdate> {
  const last = held.at(-1);
  const newest = async () => {
    const page = heldPage(await songDb.getSongHistoryPage(songId, HISTORY_PAGE));
    return () => page;
  };
  if (useSongsStore.getState().currentSongId !== songId || last?.song_id !== songId) return newest();
  const later = await songDb.getSongHistory(songId, last.id);
  if (later.some((entry) => entry.created_at < last.created_at)) return newest();
  return (state) =>
    later.length === 0 || state.history.at(-1)?.id !== last.id
      ? {}
      : { history: [...state.history, ...later], historyTotal: state.historyTotal + later.length };
}

export const useVersionsStore = create<VersionsState>()((set, get) => {
  // Loads can overtake each other: only the latest may change the list.
  let loadRequest = 0;
  // The earlier page under way, by song and cursor: one read of each at a time.
  let earlierUnderWay: string | null = null;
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
      const held = get().history;
      // Only a list not held yet shows its loading state: one read again after a composition
      // stays in place, where the user scrolled it, while the new versions are read.
      if (held.at(-1)?.song_id !== songId) set({ isLoadingHistory: true });
      try {
        const update = await readHistory(held, songId);
        if (request !== loadRequest || !belongsHere()) return;
        set((state) => ({ ...update(state), isLoadingHistory: false }));
        console.log("[versions] Loaded history for song:", songId, "entries:", get().history.length);
      } catch (error) {
        if (request !== loadRequest) return;
        console.error("[versions] Failed to load history:", error);
        set({ isLoadingHistory: false });
      }
    },

    async loadEarlierHistory() {
      const songId = useSongsStore.getState().currentSongId;
      const { history, historyTotal } = get();
      const first = history[0];
      if (songId === null || first?.song_id !== songId || history.length >= historyTotal) return;
      const key = `${songId}:${first.id}`;
      if (earlierUnderWay === key) return;
      earlierUnderWay = key;
      set({ isLoadingEarlierHistory: true, earlierHistoryError: null });
      try {
        const page = await songDb.getSongHistoryPage(songId, HISTORY_PAGE, first.id);
        set((state) => {
          // The list was replaced meanwhile (another song, or read again): the page is not its own.
          if (useSongsStore.getState().currentSongId !== songId || state.history[0]?.id !== first.id) return {};
          const history = [...page.entries, ...state.history];
          // A short page is the song's start, whatever the count said.
          return { history, historyTotal: page.entries.length < HISTORY_PAGE ? history.length : Math.max(state.historyTotal, history.length) };
        });
      } catch (error) {
        console.error("[versions] Failed to load earlier history:", error);
        if (earlierUnderWay === key) set({ earlierHistoryError: errorText(error) });
      } finally {
        if (earlierUnderWay === key) {
          earlierUnderWay = null;
          set({ isLoadingEarlierHistory: false });
        }
      }
    },

    viewVersion: (activeHistoryId) => set({ activeHistoryId }),

    beginNewestRead() {
      const request = ++loadRequest;
      return (page) => set({ activeHistoryId: null, ...(request === loadRequest ? { ...heldPage(page), isLoadingHistory: false } : {}) });
    },

    viewLatest: () => set({ activeHistoryId: null }),
    clearList: () => set({ history: [], historyTotal: 0, earlierHistoryError: null }),
  };
});
