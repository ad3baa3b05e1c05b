import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import type { SongDiff } from "@/lib/compose/types";
import { initialSongState, useSongStore } from "@/stores/songStore";
import { EXAMPLES, StreamingCodeEditor, StrudelCodeEditor } from "./StrudelCodeEditor";

const five = ["setcps(1)", "const a = 1", "s('bd')", "note('c e')", "stack(s('hh*8'))"].join("\n");

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  useSongStore.setState({ ...initialSongState });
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
    useSongStore.setState({ song: "old", currentDiff: diff, streamingSong: "partial" });
    const { container } = render(<StreamingCodeEditor />);
    expect(lines(container).map((l) => l.textContent)).toEqual(["partial"]);
    expect(marked(container)).toEqual([]);
    act(() => useSongStore.setState({ song: "final", streamingSong: "", currentDiff: diff }));
    expect(lines(container).map((l) => l.textContent)).toEqual(["final"]);
    expect(marked(container)).toEqual([{ line: 1, added: true, modified: false, chars: [] }]);
  });
});
