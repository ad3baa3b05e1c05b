import { beforeEach, describe, expect, it } from "vitest";
import { resetSongStores, songState } from "@/test/songStores";

beforeEach(() => resetSongStores());

describe("the composition session", () => {
  it("runs the phases and ignores streamed code once idle", () => {
    const s = songState;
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
});
