import { useState } from "react";
import { Download, Search } from "lucide-react";
import { StatsPanel } from "@/components/history/StatsPanel";
import { TranscriptionHistory } from "@/components/history/TranscriptionHistory";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { database } from "@/lib/commands";

export function History() {
  const [searchQuery, setSearchQuery] = useState("");
  const [exporting, setExporting] = useState(false);
  const [deletions, setDeletions] = useState(0);

  const exportCsv = async () => {
    setExporting(true);
    try {
      const result = await database.exportCsv();
      if (result.success) console.log(`Exported ${result.count ?? 0} transcriptions`);
      else if (!result.cancelled) console.error("Export failed:", result.error);
    } catch (error) {
      console.error("Export error:", error);
    } finally {
      setExporting(false);
    }
  };

  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-border bg-card px-6 py-4">
        <div className="mb-4 flex items-center justify-between">
          <div>
            <h1 className="text-2xl font-bold text-foreground">History</h1>
            <p className="text-sm text-foreground-muted">Your recent transcriptions</p>
          </div>
          <Button variant="outline" size="sm" disabled={exporting} onClick={() => void exportCsv()}>
            <Download className="mr-2 h-4 w-4" />
            {exporting ? "Exporting..." : "Export CSV"}
          </Button>
        </div>
        <StatsPanel reloadKey={deletions} />
      </div>
      <div className="px-6 py-3">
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
      <div className="min-h-0 flex-1">
        <TranscriptionHistory searchQuery={searchQuery} onDeleted={() => setDeletions((n) => n + 1)} />
      </div>
    </div>
  );
}
