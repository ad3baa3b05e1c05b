// Listens to what the music engine outputs. The sound is read where it ends up, at the private
// sound server's null sink (its monitor), since the engine's own output chain is built before a
// test can reach into the page. The ducking is read in the page from the gain values the player
// ramps to.
import { spawn } from "node:child_process";

export const installRampLog = `
  if (!window.__roadRamps) {
    const ramps = [];
    for (const name of ["linearRampToValueAtTime", "setTargetAtTime", "exponentialRampToValueAtTime", "setValueAtTime"]) {
      const ramp = AudioParam.prototype[name];
      AudioParam.prototype[name] = function (value, ...rest) {
        ramps.push(value);
        return ramp.call(this, value, ...rest);
      };
    }
    window.__roadRamps = ramps;
  }
  return true;`;

export const readRamps = "return (window.__roadRamps || []).slice();";

export const RATE = 48000;

// Power of one frequency in a block of samples (Goertzel).
function power(samples, hz) {
  const k = (2 * Math.PI * hz) / RATE;
  const c = 2 * Math.cos(k);
  let s1 = 0;
  let s2 = 0;
  for (const x of samples) {
    const s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / samples.length;
}

// The sink's output over `ms`: its RMS (full scale 1) and the power at the given frequencies.
export function listenToSink(env, ms, frequencies = []) {
  return new Promise((resolve, reject) => {
    const rec = spawn("parec", ["--format=s16le", `--rate=${RATE}`, "--channels=1", "--latency-msec=20", "-d", "null.monitor"], {
      env: env.env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    const parts = [];
    // The window starts with the first sound data, not at the spawn: connecting to the sound
    // server takes a second or more on a loaded machine.
    let timer = setTimeout(() => rec.kill("SIGKILL"), ms + 10000);
    rec.stdout.on("data", (d) => {
      if (parts.length === 0) {
        clearTimeout(timer);
        timer = setTimeout(() => rec.kill("SIGKILL"), ms);
      }
      parts.push(d);
    });
    rec.on("error", reject);
    rec.on("close", () => {
      clearTimeout(timer);
      const raw = Buffer.concat(parts);
      const samples = new Float64Array(Math.floor(raw.length / 2));
      for (let i = 0; i < samples.length; i++) samples[i] = raw.readInt16LE(i * 2) / 32768;
      let sum = 0;
      for (const x of samples) sum += x * x;
      const rms = samples.length ? Math.sqrt(sum / samples.length) : 0;
      resolve({ rms, samples: samples.length, power: Object.fromEntries(frequencies.map((f) => [f, power(samples, f)])) });
    });
  });
}
