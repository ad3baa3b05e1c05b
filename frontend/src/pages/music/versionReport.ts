// What the music screen says of a composed version: whether its code ran, whether the engine could
// try it at all, and whether it was stored. A version the engine could not try is never said to
// have failed to run: the fault was the engine's.
import type { ChangeCheck, StoreCheck } from "@/stores/compositionSession";

// Said before the engine's own words when a composed version was stored but did not run.
export const NOT_RUN_TEXT = "The new version is stored, but its code did not run: ask for a fix, or pick an earlier version in HISTORY.";
// Said after the engine's report when a composed version was stored while the engine was down.
export const STORED_TEXT = "The new version is stored.";

const ENGINE_DOWN: Partial<Record<ChangeCheck, string>> = { "no-sounds": "SOUNDS NOT LOADED", "no-engine": "ENGINE NOT STARTED" };

export function noticeHeading(check: ChangeCheck | null, store: StoreCheck | null): { heading: string; failed: boolean } {
  const down = check ? ENGINE_DOWN[check] : undefined;
  if (store === "failed") {
    if (down) return { heading: `CHANGES NOT STORED, ${down}`, failed: true };
    return { heading: check === "failed" ? "CHANGES NOT RUN, NOT STORED" : "CHANGES APPLIED, NOT STORED", failed: true };
  }
  if (down) return { heading: `CHANGES STORED, ${down}`, failed: true };
  return check === "failed" ? { heading: "CHANGES STORED, NOT RUN", failed: true } : { heading: "CHANGES APPLIED", failed: false };
}

// The text of the error box: a failure of the song's store first, else the player's, said of the
// version when it is stored (the engine answers before the store does).
export function screenErrorText(songError: string | null, playerError: string | null, check: ChangeCheck | null, store: StoreCheck | null) {
  if (songError) return songError;
  if (!playerError || store === "pending" || store === "failed") return playerError;
  if (check === "failed") return `${NOT_RUN_TEXT}\n${playerError}`;
  // After the engine's first line, which a short report box shows before it scrolls.
  if (check && ENGINE_DOWN[check]) return playerError.replace(/\n|$/, ` ${STORED_TEXT}$&`);
  return playerError;
}
