// Build-time settings of the music engine.
import { DEFAULT_SAMPLE_BASE_URL } from "../contentPolicy";
export const SAMPLE_BASE_URL: string =
  (import.meta.env?.VITE_SAMPLE_BASE_URL as string | undefined) || DEFAULT_SAMPLE_BASE_URL;

export const SAMPLE_MANIFESTS = ["tidal-drum-machines.json", "Dirt-Samples.json", "piano.json", "vcsl.json"] as const;

export const manifestUrls = (base: string = SAMPLE_BASE_URL): string[] =>
  SAMPLE_MANIFESTS.map((name) => `${base.replace(/\/+$/, "")}/${name}`);

// The host the sound lists come from, as a user would recognise it in an address.
export function sampleHost(base: string = SAMPLE_BASE_URL): string {
  try {
    return new URL(base).host || base;
  } catch {
    return base;
  }
}
