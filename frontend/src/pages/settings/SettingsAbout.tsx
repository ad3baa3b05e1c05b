import { useEffect, useState } from "react";
import { ExternalLink } from "lucide-react";
import { getVersion } from "@/shell/app";
import { openUrl } from "@/shell/opener";
import { SettingsHeader, SettingsPanel } from "./SettingsPanel";

export const SITE_URL = "https://pelmor.app";

const LINKS = [
  { label: "Privacy Policy", url: `${SITE_URL}/privacy` },
  { label: "Terms of Service", url: `${SITE_URL}/terms` },
];

export function SettingsAbout() {
  const [version, setVersion] = useState("...");

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(v),
      () => live && setVersion("unknown"),
    );
    return () => {
      live = false;
    };
  }, []);

  const open = async (url: string) => {
    try {
      await openUrl(url);
    } catch (error) {
      console.error("Failed to open link:", error);
    }
  };

  return (
    <div className="space-y-6">
      <SettingsHeader title="ABOUT" subtitle="Information about Pelmor" />
      <SettingsPanel label="APPLICATION" className="p-4 space-y-4">
        <div className="flex items-center gap-4">
          <div className="flex h-12 w-12 items-center justify-center border border-primary/30 bg-primary/[0.08]">
            <svg className="h-6 w-6 text-primary" fill="none" stroke="currentColor" strokeWidth={2} viewBox="0 0 24 24">
              <polyline points="15 6 9 12 15 18" />
            </svg>
          </div>
          <div>
            <div className="text-fs-sm font-display tracking-wide text-foreground">PELMOR</div>
            <div className="text-fs-xs text-foreground-muted/50 data-readout">V{version}</div>
          </div>
        </div>
        <p className="text-fs-sm text-foreground/60">
          Voice-powered music composition tool. Speak your ideas and Pelmor translates them into live-coded music
          using Strudel.
        </p>
        <div className="grid grid-cols-2 gap-4 pt-3 border-t border-border/30">
          <div>
            <div className="data-readout text-fs-2xs text-foreground-muted/40">PLATFORM</div>
            <div className="text-fs-sm text-foreground/60 mt-0.5">{navigator.platform}</div>
          </div>
          <div>
            <div className="data-readout text-fs-2xs text-foreground-muted/40">ENGINE</div>
            <div className="text-fs-sm text-foreground/60 mt-0.5">Strudel + Whisper</div>
          </div>
        </div>
      </SettingsPanel>
      <SettingsPanel label="LINKS" className="px-4">
        {LINKS.map(({ label, url }, i) => (
          <button
            key={url}
            type="button"
            onClick={() => void open(url)}
            className={
              "flex items-center w-full py-3 text-fs-sm text-foreground-muted hover:text-foreground transition-colors" +
              (i === 0 ? " border-b border-border/30" : "")
            }
          >
            {label}
            <ExternalLink className="ml-auto h-3 w-3" />
          </button>
        ))}
      </SettingsPanel>
    </div>
  );
}
