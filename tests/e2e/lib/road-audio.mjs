// Listens to the music engine's output from inside the page. An analyser is attached to every
// connection the engine makes into its audio context's destination; the ducking is read from the
// gain parameters the player ramps. Installed before the first Play, so the engine's output
// chain is built (and tapped) after it.
export const installTap = `
  if (!window.__roadTap) {
    const tap = { analyser: null, ramps: [] };
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (dest, ...rest) {
      if (dest instanceof AudioDestinationNode) {
        if (!tap.analyser || tap.analyser.context !== dest.context) {
          tap.analyser = dest.context.createAnalyser();
          tap.analyser.fftSize = 8192;
        }
        connect.call(this, tap.analyser);
      }
      return connect.call(this, dest, ...rest);
    };
    for (const name of ["linearRampToValueAtTime", "setTargetAtTime", "exponentialRampToValueAtTime"]) {
      const ramp = AudioParam.prototype[name];
      AudioParam.prototype[name] = function (value, ...rest) {
        tap.ramps.push(value);
        return ramp.call(this, value, ...rest);
      };
    }
    window.__roadTap = tap;
  }
  return true;`;

// Over a window of time: the loudest RMS seen and the frequency of the strongest bin then.
export const measure = `
  const done = arguments[arguments.length - 1];
  const ms = arguments[0];
  const tap = window.__roadTap;
  if (!tap || !tap.analyser) return done({ attached: false });
  const a = tap.analyser;
  const time = new Float32Array(a.fftSize);
  const freq = new Float32Array(a.frequencyBinCount);
  let rms = 0, peakHz = 0;
  const end = performance.now() + ms;
  (function sample() {
    a.getFloatTimeDomainData(time);
    let sum = 0;
    for (const v of time) sum += v * v;
    const r = Math.sqrt(sum / time.length);
    if (r > rms) {
      rms = r;
      a.getFloatFrequencyData(freq);
      let best = 0;
      for (let i = 1; i < freq.length; i++) if (freq[i] > freq[best]) best = i;
      peakHz = (best * a.context.sampleRate) / a.fftSize;
    }
    if (performance.now() < end) setTimeout(sample, 40);
    else done({ attached: true, rms, peakHz, state: a.context.state, ramps: tap.ramps.slice() });
  })();`;
