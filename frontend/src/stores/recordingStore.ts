// The record-compose cycle: record, transcribe, store, copy, announce, compose, store the version.
import { create } from "zustand";
import { whisper, whisperStream } from "@/lib/commands";
import { Recorder } from "@/lib/recorder";
import { writeText } from "@/shell/clipboard";
import { emit, listen } from "@/shell/core";
import { composeInstruction, showFailure } from "./composition";
import { errorText } from "./errorText";

export type RecordingState = "idle" | "recording" | "transcribing";

export interface RecordingDiagnostics {
  startRequestTime: number | null;
  recordingStartTime: number | null;
  recordingEndTime: number | null;
  lastError: string | null;
  recordingAttempts: number;
  successfulRecordings: number;
  failedRecordings: number;
}

export interface StreamChunk {
  text: string;
  accumulated: string;
  latest_words: string;
}

// Sent by the back end whenever its microphone recorder starts or stops, whoever asked.
export const RECORDER_STATE_EVENT = "recorder-state";
export interface RecorderStatePayload {
  recording: boolean;
}

export interface RecordingStoreState {
  recordingState: RecordingState;
  // Whether a recording can be transcribed (the file tool and the model are there); null until
  // first asked.
  isSpeechAvailable: boolean | null;
  // Where the model is looked for, when known.
  speechModelPath: string | null;
  diagnostics: RecordingDiagnostics;
  waveformLevel: number;
  isStreamingAvailable: boolean;
  isStreaming: boolean;
  streamingText: string;
  latestWords: string;
  triggerStartRecording(): Promise<void>;
  triggerStopRecording(): Promise<void>;
  triggerCancelRecording(): Promise<void>;
  // Follows the recorder's own start and stop events until the returned function is called; the
  // application frame does it for the page's life.
  followRecorder(): () => void;
  // Asks the back end again whether speech works; resolves with the answer.
  checkSpeechAvailable(): Promise<boolean>;
  initializeListeners(): Promise<() => void>;
}

export const initialDiagnostics: RecordingDiagnostics = {
  startRequestTime: null,
  recordingStartTime: null,
  recordingEndTime: null,
  lastError: null,
  recordingAttempts: 0,
  successfulRecordings: 0,
  failedRecordings: 0,
};

export const initialRecordingState = {
  recordingState: "idle" as RecordingState,
  isSpeechAvailable: null as boolean | null,
  speechModelPath: null as string | null,
  diagnostics: initialDiagnostics,
  waveformLevel: 0,
  isStreamingAvailable: false,
  isStreaming: false,
  streamingText: "",
  latestWords: "",
};

// One subscription shared by every screen that asked for it, ended when the last one lets go, so
// a screen mounted while an earlier one is still unmounting keeps its live text.
let subscription: Promise<(() => void) | null> | null = null;
let listenerUsers = 0;
// A stop pressed while the microphone is still starting waits for the start, so the microphone
// never keeps recording behind an idle screen.
let pendingStart: Promise<void> | null = null;
// The recorder announced a stop while our start was still under way (a stop from elsewhere can
// be answered before the start's own answer arrives): the start then ends idle.
let stoppedWhileStarting = false;

export const useRecordingStore = create<RecordingStoreState>()((set, get) => {
  const diagnostics = (change: Partial<RecordingDiagnostics>) => ({ diagnostics: { ...get().diagnostics, ...change } });

  async function start(): Promise<void> {
    const recorder = Recorder.getInstance();
    // A recording that cannot be transcribed would only be lost; the record control asks afresh
    // before it starts one.
    if (get().isSpeechAvailable === false) {
      console.log("[Recording] Speech is not available, not recording");
      set({ recordingState: "idle" });
      return;
    }
    stoppedWhileStarting = false;
    try {
      recorder.setWaveformCallback((level) => set({ waveformLevel: level }));
      await recorder.startRecording();
      console.log("[Recording] Recording started successfully");
      set(diagnostics({ recordingStartTime: Date.now() }));
    } catch (error) {
      console.error("[Recording] Error starting recording:", error);
      // A press that seems to do nothing is worse than an error on screen.
      showFailure(errorText(error));
      set({
        recordingState: "idle",
        ...diagnostics({ lastError: errorText(error), failedRecordings: get().diagnostics.failedRecordings + 1 }),
      });
      return;
    }
    if (get().isStreamingAvailable && !stoppedWhileStarting) {
      try {
        await whisperStream.start();
        set({ isStreaming: true });
        console.log("[Recording] Live streaming started");
      } catch (error) {
        console.warn("[Recording] Live streaming unavailable:", error);
      }
    }
    if (stoppedWhileStarting) {
      recorder.forgetRecording();
      console.log("[Recording] The microphone was stopped elsewhere while starting");
      await stopLiveStream();
      set({ recordingState: "idle", waveformLevel: 0 });
    }
  }

  // A stop or cancel pressed while the microphone starts waits for the start; false when the start
  // failed and has already put the cycle back to idle.
  async function settleStart(): Promise<boolean> {
    if (!pendingStart) return true;
    await pendingStart;
    if (Recorder.getInstance().isRecording) return true;
    set({ recordingState: "idle", waveformLevel: 0 });
    return false;
  }

  async function stopLiveStream(): Promise<void> {
    if (!get().isStreaming) return;
    try {
      await whisperStream.stop();
    } catch (error) {
      console.warn("[Recording] Error stopping live stream:", error);
    }
    set({ isStreaming: false, latestWords: "", streamingText: "" });
  }

  // The record control shows what the microphone does, also when other code started or stopped it.
  function recorderChanged(recording: boolean): void {
    const recorder = Recorder.getInstance();
    const state = get().recordingState;
    if (recording) {
      // Our own start, or a cycle that still runs, already accounts for it.
      if (state !== "idle" || recorder.isRecording) return;
      recorder.setWaveformCallback((level) => set({ waveformLevel: level }));
      recorder.adoptRecording();
      console.log("[Recording] The microphone was started elsewhere");
      set({ recordingState: "recording", ...diagnostics({ recordingStartTime: Date.now() }) });
    } else {
      if (pendingStart) {
        stoppedWhileStarting = true;
        return;
      }
      // Our own stop and cancel leave "recording" before they stop the microphone.
      if (state !== "recording" || !recorder.isRecording) return;
      recorder.forgetRecording();
      console.log("[Recording] The microphone was stopped elsewhere");
      void stopLiveStream();
      set({ recordingState: "idle", waveformLevel: 0 });
    }
  }

  return {
    ...initialRecordingState,

    followRecorder() {
      let stop: (() => void) | null = null;
      let ended = false;
      listen<RecorderStatePayload>(RECORDER_STATE_EVENT, ({ payload }) => recorderChanged(payload.recording === true)).then(
        (unlisten) => {
          if (ended) unlisten();
          else stop = unlisten;
        },
        (error) => console.error("[Recording] Failed to follow the recorder:", error),
      );
      return () => {
        ended = true;
        stop?.();
      };
    },

    async checkSpeechAvailable() {
      let available = false;
      try {
        available = await whisper.checkAvailable();
      } catch (error) {
        console.warn("[Recording] Speech availability unknown:", error);
      }
      let modelPath = get().speechModelPath;
      if (!available) {
        try {
          modelPath = (await whisper.getModelInfo()).path;
        } catch {
          // The line without the path still says what to do.
        }
      }
      set({ isSpeechAvailable: available, speechModelPath: modelPath });
      return available;
    },

    async triggerStartRecording() {
      if (get().recordingState !== "idle") {
        console.log("[Recording] Ignoring start - not idle");
        return;
      }
      set({
        recordingState: "recording",
        ...diagnostics({ startRequestTime: Date.now(), recordingAttempts: get().diagnostics.recordingAttempts + 1 }),
      });
      pendingStart = start();
      try {
        await pendingStart;
      } finally {
        pendingStart = null;
      }
    },

    async triggerStopRecording() {
      if (get().recordingState !== "recording") {
        console.log("[Recording] Ignoring stop - not recording");
        return;
      }
      set({ recordingState: "transcribing" });
      if (!(await settleStart())) return;
      await stopLiveStream();
      let transcript: string;
      try {
        const recorder = Recorder.getInstance();
        const { filePath, id } = await recorder.stopRecording();
        set(diagnostics({ recordingEndTime: Date.now(), successfulRecordings: get().diagnostics.successfulRecordings + 1 }));
        transcript = await recorder.transcribeFile(filePath).catch(async (error) => {
          await recorder.removeRecordingFile(filePath);
          throw error;
        });
        // Nothing was said: the recording is of no use, the empty transcript is stored without it.
        const keptFile = transcript === "" ? null : filePath;
        if (keptFile === null) await recorder.removeRecordingFile(filePath);
        const { recordingStartTime, recordingEndTime } = get().diagnostics;
        const duration =
          recordingStartTime !== null && recordingEndTime !== null ? (recordingEndTime - recordingStartTime) / 1000 : undefined;
        await recorder.saveTranscription(id, transcript, keptFile, duration);
        try {
          await writeText(transcript);
        } catch (error) {
          console.warn("[Recording] Failed to copy:", error);
        }
        await emit("transcription-added", { id, text: transcript });
      } catch (error) {
        console.error("[Recording] Error during recording/transcription:", error);
        showFailure(errorText(error));
        set({
          recordingState: "idle",
          waveformLevel: 0,
          ...diagnostics({ lastError: errorText(error), failedRecordings: get().diagnostics.failedRecordings + 1 }),
        });
        return;
      }
      await composeInstruction(transcript);
      set({ recordingState: "idle", waveformLevel: 0 });
    },

    // Discards the recording: nothing is transcribed, stored or sent, and its file is removed.
    async triggerCancelRecording() {
      if (get().recordingState !== "recording") {
        console.log("[Recording] Ignoring cancel - not recording");
        return;
      }
      // Held until the microphone has let go, so a new recording cannot start meanwhile.
      set({ recordingState: "transcribing" });
      if (!(await settleStart())) return;
      await stopLiveStream();
      try {
        await Recorder.getInstance().discardRecording();
        console.log("[Recording] Recording cancelled");
      } catch (error) {
        console.error("[Recording] Error cancelling recording:", error);
        showFailure(errorText(error));
        set(diagnostics({ lastError: errorText(error) }));
      }
      set({ recordingState: "idle", waveformLevel: 0 });
    },

    // Never rejects: a failed subscription is logged and the next call subscribes again.
    async initializeListeners() {
      void get().checkSpeechAvailable();
      const fresh = subscription === null;
      if (fresh) {
        subscription = listen<StreamChunk>("whisper-stream-chunk", ({ payload }) => {
          console.log("[Stream] Chunk received:", payload.latest_words);
          set({ streamingText: payload.accumulated, latestWords: payload.latest_words });
        }).catch((error) => {
          console.error("[Recording] Failed to subscribe to live text:", error);
          return null;
        });
      } else {
        console.log("[Recording] Listeners already initialized, skipping");
      }
      const mine = subscription!;
      listenerUsers++;
      const unlisten = await mine;
      if (unlisten === null) {
        listenerUsers--;
        if (subscription === mine) subscription = null;
        return () => {};
      }
      if (fresh) {
        try {
          const available = await whisperStream.checkAvailable();
          console.log("[Recording] Streaming available:", available);
          set({ isStreamingAvailable: available });
        } catch {
          console.log("[Recording] Streaming not available");
          set({ isStreamingAvailable: false });
        }
      }
      let released = false;
      return () => {
        if (released) return;
        released = true;
        listenerUsers--;
        if (listenerUsers === 0 && subscription === mine) {
          subscription = null;
          unlisten();
        }
      };
    },
  };
});
