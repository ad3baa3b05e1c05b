import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ChevronLeft, ChevronRight, Copy, Play, Square, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { audio, transcriptions as transcriptionCommands } from "@/lib/commands";
import type { TranscriptionRecord } from "@/lib/types";
import { formatRelativeTime } from "@/lib/dates";
import { useNow } from "@/lib/useNow";
import { highlightSearchMatch } from "@/lib/searchFold";
import { errorText } from "@/stores/errorText";
import { MAX_SHOWN_CHARS, PREVIEW_CHARS, textPreview } from "@/lib/textPreview";
import { ReadFailureLine, useReadAgain, type ReadFailure } from "./readAgain";
import { subscribe } from "./StatsPanel";
import { useRowsByFrame } from "./useRowsByFrame";

export const ITEMS_PER_PAGE = 100;
// Sent by the back end, with the file's path, when a recording has played to its end.
export const PLAYBACK_ENDED_EVENT = "audio-playback-ended";

function HighlightedText({ text, query }: { text: string; query: string }) {
  const found = highlightSearchMatch(text, query);
  if (!found) return <>{text}</>;
  return (
    <>
      {found.before}
      <span className="bg-warning/30 text-foreground">{found.match}</span>
      {found.after}
    </>
  );
}

const characters = new Intl.NumberFormat();

// A bounded window of the transcript: a stored text of megabytes would hold the page for seconds.
// "SHOW MORE" widens it up to a limit; Copy always takes the whole text.
function TranscriptText({ text, query }: { text: string; query: string }) {
  const [limit, setLimit] = useState(PREVIEW_CHARS);
  const shown = useMemo(() => textPreview(text, query, limit), [text, query, limit]);
  const cut = shown.cutBefore || shown.cutAfter;
  return (
    <>
      <p className="whitespace-pre-wrap break-words text-foreground">
        {shown.cutBefore && "…"}
        <HighlightedText text={shown.text} query={query} />
        {shown.cutAfter && "…"}
      </p>
      {cut && (
        <p className="mt-1 text-xs text-foreground-muted">
          {`Showing ${characters.format(shown.text.length)} of ${characters.format(text.length)} characters`}
          {limit < MAX_SHOWN_CHARS ? (
            <button
              type="button"
              className="ml-2 text-primary hover:underline focus-visible:underline"
              onClick={() => setLimit((n) => Math.min(MAX_SHOWN_CHARS, n * 10))}
            >
              SHOW MORE
            </button>
          ) : (
            " · Copy takes the whole text"
          )}
        </p>
      )}
    </>
  );
}

export function TranscriptionHistory({ searchQuery, onDeleted }: { searchQuery: string; onDeleted?: () => void }) {
  const [items, setItems] = useState<TranscriptionRecord[]>([]);
  const [total, setTotal] = useState(0);
  const [pageState, setPageState] = useState({ page: 0, query: searchQuery });
  const [loading, setLoading] = useState(true);
  // Why the last load failed (another program holding the database, say); the list shown stays.
  const [loadError, setLoadError] = useState<ReadFailure | null>(null);
  // A read again after a failure, which keeps the failure and the list shown while it runs.
  const [readingAgain, setReadingAgain] = useState(false);
  const [playingId, setPlayingId] = useState<string | null>(null);
  // "Just now" moves on while the screen stays open; a list just loaded is aged from its load.
  const tick = useNow();
  const now = useMemo(() => Math.max(tick, Date.now()), [tick, items]);
  // Only the latest request may fill the list: answers can arrive out of order while typing.
  const latestRequest = useRef(0);
  const listBox = useRef<HTMLDivElement>(null);
  const { drawn, drawFromTop } = useRowsByFrame(items.length);

  const load = useCallback(async (pageToLoad: number, query: string, again = false) => {
    const request = ++latestRequest.current;
    if (again) setReadingAgain(true);
    else setLoading(true);
    try {
      const answer = await transcriptionCommands.list({
        limit: ITEMS_PER_PAGE,
        offset: pageToLoad * ITEMS_PER_PAGE,
        query: query === "" ? null : query,
        sortBy: "created_at",
        sortOrder: "DESC",
        favorite: null,
      });
      if (request !== latestRequest.current) return;
      drawFromTop(listBox.current);
      setItems(answer.transcriptions);
      setTotal(answer.total);
      setLoadError(null);
    } catch (error) {
      if (request !== latestRequest.current) return;
      console.error("Failed to load transcriptions:", error);
      setLoadError({ text: errorText(error) });
    }
    setLoading(false);
    setReadingAgain(false);
  }, [drawFromTop]);

  // The page belongs to the query it was chosen for: a new query starts on its first page, in the
  // same render that loads it, and forgets the old page so that going back to an earlier query
  // starts on its first page too.
  if (pageState.query !== searchQuery) setPageState({ page: 0, query: searchQuery });
  const effectivePage = pageState.query === searchQuery ? pageState.page : 0;
  const setPage = (next: number) => setPageState({ page: next, query: searchQuery });

  useEffect(() => {
    void load(effectivePage, searchQuery);
  }, [effectivePage, searchQuery, load]);

  const current = useRef({ page: effectivePage, searchQuery });
  useEffect(() => {
    current.current = { page: effectivePage, searchQuery };
  });

  const readAgain = useCallback(() => void load(current.current.page, current.current.searchQuery, true), [load]);
  useReadAgain(loadError, readAgain);

  useEffect(
    () =>
      subscribe("transcription-added", () => {
        console.log("[TranscriptionHistory] Received transcription-added event, refreshing...");
        void load(current.current.page, current.current.searchQuery);
      }),
    [load],
  );

  // The sound started last, until the back end says that it has played to its end. A short sound
  // can end before its play call has answered.
  const playback = useRef<{ path: string; ended: boolean } | null>(null);
  useEffect(
    () =>
      subscribe<string>(PLAYBACK_ENDED_EVENT, (path) => {
        const current = playback.current;
        if (current === null || current.path !== path) return;
        current.ended = true;
        playback.current = null;
        setPlayingId(null);
      }),
    [],
  );

  const togglePlay = async (item: TranscriptionRecord) => {
    if (playingId === item.id) {
      playback.current = null;
      try {
        await audio.stop();
      } catch (error) {
        console.error("Failed to play audio:", error);
      }
      setPlayingId(null);
      return;
    }
    try {
      if (playingId !== null) await audio.stop();
      const started = { path: item.audio_file_path!, ended: false };
      playback.current = started;
      await audio.play(started.path);
      if (!started.ended) setPlayingId(item.id);
    } catch (error) {
      console.error("Failed to play audio:", error);
    }
  };

  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };

  const remove = async (id: string) => {
    if (!window.confirm("Are you sure you want to delete this transcription?")) return;
    try {
      await transcriptionCommands.remove(id);
      setItems((list) => list.filter((t) => t.id !== id));
      setTotal((n) => n - 1);
      onDeleted?.();
    } catch (error) {
      console.error("Failed to delete transcription:", error);
    }
  };

  const pages = Math.ceil(total / ITEMS_PER_PAGE);
  // Also shown when the page lies past the last one (its last entry was deleted), so there is
  // always a way back.
  const showPager = pages > 1 || effectivePage > 0;

  return (
    <div className="flex h-full flex-col">
      {loadError !== null && !loading && (
        <ReadFailureLine
          testId="history-error"
          className="border-b border-border px-6 py-3"
          text={`Could not read the transcriptions: ${loadError.text}`}
          reading={readingAgain}
          onReadAgain={readAgain}
        />
      )}
      <div ref={listBox} className="flex-1 overflow-auto">
        {loading ? (
          <div className="flex h-full items-center justify-center py-12">
            <Spinner size={24} role="status" aria-label="Loading" className="text-foreground-muted" />
          </div>
        ) : items.length === 0 && loadError === null ? (
          <div className="py-12 text-center">
            <p className="text-foreground-muted">No transcriptions found</p>
            {searchQuery !== "" && <p className="mt-1 text-sm text-foreground-muted/60">Try a different search term</p>}
          </div>
        ) : (
          <ul className="divide-y divide-border">
            {items.slice(0, drawn).map((item) => (
              <li key={item.id} data-testid="transcription" className="group flex items-start gap-4 px-6 py-4 hover:bg-card-hover">
                <div className="min-w-0 flex-1">
                  <TranscriptText text={item.text} query={searchQuery} />
                  <p className="mt-1 text-xs text-foreground-muted">
                    {formatRelativeTime(item.created_at, now)}
                    {item.audio_duration ? ` · ${Math.round(item.audio_duration)}s` : ""}
                  </p>
                </div>
                <div className="flex items-center gap-1 opacity-0 transition-opacity group-hover:opacity-100 focus-within:opacity-100">
                  {item.audio_file_path && (
                    <Button
                      variant="ghost"
                      size="icon"
                      aria-label={playingId === item.id ? "Stop" : "Play"}
                      onClick={() => void togglePlay(item)}
                    >
                      {playingId === item.id ? <Square className="h-4 w-4" /> : <Play className="h-4 w-4" />}
                    </Button>
                  )}
                  <Button variant="ghost" size="icon" aria-label="Copy" onClick={() => void copy(item.text)}>
                    <Copy className="h-4 w-4" />
                  </Button>
                  <Button variant="ghost" size="icon" aria-label="Delete" onClick={() => void remove(item.id)}>
                    <Trash2 className="h-4 w-4 text-error" />
                  </Button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
      {showPager && (
        <div className="flex items-center justify-center gap-4 border-t border-border px-6 py-3">
          <Button
            variant="outline"
            size="sm"
            disabled={effectivePage === 0}
            onClick={() => setPage(Math.max(0, effectivePage - 1))}
          >
            <ChevronLeft className="mr-1 h-4 w-4" />
            Previous
          </Button>
          <span className="text-sm text-foreground-muted">
            Page {effectivePage + 1} of {Math.max(pages, 1)}
          </span>
          <Button
            variant="outline"
            size="sm"
            disabled={effectivePage >= pages - 1}
            onClick={() => setPage(Math.min(pages - 1, effectivePage + 1))}
          >
            Next
            <ChevronRight className="ml-1 h-4 w-4" />
          </Button>
        </div>
      )}
    </div>
  );
}
