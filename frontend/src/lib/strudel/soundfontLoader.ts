// Loads General-MIDI sound fonts as data. The font files are script text; they are parsed as a
// literal, never run, so a font host cannot execute code in the page.
import { freqToMidi, noteToMidi } from "@strudel/web/web.mjs";
import { DEFAULT_SOUNDFONT_URL } from "../contentPolicy";

export const SOUNDFONT_URL: string =
  (import.meta.env?.VITE_SOUNDFONT_URL as string | undefined) || DEFAULT_SOUNDFONT_URL;

export interface FontZone {
  keyRangeLow: number;
  keyRangeHigh: number;
  originalPitch: number;
  coarseTune: number;
  fineTune: number;
  sampleRate: number;
  loopStart: number;
  loopEnd: number;
  file?: string;
}

// "var _tone_x={zones:[{midi:0,file:'...'}]};" → the zones, read as JSON once keys and quotes
// are made strict. Anything that is not such a literal is refused.
export function parseFontText(text: string): FontZone[] {
  const start = text.indexOf("={");
  if (start < 0) throw new Error("Not a sound font");
  let literal = text.slice(start + 1).trim().replace(/;\s*$/, "");
  literal = literal
    .replace(/'([^'\\]*)'/g, '"$1"')
    .replace(/([{,]\s*)([A-Za-z_$][\w$]*)\s*:/g, '$1"$2":')
    .replace(/([:[,]\s*)(-?)\.(\d)/g, "$1$20.$3")
    .replace(/,(\s*[}\]])/g, "$1");
  const parsed = JSON.parse(literal) as { zones?: FontZone[] };
  if (!Array.isArray(parsed.zones)) throw new Error("Sound font without zones");
  return parsed.zones;
}

const fonts = new Map<string, Promise<FontZone[]>>();
const buffers = new Map<string, Promise<{ buffer: AudioBuffer; zone: FontZone }>>();

function loadFont(name: string): Promise<FontZone[]> {
  let font = fonts.get(name);
  if (!font) {
    font = fetch(`${SOUNDFONT_URL}/${name}.js`)
      .then((res) => {
        if (!res.ok) throw new Error(`Could not load soundfont ${name}`);
        return res.text();
      })
      .then(parseFontText);
    // A failed load may be tried again by a later note.
    font.catch(() => fonts.delete(name));
    fonts.set(name, font);
  }
  return font;
}

function decodeZone(zone: FontZone, ac: BaseAudioContext): Promise<AudioBuffer> {
  if (!zone.file) return Promise.reject(new Error("Sound font zone without audio"));
  const bytes = Uint8Array.from(atob(zone.file), (c) => c.charCodeAt(0));
  return ac.decodeAudioData(bytes.buffer);
}

function fontPitch(name: string, pitch: number, ac: BaseAudioContext) {
  const key = `${name}:::${pitch}`;
  let entry = buffers.get(key);
  if (!entry) {
    entry = (async () => {
      const zones = await loadFont(name);
      const zone = zones.find((z) => z.keyRangeLow <= pitch && z.keyRangeHigh + 1 >= pitch);
      if (!zone) throw new Error(`No soundfont zone found for ${name}, pitch ${pitch}`);
      return { buffer: await decodeZone(zone, ac), zone };
    })();
    entry.catch(() => buffers.delete(key));
    buffers.set(key, entry);
  }
  return entry;
}

export async function getFontBufferSource(name: string, value: Record<string, unknown>, ac: BaseAudioContext) {
  const { note = "c3", freq } = value;
  let midi: number;
  if (typeof freq === "number" && freq) midi = freqToMidi(freq);
  else if (typeof note === "string") midi = noteToMidi(note);
  else if (typeof note === "number") midi = note;
  else throw new Error(`unexpected "note" type "${typeof note}"`);
  const { buffer, zone } = await fontPitch(name, midi, ac);
  const src = ac.createBufferSource();
  src.buffer = buffer;
  const baseDetune = zone.originalPitch - 100.0 * zone.coarseTune - zone.fineTune;
  src.playbackRate.value = Math.pow(2, (100.0 * midi - baseDetune) / 1200.0);
  if (zone.loopStart > 1 && zone.loopStart < zone.loopEnd) {
    src.loop = true;
    src.loopStart = zone.loopStart / zone.sampleRate;
    src.loopEnd = zone.loopEnd / zone.sampleRate;
  }
  return src;
}
