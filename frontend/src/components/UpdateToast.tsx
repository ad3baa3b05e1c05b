import { useEffect, useRef, useState } from "react";
import { Download, RefreshCw, X } from "lucide-react";
import { boundText } from "@/lib/boundText";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { relaunch } from "@/shell/process";
import { check, type Update } from "@/shell/updater";

export const UPDATE_CHECK_DELAY_MS = 5000;

// The updater refuses with a plain text (the shell's error): that text is the reason shown.
function failureReason(error: unknown): string {
  const reason = error instanceof Error ? error.message : typeof error === "string" ? error.trim() : "";
  return reason ? boundText(reason, 300) : "Update failed";
}

type UpdateState =
  | { kind: "idle" }
  | { kind: "available"; update: Update }
  | { kind: "downloading"; progress: number }
  | { kind: "ready" }
  | { kind: "error"; message: string };

export function UpdateToast() {
  const [state, setState] = useState<UpdateState>({ kind: "idle" });
  const [hidden, setHidden] = useState(false);
  const installing = useRef(false);

  useEffect(() => {
    const timer = setTimeout(async () => {
      console.log("[updater] Checking for updates...");
      try {
        const update = await check();
        if (update) {
          console.log(`[updater] Update available: ${update.version}`);
          setState({ kind: "available", update });
        } else {
          console.log("[updater] App is up to date");
        }
      } catch (error) {
        console.error("[updater] Failed to check for updates:", error);
      }
    }, UPDATE_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const install = async () => {
    if (state.kind !== "available" || installing.current) return;
    installing.current = true;
    let total = 0;
    let done = 0;
    setState({ kind: "downloading", progress: 0 });
    try {
      await state.update.downloadAndInstall((event) => {
        switch (event.event) {
          case "Started":
            total = event.data?.contentLength ?? 0;
            console.log(`[updater] Downloading ${total} bytes`);
            break;
          case "Progress":
            done += event.data.chunkLength;
            setState({ kind: "downloading", progress: total > 0 ? Math.round((done / total) * 100) : 0 });
            break;
          case "Finished":
            console.log("[updater] Download complete");
            break;
        }
      });
      setState({ kind: "ready" });
    } catch (error) {
      console.error("[updater] Update failed:", error);
      setState({ kind: "error", message: failureReason(error) });
    }
  };

  const restart = async () => {
    try {
      await relaunch();
    } catch (error) {
      console.error("[updater] Update failed:", error);
    }
  };

  if (state.kind === "idle" || hidden) return null;

  const close = (
    <button type="button" aria-label="Close" onClick={() => setHidden(true)} className="text-foreground-muted hover:text-foreground">
      <X className="h-4 w-4" />
    </button>
  );

  let icon, title, detail, controls;
  switch (state.kind) {
    case "available":
      icon = <Download className="h-5 w-5 text-blue-500" />;
      title = "Update available";
      detail = `Version ${state.update.version}`;
      controls = (
        <>
          <Button size="sm" variant="default" onClick={() => void install()}>
            Update
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setHidden(true)}>
            Not now
          </Button>
          {close}
        </>
      );
      break;
    case "downloading":
      icon = <Spinner size={20} className="text-blue-500" />;
      title = "Updating...";
      detail = `${state.progress}% downloaded`;
      break;
    case "ready":
      icon = <RefreshCw className="h-5 w-5 text-green-500" />;
      title = "Update installed";
      detail = "Restart to apply";
      controls = (
        <Button size="sm" variant="default" onClick={() => void restart()}>
          Restart
        </Button>
      );
      break;
    case "error":
      icon = <Download className="h-5 w-5 text-blue-500" />;
      title = "Update failed";
      detail = state.message;
      controls = close;
      break;
  }

  return (
    <div role="status" className="fixed bottom-4 right-4 z-50 max-w-[calc(100vw-2rem)] animate-in slide-in-from-bottom-2 fade-in duration-300">
      <div className="flex items-center gap-3 rounded-lg border border-border bg-card px-4 py-3 shadow-lg">
        {icon}
        <div className="min-w-0">
          <p className="text-sm font-medium text-foreground">{title}</p>
          <p className="text-xs text-foreground-muted break-words">{detail}</p>
        </div>
        {controls && <div className="flex items-center gap-2">{controls}</div>}
      </div>
    </div>
  );
}
