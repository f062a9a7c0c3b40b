// The timing rules of the pet's gestures, kept apart from the DOM so they can
// be checked on their own. Times are milliseconds on one clock.

export const DRAG_THRESHOLD_PX = 4;
export const DOUBLE_CLICK_MS = 400;
const CLICK_MEMORY_MS = 1500;
const CLICKS_FOR_TEASE = 4;

export function movedBeyondDragThreshold(from, to) {
  return Math.hypot(to.x - from.x, to.y - from.y) > DRAG_THRESHOLD_PX;
}

// Clicks of the last 1.5 s: the fourth is teasing; a click at most 400 ms
// after a single one makes a double click.
export class ClickHistory {
  constructor() {
    this.clear();
  }

  clear() {
    this.times = [];
    this.single = null;
  }

  // 'tease', 'double' or 'single'.
  click(time) {
    this.times = this.times.filter((earlier) => time - earlier <= CLICK_MEMORY_MS);
    this.times.push(time);
    if (this.times.length >= CLICKS_FOR_TEASE) {
      this.clear();
      return 'tease';
    }
    if (this.single !== null && time - this.single <= DOUBLE_CLICK_MS) {
      this.single = null;
      return 'double';
    }
    this.single = time;
    return 'single';
  }
}

const STROKE_START_PX = 3;
const REVERSAL_PX = 3;
const STROKE_MIN_PX = 8;
const REVERSAL_MEMORY_MS = 1500;
const REVERSALS_FOR_PETTING = 3;

// Detects stroking: the pointer going back and forth horizontally over the
// pet. Three reversals of strokes of 8 px or more within 1.5 s mean petting.
export class StrokeDetector {
  constructor() {
    this.reset();
  }

  reset() {
    this.anchor = null;
    this.direction = 0;
    this.extreme = null;
    this.reversals = [];
  }

  // True when this movement brings the third recent reversal.
  feed(x, time) {
    if (this.anchor === null) {
      this.anchor = x;
      this.extreme = x;
      return false;
    }
    if (this.direction === 0) {
      if (Math.abs(x - this.anchor) >= STROKE_START_PX) {
        this.direction = Math.sign(x - this.anchor);
        this.extreme = x;
      }
      return false;
    }
    const further = (x - this.extreme) * this.direction;
    if (further >= 0) {
      this.extreme = x;
      return false;
    }
    if (-further < REVERSAL_PX) return false;
    if (Math.abs(this.extreme - this.anchor) >= STROKE_MIN_PX) this.reversals.push(time);
    this.reversals = this.reversals.filter((earlier) => time - earlier <= REVERSAL_MEMORY_MS);
    this.anchor = this.extreme;
    this.direction = -this.direction;
    this.extreme = x;
    return this.reversals.length >= REVERSALS_FOR_PETTING;
  }
}
