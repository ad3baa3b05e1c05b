// The song list and which song is current, with the code and title shown for it. The steps that
// make, pick and delete a song, which the versions and composition session follow, are in
// songSteps.ts; this store changes only itself.
import { create } from "zustand";
import type { Song } from "@/lib/types";

export interface SongsState {
  song: string;
  title: string;
  currentSongId: number | null;
  songs: Song[];
  isLoadingSongs: boolean;

  startLoadingSongs(): void;
  // The list as read from the back end, or unchanged when `songs` is null (the read failed).
  finishLoadingSongs(songs: Song[] | null): void;
  // A song the user has just made: first in the list and current, showing `code` and `title`.
  showCreatedSong(created: Song, code: string, title: string): void;
  showSong(found: Song): void;
  // Resolves whether the song removed was the current one, which then leaves the screen.
  removeSong(id: number): boolean;
  // The code and title on screen, for the current song or one of its versions.
  showCode(code: string, title: string): void;
  // A song the back end has just made (for a composition asked for without one): first in the
  // list, and current when no other song has become current meanwhile; resolves whether it did.
  addMadeSong(made: Song): boolean;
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

export const useSongsStore = create<SongsState>()((set, get) => ({
  ...initialSongsState,

  startLoadingSongs: () => set({ isLoadingSongs: true }),
  finishLoadingSongs: (songs) => set(songs === null ? { isLoadingSongs: false } : { songs, isLoadingSongs: false }),
  showCreatedSong: (created, code, title) =>
    set((state) => ({ songs: [created, ...state.songs], song: code, title, currentSongId: created.id })),
  showSong: (found) => set({ song: found.code, title: found.title, currentSongId: found.id }),

  removeSong(id) {
    const wasCurrent = get().currentSongId === id;
    set((state) => ({
      songs: state.songs.filter((s) => s.id !== id),
      ...(wasCurrent ? { song: "", title: "", currentSongId: null } : {}),
    }));
    return wasCurrent;
  },

  showCode: (song, title) => set({ song, title }),

  addMadeSong(made) {
    const becomesCurrent = get().currentSongId === null;
    set((state) => ({ songs: [made, ...state.songs], ...(becomesCurrent ? { currentSongId: made.id } : {}) }));
    return becomesCurrent;
  },

  replaceSong: (updated) => set((state) => ({ songs: state.songs.map((s) => (s.id === updated.id ? updated : s)) })),
}));
