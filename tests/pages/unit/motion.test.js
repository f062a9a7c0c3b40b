import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  BUILTIN_ONE_SHOTS,
  clipSide,
  headRotation,
  lookAngle,
  playRate,
  stageScale,
} from '../../../web/kessa/motion.js';

describe('one-shots without a skin', () => {
  it('are the sixteen built-in names', () => {
    assert.deepEqual([...BUILTIN_ONE_SHOTS].sort(), [
      'climb', 'dig', 'flip', 'groom', 'jump', 'land', 'look', 'peek_out',
      'play_bow', 'pounce', 'scratch', 'shake', 'sniff', 'spin', 'stretch', 'yawn',
    ]);
  });
});

describe('walk-cycle rate', () => {
  const cases = [
    [85, 70, 85 / 70],
    [140, 70, 2],
    [1000, 70, 5],
    [1, 70, 0.2],
    [null, 70, 1],
    [85, Number.NaN, 1],
  ];
  for (const [speed, natural, rate] of cases) {
    it(`${speed} px/s on a ${natural} px/s cycle plays at ${rate}`, () => assert.equal(playRate(speed, natural), rate));
  }
});

describe('look', () => {
  const cases = [
    [[231, 110], 'right', 'idle', 0, 'level with the head'],
    [[231, 210], 'right', 'idle', 10, 'down, clamped to 10'],
    [[231, 10], 'right', 'sit', -12, 'up, clamped to -12'],
    [[231, 160], 'right', 'lie', (Math.atan2(50, 100) * 180) / Math.PI / 3, 'a little down'],
    [[135, 50], 'right', 'idle', 0, 'within 4 units ahead looks straight'],
    [[-71, 210], 'left', 'idle', 10, 'mirrored when facing left'],
    [[231, 210], 'left', 'idle', 0, 'behind the head when facing left'],
    [[231, 210], 'right', 'walk', 0, 'only idle, sit and lie look'],
    [null, 'right', 'idle', 0, 'no target'],
    [['a', 3], 'right', 'idle', 0, 'a bad target'],
  ];
  for (const [at, facing, anim, angle, why] of cases) {
    it(why, () => assert.equal(lookAngle(at, facing, anim), angle));
  }

  it('applies at most 15 degrees in tenths, 0 for a non-number', () => {
    assert.equal(headRotation(20), 15);
    assert.equal(headRotation(-16), -15);
    assert.equal(headRotation(3.14159), 3.1);
    assert.equal(headRotation('x'), 0);
    assert.equal(headRotation(Number.NaN), 0);
  });
});

describe('stage', () => {
  it('scales by the window height over 200 within 0.3..1.5', () => {
    assert.equal(stageScale(150), 0.75);
    assert.equal(stageScale(200), 1);
    assert.equal(stageScale(20), 0.3);
    assert.equal(stageScale(1000), 1.5);
    assert.equal(stageScale(0), 1);
    assert.equal(stageScale(Number.NaN), 1);
  });

  it('clamps each clip side to the drawing', () => {
    assert.equal(clipSide(30, 160), 30);
    assert.equal(clipSide(-5, 160), 0);
    assert.equal(clipSide(500, 160), 160);
    assert.equal(clipSide('x', 160), 0);
  });
});
