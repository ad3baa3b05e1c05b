// The main screen: record, compose, play, with the code view and the two side panels.
import { useEffect, useRef, useState } from "react";
import { Plus } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { Readout } from "@/components/ui/readout";
import { Spinner } from "@/components/ui/spinner";
import { useStrudel } from "@/lib/strudel/useStrudel";
import { useSessionStore } from "@/stores/compositionSession";
import { createNewSong, loadSongs } from "@/stores/songSteps";
import { useSongsStore } from "@/stores/songs";
import { useRecordingStore } from "@/stores/recordingStore";
import { StreamingCodeEditor } from "@/components/code/StrudelCodeEditor";
import { AudioVisualizer } from "./music/AudioVisualizer";
import { ChangeNotice } from "./music/ChangeNotice";
import { ErrorBox } from "./music/ErrorBox";
import { RecordPanel } from "./music/RecordPanel";
import { SidePanelView } from "./music/SidePanelView";
import { TrackHeader, type ScreenStatus } from "./music/TrackHeader";
import { TransportBar } from "./music/TransportBar";
import { placeSidePanels, toggleSidePanel, type PanelChoices, type SidePanel } from "./music/sidePanels";
import { useWindowWidth } from "./music/useWindowWidth";
import { screenErrorText } from "./music/versionReport";

export { SPOKEN_EXAMPLES } from "./music/RecordPanel";
export { NOT_RUN_TEXT } from "./music/versionReport";

export function MusicView() {
  const { song, currentSongId } = useSongsStore(useShallow((s) => ({ song: s.song, currentSongId: s.currentSongId })));
  const { compositionPhase, composingSongId, changeCheck, storeCheck, toolStatus, songError } = useSessionStore(
    useShallow((s) => ({
      compositionPhase: s.compositionPhase,
      composingSongId: s.composingSongId,
      changeCheck: s.changeCheck,
      storeCheck: s.storeCheck,
      toolStatus: s.toolStatus,
      songError: s.error,
    })),
  );
  const recording = useRecordingStore((s) => s.recordingState === "recording");
  const { isPlaying, error: playerError, toggle, stop, update, check, clearError, setVolume } = useStrudel();

  const [panelChoices, setPanelChoices] = useState<PanelChoices>({ tracks: "auto", history: "auto" });
  const windowWidth = useWindowWidth();
  const panels = placeSidePanels(windowWidth, panelChoices, currentSongId !== null);
  const togglePanel = (side: SidePanel) => setPanelChoices((c) => toggleSidePanel(windowWidth, c, side, currentSongId !== null));
  const [volume, setVolumeState] = useState(0.8);
  const [muted, setMuted] = useState(false);
  const lastSeenCode = useRef("");
  const playingInRender = useRef(isPlaying);
  playingInRender.current = isPlaying;

  const composing = compositionPhase !== "idle";
  const errorText = screenErrorText(songError, playerError, changeCheck, storeCheck);
  const level = muted ? 0 : volume;
  const status: ScreenStatus = isPlaying ? "playing" : recording ? "recording" : composing ? "composing" : "idle";

  useEffect(() => {
    void loadSongs();
    let undo: (() => void) | null = null;
    let unmounted = false;
    useRecordingStore
      .getState()
      .initializeListeners()
      .then((fn) => {
        if (unmounted) fn();
        else undo = fn;
      })
      .catch((error) => console.error("[MusicView] Failed to set up the live text:", error));
    return () => {
      unmounted = true;
      undo?.();
    };
  }, []);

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
        console.log("[MusicView] Song changed while playing, hot-reloading...");
        return update(code);
      }),
    [update, check],
  );

  // Hot reload: a new version swaps into running playback as soon as composing ends.
  useEffect(() => {
    if (isPlaying && song !== "" && song !== lastSeenCode.current && !composing) {
      console.log("[MusicView] Song changed while playing, hot-reloading...");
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

  return (
    <div className="flex h-full">
      <SidePanelView side="tracks" placement={panels.tracks} where="inline" />

      <div data-region="centre" className="relative flex-1 flex flex-col p-3 sm:p-5 min-w-0">
        <TrackHeader
          status={status}
          tracksShown={panels.tracks !== "none"}
          historyShown={panels.history !== "none"}
          onToggleTracks={() => togglePanel("tracks")}
          onToggleHistory={() => togglePanel("history")}
        />

        <RecordPanel />

        {errorText && (
          <ErrorBox
            text={errorText}
            onClose={() => {
              useSessionStore.getState().setError(null);
              clearError();
            }}
          />
        )}

        {/* Contained like the editor, so that the code's line count changing as it streams relays
            out and repaints the frame only. */}
        <div className="flex-1 min-h-0 mb-4 border border-border bg-card/20 overflow-hidden relative flex flex-col crt-frame contain-strict">
          <TransportBar
            song={song}
            composing={composing}
            isPlaying={isPlaying}
            muted={muted}
            volume={volume}
            onPlay={onPlay}
            onMute={onMute}
            onVolume={onVolume}
          />

          {/* The scroll box is placed, not sized by percentages: when a change inside the frame
              (the bar above) is laid out on its own, WebKit no longer counts the flexed area's
              height as definite, and a percentage-high editor would fold to nothing. */}
          <div className="relative flex-1 min-h-0">
            <div className="absolute inset-0 p-3 overflow-auto">
              {currentSongId !== null ? (
                <StreamingCodeEditor />
              ) : (
                <div className="h-full flex flex-col items-center justify-center">
                  <Readout as="div" className="text-foreground-muted/30 mb-4 text-fs-sm">// INITIALIZE NEW TRACK</Readout>
                  <button
                    type="button"
                    onClick={() => void createNewSong("Untitled", "").catch(() => {})}
                    className="inline-flex items-center gap-2 px-4 py-2 border border-primary/30 text-primary text-fs-sm hover:bg-primary/[0.05] transition-all data-readout tracking-wider"
                  >
                    <Plus size={14} />
                    NEW TRACK
                  </button>
                </div>
              )}
            </div>
            {/* Over the code only: Stop, Mute and Volume above it stay within reach. */}
            {compositionPhase === "waiting" && composingSongId === currentSongId && (
              <div
                data-testid="composing-overlay"
                className="absolute inset-0 bg-black/70 flex flex-col items-center justify-center backdrop-blur-[2px]"
              >
                <Spinner size={24} className="text-primary glow-text" />
                <Readout as="div" className="text-fs-sm text-primary/80 mt-3 tracking-widest glow-text-subtle">
                  {toolStatus ? toolStatus.toUpperCase() : "COMPOSING"}
                </Readout>
              </div>
            )}
          </div>

          {/* Half as high in a short window, where every line of code counts. */}
          <div className="h-12 [@media(max-height:500px)]:h-6 border-t border-border/30 bg-card/30 shrink-0">
            <AudioVisualizer isPlaying={isPlaying} className="h-full" />
          </div>
        </div>

        <ChangeNotice />
        <SidePanelView side="tracks" placement={panels.tracks} where="drawer" onClose={() => togglePanel("tracks")} />
        <SidePanelView side="history" placement={panels.history} where="drawer" onClose={() => togglePanel("history")} />
      </div>

      <SidePanelView side="history" placement={panels.history} where="inline" />
    </div>
  );
}

export default MusicView;
