// The composition server's wire records: requests are snake_case, answers camelCase.

export interface CharChange {
  start: number;
  end: number;
}

export interface SongDiffLine {
  lineNumber: number;
  type: "added" | "modified" | string;
  charChanges?: CharChange[];
}

export interface SongDiff {
  lines: SongDiffLine[];
}

export interface ComposeMetadata {
  songId: number;
  songTitle: string;
  os: string;
}

export interface ComposeCallbacks {
  onPartial: (song: string) => void;
  onToolCall?: (toolName: string, args: unknown) => void;
  onToolResult?: (toolName: string) => void;
}

export interface ComposeResult {
  song: string;
  explanation: string;
  title: string;
  diff?: SongDiff;
}

export interface ComposeLimits {
  requestTimeoutMs: number;
  chunkStallMs: number;
  maxRetries: number;
}
