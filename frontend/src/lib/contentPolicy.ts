// The page's content-security policy. Song code runs in the page (the music engine evaluates it),
// so the policy is what keeps that code from reaching anything but the program itself, the
// composition server and the hosts the engine loads its sounds from.

export const DEFAULT_API_URL = "http://127.0.0.1:3001";
export const DEFAULT_SAMPLE_BASE_URL = "https://strudel.b-cdn.net";
export const DEFAULT_SOUNDFONT_URL = "https://felixroos.github.io/webaudiofontdata/sound";
// The default sample host's manifests name their files on this host.
export const DEFAULT_SAMPLE_FILE_HOSTS = ["https://raw.githubusercontent.com"];

export interface PolicyHosts {
  apiUrl?: string;
  sampleBaseUrl?: string;
  soundfontUrl?: string;
  // Further hosts that the sample manifests name their files on, separated by blanks.
  sampleFileHosts?: string;
}

function originOf(url: string, setting: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`${setting} is not an address: ${url}`);
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:")
    throw new Error(`${setting} must be an http: or https: address: ${url}`);
  return parsed.origin;
}

// The build settings as the page reads them: an unset or empty one takes its default.
export function policyHostsFrom(env: Record<string, string | undefined>): PolicyHosts {
  return {
    apiUrl: env.VITE_API_URL,
    sampleBaseUrl: env.VITE_SAMPLE_BASE_URL,
    soundfontUrl: env.VITE_SOUNDFONT_URL,
    sampleFileHosts: env.VITE_SAMPLE_FILE_HOSTS,
  };
}

export function contentPolicy(hosts: PolicyHosts = {}): string {
  const api = originOf(hosts.apiUrl || DEFAULT_API_URL, "VITE_API_URL");
  const samples = originOf(hosts.sampleBaseUrl || DEFAULT_SAMPLE_BASE_URL, "VITE_SAMPLE_BASE_URL");
  const fonts = originOf(hosts.soundfontUrl || DEFAULT_SOUNDFONT_URL, "VITE_SOUNDFONT_URL");
  const fileHosts =
    hosts.sampleFileHosts !== undefined
      ? hosts.sampleFileHosts.split(/\s+/).filter(Boolean)
      : hosts.sampleBaseUrl
        ? []
        : DEFAULT_SAMPLE_FILE_HOSTS;
  const sounds = [samples, fonts, ...fileHosts.map((h) => originOf(h, "VITE_SAMPLE_FILE_HOSTS"))];
  const list = (...items: string[]) => [...new Set(items)].join(" ");
  return [
    "default-src 'self'",
    // The engine evaluates song code, and its audio worklets are inlined as data: modules.
    `script-src ${list("'self'", "'unsafe-eval'", "data:")}`,
    `worker-src ${list("'self'", "data:", "blob:")}`,
    `connect-src ${list("'self'", "data:", "blob:", api, ...sounds)}`,
    `media-src ${list("'self'", "data:", "blob:", ...sounds)}`,
    `img-src ${list("'self'", "data:", "blob:")}`,
    // The code view sets its styles in the page; inline styles reach no host (fonts and images
    // are held to their own lists).
    `style-src ${list("'self'", "'unsafe-inline'")}`,
    `font-src ${list("'self'", "data:")}`,
    "frame-src 'none'",
    "child-src 'none'",
    "object-src 'none'",
    "manifest-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}
