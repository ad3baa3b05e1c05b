// The page's one doorway into the music engine. Everything comes from the engine's source entry so
// that one copy of its core is bundled and sounds registered here are the ones it plays.
import * as strudel from "@strudel/web/web.mjs";
import { getFontBufferSource } from "./soundfontLoader";
import gm from "@strudel/soundfonts/gm.mjs";

export { gm };

export interface EngineOutput {
  destinationGain?: GainNode;
}

type Values = Record<string, unknown>;

// The engine reports a failed evaluation only to this callback and then resolves. Its report
// names no evaluation, so evaluations run one after another and a report made while one runs is
// that one's.
let lastEvalError: unknown;
let evaluations: Promise<unknown> = Promise.resolve();

export function initEngine(prebake: () => Promise<void>): Promise<unknown> {
  return strudel.initStrudel({
    prebake,
    onEvalError: (error: unknown) => {
      lastEvalError = error;
    },
  });
}

// With `autoplay` false the pattern is built and handed to the scheduler without starting it:
// code is tried without a sound.
export function evaluateCode(code: string, autoplay = true): Promise<void> {
  const run = evaluations.then(async () => {
    lastEvalError = undefined;
    performance.mark("engine-evaluate");
    await strudel.evaluate(code, autoplay);
    const failure = lastEvalError;
    lastEvalError = undefined;
    if (failure !== undefined) throw failure;
  });
  evaluations = run.catch(() => {});
  return run;
}

export const hush = () => strudel.hush();
export const samples = (url: string) => strudel.samples(url);
export const getAudioContext = () => strudel.getAudioContext();
export const getOutput = (): EngineOutput | undefined => strudel.getSuperdoughAudioController()?.output;

export function registerSoundfont(name: string, fonts: string[]): void {
  strudel.registerSound(name, soundfontHandler(fonts), { type: "soundfont", prebake: true, fonts });
}

function soundfontHandler(fonts: string[]) {
  return async (t: number, value: Values, onended: () => void) => {
    const [attack, decay, sustain, release] = strudel.getADSRValues([value.attack, value.decay, value.sustain, value.release]);
    const n = typeof value.n === "number" ? Math.round(value.n) : 0;
    const font = fonts[strudel.getSoundIndex(n, fonts.length)];
    const ctx = strudel.getAudioContext();
    const source = await getFontBufferSource(font, value, ctx);
    source.start(t);
    const envelope = ctx.createGain();
    source.connect(envelope);
    const holdEnd = t + Number(value.duration ?? 0);
    strudel.getParamADSR(envelope.gain, attack, decay, sustain, release, 0, 0.3, t, holdEnd, "linear");
    const vibrato = strudel.getVibratoOscillator(source.detune, value, t);
    strudel.getPitchEnvelope(source.detune, value, t, holdEnd);
    source.stop(holdEnd + release + 0.01);
    strudel.onceEnded(source, () => {
      strudel.releaseAudioNode(source);
      vibrato?.stop();
      onended();
    });
    return { node: envelope, stop: () => {}, nodes: { source: [source], ...(vibrato?.nodes ?? {}) } };
  };
}
