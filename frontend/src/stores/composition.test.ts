import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { historyPages } from "@/test/historyPages";
import { useSessionStore } from "@/stores/compositionSession";
import { resetSongStores, setSongState, songState } from "@/test/songStores";
import { deleteSong, selectSong } from "@/stores/songSteps";
import { cancelComposition, composeInstruction } from "./composition";
import { event } from "../../test-servers/composeServer.mjs";
import { useLocalComposeServer, type ComposeServer } from "@/test/localCompose";
import { quietConsole } from "@/test/quietConsole";

const servers = vi.hoisted(() => ({ url: "" }));
vi.mock("@/lib/compose/composeTextStream", async (original) =>
  (await import("@/test/localCompose")).towardsLocalServer(await original(), servers, { requestTimeoutMs: 3000, chunkStallMs: 1000 }),
);

let server: ComposeServer;
let bridge: FakeBridge;
const result = { type: "complete", song: 's("bd*2")', title: "Faster", explanation: "Doubled", diff: { lines: [{ lineNumber: 1, type: "added" }] } };
const song = (id: number, code: string, title = `Song ${id}`) => ({ id, title, code, created_at: 1, updated_at: 1 });
// The back end's songs: deleting one makes its versions fail as the real store does.
let stored: Map<number, ReturnType<typeof song>>;

useLocalComposeServer(servers, (started) => (server = started));

beforeEach(() => {
  server.reset();
  quietConsole();
  stored = new Map([
    [5, song(5, 's("bd")', "Beat")],
    [6, song(6, 's("hh")', "Hats")],
  ]);
  resetSongStores({ songs: [...stored.values()], currentSongId: 5, song: 's("bd")', title: "Beat" });
  bridge = installFakeBridge({
    get_song: ({ id }) => stored.get(id as number) ?? null,
    get_song_history: historyPages(() => []),
    delete_song: ({ id }) => stored.delete(id as number),
    create_song: ({ input }) => {
      const made = { ...song(77, ""), ...(input as object) };
      stored.set(77, made);
      return made;
    },
    update_song: ({ id, input }) => {
      if (!stored.has(id as number)) return Promise.reject("Query returned no rows");
      return { ...song(id as number, ""), ...(input as object) };
    },
  });
});
afterEach(() => {
  cancelComposition();
  bridge.uninstall();
  vi.restoreAllMocks();
});

// A composition whose answer takes a while, with something to do while it streams.
async function composeWhile(meanwhile: () => Promise<void> | void) {
  server.enqueue({ chunks: [event({ type: "partial", song: 's("b' }), event(result)], delayMs: 60 });
  const composing = composeInstruction("make it faster");
  await vi.waitFor(() => expect(songState().compositionPhase).toBe("streaming"));
  await meanwhile();
  await composing;
}

describe("a composition belongs to the song it was asked for", () => {
  it("is stored in that song, with its instruction, although another song is shown when it ends", async () => {
    const streamedOverOther: string[] = [];
    await composeWhile(async () => {
      await selectSong(6);
      useSessionStore.subscribe((s) => s.streamingSong && streamedOverOther.push(s.streamingSong));
    });
    expect(bridge.callsOf("update_song")).toEqual([
      { id: 5, input: { code: result.song, title: "Faster", instruction: "make it faster", explanation: "Doubled", diff_json: JSON.stringify(result.diff) } },
    ]);
    expect(songState()).toMatchObject({ currentSongId: 6, song: 's("hh")', title: "Hats", changeDescription: null, changeCheck: null });
    expect(songState().songs.find((s) => s.id === 5)).toMatchObject({ title: "Faster", code: result.song });
    expect(streamedOverOther).toEqual([]);
  });

  it("is shown, with its check pending, while that song is shown", async () => {
    await composeWhile(() => {});
    expect(songState()).toMatchObject({ song: result.song, changeDescription: "Doubled", changeCheck: "pending", compositionPhase: "idle" });
    expect(bridge.callsOf("update_song")[0]).toMatchObject({ id: 5 });
  });

  it("stores nothing for a song deleted meanwhile, makes no new one, and says so", async () => {
    await composeWhile(() => deleteSong(5));
    expect(bridge.callsOf("create_song")).toEqual([]);
    expect([...stored.keys()]).toEqual([6]);
    expect(songState()).toMatchObject({ currentSongId: null, song: "" });
    expect(songState().error).toBe('The composition was not stored: its track "Beat" was deleted while it was being composed.');
  });

  it("creates the song first when none was current, and stores the result as its version", async () => {
    setSongState({ currentSongId: null, song: "", title: "" });
    await composeWhile(() => {});
    expect(bridge.callsOf("create_song")).toEqual([{ input: { title: "Faster", code: "" } }]);
    expect(bridge.callsOf("update_song")).toEqual([expect.objectContaining({ id: 77, input: expect.objectContaining({ instruction: "make it faster" }) })]);
    expect(songState()).toMatchObject({ currentSongId: 77, song: result.song });
  });
});

describe("cancelling a composition", () => {
  it.each([
    ["while it waits for the first code", { chunks: [], end: "hang" }, "waiting"],
    ["while its code streams", { chunks: [event({ type: "partial", song: 's("b' })], end: "hang" }, "streaming"],
  ] as const)("%s: idle at once, nothing stored or shown, no error", async (_, answer, phase) => {
    server.setFallback(answer);
    const composing = composeInstruction("make it faster");
    await vi.waitFor(() => expect([songState().compositionPhase, server.requests.length]).toEqual([phase, 1]));
    cancelComposition();
    await composing;
    expect(songState()).toMatchObject({ compositionPhase: "idle", streamingSong: "", song: 's("bd")', error: null });
    expect(bridge.callsOf("update_song")).toEqual([]);
    expect(server.requests).toHaveLength(1);
  });
});

describe("a failed composition", () => {
  it("says in plain words what happened, then the technical text", async () => {
    server.setFallback({ status: 503, json: {} });
    await composeInstruction("make it faster");
    expect(songState().error).toBe(
      "The composition server answered with status 503 and sent no song. Record the instruction again; if this keeps happening, check the composition server.\nError: HTTP 503",
    );
  });

  it("takes the place of the last composition's notice, which spoke of an earlier outcome", async () => {
    await composeWhile(() => {});
    setSongState({ changeCheck: "no-sounds", storeCheck: "stored" });
    expect(songState().changeDescription).toBe("Doubled");
    server.setFallback({ chunks: [event({ type: "error", error: "The model refused: rate limit reached" })] });
    await composeInstruction("make it slower");
    expect(songState().error).toMatch(/^The composition server could not compose this instruction: "The model refused/);
    expect(songState().changeDescription).toBeNull();
  });
});
