import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { SOUND_TABLE, clampVolume, isStale } from '../../../web/shared/sounds.js';

describe('sound volume gate', () => {
  const cases = [
    [0, 0],
    [-0.5, 0],
    ['0.5', 0],
    [Number.NaN, 0],
    [Infinity, 0],
    [null, 0],
    [0.25, 0.25],
    [1, 1],
    [3, 1],
  ];
  for (const [volume, expected] of cases) {
    it(`${String(volume)} plays at ${expected}`, () => assert.equal(clampVolume(volume), expected));
  }
});

describe('late sounds', () => {
  it('plays a sound whose output started within a second and drops a later one', () => {
    assert.equal(isStale(1000, 2000), false);
    assert.equal(isStale(1000, 2001), true);
    assert.equal(isStale(1000, 1020), false);
  });
});

describe('sound table', () => {
  it('holds the five engine sounds with their tones', () => {
    assert.deepEqual(Object.keys(SOUND_TABLE).sort(), ['ask', 'done', 'error', 'petted', 'reminder']);
    const tones = (name) => SOUND_TABLE[name].map((t) => [t.at, t.freq ?? t.from, t.to ?? null, t.dur, t.peak]);
    assert.deepEqual(tones('done'), [[0, 784, null, 0.13, 0.8], [0.09, 1047, null, 0.2, 1.0]]);
    assert.deepEqual(tones('error'), [[0, 233, 196, 0.26, 0.9]]);
    assert.deepEqual(tones('reminder'), [[0, 1047, null, 0.1, 0.7], [0.09, 784, null, 0.1, 0.6], [0.18, 1047, null, 0.11, 0.7]]);
    assert.deepEqual(tones('ask'), [[0, 659, null, 0.09, 0.75], [0.11, 831, 932, 0.14, 0.8]]);
    assert.deepEqual(tones('petted'), [[0, 1100, 660, 0.28, 0.35]]);
    assert.equal(SOUND_TABLE.error[0].wave, 'triangle');
    assert.equal(SOUND_TABLE.error[0].lowpass, 900);
  });
});
