// Per-sound activity levels for the visualiser: each played event boosts its sound, every frame decays.

export interface RGB {
  r: number;
  g: number;
  b: number;
}

export const INSTRUMENT_COLORS: readonly RGB[] = [
  { r: 255, g: 0, b: 128 },
  { r: 189, g: 93, b: 249 },
  { r: 0, g: 180, b: 255 },
  { r: 0, g: 255, b: 213 },
  { r: 0, g: 255, b: 65 },
  { r: 255, g: 149, b: 0 },
  { r: 255, g: 60, b: 60 },
  { r: 140, g: 255, b: 120 },
  { r: 100, g: 130, b: 255 },
  { r: 255, g: 210, b: 0 },
];

export const TRIGGER_BOOST = 1;
export const DECAY_RATE = 0.88;
const CUTOFF = 0.01;

export interface SoundActivityEntry {
  name: string;
  level: number;
  color: RGB;
}

export class SoundActivityTracker {
  sounds = new Map<string, SoundActivityEntry>();
  order: string[] = [];
  colorIndex = 0;
  // Called once at the next trigger: the visualiser's frame loop rests while nothing sounds.
  private wake: (() => void) | null = null;

  trigger(name: string): void {
    if (!name) return;
    let entry = this.sounds.get(name);
    if (!entry) {
      entry = { name, level: 0, color: INSTRUMENT_COLORS[this.colorIndex % INSTRUMENT_COLORS.length] };
      this.sounds.set(name, entry);
      this.order.push(name);
      this.colorIndex++;
    }
    entry.level = TRIGGER_BOOST;
    const wake = this.wake;
    this.wake = null;
    wake?.();
  }

  // Whether any sound still has a level above 0 (there is something left to decay).
  isActive(): boolean {
    for (const entry of this.sounds.values()) if (entry.level > 0) return true;
    return false;
  }

  // Sets (or with null, removes) the function the next trigger calls.
  onNextTrigger(wake: (() => void) | null): void {
    this.wake = wake;
  }

  tick(): void {
    for (const entry of this.sounds.values()) {
      entry.level *= DECAY_RATE;
      if (entry.level < CUTOFF) entry.level = 0;
    }
  }

  getEntries(): SoundActivityEntry[] {
    return this.order.map((name) => this.sounds.get(name)!);
  }

  clear(): void {
    this.sounds.clear();
    this.order = [];
    this.colorIndex = 0;
  }
}

let tracker: SoundActivityTracker | null = null;

export function getSoundActivityTracker(): SoundActivityTracker {
  tracker ??= new SoundActivityTracker();
  return tracker;
}
