import { audio, transcriptions, whisper } from "./commands";
import { startRecording, stopRecording } from "@/shell/recorder";
import type { TranscriptionRecord } from "./types";

export type WaveformCallback = (level: number) => void;

export const WAVEFORM_INTERVAL_MS = 100;

// One per page: records the microphone through the shell, has the file transcribed and stores the
// transcript.
export class Recorder {
  private static instance: Recorder | null = null;

  currentRecordingId: string | null = null;
  isRecording = false;
  onWaveformLevel: WaveformCallback | null = null;
  waveformInterval: ReturnType<typeof setInterval> | null = null;

  static getInstance(): Recorder {
    Recorder.instance ??= new Recorder();
    return Recorder.instance;
  }

  setWaveformCallback(callback: WaveformCallback | null): void {
    this.onWaveformLevel = callback;
  }

  async startRecording(): Promise<string> {
    if (this.isRecording) {
      console.log("[Recorder] Already recording, ignoring");
      return this.currentRecordingId ?? "";
    }
    this.currentRecordingId = crypto.randomUUID();
    console.log("[Recorder] Generated recording ID:", this.currentRecordingId);
    await startRecording();
    this.began();
    console.log("[Recorder] Native recording started");
    return this.currentRecordingId;
  }

  // Takes on a recording that other code of the page started: the record control can stop it.
  adoptRecording(): string {
    if (this.isRecording && this.currentRecordingId !== null) return this.currentRecordingId;
    this.currentRecordingId = crypto.randomUUID();
    this.began();
    console.log("[Recorder] Took on a recording started elsewhere:", this.currentRecordingId);
    return this.currentRecordingId;
  }

  // The microphone was stopped by other code: nothing of it is ours to stop any more.
  forgetRecording(): void {
    this.endLevel();
    this.isRecording = false;
    this.currentRecordingId = null;
  }

  private began(): void {
    this.isRecording = true;
    const callback = this.onWaveformLevel;
    if (callback) {
      // The level is a lively stand-in, not measured from the audio.
      this.waveformInterval = setInterval(() => callback(Math.random() * 0.5 + 0.1), WAVEFORM_INTERVAL_MS);
    }
  }

  private endLevel(): void {
    if (this.waveformInterval !== null) {
      clearInterval(this.waveformInterval);
      this.waveformInterval = null;
    }
  }

  async stopRecording(): Promise<{ filePath: string; id: string }> {
    if (!this.isRecording || this.currentRecordingId === null) {
      console.error("[Recorder] No active recording to stop");
      throw new Error("No active recording");
    }
    const id = this.currentRecordingId;
    this.endLevel();
    const filePath = await stopRecording();
    console.log("[Recorder] Native recording stopped, WAV file at:", filePath);
    this.isRecording = false;
    return { filePath, id };
  }

  // Ends the recording without keeping it: the microphone stops and its file is removed.
  async discardRecording(): Promise<void> {
    const { filePath } = await this.stopRecording();
    await audio.removeTemp(filePath);
    console.log("[Recorder] Recording discarded:", filePath);
  }

  // Removes a recording that gave no transcript; a failure is only logged, the cycle goes on.
  async removeRecordingFile(filePath: string): Promise<void> {
    try {
      await audio.removeTemp(filePath);
      console.log("[Recorder] Recording without transcript removed:", filePath);
    } catch (error) {
      console.warn("[Recorder] Failed to remove recording:", error);
    }
  }

  async transcribeFile(filePath: string): Promise<string> {
    const text = await whisper.transcribeFile(filePath);
    console.log("[Recorder] Transcription result:", text);
    return text;
  }

  async saveTranscription(
    id: string,
    text: string,
    audioFilePath: string | null,
    audioDuration?: number,
    audioFileSize?: number,
  ): Promise<void> {
    const record: Partial<TranscriptionRecord> & Pick<TranscriptionRecord, "id" | "text" | "created_at"> = {
      id,
      text,
      created_at: Date.now(),
    };
    // A recording whose file was removed is stored without a path: there is nothing to play.
    if (audioFilePath !== null) record.audio_file_path = audioFilePath;
    if (audioDuration !== undefined && audioDuration !== null) record.audio_duration = audioDuration;
    if (audioFileSize !== undefined && audioFileSize !== null) record.audio_file_size = audioFileSize;
    Object.assign(record, { model: "whisper-tiny-en", source: "microphone", language: "en", is_favorite: false });
    console.log("[Recorder] Saving transcription data:", record);
    await transcriptions.add(record);
    console.log("[Recorder] Transcription saved successfully");
  }
}
