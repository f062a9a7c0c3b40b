// Rules of what the pet shows: which names are one-shots without a skin, the
// walk-cycle rate, and where the head looks. Pure functions.

// Names treated as one-shots when the skin lacks them (or there is no rig).
export const BUILTIN_ONE_SHOTS = new Set([
  'stretch', 'yawn', 'scratch', 'sniff', 'look', 'jump', 'flip', 'land',
  'climb', 'peek_out', 'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig',
]);

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// The rate that keeps a cycle in step with the ground speed.
export function playRate(groundSpeed, animationSpeed) {
  if (!Number.isFinite(groundSpeed) || !Number.isFinite(animationSpeed) || animationSpeed <= 0) return 1;
  return clamp(groundSpeed / animationSpeed, 0.2, 5);
}

// The head sits at (131, 110) of the 160-unit drawing when facing right.
const HEAD_X = 131;
const HEAD_Y = 110;
const DRAWING = 160;
const LOOKING_ANIMATIONS = new Set(['idle', 'sit', 'lie']);

// Degrees the head turns toward a look target, 0 for straight ahead.
export function lookAngle(at, facing, shownAnimation) {
  if (!LOOKING_ANIMATIONS.has(shownAnimation)) return 0;
  if (!Array.isArray(at) || at.length !== 2) return 0;
  const [x, y] = at;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return 0;
  const dx = facing === 'left' ? DRAWING - x - HEAD_X : x - HEAD_X;
  const dy = y - HEAD_Y;
  if (dx <= 4) return 0;
  return clamp((Math.atan2(dy, dx) * 180) / Math.PI / 3, -12, 10);
}

// The rotation actually applied: ±15°, tenths of a degree, 0 for a non-number.
export function headRotation(degrees) {
  const value = Number(degrees);
  if (!Number.isFinite(value)) return 0;
  return Math.round(clamp(value, -15, 15) * 10) / 10;
}

// The stage scale from the window's inner height (the stage is 200 units).
export function stageScale(innerHeight) {
  const scale = innerHeight / 200;
  if (!Number.isFinite(scale) || scale <= 0) return 1;
  return clamp(scale, 0.3, 1.5);
}

// One side of the rig's clip, in drawing units: 0..size, 0 for a non-number.
export function clipSide(value, size) {
  const number = Number(value);
  if (!Number.isFinite(number)) return 0;
  return clamp(number, 0, size);
}
