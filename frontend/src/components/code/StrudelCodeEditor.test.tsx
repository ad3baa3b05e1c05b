import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import type { SongDiff } from "@/lib/compose/types";
import { resetSongStores, setSongState, songState } from "@/test/songStores";
import { changeBetween, EXAMPLES, StreamingCodeEditor, StrudelCodeEditor } from "./StrudelCodeEditor";

const five = ["setcps(1)", "const a = 1", "s('bd')", "note('c e')", "stack(s('hh*8'))"].join("\n");

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  resetSongStores();
});
afterEach(() => vi.restoreAllMocks());

const lines = (container: HTMLElement) => [...container.querySelectorAll(".cm-line")] as HTMLElement[];
const marked = (container: HTMLElement) =>
  lines(container).map((line, i) => ({
    line: i + 1,
    added: line.classList.contains("cm-line-added"),
    modified: line.classList.contains("cm-line-modified"),
    chars: [...line.querySelectorAll(".cm-char-added")].map((m) => m.textContent),
  })).filter((l) => l.added || l.modified || l.chars.length > 0);

describe("StrudelCodeEditor change marks", () => {
  it("marks an added line, a modified line and its changed characters", () => {
    const diff: SongDiff = { lines: [{ lineNumber: 5, type: "modified", charChanges: [{ start: 4, end: 9 }] }, { lineNumber: 3, type: "added" }] };
    const { container } = render(<StrudelCodeEditor code={five} diff={diff} />);
    expect(marked(container)).toEqual([
      { line: 3, added: true, modified: false, chars: [] },
      { line: 5, added: false, modified: true, chars: ["k(s('"] },
    ]);
  });

  it("clips, drops and skips what lies outside the text", () => {
    const diff: SongDiff = {
      lines: [
        { lineNumber: 0, type: "added" },
        { lineNumber: 6, type: "added" },
        { lineNumber: 2, type: "modified", charChanges: [{ start: 6, end: 500 }, { start: 5, end: 5 }, { start: -1, end: 3 }, { start: 8, end: 2 }] },
        { lineNumber: 1, type: "added", charChanges: [{ start: 0, end: 3 }] },
        { lineNumber: 4, type: "removed" },
        { lineNumber: 4, type: "added" },
        { lineNumber: 4, type: "modified" },
      ],
    };
    const { container } = render(<StrudelCodeEditor code={five} diff={diff} />);
    expect(marked(container)).toEqual([
      { line: 1, added: true, modified: false, chars: [] },
      { line: 2, added: false, modified: true, chars: ["a = 1"] },
      { line: 4, added: true, modified: true, chars: [] },
    ]);
  });

  it("redraws with new code and a new diff in one render, and clears on null", () => {
    const { container, rerender } = render(<StrudelCodeEditor code="a" diff={null} />);
    rerender(<StrudelCodeEditor code={"a\nb"} diff={{ lines: [{ lineNumber: 2, type: "added" }] }} />);
    expect(lines(container).map((l) => l.textContent)).toEqual(["a", "b"]);
    expect(marked(container)).toEqual([{ line: 2, added: true, modified: false, chars: [] }]);
    rerender(<StrudelCodeEditor code={"a\nb"} diff={null} />);
    expect(marked(container)).toEqual([]);
  });

  it("shows the empty state for empty code and the editor for spaces", () => {
    const { container, rerender } = render(<StrudelCodeEditor code="x" diff={null} />);
    rerender(<StrudelCodeEditor code="" diff={null} />);
    expect(container.querySelector(".cm-editor")).toBeNull();
    expect(container.textContent).toContain("// AWAITING INPUT");
    expect([...container.querySelectorAll(".rounded-full")].map((c) => c.textContent)).toEqual(EXAMPLES.map((e) => `"${e}"`));
    rerender(<StrudelCodeEditor code="   " diff={null} />);
    expect(container.querySelector(".cm-editor")).not.toBeNull();
  });

  it.each([
    [99, true],
    [101, false],
  ])("follows new code when %ipx from the bottom: %s", (distance, follows) => {
    const scrollIntoView = vi.fn();
    Element.prototype.scrollIntoView = scrollIntoView;
    const { container, rerender } = render(
      <div className="overflow-auto">
        <StrudelCodeEditor code="a" diff={null} autoScroll />
      </div>,
    );
    const scroller = container.querySelector(".overflow-auto") as HTMLElement;
    Object.defineProperty(scroller, "scrollHeight", { value: 1000, configurable: true });
    Object.defineProperty(scroller, "clientHeight", { value: 400, configurable: true });
    Object.defineProperty(scroller, "scrollTop", { value: 600 - distance, configurable: true });
    scrollIntoView.mockClear();
    rerender(
      <div className="overflow-auto">
        <StrudelCodeEditor code={"a\nb"} diff={null} autoScroll />
      </div>,
    );
    expect(scrollIntoView).toHaveBeenCalledTimes(follows ? 1 : 0);
  });
});

describe("StreamingCodeEditor", () => {
  it("shows streamed code without marks, then the stored code with its marks", () => {
    const diff: SongDiff = { lines: [{ lineNumber: 1, type: "added" }] };
    setSongState({ song: "old", currentDiff: diff, streamingSong: "partial" });
    const { container } = render(<StreamingCodeEditor />);
    expect(lines(container).map((l) => l.textContent)).toEqual(["partial"]);
    expect(marked(container)).toEqual([]);
    act(() => setSongState({ song: "final", streamingSong: "", currentDiff: diff }));
    expect(lines(container).map((l) => l.textContent)).toEqual(["final"]);
    expect(marked(container)).toEqual([{ line: 1, added: true, modified: false, chars: [] }]);
  });
});

describe("streamed chunks", () => {
  // Animation frames run when the test says so.
  let frames: FrameRequestCallback[] = [];
  const runFrame = () => act(() => frames.splice(0).forEach((f) => f(performance.now())));
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => {
      if (frames[id - 1]) frames[id - 1] = () => {};
    });
  });
  afterEach(() => vi.unstubAllGlobals());
  const updates = () => vi.mocked(console.log).mock.calls.filter((c) => c[0] === "[StrudelCodeEditor] Updating code, length:").length;
  const text = (container: HTMLElement) => lines(container).map((l) => l.textContent).join("\n");

  it("applies at most one editor update per frame, ending with exactly the last chunk, then the stored code", () => {
    const final = Array.from({ length: 8 }, (_, i) => `$: s("bd*${i + 1}")`).join("\n");
    const chunks = Array.from({ length: 80 }, (_, i) => final.slice(0, Math.ceil(((i + 1) * final.length) / 80)));
    setSongState({ song: "old", compositionPhase: "streaming" });
    const { container } = render(<StreamingCodeEditor />);
    act(() => setSongState({ streamingSong: chunks[0] }));
    // The first chunk shows at once.
    expect(text(container)).toBe(chunks[0]);
    const before = updates();
    for (const chunk of chunks.slice(1, 40)) act(() => setSongState({ streamingSong: chunk }));
    expect(updates()).toBe(before);
    runFrame();
    expect(updates()).toBe(before + 1);
    expect(text(container)).toBe(chunks[39]);
    for (const chunk of chunks.slice(40)) act(() => setSongState({ streamingSong: chunk }));
    runFrame();
    expect(updates()).toBe(before + 2);
    expect(text(container)).toBe(final);
    // The end of the stream shows the stored code and its marks without waiting for a frame.
    const diff: SongDiff = { lines: [{ lineNumber: 2, type: "added" }] };
    act(() => setSongState({ song: `${final}\n// kept`, streamingSong: "", currentDiff: diff, compositionPhase: "idle" }));
    expect(text(container)).toBe(`${final}\n// kept`);
    expect(marked(container)).toEqual([{ line: 2, added: true, modified: false, chars: [] }]);
    // A frame left over from the stream changes nothing.
    runFrame();
    expect(text(container)).toBe(`${final}\n// kept`);
  });
});

describe("changeBetween", () => {
  it.each([
    ["an append", "note(", 'note("c3")', { from: 5, to: 5, insert: '"c3")' }],
    ["a change inside", "s(bd sd)", "s(bd hh sd)", { from: 5, to: 5, insert: "hh " }],
    ["a removal", "abcdef", "abef", { from: 2, to: 4, insert: "" }],
    ["a repeat kept whole", "aaa", "aaaa", { from: 3, to: 3, insert: "a" }],
    ["everything new", "abc", "xyz", { from: 0, to: 3, insert: "xyz" }],
    ["from nothing", "", "x", { from: 0, to: 0, insert: "x" }],
  ])("%s", (_, from, to, change) => {
    expect(changeBetween(from, to)).toEqual(change);
    expect(from.slice(0, change.from) + change.insert + from.slice(change.to)).toBe(to);
  });
});
