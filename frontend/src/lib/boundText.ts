// A text cut to at most `max` characters for the screen, marked where it was cut, so that no
// answer from elsewhere can fill a box.
export function boundText(text: string, max: number): string {
  if (text.length <= max) return text;
  return `${text.slice(0, max - 1)}…`;
}
