// The song list and which song is current: made, picked, deleted.
import { songDb } from "@/lib/commands";
import type { Song } from "@/lib/types";
import { errorText } from "./errorText";
import type { SongSlice } from "./songStore";
import { parseDiff } from "./versions";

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
}

export const createSongsSlice: SongSlice<Omit<SongsState, "song" | "title" | "currentSongId" | "songs" | "isLoadingSongs">> = (set, get, requests) => ({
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
      requests.select++;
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
    const request = ++requests.select;
    try {
      const found = await songDb.getSong(id);
      if (request !== requests.select || !found) return;
      // The history read here also answers any history load still under way.
      const historyToken = ++requests.history;
      const history = await songDb.getSongHistory(id);
      if (request !== requests.select) return;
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
        ...(historyToken === requests.history ? { history, isLoadingHistory: false } : {}),
      });
      console.log("[songStore] Selected song:", found.id, found.title, "has diff:", diff !== null);
    } catch (error) {
      if (request !== requests.select) return;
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
});
