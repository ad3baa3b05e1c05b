import type { ReactNode } from "react";
import { cn } from "@/lib/cn";

export function SettingsHeader({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div>
      <h1 className="font-display text-fs-lg tracking-wide text-foreground">{title}</h1>
      <p className="text-fs-xs text-foreground-muted/60 mt-1">{subtitle}</p>
    </div>
  );
}

export function SettingsPanel({ label, className, children }: { label: string; className?: string; children: ReactNode }) {
  return (
    <section className="border border-border bg-card/20 crt-frame">
      <div className="px-4 py-2 border-b border-border/50 bg-card/40">
        <span className="data-readout text-fs-xs text-foreground-muted/50 tracking-widest">{label}</span>
      </div>
      <div className={cn(className)}>{children}</div>
    </section>
  );
}

export function SettingsNote({ children }: { children: ReactNode }) {
  return <p className="text-fs-xs text-foreground-muted/40 data-readout tracking-wider">{children}</p>;
}
