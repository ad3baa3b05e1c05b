// What went wrong, above the code: bounded in length and height, so that the code view keeps its
// room, and closable.
import { X } from "lucide-react";
import { boundText } from "@/lib/boundText";
import { Readout } from "@/components/ui/readout";

const MAX_SHOWN = 2000;

export function ErrorBox({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <div
      role="alert"
      className="mb-3 flex items-start gap-2 shrink-0 max-h-[max(4.5rem,15vh)] overflow-hidden border border-error/30 bg-error/[0.05] px-3 py-2"
    >
      <div className="flex-1 min-w-0 self-stretch overflow-y-auto">
        <Readout as="div" className="text-fs-2xs text-error/60">ERROR</Readout>
        <div data-testid="error-text" className="text-fs-md text-error/80 mt-0.5 whitespace-pre-wrap break-words">
          {boundText(text, MAX_SHOWN)}
        </div>
      </div>
      <button
        type="button"
        aria-label="Close error"
        onClick={onClose}
        className="shrink-0 text-error/50 hover:text-error transition-colors"
      >
        <X size={14} />
      </button>
    </div>
  );
}
