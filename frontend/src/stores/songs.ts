// The song list and which song is current, with the code and title shown for it: made, picked,
// deleted. What the screen shows of a song's versions and of a composition lives in the versions
// and composition session stores; this one tells them, through their own actions, when the
// current song changes.
import { create } from "zustand";
import { songDb } from "@/lib/commands";
import type { Song } from "@/lib/types";
import { errorText } from "./errorText";
import { useSessionStore } from "./compositionSession";
import { HISTORY_PAGE, parseDiff, useVersionsStore } from "./versions";

export interface SongsState {
  song: string;
  title: string;
  currentSongId: number | null;
  songs: Song[];
  isLoadingSongs: boolean;

  loadSongs(): Promise<void>;
  createNewSong(title: string, code: string): Promise<Song>;
  selectSong(id: number): Promise<void>;
  deleteSong(id: number): Promise<void>;
  // The code and title on screen, for the current song or one of its versions.
  showCode(code: string, title: string): void;
  // A song the back end has just made (for a composition asked for without one): first in the
  // list, and current when no other song has become current meanwhile.
  addMadeSong(made: Song): void;
  // A song's new state after a version was stored, in its place in the list.
  replaceSong(updated: Song): void;
}

export const initialSongsState = {
  song: "",
  title: "",
  currentSongId: null,
  songs: [],
  isLoadingSongs: false,
} satisfies Partial<SongsState>;

export const useSongsStore = create<SongsState>()((set, get) => {
  // Clicks can overtake each other: only the latest selection may change the state.
  let selectRequest = 0;
  return {
    ...initialSongsState,

    async loadSongs() {
      set({ isLoadingSongs: true });
      try {
        const songs = await songDb.getSongs();
        set({ songs, isLoadingSongs: false });
      } catch (error) {
        console.error("[songStore] Failed to load songs:", error);
        set({ isLoadingSongs: false });
        useSessionStore.getState().setError(errorText(error));
      }
    },

    async createNewSong(title, code) {
      try {
        const created = await songDb.createSong({ title, code });
        // A newer selection must not overwrite the song the user has just made.
        selectRequest++;
        set((state) => ({ songs: [created, ...state.songs], song: code, title, currentSongId: created.id }));
        // Nothing of the previous song's view carries over: no viewed version, no marks, no
        // versions, no code streamed for it.
        useSessionStore.getState().openSong(null);
        useVersionsStore.getState().viewLatest();
        useVersionsStore.getState().clearList();
        console.log("[songStore] Created new song:", created.id, title);
        void useVersionsStore.getState().loadHistory(created.id);
        return created;
      } catch (error) {
        console.error("[songStore] Failed to create song:", error);
        useSessionStore.getState().setError(errorText(error));
        throw error;
      }
    },

    async selectSong(id) {
      const request = ++selectRequest;
      try {
        const found = await songDb.getSong(id);
        if (request !== selectRequest || !found) return;
        // The page read here also answers any version load still under way.
        const showList = useVersionsStore.getState().beginNewestRead();
        const page = await songDb.getSongHistoryPage(id, HISTORY_PAGE);
        if (request !== selectRequest) return;
        const latest = page.entries.at(-1);
        const diff = parseDiff(latest?.diff_json);
        set({ song: found.code, title: found.title, currentSongId: found.id });
        // Code streamed for the song left behind is not this one's.
        useSessionStore.getState().openSong(diff);
        showList(page);
        console.log("[songStore] Selected song:", found.id, found.title, "has diff:", diff !== null);
      } catch (error) {
        if (request !== selectRequest) return;
        console.error("[songStore] Failed to select song:", error);
        useSessionStore.getState().setError(errorText(error));
      }
    },

    async deleteSong(id) {
      try {
        await songDb.deleteSong(id);
        const wasCurrent = get().currentSongId === id;
        set((state) => ({
          songs: state.songs.filter((s) => s.id !== id),
          ...(wasCurrent ? { song: "", title: "", currentSongId: null } : {}),
        }));
        if (wasCurrent) useSessionStore.getState().leaveSong();
        console.log("[songStore] Deleted song:", id);
      } catch (error) {
        console.error("[songStore] Failed to delete song:", error);
        useSessionStore.getState().setError(errorText(error));
      }
    },

    showCode: (song, title) => set({ song, title }),

    addMadeSong(made) {
      const becomesCurrent = get().currentSongId === null;
      set((state) => ({ songs: [made, ...state.songs], ...(becomesCurrent ? { currentSongId: made.id } : {}) }));
      if (becomesCurrent) useVersionsStore.getState().clearList();
    },

    replaceSong: (updated) => set((state) => ({ songs: state.songs.map((s) => (s.id === updated.id ? updated : s)) })),
  };
});
