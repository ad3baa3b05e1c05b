import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { useSessionStore } from "./compositionSession";
import { applyComposition, createNewSong, deleteSong, ENGINE_WAIT_MS, loadSongs, selectHistoryEntry, selectSong, setSongWithDescription } from "./songSteps";
import { quietConsole } from "@/test/quietConsole";
import { historyPages } from "@/test/historyPages";
import { resetSongStores, setSongState, songState } from "@/test/songStores";
import type { Song, SongHistoryEntry, SongHistoryPage } from "@/lib/types";
import { HISTORY_PAGE } from "./versions";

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
  resetSongStores();
  quietConsole();
  bridge = installFakeBridge({
    get_songs: () => [song(2), song(1)],
    get_song: ({ id }) => (id === 404 ? null : song(id as number)),
    get_song_history: historyPages((songId) => [entry(1, songId), entry(2, songId, JSON.stringify(diff))]),
    create_song: ({ input }) => ({ ...song(9), ...(input as object) }),
    update_song: ({ id, input }) => ({ ...song(id as number), ...(input as object), updated_at: 99 }),
    delete_song: () => true,
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe("songs loaded and selected", () => {
  it("loads songs in the back end's order and reports a failure as error", async () => {
    await loadSongs();
    expect(songState().songs.map((s) => s.id)).toEqual([2, 1]);
    bridge.on("get_songs", () => Promise.reject("Database not initialized"));
    await loadSongs();
    expect(songState()).toMatchObject({ error: "Database not initialized", isLoadingSongs: false });
  });

  it("selects a song with its latest version's diff and clears the viewing state", async () => {
    setSongState({ activeHistoryId: 5, lastInstruction: "old", changeDescription: "x", error: "e" });
    await selectSong(3);
    expect(songState()).toMatchObject({
      song: 's("bd") // 3',
      title: "Song 3",
      currentSongId: 3,
      activeHistoryId: null,
      lastInstruction: "",
      changeDescription: null,
      error: null,
      currentDiff: diff,
    });
    expect(songState().history).toHaveLength(2);
  });

  it.each([
    ["no diff_json", null],
    ["an unparsable diff_json", "{broken"],
  ])("shows a song whose latest version has %s without marks", async (_, diffJson) => {
    bridge.on("get_song_history", historyPages(() => [entry(1, 3, diffJson)]));
    setSongState({ currentDiff: diff });
    await selectSong(3);
    expect(songState().currentDiff).toBeNull();
  });

  it("changes nothing for a song the back end no longer has", async () => {
    setSongState({ song: "kept", currentSongId: 1 });
    await selectSong(404);
    expect(songState()).toMatchObject({ song: "kept", currentSongId: 1, error: null });
  });

  it("lets the last click win when answers arrive out of order", async () => {
    let releaseFirst: () => void = () => {};
    bridge.on("get_song", ({ id }) =>
      id === 1 ? new Promise((r) => (releaseFirst = () => r(song(1)))) : song(id as number),
    );
    const first = selectSong(1);
    await selectSong(2);
    releaseFirst();
    await first;
    expect(songState().currentSongId).toBe(2);
  });

  it("views a version without telling the back end", () => {
    const before = bridge.calls.length;
    selectHistoryEntry(entry(2, 1, JSON.stringify(diff)));
    expect(songState()).toMatchObject({ song: "code v2", title: "T2", activeHistoryId: 2, currentDiff: diff });
    expect(bridge.calls.length).toBe(before);
  });
});

describe("songs made and deleted", () => {
  it("creates a song at the top of the list, makes it current and loads its history", async () => {
    setSongState({ songs: [song(1)], error: "old" });
    const created = await createNewSong("Untitled", "");
    expect(created.id).toBe(9);
    expect(bridge.callsOf("create_song")).toEqual([{ input: { title: "Untitled", code: "" } }]);
    expect(songState()).toMatchObject({ currentSongId: 9, title: "Untitled", song: "", error: null });
    expect(songState().songs.map((s) => s.id)).toEqual([9, 1]);
    await flush();
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 9, limit: HISTORY_PAGE }]);
  });

  it("a new song starts with no viewed version, no change marks and no versions of the old one", async () => {
    setSongState({ currentSongId: 1, activeHistoryId: 4, currentDiff: diff, history: [entry(4, 1)] });
    let answer: (v: SongHistoryPage) => void = () => {};
    bridge.on("get_song_history", () => new Promise((r) => (answer = r)));
    await createNewSong("Untitled", "");
    expect(songState()).toMatchObject({ currentSongId: 9, activeHistoryId: null, currentDiff: null, history: [], historyTotal: 0 });
    answer({ total: 0, entries: [] });
  });

  it("passes a failed creation on and shows it", async () => {
    bridge.on("create_song", () => Promise.reject("disk full"));
    await expect(createNewSong("Untitled", "")).rejects.toBe("disk full");
    expect(songState().error).toBe("disk full");
  });

  it("deletes a song that is not current from the list only", async () => {
    setSongState({ songs: [song(1), song(2)], currentSongId: 1, song: "c", title: "t" });
    await deleteSong(2);
    expect(songState()).toMatchObject({ currentSongId: 1, song: "c", title: "t" });
    expect(songState().songs.map((s) => s.id)).toEqual([1]);
  });

  it("deleting the current song empties code and title", async () => {
    setSongState({ songs: [song(1)], currentSongId: 1, song: "c", title: "t", lastInstruction: "i" });
    await deleteSong(1);
    expect(songState()).toMatchObject({ currentSongId: null, song: "", title: "", lastInstruction: "", songs: [] });
  });

  it("keeps the list when deletion fails", async () => {
    bridge.on("delete_song", () => Promise.reject("locked"));
    setSongState({ songs: [song(1)] });
    await deleteSong(1);
    expect(songState()).toMatchObject({ error: "locked", songs: [song(1)] });
  });
});

describe("composition results stored", () => {
  it("stores an applied result as a new version of the current song and reloads the versions", async () => {
    setSongState({ currentSongId: 2, songs: [song(1), song(2), song(3)], lastInstruction: "faster", streamingSong: "x" });
    setSongWithDescription("new code", "Doubled", "Faster", diff);
    expect(songState()).toMatchObject({ song: "new code", changeDescription: "Doubled", streamingSong: "", currentDiff: diff });
    await flush();
    await flush();
    expect(bridge.callsOf("update_song")).toEqual([
      { id: 2, input: { code: "new code", title: "Faster", instruction: "faster", explanation: "Doubled", diff_json: JSON.stringify(diff) } },
    ]);
    // Replaced in place: the list keeps its order.
    expect(songState().songs.map((s) => [s.id, s.updated_at])).toEqual([[1, 1], [2, 99], [3, 1]]);
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, limit: HISTORY_PAGE }]);
  });

  it("leaves diff_json out when the result has no diff", async () => {
    setSongState({ currentSongId: 2 });
    setSongWithDescription("c", "", "T", undefined);
    await flush();
    expect(Object.keys(bridge.callsOf("update_song")[0].input as object)).toEqual(["code", "title", "instruction", "explanation"]);
  });

  it("stores nothing when no song is current", async () => {
    setSongWithDescription("c", "e", "T", null);
    await flush();
    expect(songState().song).toBe("c");
    expect(bridge.callsOf("update_song")).toEqual([]);
  });

  it("a version stored after a switch to another song leaves that song's version list alone", async () => {
    let stored: () => void = () => {};
    bridge.on("update_song", ({ id, input }) => new Promise((r) => (stored = () => r({ ...song(id as number), ...(input as object) }))));
    setSongState({ currentSongId: 1, lastInstruction: "faster" });
    setSongWithDescription("A v2", "e", "A", null);
    await flush();
    await selectSong(2);
    // The version list loads for the song now shown while the old song's version is still stored.
    const loading = songState().loadHistory(2);
    stored();
    await loading;
    await flush();
    await flush();
    expect(songState().currentSongId).toBe(2);
    expect(songState().history.map((e) => e.song_id)).toEqual([2, 2]);
    expect(songState().isLoadingHistory).toBe(false);
    expect(bridge.callsOf("get_song_history").map((c) => c.songId)).toEqual([2, 2]);
  });

  it("a failed version store keeps the code, shows the error and still reloads the versions", async () => {
    bridge.on("update_song", () => Promise.reject("Song not found: 2"));
    setSongState({ currentSongId: 2 });
    setSongWithDescription("kept", "e", "T", null);
    await flush();
    await flush();
    expect(songState()).toMatchObject({ song: "kept", error: "Song not found: 2" });
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 2, limit: HISTORY_PAGE }]);
  });
});

describe("new code is heard before it is stored", () => {
  // An engine whose answers the test gives, recording what the back end had been asked when the
  // code reached it.
  function heldEngine() {
    const handed: { code: string; callsBefore: string[] }[] = [];
    const answers: ((ran: boolean) => void)[] = [];
    const detach = useSessionStore.getState().attachEngine((code) => {
      handed.push({ code, callsBefore: bridge.calls.map((c) => c.cmd) });
      return new Promise((r) => answers.push(r));
    });
    attached.push(detach);
    return { handed, answer: (ran: boolean) => answers.shift()!(ran) };
  }
  const attached: (() => void)[] = [];
  afterEach(() => {
    for (const detach of attached.splice(0)) detach();
    vi.useRealTimers();
  });

  it.each([
    ["ran", true, "stored"],
    ["failed", false, "stored"],
  ] as const)("the code reaches the engine first, the version is stored once it %s", async (check, ran, stored) => {
    const engine = heldEngine();
    setSongState({ currentSongId: 2, songs: [song(2)] });
    const applied = applyComposition({ songId: 2, title: "Song 2" }, "faster", { song: "new code", title: "Faster", explanation: "Doubled" });
    expect(engine.handed).toEqual([{ code: "new code", callsBefore: [] }]);
    await flush();
    expect(bridge.callsOf("update_song")).toEqual([]);
    expect(songState()).toMatchObject({ changeCheck: "pending", storeCheck: "pending" });
    engine.answer(ran);
    await applied;
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["update_song", "get_song_history"]);
    expect(songState()).toMatchObject({ changeCheck: check, storeCheck: stored });
  });

  it("a failed store after the code ran is shown, and the code stays", async () => {
    const engine = heldEngine();
    bridge.on("update_song", () => Promise.reject("database is locked"));
    setSongState({ currentSongId: 2 });
    const applied = applyComposition({ songId: 2, title: "Song 2" }, "faster", { song: "new code", title: "Faster", explanation: "Doubled" });
    engine.answer(true);
    await applied;
    expect(songState()).toMatchObject({ song: "new code", changeCheck: "ran", storeCheck: "failed", error: "database is locked" });
  });

  it("an engine that does not answer keeps no version from being stored", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const engine = heldEngine();
    setSongState({ currentSongId: 2 });
    const applied = applyComposition({ songId: 2, title: "Song 2" }, "faster", { song: "new code", title: "Faster", explanation: "Doubled" });
    await vi.advanceTimersByTimeAsync(ENGINE_WAIT_MS - 1);
    expect(bridge.callsOf("update_song")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await applied;
    expect(bridge.callsOf("update_song")).toHaveLength(1);
    expect(songState()).toMatchObject({ changeCheck: "pending", storeCheck: "stored" });
  });

  it("a result shown while no engine was there is tried once one is, and only once", async () => {
    setSongState({ currentSongId: 2 });
    songState().startComposing();
    setSongWithDescription("new code", "Doubled", "Faster", null);
    songState().finishComposing();
    await flush();
    expect(bridge.callsOf("update_song")).toHaveLength(1);
    const engine = heldEngine();
    songState().finishComposing();
    expect(engine.handed.map((h) => h.code)).toEqual(["new code"]);
    engine.answer(true);
    await flush();
    expect(songState().changeCheck).toBe("ran");
  });
});
