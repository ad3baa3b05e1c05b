// The code view's colours: the stylesheet's --code-* properties, which follow the theme.
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { tags } from "@lezer/highlight";

export const nexusSyntaxHighlighting = syntaxHighlighting(
  HighlightStyle.define([
    { tag: tags.keyword, color: "var(--code-keyword)" },
    { tag: tags.operator, color: "var(--code-keyword)" },
    { tag: tags.variableName, color: "var(--code-text)" },
    { tag: tags.definition(tags.variableName), color: "var(--code-function)" },
    { tag: tags.function(tags.variableName), color: "var(--code-function)" },
    { tag: tags.string, color: "var(--code-string)" },
    { tag: tags.number, color: "var(--code-number)" },
    { tag: tags.comment, color: "var(--code-comment)", fontStyle: "italic" },
    { tag: tags.propertyName, color: "var(--code-keyword)" },
    { tag: tags.function(tags.propertyName), color: "var(--code-function)" },
    { tag: tags.punctuation, color: "var(--code-punctuation)" },
    { tag: tags.bracket, color: "var(--code-punctuation)" },
    { tag: tags.bool, color: "var(--code-keyword)" },
    { tag: tags.atom, color: "var(--code-atom)" },
  ]),
);

export const nexusEditorTheme = EditorView.theme(
  {
    "&": {
      backgroundColor: "transparent",
      color: "var(--code-text)",
      fontFamily: "'JetBrains Mono', 'SF Mono', 'Fira Code', 'Cascadia Code', monospace",
      fontSize: "var(--fs-base, 14px)",
      lineHeight: "1.7",
    },
    ".cm-content": { padding: "0" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
      backgroundColor: "var(--code-selection)",
    },
    ".cm-gutters": { backgroundColor: "transparent", color: "var(--code-gutter)", border: "none", paddingRight: "8px" },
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
