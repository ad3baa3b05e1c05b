// The music screen's handle on the player: a playing flag, an error text and stable actions.
import { useCallback, useEffect, useState } from "react";
import { getStrudelPlayer, isEngineStartError, type PlayError, type RunAnswer } from "./player";

function failureText(error: unknown, fallback: string): string {
  if (isEngineStartError(error)) return `${error.message}\n${error.detail}`;
  const message = error instanceof Error ? error.message : fallback;
  const suggestion = (error as PlayError | null)?.suggestion;
  return suggestion ? `${message}\n\n💡 ${suggestion}` : message;
}

export function useStrudel() {
  const [isPlaying, setIsPlaying] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const player = getStrudelPlayer();
    // A failure here is reported by the next play, which initialises again.
    player.init().catch(() => {});
    return () => player.stop();
  }, []);

  // Play and update share one path; they differ in what an empty editor reports and whether a
  // failure marks the player stopped. Each resolves true once the code ran, false when it did not,
  // or why the engine could not try it.
  const run = useCallback(async (code: string, kind: "play" | "update"): Promise<RunAnswer> => {
    if (code.trim() === "") {
      if (kind === "play") setError("No code to play");
      return false;
    }
    setError(null);
    try {
      if (!(await getStrudelPlayer().play(code))) return false;
      // A later success clears what an earlier, overlapping evaluation reported.
      setError(null);
      setIsPlaying(true);
      return true;
    } catch (failure) {
      const text = failureText(failure, kind === "play" ? "Failed to play" : "Failed to update");
      console.error(`[useStrudel] ${kind === "play" ? "Play" : "Update"} error:`, text);
      setError(text);
      if (kind === "play") setIsPlaying(false);
      return isEngineStartError(failure) ? failure.reason : false;
    }
  }, []);

  const play = useCallback((code: string) => run(code, "play"), [run]);

  const update = useCallback((code: string) => run(code, "update"), [run]);

  const stop = useCallback(() => {
    getStrudelPlayer().stop();
    setIsPlaying(false);
  }, []);

  // Code that arrives while nothing plays is tried at once, so that code which cannot run is
  // reported when it comes, not at the next Play.
  const check = useCallback(async (code: string): Promise<RunAnswer> => {
    if (code.trim() === "") return false;
    try {
      await getStrudelPlayer().check(code);
      setError(null);
      return true;
    } catch (failure) {
      const text = failureText(failure, "Failed to evaluate");
      console.error("[useStrudel] Check error:", text);
      setError(text);
      return isEngineStartError(failure) ? failure.reason : false;
    }
  }, []);

  const clearError = useCallback(() => setError(null), []);

  const toggle = useCallback((code: string) => (isPlaying ? stop() : play(code)), [isPlaying, play, stop]);

  const setVolume = useCallback((volume: number, rampMs?: number) => getStrudelPlayer().setVolume(volume, rampMs), []);

  return { isPlaying, error, play, stop, toggle, update, check, clearError, setVolume };
}
