import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge } from "@/test/fakeBridge";
import { resetSongStores, songState } from "@/test/songStores";
import { COMPOSING_MARK, markCompositions, noticeText, takePageNotice } from "./pageNotice";

afterEach(() => {
  sessionStorage.clear();
  resetSongStores();
});

describe("the notice of a page loaded again", () => {
  it.each([
    // replacement, composing, title or null, lines
    [null, true, null, []],
    [{ reason: null, lost: [] }, false, null, []],
    [{ reason: null, lost: ["recording"] }, false, "The page was loaded again.", ["The recording under way was stopped and is lost: record it again."]],
    [{ reason: null, lost: [] }, true, "The page was loaded again.", ["The composition under way was lost: say the instruction again."]],
    [{ reason: "crashed", lost: [] }, false, "The page crashed and was loaded again.", ["Nothing under way was lost."]],
    [{ reason: "ran out of memory", lost: ["recording"] }, true, "The page ran out of memory and was loaded again.", [
      "The recording under way was stopped and is lost: record it again.",
      "The composition under way was lost: say the instruction again.",
    ]],
    [{ reason: "stopped answering", lost: [] }, false, "The page stopped answering and was loaded again.", ["Nothing under way was lost."]],
    [{ reason: "left the program", lost: [] }, false, "The page left the program's screens and was loaded again.", ["Nothing under way was lost."]],
    [{ reason: "something new", lost: ["unknown work"] }, false, "The page stopped and was loaded again.", ["Nothing under way was lost."]],
  ] as const)("%j, composing %s", (replacement, composing, title, lines) => {
    const text = noticeText(replacement === null ? null : { reason: replacement.reason, lost: [...replacement.lost] }, composing);
    if (title === null) expect(text).toBeNull();
    else expect(text).toEqual({ title, lines });
  });

  it("marks a composition under way for the page that may replace this one, and asks the program once", async () => {
    const unmark = markCompositions();
    songState().startComposing();
    expect(sessionStorage.getItem(COMPOSING_MARK)).toBe("1");
    songState().finishComposing();
    expect(sessionStorage.getItem(COMPOSING_MARK)).toBeNull();
    songState().startComposing();
    unmark();

    const bridge = installFakeBridge({ take_page_notice: () => ({ reason: "crashed", lost: [] }) });
    const text = await takePageNotice();
    expect(bridge.callsOf("take_page_notice")).toHaveLength(1);
    expect(text?.lines).toEqual(["The composition under way was lost: say the instruction again."]);
    bridge.uninstall();
  });

  it("says nothing when the program cannot tell", async () => {
    sessionStorage.setItem(COMPOSING_MARK, "1");
    const bridge = installFakeBridge();
    expect(await takePageNotice()).toBeNull();
    bridge.uninstall();
  });
});
