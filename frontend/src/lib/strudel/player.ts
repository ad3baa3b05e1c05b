// The page's player over the music engine: one initialisation, evaluation with a fallback, volume ramps.
import * as engine from "./engine";
import { manifestUrls, sampleHost } from "./config";
import { parseStrudelError } from "./parseStrudelError";
import { getSoundActivityTracker } from "./soundActivity";
import { wrapCodeWithTrigger } from "./wrapCodeWithTrigger";

declare global {
  interface Window {
    __pelmorSoundTrigger?: (hap: { value?: Record<string, unknown> }) => void;
  }
}

export interface PlayError extends Error {
  suggestion?: string;
}

// Why the engine is not running: its sound lists could not be loaded, or it failed otherwise.
export type EngineDown = "no-sounds" | "no-engine";

// What running code came to: true when it ran, false when the code failed, or why no code could
// be tried at all.
export type RunAnswer = boolean | EngineDown;

// The engine did not start, so no code was tried: the fault lies with the engine, not with the
// song. `detail` keeps the engine's own words.
export class EngineStartError extends Error {
  readonly reason: EngineDown;
  readonly detail: string;
  constructor(message: string, reason: EngineDown, cause: unknown) {
    super(message);
    this.reason = reason;
    this.detail = cause instanceof Error ? cause.message : String(cause);
  }
}

export const isEngineStartError = (error: unknown): error is EngineStartError => error instanceof EngineStartError;

const preview = (code: string, length: number) => (code.length > length ? `${code.slice(0, length)}...` : code);

export class StrudelPlayer {
  initialized = false;
  audioContext: AudioContext | null = null;
  // Shared by every caller while an initialisation runs, so the engine starts once.
  private pending: Promise<void> | null = null;
  // The last volume asked for before the engine was ready, applied before anything sounds.
  private requestedVolume: number | null = null;
  // Counts stops, so that a play still waiting for the engine's start knows it was stopped meanwhile.
  private stops = 0;

  init(): Promise<void> {
    if (this.initialized) return Promise.resolve();
    this.pending ??= this.initialize().finally(() => {
      this.pending = null;
    });
    return this.pending;
  }

  private async initialize(): Promise<void> {
    console.log("[StrudelPlayer] Initializing Strudel...");
    window.__pelmorSoundTrigger = (hap) => {
      const name = hap?.value?.s;
      if (typeof name === "string" && name !== "") getSoundActivityTracker().trigger(name);
    };
    await this.startEngine();
    this.audioContext = engine.getAudioContext();
    this.initialized = true;
    console.log("[StrudelPlayer] Strudel initialized");
    if (this.requestedVolume !== null) this.setVolume(this.requestedVolume, 0);
  }

  // Any failure of the engine's start is the engine's: it is never reported as the song's.
  private async startEngine(): Promise<void> {
    try {
      await engine.initEngine(() => this.prebake());
    } catch (error) {
      if (isEngineStartError(error)) throw error;
      throw new EngineStartError("The music engine could not start: press Play to try again.", "no-engine", error);
    }
  }

  private async prebake(): Promise<void> {
    console.log("[StrudelPlayer] Loading sample manifests...");
    try {
      await Promise.all(manifestUrls().map((url) => engine.samples(url)));
    } catch (error) {
      throw new EngineStartError(
        `The music engine could not load its sounds from ${sampleHost()}: check the connection, then press Play to try again.`,
        "no-sounds",
        error,
      );
    }
    console.log("[StrudelPlayer] Sample manifests loaded");
    try {
      const names = Object.keys(engine.gm);
      for (const name of names) engine.registerSoundfont(name, engine.gm[name]);
      console.log("[StrudelPlayer] GM soundfonts registered:", names.length, "instruments");
    } catch (error) {
      console.error("[StrudelPlayer] Failed to register soundfonts:", error);
    }
  }

  // Resolves true once the code plays, false when a stop made while the engine was still starting
  // cancelled it (the screen that asked may be gone by then).
  async play(code: string): Promise<boolean> {
    const waitsForEngine = !this.initialized;
    const stopsBefore = this.stops;
    await this.init();
    if (this.audioContext?.state === "suspended") await this.audioContext.resume();
    if (waitsForEngine && this.stops !== stopsBefore) {
      console.log("[StrudelPlayer] Stopped before the engine was ready, not playing");
      return false;
    }
    getSoundActivityTracker().clear();
    await this.evaluate(code, true);
    return true;
  }

  // Tries code as playing it would, without starting the music: fails as `play` does when the
  // code cannot run. Only while nothing plays, since the engine keeps the pattern it built.
  async check(code: string): Promise<void> {
    await this.init();
    await this.evaluate(code, false);
  }

  private async evaluate(code: string, autoplay: boolean): Promise<void> {
    const wrapped = wrapCodeWithTrigger(code);
    console.log("[StrudelPlayer] Evaluating code...");
    console.log("[StrudelPlayer] Code preview:", preview(code, 300));
    try {
      await engine.evaluateCode(wrapped, autoplay);
      if (autoplay) console.log("[StrudelPlayer] Playback started successfully");
      return;
    } catch (error) {
      const report = parseStrudelError(error, code);
      console.warn("[StrudelPlayer] Wrapped code failed, trying original...");
      console.warn("[StrudelPlayer] Error:", report.message);
    }
    try {
      await engine.evaluateCode(code, autoplay);
      console.log("[StrudelPlayer] Fallback evaluation succeeded");
      return;
    } catch (error) {
      const report = parseStrudelError(error, code);
      console.error("[StrudelPlayer] ❌ EVALUATION FAILED");
      console.error("[StrudelPlayer] Error:", report.message);
      console.error("[StrudelPlayer] Details:", report.details);
      if (report.suggestion) console.error("[StrudelPlayer] 💡 Suggestion:", report.suggestion);
      const failure: PlayError = new Error(report.message);
      failure.suggestion = report.suggestion;
      throw failure;
    }
  }

  // Once the engine runs, a stop hushes it and an evaluation already under way still completes
  // after it (a song switch relies on that); before, it cancels every play waiting for the engine.
  stop(): void {
    this.stops++;
    if (this.initialized) engine.hush();
  }

  setVolume(volume: number, rampMs = 200): void {
    const v = Math.min(1, Math.max(0, volume));
    if (!this.initialized || !this.audioContext) {
      this.requestedVolume = v;
      return;
    }
    this.requestedVolume = null;
    try {
      const gain = engine.getOutput()?.destinationGain;
      if (!gain) return;
      const now = this.audioContext.currentTime;
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(gain.gain.value, now);
      gain.gain.linearRampToValueAtTime(v, now + rampMs / 1000);
    } catch (error) {
      console.error("[StrudelPlayer] setVolume error:", error);
    }
  }
}

let player: StrudelPlayer | null = null;

export function getStrudelPlayer(): StrudelPlayer {
  player ??= new StrudelPlayer();
  return player;
}
