// The records that cross the command boundary, as the back end writes and reads them.

export interface Settings {
  accentColor: string;
  allowAnalytics: boolean;
  allowSounds: boolean;
  allowAutoUpdate: boolean;
  allowNotifications: boolean;
  notificationType: string;
  showDockIcon: boolean;
  showTrayIcon: boolean;
  startMinimized: boolean;
  quitOnWindowClose: boolean;
  theme: string;
  liveTranscriptionEnabled: boolean;
}

export interface Keybinds {
  quit: string;
  reset: string;
  micRecord: string;
}

export type KeybindName = keyof Keybinds;

export interface PermissionStatus {
  status: string;
  permission_type: string;
  prompt_shown: boolean | null;
  error: string | null;
}

export interface AllPermissions {
  microphone: PermissionStatus;
  accessibility: PermissionStatus;
}

export interface TranscriptionRecord {
  id: string;
  text: string;
  created_at: number;
  audio_file_path?: string | null;
  audio_duration?: number | null;
  audio_file_size?: number | null;
  audio_sample_rate?: number | null;
  audio_channels?: number | null;
  model?: string | null;
  source?: string | null;
  language?: string | null;
  confidence?: number | null;
  tags?: string | null;
  is_favorite: boolean;
}

export interface TranscriptionUpdate {
  text?: string;
  is_favorite?: boolean;
  tags?: string;
}

export interface TranscriptionPage {
  total: number;
  transcriptions: TranscriptionRecord[];
}

export interface TranscriptionStats {
  total_words: number;
  total_duration: number;
  total_count: number;
}

export interface TranscriptionQuery {
  limit?: number | null;
  offset?: number | null;
  query?: string | null;
  sortBy?: string | null;
  sortOrder?: string | null;
  favorite?: boolean | null;
}

export interface ExportResult {
  success: boolean;
  count?: number | null;
  cancelled?: boolean | null;
  error?: string | null;
  // Where the file was written, on success.
  path?: string | null;
}

export interface Song {
  id: number;
  title: string;
  code: string;
  created_at: number;
  updated_at: number;
}

export interface SongHistoryEntry {
  id: number;
  song_id: number;
  code: string;
  instruction: string | null;
  explanation: string | null;
  title: string;
  created_at: number;
  diff_json: string | null;
}

// One page of a song's versions, oldest first, and how many versions the song has.
export interface SongHistoryPage {
  total: number;
  entries: SongHistoryEntry[];
}

export interface CreateSongInput {
  title: string;
  code: string;
}

export interface UpdateSongInput {
  code: string;
  title: string;
  instruction?: string | null;
  explanation?: string | null;
  diff_json?: string | null;
}

// The speech model as the back end finds it.
export interface ModelInfo {
  name: string;
  path: string;
  size: number;
  available: boolean;
}
