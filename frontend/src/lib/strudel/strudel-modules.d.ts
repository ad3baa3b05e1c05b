// The engine's source entries ship without type declarations; these are the parts the page uses.
declare module "@strudel/web/web.mjs" {
  export function initStrudel(options?: Record<string, unknown>): Promise<unknown>;
  export function evaluate(code: string, autoplay?: boolean): Promise<unknown>;
  export function hush(): void;
  export function samples(url: string): Promise<unknown>;
  export function registerSound(name: string, onTrigger: unknown, data?: Record<string, unknown>): void;
  export function getAudioContext(): AudioContext;
  export function getSuperdoughAudioController(): { output?: { destinationGain?: GainNode } } | undefined;
  export function getADSRValues(params: unknown[], curve?: string, defaults?: number[]): [number, number, number, number];
  export function getSoundIndex(n: unknown, numSounds: number): number;
  export function getParamADSR(...args: unknown[]): void;
  export function getVibratoOscillator(param: AudioParam, value: unknown, t: number): { stop(t?: number): void; nodes?: Record<string, AudioNode[]> } | undefined;
  export function getPitchEnvelope(param: AudioParam, value: unknown, t: number, holdEnd: number): void;
  export function onceEnded(node: AudioNode, callback: () => void): void;
  export function releaseAudioNode(node: AudioNode): void;
}
declare module "@strudel/soundfonts/gm.mjs" {
  const gm: Record<string, string[]>;
  export default gm;
}
// Loaded directly only by the tests that run rewritten code through the real transpiler.
declare module "@strudel/core";
declare module "@strudel/mini";
declare module "@strudel/transpiler";
declare module "@strudel/web/web.mjs" {
  export function freqToMidi(freq: number): number;
  export function noteToMidi(note: string): number;
}
