import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { markCompositions, takePageNotice, type PageNoticeText } from "@/stores/pageNotice";

// Says once, above every screen, that the page was loaded again and what was lost with the old one.
export function PageNotice() {
  const [notice, setNotice] = useState<PageNoticeText | null>(null);

  useEffect(() => {
    let live = true;
    // The mark of the old page's composition is read before this page's own replaces it.
    const told = takePageNotice();
    const unmark = markCompositions();
    void told.then((text) => live && setNotice(text));
    return () => {
      live = false;
      unmark();
    };
  }, []);

  if (!notice) return null;
  return (
    <div
      role="alert"
      data-testid="page-notice"
      className="fixed inset-x-0 top-2 z-50 mx-auto w-[min(36rem,calc(100vw-1rem))] max-h-[calc(100vh-1rem)] overflow-auto border border-warning/40 bg-card px-4 py-3"
    >
      <p className="data-readout text-fs-sm text-warning">{notice.title}</p>
      {notice.lines.map((line) => (
        <p key={line} className="mt-1 text-fs-sm text-foreground break-words">
          {line}
        </p>
      ))}
      <div className="mt-2 flex justify-end">
        <Button variant="readout" size="readout" onClick={() => setNotice(null)}>
          OK
        </Button>
      </div>
    </div>
  );
}
