// The microphone recorder: the default input device to a WAV file in the data folder.
import { invoke } from "./core";

// Resolves once recording has begun.
export function startRecording(): Promise<void> {
  return invoke<null>("plugin:recorder|start_recording").then(() => undefined);
}

// Resolves with the path of the finished WAV file.
export function stopRecording(): Promise<string> {
  return invoke<string>("plugin:recorder|stop_recording");
}
