// The music screen's sound: its volume and mute, ducked while the microphone records, the engine
// handed to the composition session, new versions swapped into running playback, and playback
// stopped when another song becomes current.
import { useEffect, useRef, useState } from "react";
import type { useStrudel } from "@/lib/strudel/useStrudel";
import { useSessionStore } from "@/stores/compositionSession";

interface Shown {
  song: string;
  currentSongId: number | null;
  composing: boolean;
  recording: boolean;
}

export function usePlayback(player: ReturnType<typeof useStrudel>, { song, currentSongId, composing, recording }: Shown) {
  const { isPlaying, toggle, stop, update, check, setVolume } = player;
  const [volume, setVolumeState] = useState(0.8);
  const [muted, setMuted] = useState(false);
  const lastSeenCode = useRef("");
  const playingInRender = useRef(isPlaying);
  playingInRender.current = isPlaying;
  const level = muted ? 0 : volume;

  // Duck the music to a quarter while the microphone records.
  useEffect(() => {
    if (recording && isPlaying) setVolume(0.25 * level, 200);
    else if (!recording) setVolume(level, 300);
  }, [recording, isPlaying, level, setVolume]);

  // The engine the composition session hands a composed version to, before it is stored: swapped
  // into the music while it plays, evaluated without a sound otherwise, so that the notice says
  // whether it ran. The hot-reload rule below then has nothing more to do for it.
  useEffect(
    () =>
      useSessionStore.getState().attachEngine((code) => {
        lastSeenCode.current = code;
        if (!playingInRender.current) return check(code);
        console.log("[usePlayback] Song changed while playing, hot-reloading...");
        return update(code);
      }),
    [update, check],
  );

  // Hot reload: a new version swaps into running playback as soon as composing ends.
  useEffect(() => {
    if (isPlaying && song !== "" && song !== lastSeenCode.current && !composing) {
      console.log("[usePlayback] Song changed while playing, hot-reloading...");
      void update(song);
    }
    lastSeenCode.current = song;
  }, [song, isPlaying, composing, update]);

  // Runs after the hot-reload rule: a switch during playback updates first, then stops.
  const previousSongId = useRef(currentSongId);
  useEffect(() => {
    if (previousSongId.current === currentSongId) return;
    previousSongId.current = currentSongId;
    if (playingInRender.current) stop();
  }, [currentSongId, stop]);

  const onPlay = () => {
    if (song !== "") void toggle(song);
  };

  const onVolume = (value: number) => {
    setVolumeState(value);
    setMuted(false);
    if (!recording) setVolume(value, 50);
  };

  const onMute = () => {
    const next = !muted;
    setMuted(next);
    setVolume(next ? 0 : volume, 50);
  };

  return { volume, muted, onPlay, onVolume, onMute };
}
