// The pet's sounds, synthesised with the page's audio facility (no sound
// files). One audio output per page, suspended two seconds after the last
// sound so that a silent page costs nothing.

const PEAK = 0.3;
const FLOOR = 0.0001;
const PLAY_DELAY_MS = 20;
const STALE_AFTER_MS = 1000;
const SUSPEND_AFTER_MS = 2000;

// Tones: start (s, after the first), frequency (Hz, optionally gliding to
// `to`), duration (s), peak factor, wave and optional low-pass filter.
export const SOUND_TABLE = {
  done: [
    { at: 0, freq: 784, dur: 0.13, peak: 0.8, wave: 'sine' },
    { at: 0.09, freq: 1047, dur: 0.2, peak: 1.0, wave: 'sine' },
  ],
  error: [{ at: 0, freq: 233, to: 196, dur: 0.26, peak: 0.9, wave: 'triangle', lowpass: 900 }],
  reminder: [
    { at: 0, freq: 1047, dur: 0.1, peak: 0.7, wave: 'sine' },
    { at: 0.09, freq: 784, dur: 0.1, peak: 0.6, wave: 'sine' },
    { at: 0.18, freq: 1047, dur: 0.11, peak: 0.7, wave: 'sine' },
  ],
  ask: [
    { at: 0, freq: 659, dur: 0.09, peak: 0.75, wave: 'sine' },
    { at: 0.11, freq: 831, to: 932, dur: 0.14, peak: 0.8, wave: 'sine' },
  ],
  petted: [{ noise: true, at: 0, dur: 0.28, peak: 0.35, from: 1100, to: 660, rise: 0.35 }],
};

// 0..1; anything that is not a finite number is 0 (silence).
export function clampVolume(volume) {
  if (typeof volume !== 'number' || !Number.isFinite(volume)) return 0;
  return Math.min(1, Math.max(0, volume));
}

// A sound whose output started more than a second after the request is
// dropped: one held back until the user's first gesture must not play late.
export function isStale(requestedAt, startedAt) {
  return startedAt - requestedAt > STALE_AFTER_MS;
}

export function soundLengthMs(name) {
  const tones = SOUND_TABLE[name] || [];
  return Math.max(0, ...tones.map((tone) => (tone.at + tone.dur) * 1000 + 10));
}

let output = null;
let outputUnavailable = false;
let noise = null;
let suspendTimer = null;
let waitingRequests = 0;

function audioOutput() {
  if (output || outputUnavailable) return output;
  const AudioOutput = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!AudioOutput) {
    outputUnavailable = true;
    return null;
  }
  try {
    output = new AudioOutput({ latencyHint: 'interactive' });
  } catch {
    outputUnavailable = true;
    console.warn('audio non disponibile');
  }
  return output;
}

function scheduleSuspend(afterMs) {
  clearTimeout(suspendTimer);
  suspendTimer = setTimeout(() => {
    output?.suspend().catch(() => {});
  }, afterMs + SUSPEND_AFTER_MS);
}

function envelope(gain, start, dur, peak, riseFraction) {
  const top = Math.max(0.0002, peak);
  const rise = riseFraction === undefined ? Math.min(0.012, dur / 4) : dur * riseFraction;
  gain.setValueAtTime(FLOOR, start);
  gain.linearRampToValueAtTime(top, start + rise);
  gain.exponentialRampToValueAtTime(FLOOR, start + dur);
}

function noiseBuffer(ctx) {
  if (noise) return noise;
  noise = ctx.createBuffer(1, Math.round(ctx.sampleRate * 0.3), ctx.sampleRate);
  const samples = noise.getChannelData(0);
  for (let i = 0; i < samples.length; i += 1) samples[i] = Math.random() * 2 - 1;
  return noise;
}

function playTone(ctx, tone, start, volume) {
  const gain = ctx.createGain();
  gain.connect(ctx.destination);
  const peak = PEAK * volume * tone.peak;
  let source;
  if (tone.noise) {
    source = ctx.createBufferSource();
    source.buffer = noiseBuffer(ctx);
    const band = ctx.createBiquadFilter();
    band.type = 'bandpass';
    band.Q.value = 0.8;
    band.frequency.setValueAtTime(tone.from, start);
    band.frequency.exponentialRampToValueAtTime(tone.to, start + tone.dur);
    source.connect(band);
    band.connect(gain);
    envelope(gain.gain, start, tone.dur, peak, tone.rise);
  } else {
    source = ctx.createOscillator();
    source.type = tone.wave;
    source.frequency.setValueAtTime(tone.freq, start);
    if (tone.to) source.frequency.exponentialRampToValueAtTime(tone.to, start + tone.dur);
    if (tone.lowpass) {
      const low = ctx.createBiquadFilter();
      low.type = 'lowpass';
      low.frequency.value = tone.lowpass;
      low.Q.value = 0;
      source.connect(low);
      low.connect(gain);
    } else {
      source.connect(gain);
    }
    envelope(gain.gain, start, tone.dur, peak);
  }
  source.start(start);
  source.stop(start + tone.dur + 0.01);
}

function synthesise(ctx, name, volume) {
  try {
    const start = ctx.currentTime;
    for (const tone of SOUND_TABLE[name]) playTone(ctx, tone, start + tone.at, volume);
  } catch {
    console.warn('suono non riprodotto');
  }
  scheduleSuspend(soundLengthMs(name));
}

export function playSound(name, volume) {
  const level = clampVolume(volume);
  if (level === 0 || !Object.hasOwn(SOUND_TABLE, name)) return;
  const ctx = audioOutput();
  if (!ctx) return;
  clearTimeout(suspendTimer);
  const requestedAt = performance.now();
  waitingRequests += 1;
  ctx.resume().then(
    () => {
      waitingRequests -= 1;
      if (isStale(requestedAt, performance.now())) {
        scheduleSuspend(0);
        return;
      }
      setTimeout(() => synthesise(ctx, name, level), PLAY_DELAY_MS);
    },
    () => {
      waitingRequests -= 1;
    },
  );
}

// Called on a pointer press: the user's gesture lets a waiting output start.
export function unlockAudio() {
  if (!output || waitingRequests === 0) return;
  output.resume().then(() => scheduleSuspend(0), () => {});
}
