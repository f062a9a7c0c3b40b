import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { ClickHistory, StrokeDetector, movedBeyondDragThreshold } from '../../../web/kessa/gesture-rules.js';

describe('clicks', () => {
  const run = (times) => {
    const history = new ClickHistory();
    return times.map((time) => history.click(time));
  };

  it('makes a double click of two clicks 300 ms apart', () => {
    assert.deepEqual(run([0, 300]), ['single', 'double']);
  });
  it('keeps clicks more than 400 ms apart single', () => {
    assert.deepEqual(run([0, 401, 900]), ['single', 'single', 'single']);
    assert.deepEqual(run([0, 401, 700]), ['single', 'single', 'double']);
  });
  it('starts a new single after a double click', () => {
    assert.deepEqual(run([0, 300, 500]), ['single', 'double', 'single']);
  });
  it('teases on the fourth click within 1500 ms and starts afresh', () => {
    assert.deepEqual(run([0, 300, 600, 900, 1000]), ['single', 'double', 'single', 'tease', 'single']);
  });
  it('forgets clicks older than 1500 ms', () => {
    assert.deepEqual(run([0, 500, 1000, 1600]), ['single', 'single', 'single', 'single']);
  });
  it('starts over after clear', () => {
    const history = new ClickHistory();
    history.click(0);
    history.clear();
    assert.equal(history.click(100), 'single');
  });
});

describe('drag threshold', () => {
  it('is a click up to 4 px and a drag beyond', () => {
    assert.equal(movedBeyondDragThreshold({ x: 10, y: 10 }, { x: 14, y: 10 }), false);
    assert.equal(movedBeyondDragThreshold({ x: 10, y: 10 }, { x: 14.1, y: 10 }), true);
    assert.equal(movedBeyondDragThreshold({ x: 0, y: 0 }, { x: 3, y: 3 }), true);
  });
});

describe('petting strokes', () => {
  const run = (points) => {
    const detector = new StrokeDetector();
    return points.map(([x, time]) => detector.feed(x, time));
  };

  it('starts petting at the third turn of 10 px strokes', () => {
    assert.deepEqual(run([[50, 0], [60, 100], [50, 200], [60, 300], [50, 400]]), [false, false, false, false, true]);
  });
  it('never starts with 6 px strokes', () => {
    const points = Array.from({ length: 12 }, (_, i) => [i % 2 === 0 ? 50 : 56, i * 100]);
    assert.ok(run(points).every((started) => !started));
  });
  it('ignores a movement back of less than 3 px', () => {
    assert.deepEqual(run([[50, 0], [60, 100], [58, 150], [62, 200], [50, 300], [62, 400], [50, 500]]),
      [false, false, false, false, false, false, true]);
  });
  it('drops turns older than 1.5 s', () => {
    assert.deepEqual(run([[50, 0], [60, 100], [50, 200], [60, 1000], [50, 1800]]), [false, false, false, false, false]);
  });
  it('starts again after a reset', () => {
    const detector = new StrokeDetector();
    for (const [x, t] of [[50, 0], [60, 100], [50, 200], [60, 300]]) detector.feed(x, t);
    detector.reset();
    assert.equal(detector.feed(50, 400), false);
    assert.equal(detector.feed(60, 450), false);
  });
});
