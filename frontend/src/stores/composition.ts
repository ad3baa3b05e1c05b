// One spoken instruction composed for the song it was asked for, with a way out while it runs.
import { API_URL, composeTextStream, type ComposeMetadata } from "@/lib/compose/composeTextStream";
import { describeComposeFailure, isCancelled } from "@/lib/compose/composeFailure";
import { platform } from "@/shell/os";
import { useSessionStore } from "./compositionSession";
import { applyComposition } from "./songSteps";
import { useSongsStore } from "./songs";

let running: AbortController | null = null;

export async function composeInstruction(transcript: string): Promise<void> {
  const { song: code, currentSongId, title } = useSongsStore.getState();
  const target = { songId: currentSongId, title };
  const session = useSessionStore.getState();
  session.setLastInstruction(transcript);
  session.startComposing(target.songId);
  let metadata: ComposeMetadata | undefined;
  try {
    metadata = { songId: target.songId ?? 0, songTitle: target.title ?? "", os: platform() };
  } catch (error) {
    console.warn("[composition] Failed to get device metadata:", error);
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
        onPartial: (partial) => session.startStreaming(partial),
        onToolCall: (toolName) =>
          session.setToolStatus(`Searching ${toolName === "listSamples" ? "samples" : toolName}...`),
        onToolResult: () => session.setToolStatus(null),
      },
      metadata,
      { signal: controller.signal },
    );
  } catch (error) {
    if (isCancelled(error)) {
      console.log("[composition] Composition cancelled");
    } else {
      console.error("[composition] Composition failed:", error);
      session.failComposing(describeComposeFailure(error, API_URL));
    }
    session.finishComposing();
    return;
  } finally {
    if (running === controller) running = null;
  }
  // The screen shows the result and leaves the composing phase in one step, so that a playing
  // screen swaps the new version in at once; storing it goes on behind.
  const stored = applyComposition(target, transcript, result);
  session.finishComposing();
  await stored;
  console.log("[composition] Composition complete:", result.title, "-", result.explanation);
}

// Ends the running composition at once: nothing of it is stored or shown.
export function cancelComposition(): void {
  running?.abort();
}

// A failure of the record step before any composition, shown where the composition's own are.
export function showFailure(text: string): void {
  useSessionStore.getState().setError(text);
}
