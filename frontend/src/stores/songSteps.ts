// The steps that reach more than one of the song, version and composition session stores: a song
// loaded, made, picked or deleted, a version viewed or stored, a composition result shown, tried
// on the engine and stored. The stores change only themselves; whatever crosses them is here.
import { songDb } from "@/lib/commands";
import type { Song, SongHistoryEntry } from "@/lib/types";
import type { ComposeResult, SongDiff } from "@/lib/compose/types";
import { errorText } from "./errorText";
import { useSessionStore } from "./compositionSession";
import { useSongsStore } from "./songs";
import { HISTORY_PAGE, parseDiff, useVersionsStore } from "./versions";

// What the back end answers for a version of a song that no longer exists.
const NO_SUCH_SONG = "Query returned no rows";

// How long storing a version waits for the engine's answer: new code is heard before the back end
// is asked to store it, but an engine still starting may not keep a version from being stored.
export const ENGINE_WAIT_MS = 1000;

// The song a composition was asked for: its id (null when none was current) and its title then.
export interface CompositionTarget {
  songId: number | null;
  title: string;
}

export interface Version {
  code: string;
  title: string;
  instruction: string;
  explanation: string;
  diff?: SongDiff | null;
}

const showError = (error: unknown) => useSessionStore.getState().setError(errorText(error));

// Clicks can overtake each other: only the latest selection may change the state.
let selectRequest = 0;

export async function loadSongs(): Promise<void> {
  const songs = useSongsStore.getState();
  songs.startLoadingSongs();
  try {
    songs.finishLoadingSongs(await songDb.getSongs());
  } catch (error) {
    console.error("[songSteps] Failed to load songs:", error);
    songs.finishLoadingSongs(null);
    showError(error);
  }
}

export async function createNewSong(title: string, code: string): Promise<Song> {
  try {
    const created = await songDb.createSong({ title, code });
    // A newer selection must not overwrite the song the user has just made.
    selectRequest++;
    useSongsStore.getState().showCreatedSong(created, code, title);
    // Nothing of the previous song's view carries over: no viewed version, no marks, no
    // versions, no code streamed for it.
    useSessionStore.getState().openSong(null);
    const versions = useVersionsStore.getState();
    versions.viewLatest();
    versions.clearList();
    console.log("[songSteps] Created new song:", created.id, title);
    void versions.loadHistory(created.id);
    return created;
  } catch (error) {
    console.error("[songSteps] Failed to create song:", error);
    showError(error);
    throw error;
  }
}

export async function selectSong(id: number): Promise<void> {
  const request = ++selectRequest;
  try {
    const found = await songDb.getSong(id);
    if (request !== selectRequest || !found) return;
    // The page read here also answers any version load still under way.
    const showList = useVersionsStore.getState().beginNewestRead();
    const page = await songDb.getSongHistoryPage(id, HISTORY_PAGE);
    if (request !== selectRequest) return;
    const latest = page.entries.at(-1);
    const diff = parseDiff(latest?.diff_json);
    useSongsStore.getState().showSong(found);
    // Code streamed for the song left behind is not this one's.
    useSessionStore.getState().openSong(diff);
    showList(page);
    console.log("[songSteps] Selected song:", found.id, found.title, "has diff:", diff !== null);
  } catch (error) {
    if (request !== selectRequest) return;
    console.error("[songSteps] Failed to select song:", error);
    showError(error);
  }
}

export async function deleteSong(id: number): Promise<void> {
  try {
    await songDb.deleteSong(id);
    if (useSongsStore.getState().removeSong(id)) useSessionStore.getState().leaveSong();
    console.log("[songSteps] Deleted song:", id);
  } catch (error) {
    console.error("[songSteps] Failed to delete song:", error);
    showError(error);
  }
}

// Views a version of the current song: its code, title and marks, without telling the back end.
export function selectHistoryEntry(entry: SongHistoryEntry): void {
  const diff = parseDiff(entry.diff_json);
  useSongsStore.getState().showCode(entry.code, entry.title);
  useVersionsStore.getState().viewVersion(entry.id);
  useSessionStore.getState().showMarks(diff);
  console.log("[songSteps] Loaded history entry:", entry.id, entry.title, "has diff:", diff !== null);
}

// Stores a version of a song and takes the song's new state into the list; resolves whether it
// was stored. A failure is shown: new code that was not stored must not pass for stored;
// `goneText` names a song deleted meanwhile.
export async function storeVersion(id: number, version: Version, goneText?: string): Promise<boolean> {
  const { code, title, instruction, explanation, diff } = version;
  console.log("[songSteps] Storing a version of song:", id);
  try {
    const updated = await songDb.updateSong(id, {
      code,
      title,
      instruction,
      explanation,
      ...(diff ? { diff_json: JSON.stringify(diff) } : {}),
    });
    useSongsStore.getState().replaceSong(updated);
    console.log("[songSteps] Updated song:", id, title);
    return true;
  } catch (error) {
    console.error("[songSteps] Failed to update song:", error);
    useSessionStore.getState().setError(goneText !== undefined && errorText(error) === NO_SUCH_SONG ? goneText : errorText(error));
    return false;
  }
}

// A composition result on screen: the code and title with the song, the song's own code rather
// than a version, and in the session its notice and marks, its checks starting with it.
function showResult(code: string, explanation: string, title: string, diff: SongDiff | null | undefined, stored: boolean) {
  useSongsStore.getState().showCode(code, title);
  useVersionsStore.getState().viewLatest();
  useSessionStore.getState().showResult(explanation, diff, stored);
}

// New code is heard first; storing waits for the engine, for a while at most.
function afterEngine(tried: Promise<void>): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, ENGINE_WAIT_MS)));
  return Promise.race([tried, limit]).finally(() => clearTimeout(timer));
}

// Stores the version, and tells the screen how that went when the result is still the one shown.
async function store(id: number, version: Version, goneText?: string): Promise<void> {
  const stored = await storeVersion(id, version, goneText);
  useSessionStore.getState().storeAnswered(version.code, stored);
}

// A result for the current song: shown, tried, then stored as its version when a song is current.
export function setSongWithDescription(code: string, explanation: string, title: string, diff?: SongDiff | null): void {
  const { currentSongId } = useSongsStore.getState();
  showResult(code, explanation, title, diff, currentSongId !== null);
  const tried = useSessionStore.getState().tryResult(code);
  if (currentSongId === null) return;
  const instruction = useSessionStore.getState().lastInstruction;
  void afterEngine(tried)
    .then(() => store(currentSongId, { code, title, instruction, explanation, diff }))
    .finally(() => useVersionsStore.getState().loadHistory(currentSongId));
}

// A composition belongs to the song it was asked for, whatever is shown when it ends. Its result
// is shown only while that song is; a song deleted meanwhile gets nothing.
export async function applyComposition(target: CompositionTarget, instruction: string, result: ComposeResult): Promise<void> {
  const { song: code, title, explanation, diff } = result;
  let id = target.songId;
  if (useSongsStore.getState().currentSongId === id) {
    showResult(code, explanation, title, diff, true);
    await afterEngine(useSessionStore.getState().tryResult(code));
  }
  if (id === null) {
    let created: Song;
    try {
      created = await songDb.createSong({ title, code: "" });
    } catch (error) {
      console.error("[songSteps] Failed to create song:", error);
      useSessionStore.getState().storeFailed(errorText(error));
      return;
    }
    console.log("[songSteps] Created new song:", created.id, title);
    id = created.id;
    if (useSongsStore.getState().addMadeSong(created)) useVersionsStore.getState().clearList();
  }
  const gone = `The composition was not stored: its track "${target.title || "Untitled"}" was deleted while it was being composed.`;
  await store(id, { code, title, instruction, explanation, diff }, gone);
  await useVersionsStore.getState().loadHistory(id);
}
