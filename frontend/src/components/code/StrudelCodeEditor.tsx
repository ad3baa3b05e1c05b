// Read-only code view with syntax colours and the marks of the last change.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { javascript } from "@codemirror/lang-javascript";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import { EXAMPLE_PROMPTS } from "@/lib/examplePrompts";
import type { SongDiff } from "@/lib/compose/types";
import { useSessionStore } from "@/stores/compositionSession";
import { useSongsStore } from "@/stores/songs";
import { diffField, setDiffEffect } from "./diffDecorations";
import { nexusEditorTheme, nexusSyntaxHighlighting } from "./theme";

// Decline these keys so the web view scrolls, selects and copies as usual.
const passThrough = () => false;
const readOnlyKeymap = keymap.of(
  ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown", "Mod-c", "Mod-a"].map((key) => ({
    key,
    run: passThrough,
    preventDefault: false,
  })),
);

export const EXAMPLES = EXAMPLE_PROMPTS.slice(0, 6);

export interface StrudelCodeEditorProps {
  code: string;
  diff: SongDiff | null;
  className?: string;
  autoScroll?: boolean;
}

function nearestScroller(start: HTMLElement | null): HTMLElement | null {
  for (let el = start; el; el = el.parentElement) if (el.classList.contains("overflow-auto")) return el;
  return null;
}

// One change that turns `from` into `to`, covering only the part between their common start and
// end: a streamed chunk mostly appends, and the editor then redraws only the lines it touches.
export function changeBetween(from: string, to: string): { from: number; to: number; insert: string } {
  const most = Math.min(from.length, to.length);
  let start = 0;
  while (start < most && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < most - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

export function StrudelCodeEditor({ code, diff, className = "", autoScroll = false }: StrudelCodeEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const extensions = useMemo(
    () => [
      javascript(),
      nexusSyntaxHighlighting,
      nexusEditorTheme,
      lineNumbers(),
      diffField,
      EditorView.editable.of(false),
      EditorState.readOnly.of(true),
      readOnlyKeymap,
      EditorView.lineWrapping,
    ],
    [],
  );
  const hasCode = code !== "";

  // Creation and destruction follow whether there is code to show.
  useEffect(() => {
    if (!hasCode || !hostRef.current) return;
    console.log("[StrudelCodeEditor] Initializing editor with code length:", code.length);
    const view = new EditorView({ state: EditorState.create({ doc: code, extensions }), parent: hostRef.current });
    viewRef.current = view;
    return () => {
      console.log("[StrudelCodeEditor] Destroying editor");
      view.destroy();
      viewRef.current = null;
    };
    // The document is set by the update effect below once the view exists.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hasCode, extensions]);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || view.state.doc.toString() === code) return;
    console.log("[StrudelCodeEditor] Updating code, length:", code.length);
    view.dispatch({ changes: changeBetween(view.state.doc.toString(), code) });
  }, [code]);

  // After the code update of the same render, so line numbers refer to the new text.
  useEffect(() => {
    viewRef.current?.dispatch({ effects: setDiffEffect.of(diff) });
  }, [diff, hasCode]);

  useEffect(() => {
    if (!autoScroll || !hostRef.current) return;
    const scroller = nearestScroller(hostRef.current);
    if (!scroller) return;
    if (scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 100) {
      endRef.current?.scrollIntoView?.({ behavior: "auto" });
    }
  }, [code, autoScroll]);

  if (!hasCode) {
    return (
      <div className={cn("flex flex-col items-center justify-center py-8 px-4", className)}>
        <div className="data-readout text-foreground-muted/40 mb-6 text-fs-sm">// AWAITING INPUT</div>
        <div className="text-fs-sm text-foreground-muted/60 mb-4">Try saying something like:</div>
        <div className="flex flex-wrap justify-center gap-2 max-w-md">
          {EXAMPLES.map((example) => (
            <span
              key={example}
              className="px-3 py-1.5 border border-border/50 bg-card/30 rounded-full text-fs-xs text-foreground-muted/70 font-mono"
            >
              "{example}"
            </span>
          ))}
        </div>
      </div>
    );
  }
  return (
    <div className={cn("relative h-full", className)}>
      {/* Strict containment keeps a streamed line's layout inside the editor: without it, WebKit
          painting without a GPU repaints the screen around it at every chunk. */}
      <div
        ref={hostRef}
        className="strudel-editor h-full [&_.cm-editor]:h-full [&_.cm-editor]:contain-strict [&_.cm-scroller]:overflow-auto"
      />
      <div ref={endRef} />
    </div>
  );
}

// The streamed code as of the last animation frame: chunks that arrive faster than frames are
// drawn are folded into one update, and the latest chunk always ends up shown. The end of a
// stream ("") applies at once.
export function useStreamedCodePerFrame(): string {
  const [shown, setShown] = useState(() => useSessionStore.getState().streamingSong);
  useEffect(() => {
    let latest = useSessionStore.getState().streamingSong;
    let frame = 0;
    const apply = () => {
      frame = 0;
      setShown(latest);
    };
    const unsubscribe = useSessionStore.subscribe((state) => {
      if (state.streamingSong === latest) return;
      latest = state.streamingSong;
      if (latest === "") {
        if (frame !== 0) cancelAnimationFrame(frame);
        apply();
      } else if (frame === 0) {
        frame = requestAnimationFrame(apply);
      }
    });
    setShown(latest);
    return () => {
      unsubscribe();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);
  return shown;
}

export const StreamingCodeEditor = memo(function StreamingCodeEditor() {
  const song = useSongsStore((s) => s.song);
  const { streaming, currentDiff } = useSessionStore(useShallow((s) => ({ streaming: s.streamingSong !== "", currentDiff: s.currentDiff })));
  const perFrame = useStreamedCodePerFrame();
  // The first chunk of a stream shows in the render that starts it, before any frame has passed.
  const streamed = perFrame !== "" ? perFrame : useSessionStore.getState().streamingSong;
  return <StrudelCodeEditor code={streaming ? streamed : song} diff={streaming ? null : currentDiff} autoScroll={streaming} />;
});
