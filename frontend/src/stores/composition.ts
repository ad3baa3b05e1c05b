// One spoken instruction composed for the song it was asked for, with a way out while it runs.
import { API_URL, composeTextStream, type ComposeMetadata } from "@/lib/compose/composeTextStream";
import { describeComposeFailure, isCancelled } from "@/lib/compose/composeFailure";
import { platform } from "@/shell/os";
import { useSongStore } from "./songStore";

let running: AbortController | null = null;

export async function composeInstruction(transcript: string): Promise<void> {
  const songs = useSongStore.getState();
  const code = songs.song;
  const target = { songId: songs.currentSongId, title: songs.title };
  songs.setLastInstruction(transcript);
  songs.startComposing(target.songId);
  let metadata: ComposeMetadata | undefined;
  try {
    metadata = { songId: target.songId ?? 0, songTitle: target.title ?? "", os: platform() };
  } catch (error) {
    console.warn("[Recording] Failed to get device metadata:", error);
    metadata = undefined;
  }
  const controller = new AbortController();
  running = controller;
  let result;
  try {
    result = await composeTextStream(
      transcript,
      code,
      {
        onPartial: (partial) => useSongStore.getState().startStreaming(partial),
        onToolCall: (toolName) =>
          useSongStore.getState().setToolStatus(`Searching ${toolName === "listSamples" ? "samples" : toolName}...`),
        onToolResult: () => useSongStore.getState().setToolStatus(null),
      },
      metadata,
      { signal: controller.signal },
    );
  } catch (error) {
    if (isCancelled(error)) {
      console.log("[Recording] Composition cancelled");
    } else {
      console.error("[Recording] Composition failed:", error);
      useSongStore.getState().setError(describeComposeFailure(error, API_URL));
    }
    useSongStore.getState().finishComposing();
    return;
  } finally {
    if (running === controller) running = null;
  }
  // The screen shows the result and leaves the composing phase in one step, so that a playing
  // screen swaps the new version in at once; storing it goes on behind.
  const stored = useSongStore.getState().applyComposition(target, transcript, result);
  useSongStore.getState().finishComposing();
  await stored;
  console.log("[Recording] Composition complete:", result.title, "-", result.explanation);
}

// Ends the running composition at once: nothing of it is stored or shown.
export function cancelComposition(): void {
  running?.abort();
}

// A failure of the record step before any composition, shown where the composition's own are.
export function showFailure(text: string): void {
  useSongStore.getState().setError(text);
}
