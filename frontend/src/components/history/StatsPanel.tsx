import { useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { Clock, FileText, Mic } from "lucide-react";
import { Card } from "@/components/ui/card";
import { transcriptions } from "@/lib/commands";
import type { TranscriptionStats } from "@/lib/types";
import { listen } from "@/shell/core";
import { errorText } from "@/stores/errorText";
import { formatDuration } from "./formatDuration";
import { ReadFailureLine, useReadAgain, type ReadFailure } from "./readAgain";

export function StatsCard({ title, value, icon: Icon }: { title: string; value: string; icon: ComponentType<{ className?: string }> }) {
  return (
    // Compact in a narrow or low window, so the three stay in one row and the list keeps its room.
    // A hard one-pixel shadow in place of the blurred one: painted on the CPU, the blur cost about
    // 50 ms in every frame that drew the screen, the opening's and each of its list's.
    <Card className="flex min-w-0 items-center justify-between gap-2 p-2 sm:p-4 [@media(max-height:560px)]:p-2 shadow-[0_1px_0_0_rgb(0_0_0/0.1)]">
      <div className="min-w-0">
        <p className="truncate text-xs text-foreground-muted" title={title}>
          {title}
        </p>
        <p className="truncate text-lg font-bold text-foreground sm:text-2xl [@media(max-height:560px)]:text-lg">{value}</p>
      </div>
      <Icon className="hidden h-5 w-5 shrink-0 text-foreground-muted sm:block" />
    </Card>
  );
}

const numberFormat = new Intl.NumberFormat();
// A total not read (yet, or since a read failed) is not shown as 0.
const UNKNOWN = "—";

// `reloadKey`: the totals load again whenever it changes (after a delete on this screen).
export function StatsPanel({ reloadKey = 0 }: { reloadKey?: number }) {
  const [stats, setStats] = useState<TranscriptionStats | null>(null);
  const [failure, setFailure] = useState<ReadFailure | null>(null);
  const [reading, setReading] = useState(false);

  // Only the latest read says what the totals are: a read under a lock answers seconds late.
  const latestRead = useRef(0);

  const load = useCallback(async () => {
    const read = ++latestRead.current;
    setReading(true);
    try {
      const answer = await transcriptions.stats();
      if (read !== latestRead.current) return;
      setStats(answer);
      setFailure(null);
    } catch (error) {
      console.error("Error fetching stats:", error);
      if (read !== latestRead.current) return;
      setFailure({ text: errorText(error) });
    }
    setReading(false);
  }, []);
  const readAgain = useCallback(() => void load(), [load]);
  useReadAgain(failure, readAgain);

  useEffect(() => subscribe("transcription-added", () => void load()), [load]);
  useEffect(() => {
    void load();
  }, [load, reloadKey]);

  const shown = (format: (stats: TranscriptionStats) => string) => (stats === null ? UNKNOWN : format(stats));
  return (
    <>
      <div className="grid grid-cols-3 gap-2 sm:gap-4">
        <StatsCard title="Total Words Spoken" value={shown((s) => numberFormat.format(s.total_words))} icon={FileText} />
        <StatsCard title="Total Recording Time" value={shown((s) => formatDuration(s.total_duration))} icon={Clock} />
        <StatsCard title="Total Transcriptions" value={shown((s) => numberFormat.format(s.total_count))} icon={Mic} />
      </div>
      {failure && (
        <ReadFailureLine
          testId="stats-error"
          className="mt-2"
          text={`Could not read the totals${stats === null ? "" : " again; those shown are from before"}: ${failure.text}`}
          reading={reading}
          onReadAgain={readAgain}
        />
      )}
    </>
  );
}

// Subscribes for the life of an effect; an unmount before the subscription resolves still ends it.
export function subscribe<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  let stop: (() => void) | null = null;
  let ended = false;
  listen<T>(event, ({ payload }) => handler(payload)).then(
    (unlisten) => {
      if (ended) unlisten();
      else stop = unlisten;
    },
    (error) => console.error(`Failed to listen for ${event}:`, error),
  );
  return () => {
    ended = true;
    stop?.();
  };
}
