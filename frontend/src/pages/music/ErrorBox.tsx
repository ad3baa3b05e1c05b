// What went wrong, above the code, and closable. Its report reads whole without a scroll in any
// window: the box takes the room it needs and the code view below gives way while it shows (the
// player bar stays, since the report may say to press Play). The first line says in plain words
// what happened and what to do, and advice after it stays; the technical words below it (the
// engine's or the client's own) fold behind a control, as a short window has no room for them.
import { useState } from "react";
import { X } from "lucide-react";
import { boundText } from "@/lib/boundText";
import { Button } from "@/components/ui/button";
import { Readout } from "@/components/ui/readout";

const MAX_SHOWN = 2000;
// The player's advice on code that did not run starts so.
const ADVICE_MARK = "💡";

// The report's lines split into those always shown and the technical ones that fold.
export function splitReport(text: string): { shown: string; folded: string } {
  const [first, ...rest] = text.split("\n");
  const lines = rest.filter((line) => line.trim() !== "");
  const isAdvice = (line: string) => line.startsWith(ADVICE_MARK);
  return {
    shown: [first, ...lines.filter(isAdvice)].join("\n"),
    folded: lines.filter((line) => !isAdvice(line)).join("\n"),
  };
}

export function ErrorBox({ text, onClose }: { text: string; onClose: () => void }) {
  const { shown, folded } = splitReport(boundText(text, MAX_SHOWN));
  // Each new report starts folded.
  const [open, setOpen] = useState<string | null>(null);
  const detailsShown = open === text && folded !== "";
  return (
    // Shrinks below its text only when even the code's room is not enough: then it scrolls.
    <div role="alert" className="mb-3 flex min-h-0 flex-col overflow-y-auto border border-error/30 bg-error/[0.05] px-3 py-2">
      <div className="flex items-center gap-3">
        <Readout as="div" className="flex-1 text-fs-2xs text-error/60">
          ERROR
        </Readout>
        {folded !== "" && (
          <Button
            type="button"
            variant="bracketedError"
            size="text"
            aria-expanded={detailsShown}
            onClick={() => setOpen(detailsShown ? null : text)}
          >
            {detailsShown ? "(HIDE DETAILS)" : "(DETAILS)"}
          </Button>
        )}
        <button
          type="button"
          aria-label="Close error"
          onClick={onClose}
          className="shrink-0 text-error/50 hover:text-error transition-colors"
        >
          <X size={14} />
        </button>
      </div>
      <div data-testid="error-text" className="text-fs-md text-error/80 mt-0.5 whitespace-pre-wrap break-words">
        {shown}
      </div>
      {detailsShown && (
        <div data-testid="error-details" className="text-fs-sm font-mono text-error/60 mt-1 whitespace-pre-wrap break-words">
          {folded}
        </div>
      )}
    </div>
  );
}
