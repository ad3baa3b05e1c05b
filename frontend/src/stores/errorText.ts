// The text a store keeps for a failure. Rejections from the bridge are plain strings and stay as
// they are; a thrown error reads as "Error: message".
export function errorText(error: unknown): string {
  return String(error);
}
