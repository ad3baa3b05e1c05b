// Whether anyone can see the page: decorative motion holds still while the window is hidden
// (minimised, on another workspace), so a page left alone there costs nothing. An unfocused
// window is still seen (and under an X server without a window manager it never has the focus),
// so the focus does not count.
import { useEffect, useState } from "react";

export const HIDDEN_ATTRIBUTE = "data-page-hidden";

// Keeps HIDDEN_ATTRIBUTE on the root element up to date; the style sheet pauses the record
// prompt's pulse under it. Returns the function that stops watching.
export function watchPageVisibility(doc: Document = document): () => void {
  const update = () => doc.documentElement.toggleAttribute(HIDDEN_ATTRIBUTE, doc.visibilityState === "hidden");
  update();
  doc.addEventListener("visibilitychange", update);
  return () => {
    doc.removeEventListener("visibilitychange", update);
    doc.documentElement.removeAttribute(HIDDEN_ATTRIBUTE);
  };
}

export function useDocumentVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== "hidden");
    update();
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return visible;
}
