// The bar above the code: play or stop, the code's size, the volume and copying the code.
import { Check, Copy, Play, Square, Volume2, VolumeX } from "lucide-react";
import { cn } from "@/lib/cn";
import { MovingDecoration } from "@/components/ui/movingDecoration";
import { Readout } from "@/components/ui/readout";
import { roundButton } from "@/components/ui/roundButton";
import { useTimedFlag } from "./useTimedFlag";

const COPIED_MS = 1500;

interface TransportBarProps {
  song: string;
  composing: boolean;
  isPlaying: boolean;
  muted: boolean;
  volume: number;
  onPlay: () => void;
  onMute: () => void;
  onVolume: (value: number) => void;
}

export function TransportBar({ song, composing, isPlaying, muted, volume, onPlay, onMute, onVolume }: TransportBarProps) {
  const [copied, showCopied] = useTimedFlag(COPIED_MS);
  const lineCount = song === "" ? 0 : song.split("\n").length;

  const onCopy = async () => {
    if (song === "") return;
    try {
      await navigator.clipboard.writeText(song);
      showCopied();
    } catch {
      // No "COPIED" is all the user sees of a failed write.
    }
  };

  return (
    <div className="flex items-center gap-3 px-3 py-2 border-b border-border/50 bg-card/40">
      <button
        type="button"
        aria-label={isPlaying ? "Stop" : "Play"}
        onClick={onPlay}
        // Stopping stays possible while a composition runs.
        disabled={song === "" || (composing && !isPlaying)}
        className={roundButton({ state: isPlaying ? "playing" : "play" })}
      >
        {isPlaying ? (
          <>
            <MovingDecoration reach="-inset-6">
              <span className="absolute inset-6 rounded-full border-2 border-success/40 animate-ping" />
            </MovingDecoration>
            <Square size={18} />
          </>
        ) : (
          <Play size={18} />
        )}
      </button>
      <Readout className="text-fs-xs text-foreground-muted/70">{isPlaying ? "PLAYING" : "PLAY"}</Readout>
      {song !== "" && <span className="text-fs-2xs font-mono text-foreground-muted/30">{lineCount} lines</span>}
      <div className="flex-1" />
      <button type="button" aria-label={muted ? "Unmute" : "Mute"} onClick={onMute} className="text-foreground-muted hover:text-foreground">
        {muted ? <VolumeX size={16} /> : <Volume2 size={16} />}
      </button>
      <input
        type="range"
        aria-label="Volume"
        min={0}
        max={1}
        step={0.01}
        value={muted ? 0 : volume}
        onChange={(event) => onVolume(Number(event.target.value))}
        className="w-20 h-1 bg-border/50 rounded-full appearance-none cursor-pointer [&::-webkit-slider-thumb]:appearance-none [&::-webkit-slider-thumb]:h-3 [&::-webkit-slider-thumb]:w-3 [&::-webkit-slider-thumb]:rounded-full [&::-webkit-slider-thumb]:bg-primary"
      />
      <button
        type="button"
        onClick={() => void onCopy()}
        disabled={song === "" || composing}
        className={cn(
          "flex items-center gap-1.5 px-2 py-1 text-fs-sm transition-all disabled:opacity-30",
          copied ? "text-success glow-text-subtle" : "text-foreground-muted hover:text-foreground",
        )}
      >
        {copied ? <Check size={14} /> : <Copy size={14} />}
        {copied ? "COPIED" : "COPY"}
      </button>
    </div>
  );
}
