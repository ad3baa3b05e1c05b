// The code view's colours, in the screen's own palette.
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { tags } from "@lezer/highlight";

export const nexusSyntaxHighlighting = syntaxHighlighting(
  HighlightStyle.define([
    { tag: tags.keyword, color: "#00ffd5" },
    { tag: tags.operator, color: "#00ffd5" },
    { tag: tags.variableName, color: "rgba(255, 255, 255, 0.9)" },
    { tag: tags.definition(tags.variableName), color: "#6366f1" },
    { tag: tags.function(tags.variableName), color: "#6366f1" },
    { tag: tags.string, color: "#f59e0b" },
    { tag: tags.number, color: "#22c55e" },
    { tag: tags.comment, color: "rgba(255, 255, 255, 0.25)", fontStyle: "italic" },
    { tag: tags.propertyName, color: "#00ffd5" },
    { tag: tags.function(tags.propertyName), color: "#6366f1" },
    { tag: tags.punctuation, color: "rgba(255, 255, 255, 0.5)" },
    { tag: tags.bracket, color: "rgba(255, 255, 255, 0.5)" },
    { tag: tags.bool, color: "#00ffd5" },
    { tag: tags.atom, color: "#89ddff" },
  ]),
);

export const nexusEditorTheme = EditorView.theme(
  {
    "&": {
      backgroundColor: "transparent",
      color: "rgba(255, 255, 255, 0.9)",
      fontFamily: "'JetBrains Mono', 'SF Mono', 'Fira Code', 'Cascadia Code', monospace",
      fontSize: "var(--fs-base, 14px)",
      lineHeight: "1.7",
    },
    ".cm-content": { padding: "0" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
      backgroundColor: "rgba(0, 255, 213, 0.15)",
    },
    ".cm-gutters": { backgroundColor: "transparent", color: "rgba(255, 255, 255, 0.25)", border: "none", paddingRight: "8px" },
    ".cm-lineNumbers .cm-gutterElement": { textAlign: "right", padding: "0 8px 0 0", minWidth: "2.5em", fontSize: "var(--fs-xs, 11px)" },
    ".cm-line-added": {
      backgroundColor: "rgba(34, 197, 94, 0.15)",
      borderLeft: "2px solid rgba(34, 197, 94, 0.5)",
      marginLeft: "-2px",
      paddingLeft: "2px",
    },
    ".cm-line-modified": {
      backgroundColor: "rgba(245, 158, 11, 0.1)",
      borderLeft: "2px solid rgba(245, 158, 11, 0.5)",
      marginLeft: "-2px",
      paddingLeft: "2px",
    },
    ".cm-char-added": { backgroundColor: "rgba(34, 197, 94, 0.4)", borderRadius: "1px" },
  },
  { dark: true },
);
