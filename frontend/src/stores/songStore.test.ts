import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { initialSongState, useSongStore } from "./songStore";
import type { Song, SongHistoryEntry } from "@/lib/types";

const song = (id: number, title = `Song ${id}`, code = `s("bd") // ${id}`): Song => ({ id, title, code, created_at: 1, updated_at: 1 });
const entry = (id: number, songId: number, diff_json: string | null = null): SongHistoryEntry => ({
  id,
  song_id: songId,
  code: `code v${id}`,
  instruction: null,
  explanation: `explained ${id}`,
  title: `T${id}`,
  created_at: 10,
  diff_json,
});
const diff = { lines: [{ lineNumber: 1, type: "added" }] };
const flush = () => new Promise((r) => setTimeout(r, 0));

let bridge: FakeBridge;
beforeEach(() => {
  useSongStore.setState({ ...initialSongState });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  bridge = installFakeBridge({
    get_songs: () => [song(2), song(1)],
    get_song: ({ id }) => (id === 404 ? null : song(id as number)),
    get_song_history: ({ songId, afterId }) =>
      [entry(1, songId as number), entry(2, songId as number, JSON.stringify(diff))].filter(
        (e) => afterId === undefined || e.id > (afterId as number),
      ),
    create_song: ({ input }) => ({ ...song(9), ...(input as object) }),
    update_song: ({ id, input }) => ({ ...song(id as number), ...(input as object), updated_at: 99 }),
    delete_song: () => true,
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe("song store loading and selection", () => {
  it("loads songs in the back end's order and reports a failure as error", async () => {
    await useSongStore.getState().loadSongs();
    expect(useSongStore.getState().songs.map((s) => s.id)).toEqual([2, 1]);
    bridge.on("get_songs", () => Promise.reject("Database not initialized"));
    await useSongStore.getState().loadSongs();
    expect(useSongStore.getState()).toMatchObject({ error: "Database not initialized", isLoadingSongs: false });
  });

  it("selects a song with its latest version's diff and clears the viewing state", async () => {
    useSongStore.setState({ activeHistoryId: 5, lastInstruction: "old", changeDescription: "x", error: "e" });
    await useSongStore.getState().selectSong(3);
    expect(useSongStore.getState()).toMatchObject({
      song: 's("bd") // 3',
      title: "Song 3",
      currentSongId: 3,
      activeHistoryId: null,
      lastInstruction: "",
      changeDescription: null,
      error: null,
      currentDiff: diff,
    });
    expect(useSongStore.getState().history).toHaveLength(2);
  });

  it.each([
    ["no diff_json", null],
    ["an unparsable diff_json", "{broken"],
  ])("shows a song whose latest version has %s without marks", async (_, diffJson) => {
    bridge.on("get_song_history", () => [entry(1, 3, diffJson)]);
    useSongStore.setState({ currentDiff: diff });
    await useSongStore.getState().selectSong(3);
    expect(useSongStore.getState().currentDiff).toBeNull();
  });

  it("changes nothing for a song the back end no longer has", async () => {
    useSongStore.setState({ song: "kept", currentSongId: 1 });
    await useSongStore.getState().selectSong(404);
    expect(useSongStore.getState()).toMatchObject({ song: "kept", currentSongId: 1, error: null });
  });

  it("lets the last click win when answers arrive out of order", async () => {
    let releaseFirst: () => void = () => {};
    bridge.on("get_song", ({ id }) =>
      id === 1 ? new Promise((r) => (releaseFirst = () => r(song(1)))) : song(id as number),
    );
    const first = useSongStore.getState().selectSong(1);
    await useSongStore.getState().selectSong(2);
    releaseFirst();
    await first;
    expect(useSongStore.getState().currentSongId).toBe(2);
  });

  it("drops a late history answer for an older song", async () => {
    const pending: ((v: SongHistoryEntry[]) => void)[] = [];
    bridge.on("get_song_history", () => new Promise((r) => pending.push(r)));
    const older = useSongStore.getState().loadHistory(1);
    const newer = useSongStore.getState().loadHistory(2);
    await flush();
    pending[1]([entry(20, 2)]);
    await newer;
    pending[0]([entry(10, 1)]);
    await older;
    expect(useSongStore.getState().history.map((e) => e.id)).toEqual([20]);
    expect(useSongStore.getState().isLoadingHistory).toBe(false);
  });

  it("keeps the old history and sets no error when loading it fails", async () => {
    useSongStore.setState({ history: [entry(1, 1)] });
    bridge.on("get_song_history", () => Promise.reject("boom"));
    await useSongStore.getState().loadHistory(1);
    expect(useSongStore.getState()).toMatchObject({ isLoadingHistory: false, error: null });
    expect(useSongStore.getState().history).toHaveLength(1);
  });

  it("reads only the versions after the last one it holds for the song shown", async () => {
    const held = [entry(1, 2), entry(2, 2)];
    useSongStore.setState({ currentSongId: 2, history: held });
    bridge.on("get_song_history", ({ afterId }) => (afterId === 2 ? [entry(3, 2), entry(4, 2)] : []));
    await useSongStore.getState().loadHistory(2);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, afterId: 2 }]);
    expect(useSongStore.getState().history.map((e) => e.id)).toEqual([1, 2, 3, 4]);
    expect(useSongStore.getState().isLoadingHistory).toBe(false);

    // Nothing new: the list the screen shows stays the same list.
    const now = useSongStore.getState().history;
    bridge.on("get_song_history", () => []);
    await useSongStore.getState().loadHistory(2);
    expect(useSongStore.getState().history).toBe(now);
  });

  it.each([
    ["no list is held", { currentSongId: 2, history: [] }],
    ["the held list is another song's", { currentSongId: 2, history: [entry(1, 1)] }],
    ["no song is current", { currentSongId: null, history: [entry(1, 2)] }],
  ])("reads the whole list when %s", async (_, state) => {
    useSongStore.setState(state);
    await useSongStore.getState().loadHistory(2);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2 }]);
    expect(useSongStore.getState().history.map((e) => [e.id, e.song_id])).toEqual([[1, 2], [2, 2]]);
  });

  it("reads the whole list again when a later version is dated before the last one held", async () => {
    useSongStore.setState({ currentSongId: 2, history: [entry(1, 2), { ...entry(2, 2), created_at: 50 }] });
    const whole = [entry(1, 2), entry(3, 2), { ...entry(2, 2), created_at: 50 }];
    bridge.on("get_song_history", ({ afterId }) => (afterId === undefined ? whole : [entry(3, 2)]));
    await useSongStore.getState().loadHistory(2);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, afterId: 2 }, { songId: 2 }]);
    expect(useSongStore.getState().history.map((e) => e.id)).toEqual([1, 3, 2]);
  });

  it("views a version without telling the back end", () => {
    const before = bridge.calls.length;
    useSongStore.getState().selectHistoryEntry(entry(2, 1, JSON.stringify(diff)));
    expect(useSongStore.getState()).toMatchObject({ song: "code v2", title: "T2", activeHistoryId: 2, currentDiff: diff });
    expect(bridge.calls.length).toBe(before);
  });
});

describe("song store creation and deletion", () => {
  it("creates a song at the top of the list, makes it current and loads its history", async () => {
    useSongStore.setState({ songs: [song(1)], error: "old" });
    const created = await useSongStore.getState().createNewSong("Untitled", "");
    expect(created.id).toBe(9);
    expect(bridge.callsOf("create_song")).toEqual([{ input: { title: "Untitled", code: "" } }]);
    expect(useSongStore.getState()).toMatchObject({ currentSongId: 9, title: "Untitled", song: "", error: null });
    expect(useSongStore.getState().songs.map((s) => s.id)).toEqual([9, 1]);
    await flush();
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 9 }]);
  });

  it("a new song starts with no viewed version, no change marks and no versions of the old one", async () => {
    useSongStore.setState({ currentSongId: 1, activeHistoryId: 4, currentDiff: diff, history: [entry(4, 1)] });
    let answer: (v: SongHistoryEntry[]) => void = () => {};
    bridge.on("get_song_history", () => new Promise((r) => (answer = r)));
    await useSongStore.getState().createNewSong("Untitled", "");
    expect(useSongStore.getState()).toMatchObject({ currentSongId: 9, activeHistoryId: null, currentDiff: null, history: [] });
    answer([]);
  });

  it("passes a failed creation on and shows it", async () => {
    bridge.on("create_song", () => Promise.reject("disk full"));
    await expect(useSongStore.getState().createNewSong("Untitled", "")).rejects.toBe("disk full");
    expect(useSongStore.getState().error).toBe("disk full");
  });

  it("deletes a song that is not current from the list only", async () => {
    useSongStore.setState({ songs: [song(1), song(2)], currentSongId: 1, song: "c", title: "t" });
    await useSongStore.getState().deleteSong(2);
    expect(useSongStore.getState()).toMatchObject({ currentSongId: 1, song: "c", title: "t" });
    expect(useSongStore.getState().songs.map((s) => s.id)).toEqual([1]);
  });

  it("deleting the current song empties code and title", async () => {
    useSongStore.setState({ songs: [song(1)], currentSongId: 1, song: "c", title: "t", lastInstruction: "i" });
    await useSongStore.getState().deleteSong(1);
    expect(useSongStore.getState()).toMatchObject({ currentSongId: null, song: "", title: "", lastInstruction: "", songs: [] });
  });

  it("keeps the list when deletion fails", async () => {
    bridge.on("delete_song", () => Promise.reject("locked"));
    useSongStore.setState({ songs: [song(1)] });
    await useSongStore.getState().deleteSong(1);
    expect(useSongStore.getState()).toMatchObject({ error: "locked", songs: [song(1)] });
  });
});

describe("song store compositions", () => {
  it("runs the phases and ignores streamed code once idle", () => {
    const s = useSongStore.getState;
    s().startStreaming("ignored");
    expect(s()).toMatchObject({ compositionPhase: "idle", streamingSong: "" });
    s().startComposing();
    expect(s().compositionPhase).toBe("waiting");
    s().startStreaming("a");
    s().startStreaming("ab");
    expect(s()).toMatchObject({ compositionPhase: "streaming", streamingSong: "ab" });
    s().setToolStatus("Searching samples...");
    s().finishComposing();
    expect(s()).toMatchObject({ compositionPhase: "idle", streamingSong: "", toolStatus: null });
    s().startStreaming("late");
    expect(s().streamingSong).toBe("");
  });

  it("stores an applied result as a new version of the current song and reloads the versions", async () => {
    useSongStore.setState({ currentSongId: 2, songs: [song(1), song(2), song(3)], lastInstruction: "faster", streamingSong: "x" });
    useSongStore.getState().setSongWithDescription("new code", "Doubled", "Faster", diff);
    expect(useSongStore.getState()).toMatchObject({ song: "new code", changeDescription: "Doubled", streamingSong: "", currentDiff: diff });
    await flush();
    await flush();
    expect(bridge.callsOf("update_song")).toEqual([
      { id: 2, input: { code: "new code", title: "Faster", instruction: "faster", explanation: "Doubled", diff_json: JSON.stringify(diff) } },
    ]);
    // Replaced in place: the list keeps its order.
    expect(useSongStore.getState().songs.map((s) => [s.id, s.updated_at])).toEqual([[1, 1], [2, 99], [3, 1]]);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2 }]);
  });

  it("leaves diff_json out when the result has no diff", async () => {
    useSongStore.setState({ currentSongId: 2 });
    useSongStore.getState().setSongWithDescription("c", "", "T", undefined);
    await flush();
    expect(Object.keys(bridge.callsOf("update_song")[0].input as object)).toEqual(["code", "title", "instruction", "explanation"]);
  });

  it("stores nothing when no song is current", async () => {
    useSongStore.getState().setSongWithDescription("c", "e", "T", null);
    await flush();
    expect(useSongStore.getState().song).toBe("c");
    expect(bridge.callsOf("update_song")).toEqual([]);
  });

  it("a version stored after a switch to another song leaves that song's version list alone", async () => {
    let stored: () => void = () => {};
    bridge.on("update_song", ({ id, input }) => new Promise((r) => (stored = () => r({ ...song(id as number), ...(input as object) }))));
    useSongStore.setState({ currentSongId: 1, lastInstruction: "faster" });
    useSongStore.getState().setSongWithDescription("A v2", "e", "A", null);
    await flush();
    await useSongStore.getState().selectSong(2);
    // The version list loads for the song now shown while the old song's version is still stored.
    const loading = useSongStore.getState().loadHistory(2);
    stored();
    await loading;
    await flush();
    await flush();
    expect(useSongStore.getState().currentSongId).toBe(2);
    expect(useSongStore.getState().history.map((e) => e.song_id)).toEqual([2, 2]);
    expect(useSongStore.getState().isLoadingHistory).toBe(false);
    expect(bridge.callsOf("get_song_history").map((c) => c.songId)).toEqual([2, 2]);
  });

  it("a failed version store keeps the code, shows the error and still reloads the versions", async () => {
    bridge.on("update_song", () => Promise.reject("Song not found: 2"));
    useSongStore.setState({ currentSongId: 2 });
    useSongStore.getState().setSongWithDescription("kept", "e", "T", null);
    await flush();
    await flush();
    expect(useSongStore.getState()).toMatchObject({ song: "kept", error: "Song not found: 2" });
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2 }]);
  });
});
