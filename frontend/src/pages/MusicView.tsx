// The main screen: record, compose, play, with the code view and the two side panels.
import { useEffect, useState } from "react";
import { Plus } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { Button } from "@/components/ui/button";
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
import { usePlayback } from "./music/usePlayback";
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
  const player = useStrudel();
  const { isPlaying, error: playerError, clearError } = player;

  const [panelChoices, setPanelChoices] = useState<PanelChoices>({ tracks: "auto", history: "auto" });
  const windowWidth = useWindowWidth();
  const panels = placeSidePanels(windowWidth, panelChoices, currentSongId !== null);
  const togglePanel = (side: SidePanel) => setPanelChoices((c) => toggleSidePanel(windowWidth, c, side, currentSongId !== null));

  const composing = compositionPhase !== "idle";
  const errorText = screenErrorText(songError, playerError, changeCheck, storeCheck);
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

  // After the set-up above: the song list is asked for before the sound's effects run.
  const { volume, muted, onPlay, onVolume, onMute } = usePlayback(player, { song, currentSongId, composing, recording });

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
            out and repaints the frame only. Never lower than its player bar: a report above takes
            the code's room, not the Play control's. */}
        <div className="flex-1 min-h-[calc(4rem+3px)] mb-4 border border-border bg-card/20 overflow-hidden relative flex flex-col crt-frame contain-strict">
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
                  <Button type="button" variant="readout" size="readoutLg" onClick={() => void createNewSong("Untitled", "").catch(() => {})}>
                    <Plus size={14} />
                    NEW TRACK
                  </Button>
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
