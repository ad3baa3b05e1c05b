// Change marks of the last composition, drawn from the server's line diff; never computed here.
import { StateEffect, StateField, type Range } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import type { SongDiff } from "@/lib/compose/types";

const addedLine = Decoration.line({ class: "cm-line-added" });
const modifiedLine = Decoration.line({ class: "cm-line-modified" });
const addedChars = Decoration.mark({ class: "cm-char-added" });

export const setDiffEffect = StateEffect.define<SongDiff | null>();

function buildDecorations(diff: SongDiff | null, doc: EditorView["state"]["doc"]): DecorationSet {
  if (!diff || !Array.isArray(diff.lines) || diff.lines.length === 0) return Decoration.none;
  const items: Range<Decoration>[] = [];
  for (const change of diff.lines) {
    if (!Number.isInteger(change.lineNumber) || change.lineNumber < 1 || change.lineNumber > doc.lines) continue;
    const line = doc.line(change.lineNumber);
    if (change.type === "added") {
      items.push(addedLine.range(line.from));
    } else if (change.type === "modified") {
      items.push(modifiedLine.range(line.from));
      for (const chars of change.charChanges ?? []) {
        const end = Math.min(chars.end, line.length);
        if (chars.start >= 0 && chars.start < end) items.push(addedChars.range(line.from + chars.start, line.from + end));
      }
    }
  }
  items.sort((a, b) => a.from - b.from || a.to - b.to);
  return Decoration.set(items);
}

export const diffField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(decorations, transaction) {
    for (const effect of transaction.effects) {
      if (effect.is(setDiffEffect)) return buildDecorations(effect.value, transaction.state.doc);
    }
    return decorations.map(transaction.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});
