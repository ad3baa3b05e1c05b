import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { historyPages } from "@/test/historyPages";
import { Recorder } from "@/lib/recorder";
import { useSessionStore } from "@/stores/compositionSession";
import { resetSongStores, setSongState, songState } from "@/test/songStores";
import { initialRecordingState, useRecordingStore } from "./recordingStore";
import { event } from "../../test-servers/composeServer.mjs";
import { useLocalComposeServer, type ComposeServer } from "@/test/localCompose";
import { quietConsole } from "@/test/quietConsole";

const servers = vi.hoisted(() => ({ url: "" }));
vi.mock("@/lib/compose/composeTextStream", async (original) =>
  (await import("@/test/localCompose")).towardsLocalServer(await original(), servers, { requestTimeoutMs: 2000, chunkStallMs: 500 }),
);

let server: ComposeServer;
let bridge: FakeBridge;
const announced: unknown[] = [];
const complete = { type: "complete", song: 's("bd*2")', title: "Faster", explanation: "Doubled", diff: { lines: [{ lineNumber: 1, type: "added" }] } };

useLocalComposeServer(servers, (started) => (server = started));

beforeEach(() => {
  server.reset();
  announced.length = 0;
  quietConsole();
  Object.assign(Recorder.getInstance(), { isRecording: false, currentRecordingId: null, onWaveformLevel: null });
  resetSongStores({ currentSongId: 5, song: 's("bd")', title: "Beat" });
  useRecordingStore.setState({ ...initialRecordingState });
  bridge = installFakeBridge({
    "plugin:recorder|start_recording": () => null,
    "plugin:recorder|stop_recording": () => "/data/temp/rec.wav",
    "plugin:clipboard|write_text": () => null,
    transcribe_file: () => "make it faster",
    add_transcription: ({ transcription }) => (transcription as { id: string }).id,
    check_stream_available: () => true,
    check_whisper_available: () => true,
    start_live_stream: () => null,
    stop_live_stream: () => "live text",
    update_song: ({ id, input }) => ({ id, created_at: 1, updated_at: 2, ...(input as object) }),
    create_song: ({ input }) => ({ id: 77, created_at: 1, updated_at: 1, ...(input as object) }),
    get_song_history: historyPages(() => []),
  });
  void window.__PELMOR_INTERNALS__!.listen("transcription-added", (e) => void announced.push(e.payload));
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

const flush = () => new Promise((r) => setTimeout(r, 10));
async function cycle() {
  await useRecordingStore.getState().triggerStartRecording();
  await useRecordingStore.getState().triggerStopRecording();
  await flush();
}

describe("the record-compose cycle", () => {
  it("records, stores, copies, announces, composes and stores the new version", async () => {
    server.enqueue({
      chunks: [
        event({ type: "tool-call", toolName: "listSamples", args: {} }),
        event({ type: "tool-result", toolName: "listSamples" }),
        event({ type: "partial", song: 's("bd' }),
        event(complete),
      ],
    });
    const seen: string[] = [];
    const unsubscribe = useSessionStore.subscribe((s, prev) => {
      if (s.toolStatus !== prev.toolStatus) seen.push(`tool:${s.toolStatus}`);
      if (s.compositionPhase !== prev.compositionPhase) seen.push(`phase:${s.compositionPhase}`);
    });
    await cycle();
    unsubscribe();

    const saved = bridge.callsOf("add_transcription")[0].transcription as Record<string, unknown>;
    expect(saved).toMatchObject({ text: "make it faster", audio_file_path: "/data/temp/rec.wav", model: "whisper-tiny-en" });
    expect(typeof saved.audio_duration).toBe("number");
    expect(bridge.callsOf("plugin:clipboard|write_text")).toEqual([{ text: "make it faster" }]);
    expect(announced).toEqual([{ id: saved.id, text: "make it faster" }]);
    expect(server.requests[0].json).toEqual({ text: "make it faster", song: 's("bd")', song_id: 5, song_title: "Beat", os: "linux" });
    expect(seen).toEqual(["phase:waiting", "tool:Searching samples...", "tool:null", "phase:streaming", "phase:idle"]);
    expect(bridge.callsOf("update_song")).toEqual([
      { id: 5, input: { code: complete.song, title: "Faster", instruction: "make it faster", explanation: "Doubled", diff_json: JSON.stringify(complete.diff) } },
    ]);
    expect(songState()).toMatchObject({ song: complete.song, changeDescription: "Doubled", compositionPhase: "idle", streamingSong: "" });
    expect(useRecordingStore.getState()).toMatchObject({ recordingState: "idle", waveformLevel: 0 });
    expect(useRecordingStore.getState().diagnostics).toMatchObject({ recordingAttempts: 1, successfulRecordings: 1, failedRecordings: 0 });
  });

  it("names other tools as they come", async () => {
    server.enqueue({ chunks: [event({ type: "tool-call", toolName: "checkSyntax" })], end: "hang" });
    server.setFallback({ status: 400, json: {} });
    const statuses: (string | null)[] = [];
    const unsubscribe = useSessionStore.subscribe((s) => statuses.push(s.toolStatus));
    await cycle();
    unsubscribe();
    expect(statuses).toContain("Searching checkSyntax...");
  });

  it("runs the live transcription only when it is available", async () => {
    server.setFallback({ chunks: [event(complete)] });
    useRecordingStore.setState({ isStreamingAvailable: true });
    await cycle();
    expect(bridge.callsOf("start_live_stream")).toHaveLength(1);
    expect(bridge.callsOf("stop_live_stream")).toHaveLength(1);
    expect(useRecordingStore.getState()).toMatchObject({ isStreaming: false, streamingText: "" });

    bridge.calls.length = 0;
    useRecordingStore.setState({ isStreamingAvailable: false });
    await cycle();
    expect(bridge.callsOf("start_live_stream")).toEqual([]);
    expect(bridge.callsOf("stop_live_stream")).toEqual([]);
  });

  it("ends a failed transcription in idle with no event and no composition", async () => {
    bridge.on("transcribe_file", () => Promise.reject("Whisper transcription failed: exit 3"));
    await cycle();
    expect(announced).toEqual([]);
    expect(server.requests).toEqual([]);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
    expect(useRecordingStore.getState().diagnostics).toMatchObject({
      lastError: "Whisper transcription failed: exit 3",
      successfulRecordings: 1,
      failedRecordings: 1,
    });
  });

  it("shows a composition that fails twice as the song store's error, the transcript stays stored", async () => {
    server.setFallback({ status: 500, json: { error: "Model overloaded" } });
    await cycle();
    expect(server.requests).toHaveLength(2);
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
    expect(announced).toHaveLength(1);
    expect(songState()).toMatchObject({ compositionPhase: "idle", song: 's("bd")' });
    expect(songState().error).toMatch(/^The composition server answered with status 500 .*\nError: Model overloaded$/);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
  });

  it("stores the result in the song it was asked for when no song is shown by the time it ends", async () => {
    server.enqueue({ chunks: [event({ type: "partial", song: "x" }), event(complete)], delayMs: 40 });
    await useRecordingStore.getState().triggerStartRecording();
    const stopping = useRecordingStore.getState().triggerStopRecording();
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    setSongState({ currentSongId: null });
    await stopping;
    expect(bridge.callsOf("create_song")).toEqual([]);
    expect(bridge.callsOf("update_song")).toEqual([expect.objectContaining({ id: 5, input: expect.objectContaining({ instruction: "make it faster" }) })]);
    expect(songState()).toMatchObject({ currentSongId: null, song: 's("bd")' });
  });

  it("composes without metadata when the platform cannot be read", async () => {
    delete window.__PELMOR_INTERNALS__!.os;
    server.setFallback({ chunks: [event(complete)] });
    await cycle();
    expect(Object.keys(server.requests[0].json)).toEqual(["text", "song"]);
  });

  it("goes back to idle when the microphone does not start", async () => {
    bridge.on("plugin:recorder|start_recording", () => Promise.reject("No input device"));
    await useRecordingStore.getState().triggerStartRecording();
    expect(useRecordingStore.getState()).toMatchObject({ recordingState: "idle" });
    expect(useRecordingStore.getState().diagnostics).toMatchObject({ lastError: "No input device", failedRecordings: 1 });
  });

  it("a stop pressed while the microphone starts waits for it, so the microphone is stopped too", async () => {
    let started: () => void = () => {};
    bridge.on("plugin:recorder|start_recording", () => new Promise<null>((r) => (started = () => r(null))));
    server.setFallback({ chunks: [event(complete)] });
    const starting = useRecordingStore.getState().triggerStartRecording();
    const stopping = useRecordingStore.getState().triggerStopRecording();
    await flush();
    started();
    await Promise.all([starting, stopping]);
    expect(bridge.callsOf("plugin:recorder|stop_recording")).toHaveLength(1);
    expect(Recorder.getInstance().isRecording).toBe(false);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
  });

  it.each([
    ["the speech model is missing", "transcribe_file", "Whisper model not found"],
    ["the transcript cannot be stored", "add_transcription", "Database not initialized"],
    ["the microphone does not stop", "plugin:recorder|stop_recording", "recorder is not running"],
  ])("shows it on the music screen when %s", async (_, cmd, text) => {
    bridge.on(cmd, () => Promise.reject(text));
    await cycle();
    expect(server.requests).toEqual([]);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
    expect(songState().error).toBe(text);
  });

  it("shows it on the music screen when the microphone does not start", async () => {
    bridge.on("plugin:recorder|start_recording", () => Promise.reject("No input device"));
    await useRecordingStore.getState().triggerStartRecording();
    expect(songState().error).toBe("No input device");
  });

  it("a cancel discards the recording: nothing transcribed, stored or sent, the file removed, the live text stopped", async () => {
    bridge.on("delete_temp_audio", () => null);
    useRecordingStore.setState({ isStreamingAvailable: true });
    await useRecordingStore.getState().triggerStartRecording();
    expect(useRecordingStore.getState().isStreaming).toBe(true);
    await useRecordingStore.getState().triggerCancelRecording();
    await flush();
    expect(bridge.callsOf("plugin:recorder|stop_recording")).toHaveLength(1);
    expect(bridge.callsOf("stop_live_stream")).toHaveLength(1);
    expect(bridge.callsOf("delete_temp_audio")).toEqual([{ filePath: "/data/temp/rec.wav" }]);
    expect(bridge.callsOf("transcribe_file")).toEqual([]);
    expect(bridge.callsOf("add_transcription")).toEqual([]);
    expect(bridge.callsOf("plugin:clipboard|write_text")).toEqual([]);
    expect(announced).toEqual([]);
    expect(server.requests).toEqual([]);
    expect(Recorder.getInstance().isRecording).toBe(false);
    expect(useRecordingStore.getState()).toMatchObject({ recordingState: "idle", isStreaming: false, waveformLevel: 0 });
  });

  it("a cancel whose file cannot be removed says so and still ends in idle", async () => {
    bridge.on("delete_temp_audio", () => Promise.reject("Not a file in the temp folder: /data/temp/rec.wav"));
    await useRecordingStore.getState().triggerStartRecording();
    await useRecordingStore.getState().triggerCancelRecording();
    expect(songState().error).toBe("Not a file in the temp folder: /data/temp/rec.wav");
    expect(useRecordingStore.getState().recordingState).toBe("idle");
    expect(bridge.callsOf("transcribe_file")).toEqual([]);
  });

  it("ignores a start while not idle and a stop while not recording", async () => {
    await useRecordingStore.getState().triggerStopRecording();
    useRecordingStore.setState({ recordingState: "transcribing" });
    await useRecordingStore.getState().triggerStartRecording();
    expect(bridge.calls.filter((c) => c.cmd.startsWith("plugin:recorder"))).toEqual([]);
  });
});

describe("a recording that gives no transcript", () => {
  it.each([
    ["the transcription fails", () => Promise.reject("Whisper transcription failed: exit 3")],
    ["nothing was said", () => ""],
  ])("is removed when %s", async (_, transcribe) => {
    bridge.on("delete_temp_audio", () => null);
    bridge.on("transcribe_file", transcribe);
    await cycle();
    expect(bridge.callsOf("delete_temp_audio")).toEqual([{ filePath: "/data/temp/rec.wav" }]);
  });

  it("an empty transcript is stored without the removed file, copied, announced and sent", async () => {
    bridge.on("delete_temp_audio", () => null);
    bridge.on("transcribe_file", () => "");
    server.enqueue({ chunks: [event(complete)] });
    await cycle();
    const [{ transcription }] = bridge.callsOf("add_transcription") as { transcription: Record<string, unknown> }[];
    expect(transcription).toMatchObject({ text: "" });
    expect(transcription).not.toHaveProperty("audio_file_path");
    expect(announced).toEqual([{ id: transcription.id, text: "" }]);
    expect(server.requests).toHaveLength(1);
  });

  it("a spoken one keeps its file", async () => {
    bridge.on("delete_temp_audio", () => null);
    server.enqueue({ chunks: [event(complete)] });
    await cycle();
    expect(bridge.callsOf("delete_temp_audio")).toEqual([]);
    expect(bridge.callsOf("add_transcription")[0]).toMatchObject({ transcription: { audio_file_path: "/data/temp/rec.wav" } });
  });
});

describe("speech availability", () => {
  it("knows where the model is missing, and starts no recording then", async () => {
    bridge.on("check_whisper_available", () => false);
    bridge.on("get_model_info", () => ({ name: "ggml-tiny.en-q5_0", path: "/res/models/m.bin", size: 0, available: false }));
    expect(await useRecordingStore.getState().checkSpeechAvailable()).toBe(false);
    expect(useRecordingStore.getState()).toMatchObject({ isSpeechAvailable: false, speechModelPath: "/res/models/m.bin" });
    await useRecordingStore.getState().triggerStartRecording();
    expect(bridge.callsOf("plugin:recorder|start_recording")).toEqual([]);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
  });

  it("a failed check counts as no speech", async () => {
    bridge.on("check_whisper_available", () => Promise.reject("resource folder unavailable"));
    bridge.on("get_model_info", () => Promise.reject("resource folder unavailable"));
    expect(await useRecordingStore.getState().checkSpeechAvailable()).toBe(false);
    expect(useRecordingStore.getState().isSpeechAvailable).toBe(false);
  });
});

describe("following the recorder's own state", () => {
  const recorderState = (recording: boolean) => bridge.emit("recorder-state", { recording });

  it("a recording started elsewhere shows as recording, and the record control's stop runs the cycle", async () => {
    const undo = useRecordingStore.getState().followRecorder();
    await flush();
    recorderState(true);
    expect(useRecordingStore.getState().recordingState).toBe("recording");
    server.enqueue({ chunks: [event(complete)] });
    await useRecordingStore.getState().triggerStopRecording();
    await flush();
    expect(bridge.callsOf("plugin:recorder|stop_recording")).toHaveLength(1);
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
    undo();
  });

  it("a recording stopped elsewhere shows as stopped; our own start and stop are not disturbed", async () => {
    const undo = useRecordingStore.getState().followRecorder();
    await flush();
    bridge.on("plugin:recorder|start_recording", () => (recorderState(true), null));
    await useRecordingStore.getState().triggerStartRecording();
    expect(useRecordingStore.getState().recordingState).toBe("recording");
    recorderState(false);
    expect(useRecordingStore.getState().recordingState).toBe("idle");
    expect(Recorder.getInstance().isRecording).toBe(false);

    bridge.on("plugin:recorder|stop_recording", () => (recorderState(false), "/data/temp/rec.wav"));
    server.enqueue({ chunks: [event(complete)] });
    await cycle();
    expect(bridge.callsOf("add_transcription")).toHaveLength(1);
    undo();
  });

  // A stop from elsewhere can be answered while our start's own answer is still on its way: the
  // recorder's stop then arrives before the start has resolved in the page.
  it.each([
    ["before the start has answered", "plugin:recorder|start_recording", 0],
    ["while the live text starts", "start_live_stream", 1],
  ])("a recording stopped elsewhere %s ends idle, not showing a recording the recorder no longer has", async (_, cmd, liveTexts) => {
    const undo = useRecordingStore.getState().followRecorder();
    useRecordingStore.setState({ isStreamingAvailable: true });
    await flush();
    bridge.on(
      cmd,
      () =>
        new Promise((r) =>
          setTimeout(() => {
            if (cmd === "plugin:recorder|start_recording") recorderState(true);
            recorderState(false);
            r(null);
          }, 0),
        ),
    );
    await useRecordingStore.getState().triggerStartRecording();
    expect(useRecordingStore.getState()).toMatchObject({ recordingState: "idle", isStreaming: false });
    expect(Recorder.getInstance().isRecording).toBe(false);
    // The live text, when it began, is stopped with it.
    expect(bridge.callsOf("start_live_stream")).toHaveLength(liveTexts);
    expect(bridge.callsOf("stop_live_stream")).toHaveLength(liveTexts);
    undo();
  });

  it("ends its subscription when asked, also before it was in place", async () => {
    const undo = useRecordingStore.getState().followRecorder();
    useRecordingStore.getState().followRecorder()();
    await flush();
    expect(bridge.listenerCount("recorder-state")).toBe(1);
    undo();
    expect(bridge.listenerCount("recorder-state")).toBe(0);
  });
});

describe("initializeListeners", () => {
  it("subscribes once, keeps the live text and asks for availability each time", async () => {
    const undo = await useRecordingStore.getState().initializeListeners();
    expect(useRecordingStore.getState().isStreamingAvailable).toBe(true);
    const again = await useRecordingStore.getState().initializeListeners();
    again();
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(1);
    bridge.emit("whisper-stream-chunk", { text: "b", accumulated: "a b", latest_words: "a b" });
    expect(useRecordingStore.getState()).toMatchObject({ streamingText: "a b", latestWords: "a b" });
    undo();
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(0);

    bridge.on("check_stream_available", () => Promise.reject("no tool"));
    const undoAgain = await useRecordingStore.getState().initializeListeners();
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(1);
    expect(useRecordingStore.getState().isStreamingAvailable).toBe(false);
    undoAgain();
  });

  it("a screen mounted before the previous one has let go keeps the subscription", async () => {
    const first = useRecordingStore.getState().initializeListeners();
    const second = useRecordingStore.getState().initializeListeners();
    (await first)();
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(1);
    (await second)();
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(0);
  });

  it("a failed subscription is reported without a rejection and tried again next time", async () => {
    const internals = window.__PELMOR_INTERNALS__!;
    const listenOnce = internals.listen;
    internals.listen = () => Promise.reject("event bridge not ready");
    const undo = await useRecordingStore.getState().initializeListeners();
    undo();
    expect(console.error).toHaveBeenCalledWith("[Recording] Failed to subscribe to live text:", "event bridge not ready");
    internals.listen = listenOnce;
    const undoAgain = await useRecordingStore.getState().initializeListeners();
    expect(bridge.listenerCount("whisper-stream-chunk")).toBe(1);
    undoAgain();
  });
});
