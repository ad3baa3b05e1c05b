// Read-only code view with syntax colours and the marks of the last change.
import { memo, useEffect, useMemo, useRef } from "react";
import { javascript } from "@codemirror/lang-javascript";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import type { SongDiff } from "@/lib/compose/types";
import { useSongStore } from "@/stores/songStore";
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

export const EXAMPLES = [
  "Play a chill lo-fi beat",
  "Create a four-on-the-floor house groove",
  "Make a jazzy piano chord progression",
  "Build a trap beat with hi-hats",
  "Play ambient pads with reverb",
  "Create a funky bass line",
];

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
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: code } });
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
      <div ref={hostRef} className="strudel-editor h-full [&_.cm-editor]:h-full [&_.cm-scroller]:overflow-auto" />
      <div ref={endRef} />
    </div>
  );
}

export const StreamingCodeEditor = memo(function StreamingCodeEditor() {
  const { streamingSong, song, currentDiff } = useSongStore(
    useShallow((s) => ({ streamingSong: s.streamingSong, song: s.song, currentDiff: s.currentDiff })),
  );
  const streaming = streamingSong !== "";
  return <StrudelCodeEditor code={streaming ? streamingSong : song} diff={streaming ? null : currentDiff} autoScroll={streaming} />;
});
