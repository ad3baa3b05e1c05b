// A fake `get_song_history` that answers as the back end does from a song's versions (oldest
// first): the whole list, the versions after `afterId`, or with `limit` a page of the newest ones
// or of those before `beforeId`, with the song's count.
import type { SongHistoryEntry } from "@/lib/types";
import type { Handler } from "./fakeBridge";

export function historyPages(versions: (songId: number) => SongHistoryEntry[]): Handler {
  return ({ songId, afterId, beforeId, limit }) => {
    const all = versions(songId as number);
    if (limit === undefined) return afterId === undefined ? all : all.filter((e) => e.id > (afterId as number));
    const end = beforeId === undefined ? all.length : all.findIndex((e) => e.id === beforeId);
    const until = end < 0 ? 0 : end;
    return { total: all.length, entries: all.slice(Math.max(0, until - (limit as number)), until) };
  };
}
