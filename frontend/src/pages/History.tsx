import { useState } from "react";
import { Download, Search, X } from "lucide-react";
import { StatsPanel } from "@/components/history/StatsPanel";
import { TranscriptionHistory } from "@/components/history/TranscriptionHistory";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { database } from "@/lib/commands";
import { errorText } from "@/stores/errorText";

// What the last export came to, as the screen says it.
type ExportOutcome = { ok: boolean; text: string } | null;

// Shown texts stay short whatever a failure carries.
const MAX_OUTCOME_CHARS = 300;
const bounded = (text: string) => (text.length > MAX_OUTCOME_CHARS ? `${text.slice(0, MAX_OUTCOME_CHARS)}…` : text);

export function History() {
  const [searchQuery, setSearchQuery] = useState("");
  const [exporting, setExporting] = useState(false);
  const [deletions, setDeletions] = useState(0);
  const [outcome, setOutcome] = useState<ExportOutcome>(null);

  const exportCsv = async () => {
    setExporting(true);
    setOutcome(null);
    try {
      const result = await database.exportCsv();
      if (result.success) {
        console.log(`Exported ${result.count ?? 0} transcriptions`);
        const where = result.path ? ` to ${result.path}` : "";
        setOutcome({ ok: true, text: bounded(`Exported ${result.count ?? 0} transcriptions${where}`) });
      } else if (!result.cancelled) {
        console.error("Export failed:", result.error);
        setOutcome({ ok: false, text: bounded(`Export failed: ${result.error ?? "unknown reason"}`) });
      }
    } catch (error) {
      console.error("Export error:", error);
      const reason = errorText(error);
      const hint = reason.startsWith("Failed to write CSV") ? " Choose a folder you can write to and try again." : "";
      setOutcome({ ok: false, text: bounded(`Export failed: ${reason}.${hint}`) });
    } finally {
      setExporting(false);
    }
  };

  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-border bg-card px-6 py-4 [@media(max-height:560px)]:py-2">
        <div className="mb-4 flex items-center justify-between gap-2 [@media(max-height:560px)]:mb-2">
          <div>
            <h1 className="text-2xl font-bold text-foreground">History</h1>
            <p className="text-sm text-foreground-muted">Your recent transcriptions</p>
          </div>
          <Button variant="outline" size="sm" disabled={exporting} onClick={() => void exportCsv()}>
            <Download className="mr-2 h-4 w-4" />
            {exporting ? "Exporting..." : "Export CSV"}
          </Button>
        </div>
        {outcome && (
          <div
            role={outcome.ok ? "status" : "alert"}
            data-testid="export-outcome"
            className={`mb-2 flex items-start gap-2 text-sm ${outcome.ok ? "text-success" : "text-error"}`}
          >
            <span className="min-w-0 flex-1 break-words">{outcome.text}</span>
            <button
              type="button"
              aria-label="Dismiss"
              onClick={() => setOutcome(null)}
              className="shrink-0 rounded p-0.5 text-foreground-muted hover:text-foreground focus-visible:ring-1 focus-visible:ring-primary outline-none"
            >
              <X className="h-4 w-4" />
            </button>
          </div>
        )}
        <StatsPanel reloadKey={deletions} />
      </div>
      <div className="px-6 py-3 [@media(max-height:560px)]:py-2">
        <div className="relative">
          <Search className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-foreground-muted" />
          <Input
            type="text"
            placeholder="Search transcriptions..."
            value={searchQuery}
            onChange={(e) => setSearchQuery(e.target.value)}
            className="pl-9"
          />
        </div>
      </div>
      {/* The list always keeps room for a few entries; below that the screen scrolls. */}
      <div className="min-h-40 flex-1">
        <TranscriptionHistory searchQuery={searchQuery} onDeleted={() => setDeletions((n) => n + 1)} />
      </div>
    </div>
  );
}
