import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { historyPages } from "@/test/historyPages";
import { resetSongStores, setSongState, songState } from "@/test/songStores";
import type { SongHistoryEntry, SongHistoryPage } from "@/lib/types";
import { HISTORY_PAGE } from "./versions";

const SONG = 2;
const entry = (id: number): SongHistoryEntry => ({
  id,
  song_id: SONG,
  code: `code v${id}`,
  instruction: null,
  explanation: `explained ${id}`,
  title: "T",
  created_at: 10 + id,
  diff_json: null,
});
// A song of `n` versions with ids 1..n, oldest first.
const versionsOf = (n: number) => Array.from({ length: n }, (_, i) => entry(i + 1));
const ids = () => songState().history.map((e) => e.id);
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
const flush = () => new Promise((r) => setTimeout(r, 0));

let bridge: FakeBridge;
let stored: SongHistoryEntry[];
beforeEach(() => {
  resetSongStores({ currentSongId: SONG });
  for (const method of ["log", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  stored = versionsOf(250);
  bridge = installFakeBridge({ get_song_history: historyPages(() => stored) });
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe("the version list read in pages", () => {
  it("opens on the newest page with the song's count, then reads earlier pages by cursor to the start", async () => {
    await songState().loadHistory(SONG);
    expect(ids()).toEqual(range(151, 250));
    expect(songState().historyTotal).toBe(250);
    await songState().loadEarlierHistory();
    expect(ids()).toEqual(range(51, 250));
    await songState().loadEarlierHistory();
    expect(ids()).toEqual(range(1, 250));
    // Every version held: nothing more to ask.
    await songState().loadEarlierHistory();
    expect(bridge.callsOf("get_song_history")).toEqual([
      { songId: SONG, limit: HISTORY_PAGE },
      { songId: SONG, limit: HISTORY_PAGE, beforeId: 151 },
      { songId: SONG, limit: HISTORY_PAGE, beforeId: 51 },
    ]);
    expect(songState()).toMatchObject({ historyTotal: 250, isLoadingEarlierHistory: false, earlierHistoryError: null });
  });

  it.each([
    ["a song of exactly one page", 100, { calls: 1, held: range(1, 100) }],
    ["a song of two pages exactly", 200, { calls: 2, held: range(1, 200) }],
    ["a song of one version", 1, { calls: 1, held: [1] }],
  ])("%s is read in whole pages and no page more", async (_, n, expected) => {
    stored = versionsOf(n);
    await songState().loadHistory(SONG);
    for (let i = 0; i < 3; i++) await songState().loadEarlierHistory();
    expect(ids()).toEqual(expected.held);
    expect(bridge.callsOf("get_song_history")).toHaveLength(expected.calls);
  });

  it("a short earlier page ends the list even when the count said more (versions gone meanwhile)", async () => {
    await songState().loadHistory(SONG);
    stored = stored.slice(120);
    await songState().loadEarlierHistory();
    expect(ids()).toEqual(range(121, 250));
    expect(songState().historyTotal).toBe(130);
    await songState().loadEarlierHistory();
    expect(bridge.callsOf("get_song_history")).toHaveLength(2);
  });

  it("asks for one earlier page at a time", async () => {
    await songState().loadHistory(SONG);
    await Promise.all([songState().loadEarlierHistory(), songState().loadEarlierHistory()]);
    expect(bridge.callsOf("get_song_history").filter((c) => c.beforeId !== undefined)).toEqual([
      { songId: SONG, limit: HISTORY_PAGE, beforeId: 151 },
    ]);
    expect(ids()).toEqual(range(51, 250));
  });

  // A composition stores version 251 while an earlier page is on its way: in either order of the
  // answers, every version is held once, in order.
  it.each([
    ["the new version's read answers first", ["later", "earlier"]],
    ["the earlier page answers first", ["earlier", "later"]],
  ])("a version added while an earlier page is read: %s", async (_, order) => {
    await songState().loadHistory(SONG);
    const held = new Map<string, () => void>();
    const pages = historyPages(() => stored);
    bridge.on("get_song_history", (args) => new Promise((resolve) => held.set(args.afterId !== undefined ? "later" : "earlier", () => resolve(pages(args)))));
    const earlier = songState().loadEarlierHistory();
    stored = versionsOf(251);
    const later = songState().loadHistory(SONG);
    await flush();
    expect([...held.keys()].sort()).toEqual(["earlier", "later"]);
    for (const which of order) {
      held.get(which)!();
      await flush();
    }
    await Promise.all([earlier, later]);
    expect(ids()).toEqual(range(51, 251));
    expect(songState().historyTotal).toBe(251);
  });

  it("drops an earlier page that comes after the list was replaced by another song's", async () => {
    await songState().loadHistory(SONG);
    let answer: () => void = () => {};
    const pages = historyPages(() => stored);
    bridge.on("get_song_history", (args) => new Promise((resolve) => (answer = () => resolve(pages(args)))));
    const earlier = songState().loadEarlierHistory();
    const other = { ...entry(900), song_id: 3 };
    setSongState({ currentSongId: 3, history: [other], historyTotal: 1 });
    answer();
    await earlier;
    expect(songState().history).toEqual([other]);
    expect(songState().isLoadingEarlierHistory).toBe(false);
  });

  it("a failed earlier page keeps the list, says why, and is read again when asked again", async () => {
    await songState().loadHistory(SONG);
    bridge.on("get_song_history", () => Promise.reject("Database is locked"));
    await songState().loadEarlierHistory();
    expect(ids()).toEqual(range(151, 250));
    expect(songState()).toMatchObject({ earlierHistoryError: "Database is locked", isLoadingEarlierHistory: false });
    bridge.on("get_song_history", historyPages(() => stored));
    await songState().loadEarlierHistory();
    expect(ids()).toEqual(range(51, 250));
    expect(songState().earlierHistoryError).toBeNull();
  });
});

// The list kept for the song shown while versions are added to it, with a song's own fixture:
// no song current at the start, and every song with two versions, the newer one marked.
describe("the version list read again for the song shown", () => {
  const entryOf = (id: number, songId: number, diff_json: string | null = null): SongHistoryEntry => ({ ...entry(id), song_id: songId, created_at: 10, diff_json });
  const diff = { lines: [{ lineNumber: 1, type: "added" }] };
  beforeEach(() => {
    resetSongStores();
    bridge.on("get_song_history", historyPages((songId) => [entryOf(1, songId), entryOf(2, songId, JSON.stringify(diff))]));
  });

  it("drops a late history answer for an older song", async () => {
    const pending: ((v: SongHistoryPage) => void)[] = [];
    bridge.on("get_song_history", () => new Promise((r) => pending.push(r)));
    const older = songState().loadHistory(1);
    const newer = songState().loadHistory(2);
    await flush();
    pending[1]({ total: 1, entries: [entryOf(20, 2)] });
    await newer;
    pending[0]({ total: 1, entries: [entryOf(10, 1)] });
    await older;
    expect(songState().history.map((e) => e.id)).toEqual([20]);
    expect(songState().isLoadingHistory).toBe(false);
  });

  it("keeps the old history and sets no error when loading it fails", async () => {
    setSongState({ history: [entryOf(1, 1)] });
    bridge.on("get_song_history", () => Promise.reject("boom"));
    await songState().loadHistory(1);
    expect(songState()).toMatchObject({ isLoadingHistory: false, error: null });
    expect(songState().history).toHaveLength(1);
  });

  it("reads only the versions after the last one it holds for the song shown", async () => {
    const held = [entryOf(1, 2), entryOf(2, 2)];
    setSongState({ currentSongId: 2, history: held, historyTotal: 2 });
    bridge.on("get_song_history", ({ afterId }) => (afterId === 2 ? [entryOf(3, 2), entryOf(4, 2)] : []));
    const loading = songState().loadHistory(2);
    // The list held stays on screen while the new versions are read.
    expect(songState().isLoadingHistory).toBe(false);
    await loading;
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, afterId: 2 }]);
    expect(songState().history.map((e) => e.id)).toEqual([1, 2, 3, 4]);
    expect(songState()).toMatchObject({ historyTotal: 4, isLoadingHistory: false });

    // Nothing new: the list the screen shows stays the same list.
    const now = songState().history;
    bridge.on("get_song_history", () => []);
    await songState().loadHistory(2);
    expect(songState().history).toBe(now);
  });

  it.each([
    ["no list is held", { currentSongId: 2, history: [] }],
    ["the held list is another song's", { currentSongId: 2, history: [entryOf(1, 1)] }],
    ["no song is current", { currentSongId: null, history: [entryOf(1, 2)] }],
  ])("reads the newest page when %s", async (_, state) => {
    setSongState(state);
    await songState().loadHistory(2);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, limit: HISTORY_PAGE }]);
    expect(songState().history.map((e) => [e.id, e.song_id])).toEqual([[1, 2], [2, 2]]);
    expect(songState().historyTotal).toBe(2);
  });

  it("reads the newest page again when a later version is dated before the last one held", async () => {
    setSongState({ currentSongId: 2, history: [entryOf(1, 2), { ...entryOf(2, 2), created_at: 50 }] });
    const whole = [entryOf(1, 2), entryOf(3, 2), { ...entryOf(2, 2), created_at: 50 }];
    const pages = historyPages(() => whole);
    bridge.on("get_song_history", (args) => (args.afterId === undefined ? pages(args) : [entryOf(3, 2)]));
    await songState().loadHistory(2);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, afterId: 2 }, { songId: 2, limit: HISTORY_PAGE }]);
    expect(songState().history.map((e) => e.id)).toEqual([1, 3, 2]);
  });
});
