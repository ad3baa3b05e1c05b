// The record control with what it is doing, or what to say next.
import { useCallback, useEffect, useRef, useState } from "react";
import { Mic } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { MovingDecoration } from "@/components/ui/movingDecoration";
import { Button } from "@/components/ui/button";
import { Readout } from "@/components/ui/readout";
import { roundButton } from "@/components/ui/roundButton";
import { Spinner } from "@/components/ui/spinner";
import { useSessionStore } from "@/stores/compositionSession";
import { createNewSong } from "@/stores/songSteps";
import { useSongsStore } from "@/stores/songs";
import { useRecordingStore } from "@/stores/recordingStore";
import { cancelComposition } from "@/stores/composition";
import { EXAMPLE_PROMPTS } from "@/lib/examplePrompts";
import { useDocumentVisible } from "@/lib/windowActivity";

// How speech is turned on, as the README says.
export const SPEECH_MODEL_COMMAND = "scripts/get-speech-model";

export const SPOKEN_EXAMPLES = EXAMPLE_PROMPTS;

const EXAMPLE_MS = 3000;

function useRotatingExample(active: boolean): number {
  const [index, setIndex] = useState(0);
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setIndex((i) => (i + 1) % SPOKEN_EXAMPLES.length), EXAMPLE_MS);
    return () => clearInterval(timer);
  }, [active]);
  return index;
}

export function RecordPanel() {
  const { song, currentSongId } = useSongsStore(useShallow((s) => ({ song: s.song, currentSongId: s.currentSongId })));
  const { composing, lastInstruction } = useSessionStore(
    useShallow((s) => ({ composing: s.compositionPhase !== "idle", lastInstruction: s.lastInstruction })),
  );
  // The track a composition under way is for, when another one is shown: undefined otherwise,
  // null when that track is no longer in the list.
  const composingElsewhere = useSessionStore((s) => (s.compositionPhase !== "idle" && s.composingSongId !== currentSongId ? s.composingSongId : undefined));
  const elsewhereTitle = useSongsStore((s) =>
    composingElsewhere === undefined ? undefined : (s.songs.find((found) => found.id === composingElsewhere)?.title ?? null),
  );
  const recordingState = useRecordingStore((s) => s.recordingState);
  const waveformLevel = useRecordingStore((s) => s.waveformLevel);
  const speechOff = useRecordingStore((s) => s.isSpeechAvailable === false);
  const modelPath = useRecordingStore((s) => s.speechModelPath);
  const recording = recordingState === "recording";
  const transcribing = recordingState === "transcribing";
  const showExamples = currentSongId !== null && song === "";
  // Nobody sees a hidden window: the rotation waits there.
  const visible = useDocumentVisible();
  const exampleIndex = useRotatingExample(showExamples && visible);

  // One preparation at a time (asking whether speech works, making the song): a second press
  // meanwhile is ignored.
  const preparing = useRef(false);
  const onRecord = useCallback(async () => {
    if (preparing.current) return;
    const wasRecording = useRecordingStore.getState().recordingState === "recording";
    if (!wasRecording) {
      preparing.current = true;
      try {
        // No song is made for a recording that could not be transcribed.
        if (!(await useRecordingStore.getState().checkSpeechAvailable())) return;
        if (useSongsStore.getState().currentSongId === null) await createNewSong("Untitled", "");
      } catch {
        return;
      } finally {
        preparing.current = false;
      }
    }
    const store = useRecordingStore.getState();
    await (wasRecording ? store.triggerStopRecording() : store.triggerStartRecording());
  }, []);

  // Speech turned on while the program runs is found when the user comes back to the window.
  useEffect(() => {
    if (!speechOff) return;
    const recheck = () => void useRecordingStore.getState().checkSpeechAvailable();
    window.addEventListener("focus", recheck);
    return () => window.removeEventListener("focus", recheck);
  }, [speechOff]);

  const onCancel = () => void useRecordingStore.getState().triggerCancelRecording();

  // A disabled control loses the keyboard focus to the page; it gets it back once enabled again,
  // unless the user has moved on to another control meanwhile.
  const recordButton = useRef<HTMLButtonElement>(null);
  // A recording under way can always be stopped, even if speech went away meanwhile.
  const recordDisabled = composing || transcribing || (speechOff && !recording);
  const wasDisabled = useRef(recordDisabled);
  useEffect(() => {
    const enabledAgain = wasDisabled.current && !recordDisabled;
    wasDisabled.current = recordDisabled;
    if (!enabledAgain) return;
    const focused = document.activeElement;
    if (focused === null || focused === document.body || focused === recordButton.current) recordButton.current?.focus();
  }, [recordDisabled]);

  // Exactly as high as its button, and contained like the track's header: its texts change at
  // every phase of a recording and of a composition.
  return (
    <div className="flex box-content h-12 shrink-0 items-center gap-3 mb-3 p-3 border border-border/50 bg-card/30 rounded-lg contain-size contain-layout">
      <button
        type="button"
        ref={recordButton}
        aria-label="Record"
        onClick={() => void onRecord()}
        disabled={recordDisabled}
        title={speechOff && !recording ? `Speech is off: turn it on with ${SPEECH_MODEL_COMMAND}` : undefined}
        className={roundButton({ state: recording ? "recording" : transcribing ? "transcribing" : "record" })}
      >
        {recording ? (
          <MovingDecoration reach="-inset-6" className="flex items-center justify-center">
            <span className="absolute inset-6 rounded-full border-2 border-error animate-ping opacity-50" />
            <span
              data-testid="level-dot"
              className="h-4 w-4 rounded-full bg-error"
              style={{
                transform: `scale(${1 + 0.5 * waveformLevel})`,
                transition: "transform 50ms",
                boxShadow: `0 0 ${8 + 15 * waveformLevel}px rgba(255, 0, 64, ${0.4 + 0.4 * waveformLevel})`,
              }}
            />
          </MovingDecoration>
        ) : transcribing ? (
          // Its own colour from the first frame: the control fades to it only as the spinner appears.
          <Spinner size={20} className="text-warning" />
        ) : (
          <Mic size={20} />
        )}
      </button>
      <div className="flex-1 min-w-0">
        {recording ? (
          <div>
            <Readout className="text-fs-sm text-error">RECORDING...</Readout>{" "}
            <Button type="button" variant="bracketedError" size="text" onClick={onCancel}>
              (CANCEL)
            </Button>
          </div>
        ) : transcribing ? (
          <div>
            <Readout className="text-fs-sm text-warning">PROCESSING...</Readout>
            {composing && (
              <>
                {" "}
                <Button type="button" variant="bracketedWarning" size="text" onClick={cancelComposition}>
                  (CANCEL)
                </Button>
              </>
            )}
            {/* Short, as the LAST: line, so that the track's name shows whole in a narrow window. */}
            {elsewhereTitle !== undefined && (
              <div data-testid="composing-for" className="flex items-center gap-1.5 min-w-0">
                {elsewhereTitle === null ? (
                  <Readout className="text-fs-2xs shrink-0">FOR ANOTHER TRACK</Readout>
                ) : (
                  <>
                    <Readout className="text-fs-2xs shrink-0">FOR TRACK:</Readout>
                    <span className="text-fs-xs font-mono truncate" title={elsewhereTitle}>
                      "{elsewhereTitle}"
                    </span>
                  </>
                )}
              </div>
            )}
          </div>
        ) : speechOff ? (
          <div data-testid="speech-off" className="min-w-0">
            <Readout className="text-fs-sm text-warning">SPEECH IS OFF</Readout>
            <div className="text-fs-xs font-mono truncate" title={modelPath ? `No speech model at ${modelPath}` : undefined}>
              Turn it on with <span className="text-foreground">{SPEECH_MODEL_COMMAND}</span>
            </div>
          </div>
        ) : (
          <>
            {/* The pulse invites a recording: not while the control is disabled for a composition,
                when it would also repaint the page under every streamed chunk. It starts again
                once the control is usable. */}
            <div data-testid="record-prompt" className={composing ? undefined : "animate-pulse"}>
              <Readout className="text-fs-sm text-error font-semibold">RECORD</Readout>
              <Readout className="text-fs-sm text-error/50 ml-1">TO EDIT</Readout>
            </div>
            {showExamples ? (
              <div className="flex items-center gap-1.5 min-w-0">
                <Readout className="text-fs-2xs shrink-0">TRY:</Readout>
                <span key={exampleIndex} className="text-fs-xs font-mono truncate animate-fade-in">
                  "{SPOKEN_EXAMPLES[exampleIndex]}"
                </span>
              </div>
            ) : lastInstruction ? (
              <div className="flex items-center gap-1.5 min-w-0">
                <Readout className="text-fs-2xs">LAST:</Readout>
                <span className="text-fs-xs font-mono truncate">"{lastInstruction}"</span>
              </div>
            ) : null}
          </>
        )}
      </div>
    </div>
  );
}
