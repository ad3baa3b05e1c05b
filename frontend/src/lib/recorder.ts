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
    this.isRecording = true;
    console.log("[Recorder] Native recording started");
    const callback = this.onWaveformLevel;
    if (callback) {
      // The level is a lively stand-in, not measured from the audio.
      this.waveformInterval = setInterval(() => callback(Math.random() * 0.5 + 0.1), WAVEFORM_INTERVAL_MS);
    }
    return this.currentRecordingId;
  }

  async stopRecording(): Promise<{ filePath: string; id: string }> {
    if (!this.isRecording || this.currentRecordingId === null) {
      console.error("[Recorder] No active recording to stop");
      throw new Error("No active recording");
    }
    const id = this.currentRecordingId;
    if (this.waveformInterval !== null) {
      clearInterval(this.waveformInterval);
      this.waveformInterval = null;
    }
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

  async transcribeFile(filePath: string): Promise<string> {
    const text = await whisper.transcribeFile(filePath);
    console.log("[Recorder] Transcription result:", text);
    return text;
  }

  async saveTranscription(
    id: string,
    text: string,
    audioFilePath: string,
    audioDuration?: number,
    audioFileSize?: number,
  ): Promise<void> {
    const record: Partial<TranscriptionRecord> & Pick<TranscriptionRecord, "id" | "text" | "created_at"> = {
      id,
      text,
      created_at: Date.now(),
      audio_file_path: audioFilePath,
    };
    if (audioDuration !== undefined && audioDuration !== null) record.audio_duration = audioDuration;
    if (audioFileSize !== undefined && audioFileSize !== null) record.audio_file_size = audioFileSize;
    Object.assign(record, { model: "whisper-tiny-en", source: "microphone", language: "en", is_favorite: false });
    console.log("[Recorder] Saving transcription data:", record);
    await transcriptions.add(record);
    console.log("[Recorder] Transcription saved successfully");
  }
}
