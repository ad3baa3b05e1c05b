import type { KeyboardEvent } from "react";

// Enter and Space act on a row that is a button by role, as they do on a <button>. Keys pressed
// on a control inside the row are that control's.
export function activateWithKeys(event: KeyboardEvent<HTMLElement>, act: () => void): void {
  if (event.target !== event.currentTarget) return;
  if (event.key !== "Enter" && event.key !== " ") return;
  event.preventDefault();
  act();
}
