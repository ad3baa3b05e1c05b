// Typed wrappers over the back end's commands: one function per command the page calls. Each
// returns the command's result or passes its rejection (the back end's error text) on unchanged.
import { invoke } from "@/shell/core";
import type {
  AllPermissions,
  CreateSongInput,
  ExportResult,
  KeybindName,
  Keybinds,
  ModelInfo,
  PermissionStatus,
  Settings,
  Song,
  SongHistoryEntry,
  SongHistoryPage,
  TranscriptionPage,
  TranscriptionQuery,
  TranscriptionRecord,
  TranscriptionStats,
  UpdateSongInput,
} from "./types";

export const songDb = {
  createSong: (input: CreateSongInput) => invoke<Song>("create_song", { input }),
  getSongs: () => invoke<Song[]>("get_songs"),
  getSong: (id: number) => invoke<Song | null>("get_song", { id }),
  updateSong: (id: number, input: UpdateSongInput) => invoke<Song>("update_song", { id, input }),
  deleteSong: (id: number) => invoke<boolean>("delete_song", { id }),
  // With `afterId`, only the versions stored after that one; left out, it is not sent at all.
  getSongHistory: (songId: number, afterId?: number) =>
    invoke<SongHistoryEntry[]>("get_song_history", { songId, afterId }),
  // Up to `limit` (1 to 500) of the newest versions, or of those listed before `beforeId`.
  getSongHistoryPage: (songId: number, limit: number, beforeId?: number) =>
    invoke<SongHistoryPage>("get_song_history", { songId, limit, beforeId }),
};

export const whisperStream = {
  checkAvailable: () => invoke<boolean>("check_stream_available"),
  start: () => invoke<null>("start_live_stream"),
  stop: () => invoke<string>("stop_live_stream"),
};

export const whisper = {
  transcribeFile: (filePath: string) => invoke<string>("transcribe_file", { filePath }),
  // Whether the file tool and the model are in place, and where the model is looked for.
  checkAvailable: () => invoke<boolean>("check_whisper_available"),
  getModelInfo: () => invoke<ModelInfo>("get_model_info"),
};

export const settingsCommands = {
  getSettings: () => invoke<Settings>("get_settings"),
  setSettings: (settings: Settings) => invoke<null>("set_settings", { settings }),
  getKeybinds: () => invoke<Keybinds>("get_keybinds"),
  setKeybind: (name: KeybindName | string, accelerator: string) =>
    invoke<null>("set_keybind", { name, accelerator }),
};

export const permissions = {
  checkAll: () => invoke<AllPermissions>("check_all_permissions"),
  requestAccessibility: () => invoke<PermissionStatus>("request_accessibility_permission"),
  openMicrophoneSettings: () => invoke<null>("open_microphone_settings"),
};

export const transcriptions = {
  add: (transcription: Partial<TranscriptionRecord> & Pick<TranscriptionRecord, "id" | "text" | "created_at">) =>
    invoke<string>("add_transcription", { transcription }),
  list: (query: TranscriptionQuery) => invoke<TranscriptionPage>("get_transcriptions", { ...query }),
  remove: (id: string) => invoke<boolean>("delete_transcription", { id }),
  stats: () => invoke<TranscriptionStats>("get_transcription_stats"),
};

export const database = {
  exportCsv: () => invoke<ExportResult>("export_transcriptions_csv"),
};

export const audio = {
  play: (filePath: string) => invoke<null>("play_audio_file", { filePath }),
  stop: () => invoke<null>("stop_audio_playback"),
  // Only a file directly inside the data folder's "temp" is removed; the back end refuses others.
  removeTemp: (filePath: string) => invoke<null>("delete_temp_audio", { filePath }),
};
