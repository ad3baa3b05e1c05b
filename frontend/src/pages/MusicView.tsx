// The main screen: record, compose, play, with the code view and the two side panels.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  Check,
  Copy,
  LoaderCircle,
  Mic,
  PanelLeftClose,
  PanelLeftOpen,
  PanelRightClose,
  PanelRightOpen,
  Play,
  Plus,
  Square,
  Volume2,
  VolumeX,
  X,
} from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { cn } from "@/lib/cn";
import { useStrudel } from "@/lib/strudel/useStrudel";
import { useSongStore } from "@/stores/songStore";
import { useRecordingStore } from "@/stores/recordingStore";
import { StreamingCodeEditor } from "@/components/code/StrudelCodeEditor";
import { SongList } from "@/components/songs/SongList";
import { SongHistory } from "@/components/songs/SongHistory";
import { AudioVisualizer } from "./music/AudioVisualizer";
import { placeSidePanels, toggleSidePanel, type PanelChoices, type SidePanel } from "./music/sidePanels";
import { useWindowWidth } from "./music/useWindowWidth";

export const SPOKEN_EXAMPLES = [
  "Play a chill lo-fi beat",
  "Create a four-on-the-floor house groove",
  "Make a jazzy piano chord progression",
  "Build a trap beat with hi-hats",
  "Play ambient pads with reverb",
  "Create a funky bass line",
  "Make a simple drum pattern",
  "Play some ethereal synth arpeggios",
];

const NOTICE_MS = 4000;
const FADE_MS = 300;
const COPIED_MS = 1500;
const EXAMPLE_MS = 3000;
// A side panel opened where it does not fit beside the centre lies over the centre below its
// header (padding plus the 28-pixel toggles plus mb-4), so both toggles stay in reach.
const DRAWER = "absolute top-14 sm:top-16 bottom-0 z-20 w-64 max-w-full border border-border bg-card shadow-lg panel-compact";

function PanelToggle({ shown, onClick, side }: { shown: boolean; onClick: () => void; side: "left" | "right" }) {
  const name = side === "left" ? "tracks" : "history";
  const Icon = side === "left" ? (shown ? PanelLeftClose : PanelLeftOpen) : shown ? PanelRightClose : PanelRightOpen;
  return (
    <button
      type="button"
      title={shown ? `Hide ${name}` : `Show ${name}`}
      onClick={onClick}
      className="h-7 w-7 flex items-center justify-center text-foreground-muted hover:text-foreground transition-colors shrink-0"
    >
      <Icon size={16} />
    </button>
  );
}

export function MusicView() {
  const {
    song,
    title,
    currentSongId,
    compositionPhase,
    lastInstruction,
    changeDescription,
    activeHistoryId,
    toolStatus,
    error: songError,
    setChangeDescription,
    createNewSong,
    loadSongs,
  } = useSongStore(
    useShallow((s) => ({
      song: s.song,
      title: s.title,
      currentSongId: s.currentSongId,
      compositionPhase: s.compositionPhase,
      lastInstruction: s.lastInstruction,
      changeDescription: s.changeDescription,
      activeHistoryId: s.activeHistoryId,
      toolStatus: s.toolStatus,
      error: s.error,
      setChangeDescription: s.setChangeDescription,
      createNewSong: s.createNewSong,
      loadSongs: s.loadSongs,
    })),
  );
  const recordingState = useRecordingStore((s) => s.recordingState);
  const waveformLevel = useRecordingStore((s) => s.waveformLevel);
  const { isPlaying, error: playerError, toggle, stop, update, setVolume } = useStrudel();

  const [panelChoices, setPanelChoices] = useState<PanelChoices>({ tracks: "auto", history: "auto" });
  const windowWidth = useWindowWidth();
  const panels = placeSidePanels(windowWidth, panelChoices);
  const togglePanel = (side: SidePanel) => setPanelChoices((c) => toggleSidePanel(windowWidth, c, side));
  const [volume, setVolumeState] = useState(0.8);
  const [muted, setMuted] = useState(false);
  const [exampleIndex, setExampleIndex] = useState(0);
  const [noticeVisible, setNoticeVisible] = useState(false);
  const [copied, setCopied] = useState(false);
  const lastSeenCode = useRef("");
  const playingInRender = useRef(isPlaying);
  playingInRender.current = isPlaying;

  const composing = compositionPhase !== "idle";
  const recording = recordingState === "recording";
  const transcribing = recordingState === "transcribing";
  const errorText = songError || playerError;
  const level = muted ? 0 : volume;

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
  }, [loadSongs]);

  // Duck the music to a quarter while the microphone records.
  useEffect(() => {
    if (recording && isPlaying) setVolume(0.25 * level, 200);
    else if (!recording) setVolume(level, 300);
  }, [recording, isPlaying, level, setVolume]);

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

  // The removal timer of a closed notice belongs to that notice: a newer one cancels it.
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancelClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = undefined;
  };
  useEffect(() => cancelClose, []);

  useEffect(() => {
    if (!changeDescription) return;
    cancelClose();
    setNoticeVisible(true);
    let removal: ReturnType<typeof setTimeout> | undefined;
    const hide = setTimeout(() => {
      setNoticeVisible(false);
      removal = setTimeout(() => setChangeDescription(null), FADE_MS);
    }, NOTICE_MS);
    return () => {
      clearTimeout(hide);
      if (removal !== undefined) clearTimeout(removal);
    };
  }, [changeDescription, setChangeDescription]);

  const closeNotice = () => {
    setNoticeVisible(false);
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = undefined;
      setChangeDescription(null);
    }, FADE_MS);
  };

  const showExamples = currentSongId !== null && song === "";
  useEffect(() => {
    if (!showExamples) return;
    const timer = setInterval(() => setExampleIndex((i) => (i + 1) % SPOKEN_EXAMPLES.length), EXAMPLE_MS);
    return () => clearInterval(timer);
  }, [showExamples]);

  // One song creation at a time: a second press while the first one's song is being made is ignored.
  const creatingSong = useRef(false);
  const onRecord = useCallback(async () => {
    if (creatingSong.current) return;
    const wasRecording = useRecordingStore.getState().recordingState === "recording";
    if (useSongStore.getState().currentSongId === null && !wasRecording) {
      creatingSong.current = true;
      try {
        await createNewSong("Untitled", "");
      } catch {
        return;
      } finally {
        creatingSong.current = false;
      }
    }
    const store = useRecordingStore.getState();
    await (wasRecording ? store.triggerStopRecording() : store.triggerStartRecording());
  }, [createNewSong]);

  const onCancel = () => void useRecordingStore.getState().triggerCancelRecording();

  // A disabled control loses the keyboard focus to the page; it gets it back once enabled again,
  // unless the user has moved on to another control meanwhile.
  const recordButton = useRef<HTMLButtonElement>(null);
  const recordDisabled = composing || transcribing;
  const wasDisabled = useRef(recordDisabled);
  useEffect(() => {
    const enabledAgain = wasDisabled.current && !recordDisabled;
    wasDisabled.current = recordDisabled;
    if (!enabledAgain) return;
    const focused = document.activeElement;
    if (focused === null || focused === document.body || focused === recordButton.current) recordButton.current?.focus();
  }, [recordDisabled]);

  const onPlay = () => {
    if (song !== "") void toggle(song);
  };

  const onCopy = async () => {
    if (song === "") return;
    try {
      await navigator.clipboard.writeText(song);
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // No "COPIED" is all the user sees of a failed write.
    }
  };

  const onSlider = (value: number) => {
    setVolumeState(value);
    setMuted(false);
    if (!recording) setVolume(value, 50);
  };

  const onMute = () => {
    const next = !muted;
    setMuted(next);
    setVolume(next ? 0 : volume, 50);
  };

  const status = isPlaying
    ? { label: "PLAYING", dot: "bg-success shadow-[0_0_6px_var(--color-success)]" }
    : recording
      ? { label: "REC", dot: "bg-error shadow-[0_0_6px_var(--color-error)]" }
      : composing
        ? { label: "COMPOSE", dot: "bg-warning shadow-[0_0_6px_var(--color-warning)]" }
        : { label: "IDLE", dot: "bg-foreground-muted/20" };

  const lineCount = song === "" ? 0 : song.split("\n").length;

  return (
    <div className="flex h-full">
      {panels.tracks === "inline" && (
        <div data-region="tracks" className="w-56 shrink-0 border-r border-border bg-card/30 panel-compact">
          <SongList />
        </div>
      )}

      <div data-region="centre" className="relative flex-1 flex flex-col p-3 sm:p-5 min-w-0">
        <div className="mb-4 flex items-center justify-between gap-3">
          <div className="flex items-center gap-2 min-w-0">
            <PanelToggle side="left" shown={panels.tracks !== "none"} onClick={() => togglePanel("tracks")} />
            {title ? (
              <h1 className="font-display text-fs-lg tracking-wide text-foreground truncate">
                {title}
                {activeHistoryId !== null && (
                  <span className="ml-2 text-fs-xs font-mono font-normal text-foreground-muted/60 tracking-normal normal-case">
                    [viewing history]
                  </span>
                )}
              </h1>
            ) : (
              <h1 className="font-display text-fs-lg tracking-wide text-foreground-muted/40 truncate">
                {currentSongId !== null ? "UNTITLED" : "NO TRACK SELECTED"}
              </h1>
            )}
          </div>
          <div className="flex items-center gap-3 shrink-0">
            <div className="flex items-center gap-1.5">
              <div data-testid="status-dot" className={cn("h-1.5 w-1.5 rounded-full transition-all", status.dot)} />
              <span className="data-readout text-fs-2xs text-foreground-muted/40">{status.label}</span>
            </div>
            <PanelToggle side="right" shown={panels.history !== "none"} onClick={() => togglePanel("history")} />
          </div>
        </div>

        <div className="flex items-center gap-3 mb-3 p-3 border border-border/50 bg-card/30 rounded-lg">
          <button
            type="button"
            ref={recordButton}
            aria-label="Record"
            onClick={() => void onRecord()}
            disabled={recordDisabled}
            className={cn(
              "relative flex items-center justify-center w-12 h-12 rounded-full border-2 transition-all disabled:opacity-30 shrink-0",
              recording
                ? "border-error bg-error/20 text-error hover:bg-error/30"
                : transcribing
                  ? "border-warning bg-warning/10 text-warning"
                  : "border-error/50 bg-error/5 text-error hover:bg-error/10 hover:border-error",
            )}
          >
            {recording ? (
              <>
                <span className="absolute inset-0 rounded-full border-2 border-error animate-ping opacity-50" />
                <span
                  data-testid="level-dot"
                  className="h-4 w-4 rounded-full bg-error"
                  style={{
                    transform: `scale(${1 + 0.5 * waveformLevel})`,
                    transition: "transform 50ms",
                    boxShadow: `0 0 ${8 + 15 * waveformLevel}px rgba(255, 0, 64, ${0.4 + 0.4 * waveformLevel})`,
                  }}
                />
              </>
            ) : transcribing ? (
              <LoaderCircle size={20} className="animate-spin" />
            ) : (
              <Mic size={20} />
            )}
          </button>
          <div className="flex-1 min-w-0">
            {recording ? (
              <div>
                <span className="data-readout text-fs-sm text-error">RECORDING...</span>{" "}
                <button type="button" onClick={onCancel} className="text-error/60 hover:text-error text-fs-xs data-readout">
                  (CANCEL)
                </button>
              </div>
            ) : transcribing ? (
              <span className="data-readout text-fs-sm text-warning">PROCESSING...</span>
            ) : (
              <>
                <div className="animate-pulse">
                  <span className="data-readout text-fs-sm text-error font-semibold">RECORD</span>
                  <span className="data-readout text-fs-sm text-error/50 ml-1">TO EDIT</span>
                </div>
                {showExamples ? (
                  <div className="flex items-center gap-1.5 min-w-0">
                    <span className="data-readout text-fs-2xs shrink-0">TRY:</span>
                    <span key={exampleIndex} className="text-fs-xs font-mono truncate animate-fade-in">
                      "{SPOKEN_EXAMPLES[exampleIndex]}"
                    </span>
                  </div>
                ) : lastInstruction ? (
                  <div className="flex items-center gap-1.5 min-w-0">
                    <span className="data-readout text-fs-2xs">LAST:</span>
                    <span className="text-fs-xs font-mono truncate">"{lastInstruction}"</span>
                  </div>
                ) : null}
              </>
            )}
          </div>
        </div>

        {errorText && (
          <div className="mb-3 border border-error/30 bg-error/[0.05] px-3 py-2">
            <div className="data-readout text-fs-2xs text-error/60">ERROR</div>
            <div data-testid="error-text" className="text-fs-md text-error/80 mt-0.5 whitespace-pre-wrap">
              {errorText}
            </div>
          </div>
        )}

        <div className="flex-1 min-h-0 mb-4 border border-border bg-card/20 overflow-hidden relative flex flex-col crt-frame">
          <div className="flex items-center gap-3 px-3 py-2 border-b border-border/50 bg-card/40">
            <button
              type="button"
              aria-label={isPlaying ? "Stop" : "Play"}
              onClick={onPlay}
              disabled={song === "" || composing}
              className={cn(
                "relative flex items-center justify-center w-12 h-12 rounded-full border-2 transition-all disabled:opacity-30 shrink-0",
                isPlaying
                  ? "border-success bg-success/20 text-success hover:bg-success/30"
                  : "border-primary/50 bg-primary/5 text-primary hover:bg-primary/10 hover:border-primary",
              )}
            >
              {isPlaying ? (
                <>
                  <span className="absolute inset-0 rounded-full border-2 border-success/40 animate-ping" />
                  <Square size={18} />
                </>
              ) : (
                <Play size={18} />
              )}
            </button>
            <span className="data-readout text-fs-xs text-foreground-muted/70">{isPlaying ? "PLAYING" : "PLAY"}</span>
            {song !== "" && <span className="text-fs-2xs font-mono text-foreground-muted/30">{lineCount} lines</span>}
            <div className="flex-1" />
            <button type="button" aria-label={muted ? "Unmute" : "Mute"} onClick={onMute} className="text-foreground-muted hover:text-foreground">
              {muted ? <VolumeX size={16} /> : <Volume2 size={16} />}
            </button>
            <input
              type="range"
              aria-label="Volume"
              min={0}
              max={1}
              step={0.01}
              value={muted ? 0 : volume}
              onChange={(event) => onSlider(Number(event.target.value))}
              className="w-20 h-1 bg-border/50 rounded-full appearance-none cursor-pointer [&::-webkit-slider-thumb]:appearance-none [&::-webkit-slider-thumb]:h-3 [&::-webkit-slider-thumb]:w-3 [&::-webkit-slider-thumb]:rounded-full [&::-webkit-slider-thumb]:bg-primary"
            />
            <button
              type="button"
              onClick={() => void onCopy()}
              disabled={song === "" || composing}
              className={cn(
                "flex items-center gap-1.5 px-2 py-1 text-fs-sm transition-all disabled:opacity-30",
                copied ? "text-success glow-text-subtle" : "text-foreground-muted hover:text-foreground",
              )}
            >
              {copied ? <Check size={14} /> : <Copy size={14} />}
              {copied ? "COPIED" : "COPY"}
            </button>
          </div>

          <div className="flex-1 p-3 overflow-auto">
            {currentSongId !== null ? (
              <StreamingCodeEditor />
            ) : (
              <div className="h-full flex flex-col items-center justify-center">
                <div className="data-readout text-foreground-muted/30 mb-4 text-fs-sm">// INITIALIZE NEW TRACK</div>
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

          <div className="h-12 border-t border-border/30 bg-card/30 shrink-0">
            <AudioVisualizer isPlaying={isPlaying} className="h-full" />
          </div>

          {compositionPhase === "waiting" && (
            <div className="absolute inset-0 bg-black/70 flex flex-col items-center justify-center backdrop-blur-[2px]">
              <LoaderCircle size={24} className="animate-spin text-primary glow-text" />
              <div className="data-readout text-fs-sm text-primary/80 mt-3 tracking-widest glow-text-subtle">
                {toolStatus ? toolStatus.toUpperCase() : "COMPOSING"}
              </div>
            </div>
          )}
        </div>

        {changeDescription && (
          <div
            data-testid="change-notice"
            className={cn(
              "fixed bottom-6 left-1/2 -translate-x-1/2 max-w-md border border-primary/20 bg-card/95 backdrop-blur-sm px-4 py-3 flex items-start gap-3 transition-opacity duration-300 glow-border",
              noticeVisible ? "opacity-100" : "opacity-0",
            )}
          >
            <div className="flex-1">
              <div className="data-readout text-fs-xs text-primary tracking-widest mb-1">CHANGES APPLIED</div>
              <div className="text-fs-md text-foreground/70">{changeDescription}</div>
            </div>
            <button type="button" aria-label="Close" onClick={closeNotice} className="text-foreground-muted/30 hover:text-foreground transition-colors">
              <X size={14} />
            </button>
          </div>
        )}
        {panels.tracks === "drawer" && (
          <div data-region="tracks" className={cn(DRAWER, "left-0")}>
            <SongList />
          </div>
        )}
        {panels.history === "drawer" && (
          <div data-region="history" className={cn(DRAWER, "right-0")}>
            <SongHistory />
          </div>
        )}
      </div>

      {panels.history === "inline" && (
        <div data-region="history" className="w-64 shrink-0 border-l border-border bg-card/30 panel-compact">
          <SongHistory />
        </div>
      )}
    </div>
  );
}

export default MusicView;
