import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";

import { Recorder, WAVEFORM_INTERVAL_MS } from "./recorder";

// The shell's microphone recorder, as the fake bridge answers it.
const mic = { start: vi.fn(), stop: vi.fn() };
let bridge: FakeBridge;
let recorder: Recorder;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  mic.start.mockReset().mockResolvedValue(null);
  mic.stop.mockReset().mockResolvedValue("/data/temp/rec.wav");
  bridge = installFakeBridge({
    "plugin:recorder|start_recording": () => mic.start(),
    "plugin:recorder|stop_recording": () => mic.stop(),
    transcribe_file: () => "play a kick",
    add_transcription: ({ transcription }) => (transcription as { id: string }).id,
  });
  recorder = new Recorder();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  bridge.uninstall();
});

describe("Recorder", () => {
  it("is one instance per page", () => {
    expect(Recorder.getInstance()).toBe(Recorder.getInstance());
  });

  it("a second start returns the first id and does not start the microphone again", async () => {
    const id = await recorder.startRecording();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(await recorder.startRecording()).toBe(id);
    expect(mic.start).toHaveBeenCalledTimes(1);
  });

  it("a stop without a recording fails and calls nothing", async () => {
    await expect(recorder.stopRecording()).rejects.toThrow("No active recording");
    expect(mic.stop).not.toHaveBeenCalled();
  });

  it("returns the file and the id, then can record again", async () => {
    const id = await recorder.startRecording();
    expect(await recorder.stopRecording()).toEqual({ filePath: "/data/temp/rec.wav", id });
    expect(recorder.isRecording).toBe(false);
    expect(await recorder.startRecording()).not.toBe(id);
  });

  it("a failed start leaves it not recording", async () => {
    mic.start.mockRejectedValueOnce("no source");
    await expect(recorder.startRecording()).rejects.toBe("no source");
    expect(recorder.isRecording).toBe(false);
    await expect(recorder.stopRecording()).rejects.toThrow("No active recording");
  });

  it("a failed stop keeps it recording, so the next stop asks again", async () => {
    await recorder.startRecording();
    mic.stop.mockRejectedValueOnce("stop failed");
    await expect(recorder.stopRecording()).rejects.toBe("stop failed");
    expect(recorder.isRecording).toBe(true);
    await recorder.stopRecording();
    expect(mic.stop).toHaveBeenCalledTimes(2);
  });

  it("reports levels ten times a second in [0.1, 0.6) while recording, and never after", async () => {
    vi.useFakeTimers();
    const levels: number[] = [];
    recorder.setWaveformCallback((l) => levels.push(l));
    await recorder.startRecording();
    vi.advanceTimersByTime(WAVEFORM_INTERVAL_MS * 10);
    expect(levels).toHaveLength(10);
    for (const l of levels) {
      expect(l).toBeGreaterThanOrEqual(0.1);
      expect(l).toBeLessThan(0.6);
    }
    await recorder.stopRecording();
    vi.advanceTimersByTime(WAVEFORM_INTERVAL_MS * 10);
    expect(levels).toHaveLength(10);
  });

  it("runs no timer without a callback", async () => {
    vi.useFakeTimers();
    await recorder.startRecording();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("transcribes through the back end", async () => {
    expect(await recorder.transcribeFile("/a.wav")).toBe("play a kick");
    expect(bridge.callsOf("transcribe_file")).toEqual([{ filePath: "/a.wav" }]);
  });

  it.each([
    [2.5, { audio_duration: 2.5 }],
    [undefined, {}],
  ])("saves the record with exactly the fields it has (duration %s)", async (duration, extra) => {
    await recorder.saveTranscription("id-1", "hello", "/a.wav", duration);
    const [{ transcription }] = bridge.callsOf("add_transcription") as { transcription: Record<string, unknown> }[];
    expect(transcription).toEqual({
      id: "id-1",
      text: "hello",
      created_at: expect.any(Number),
      audio_file_path: "/a.wav",
      ...extra,
      model: "whisper-tiny-en",
      source: "microphone",
      language: "en",
      is_favorite: false,
    });
    expect(Object.keys(transcription)).toEqual(
      ["id", "text", "created_at", "audio_file_path", ...Object.keys(extra), "model", "source", "language", "is_favorite"],
    );
  });

  it("passes a failed save on", async () => {
    bridge.on("add_transcription", () => Promise.reject("Database not initialized"));
    await expect(recorder.saveTranscription("i", "t", "/p")).rejects.toBe("Database not initialized");
  });
});
