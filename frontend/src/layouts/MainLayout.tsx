import { useEffect } from "react";
import { Outlet } from "react-router-dom";
import { PageNotice } from "@/components/PageNotice";
import { UpdateToast } from "@/components/UpdateToast";
import { cn } from "@/lib/cn";
import { useRecordingStore } from "@/stores/recordingStore";
import { useSettingsStore } from "@/stores/settingsStore";
import { NavLinks } from "./NavLinks";
import { mainNavItems } from "./navigation";

const railLinkClass = {
  base: "group relative flex h-10 w-10 items-center justify-center transition-all duration-200",
  active: "text-primary",
  idle: "text-foreground-muted hover:text-foreground",
};

export function MainLayout() {
  const loadSettings = useSettingsStore((s) => s.loadSettings);

  useEffect(() => {
    void loadSettings();
  }, [loadSettings]);

  // Whichever screen shows, the record control learns when the microphone starts or stops.
  useEffect(() => useRecordingStore.getState().followRecorder(), []);

  return (
    <div className="flex h-screen bg-background sci-fi-grid">
      <aside className="flex w-14 flex-col items-center border-r border-border bg-card/50 py-4">
        <div className="mb-6 flex h-8 w-8 items-center justify-center">
          <div className="h-2 w-2 bg-primary glow-text" />
        </div>
        <nav className="flex flex-col items-center gap-2">
          <NavLinks items={mainNavItems} linkClass={railLinkClass}>
            {(item, isActive) => (
              <>
                {isActive && (
                  <span className="absolute left-0 top-1 bottom-1 w-[2px] bg-primary glow-border-strong" />
                )}
                <item.icon className={cn("h-[18px] w-[18px] transition-all", isActive && "glow-text-subtle")} />
              </>
            )}
          </NavLinks>
        </nav>
        <div className="mt-auto flex flex-col items-center gap-2">
          <div className="h-px w-6 bg-border" />
          <span className="data-readout text-fs-2xs text-foreground-muted tracking-widest">SYS</span>
        </div>
      </aside>
      <main className="flex-1 overflow-auto">
        <Outlet />
      </main>
      <UpdateToast />
      <PageNotice />
    </div>
  );
}
