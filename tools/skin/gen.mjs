// Generates manifest.json for the kessa skin (working tool; the manifest is the shipped source).
import fs from 'node:fs';
const out = process.argv[2];
const bones = [
  { id: 'root', parent: null, pivot: [80, 160] },
  { id: 'base', parent: 'root', pivot: [80, 160] },
  { id: 'tail', parent: 'base', pivot: [49, 112], z: -3 },
  { id: 'leg_bf', parent: 'base', pivot: [49, 128], z: -2 },
  { id: 'leg_ff', parent: 'base', pivot: [96, 128], z: -2 },
  { id: 'leg_bn', parent: 'base', pivot: [59, 128], z: -1 },
  { id: 'leg_fn', parent: 'base', pivot: [106, 128], z: -1 },
  { id: 'body', parent: 'base', pivot: [80, 148] },
  { id: 'paws', parent: 'base', pivot: [59, 128], z: 1 },
  { id: 'neck', parent: 'base', pivot: [110, 96], z: 2 },
  { id: 'paw_up', parent: 'base', pivot: [106, 128], z: 3 },
  { id: 'head', parent: 'neck', pivot: [110, 96] },
  { id: 'ear_b', parent: 'head', pivot: [108, 58], z: -1 },
  { id: 'ear_f', parent: 'head', pivot: [131, 57], z: -1 },
  { id: 'eyes', parent: 'head', pivot: [126, 71], z: 2 },
  { id: 'mouth', parent: 'head', pivot: [149, 89], z: 3 },
  { id: 'prop', parent: 'base', pivot: [130, 156], z: 4 },
  { id: 'fx', parent: 'base', pivot: [80, 60], z: 10 },
  { id: 'poof_a', parent: 'base', pivot: [116, 46], z: 12 },
  { id: 'poof_b', parent: 'base', pivot: [136, 86], z: 12 },
  { id: 'poof_c', parent: 'base', pivot: [86, 110], z: 12 },
];
const pivot = Object.fromEntries(bones.map((b) => [b.id, b.pivot]));
const n = (v) => String(Math.round(v * 100) / 100);
// Finer, for the values sampled between keyframes (whole keyframes keep n's two places).
const fine = (v) => String(Math.round(v * 10000) / 10000);
// One canonical transform form per keyframe, so keyframes interpolate component by component.
// r turns (degrees) and sx/sy scale about the point c (the bone's pivot when c is absent); x/y move after.
function T(bone, { x = 0, y = 0, r = 0, sx = 1, sy = 1, c } = {}, round = n) {
  let tx = x, ty = y;
  if (c) {
    const [px, py] = pivot[bone];
    const dx = c[0] - px, dy = c[1] - py;
    const a = r * Math.PI / 180, cos = Math.cos(a), sin = Math.sin(a);
    const ux = dx * sx, uy = dy * sy;
    tx += dx - (ux * cos - uy * sin);
    ty += dy - (ux * sin + uy * cos);
  }
  return `translate(${round(tx)}px,${round(ty)}px) rotate(${round(r)}deg) scale(${round(sx)},${round(sy)})`;
}
const eyes = ['open', 'closed', 'happy', 'wide', 'sad'];
const mouths = ['smile', 'open', 'o', 'frown', 'tongue'];
const fx = { fx_hearts: 'fx', fx_zzz: 'fx', fx_question: 'fx', fx_exclaim: 'fx', fx_grumble: 'fx', fx_dirt: 'fx', fx_drops: 'fx', fx_swoosh: 'fx', fx_speed: 'fx', fx_sniff: 'head', fx_sound: 'fx', fx_book: 'prop', fx_mound: 'prop' };
const parts = [
  { id: 'tail', file: 'tail.svg', bone: 'tail' },
  { id: 'leg_bf', file: 'leg_bf.svg', bone: 'leg_bf' },
  { id: 'leg_ff', file: 'leg_ff.svg', bone: 'leg_ff' },
  { id: 'leg_bn', file: 'leg_bn.svg', bone: 'leg_bn' },
  { id: 'leg_fn', file: 'leg_fn.svg', bone: 'leg_fn' },
  // Limbs drawn in front of the body, shown only by the animations that list them.
  { id: 'leg_bn_up', file: 'leg_bn_up.svg', bone: 'paws', group: 'lift' },
  { id: 'leg_fn_up', file: 'leg_fn_up.svg', bone: 'paw_up', group: 'lift' },
  { id: 'paws_lie', file: 'paws_lie.svg', bone: 'paws', group: 'lift' },
  { id: 'body', file: 'body.svg', bone: 'body' },
  { id: 'ear_b', file: 'ear_b.svg', bone: 'ear_b' },
  { id: 'ear_f', file: 'ear_f.svg', bone: 'ear_f' },
  { id: 'head', file: 'head.svg', bone: 'head' },
  { id: 'blush', file: 'blush.svg', bone: 'head', z: 1, group: 'cheeks' },
  ...eyes.map((k) => ({ id: `eyes_${k}`, file: `eyes_${k}.svg`, bone: 'eyes', group: 'eyes', ...(k === 'open' ? { default: true } : {}) })),
  ...mouths.map((k) => ({ id: `mouth_${k}`, file: `mouth_${k}.svg`, bone: 'mouth', group: 'mouth', ...(k === 'smile' ? { default: true } : {}) })),
  ...Object.entries(fx).map(([id, bone]) => ({ id, file: `${id}.svg`, bone, z: 4, group: 'fx' })),
  { id: 'poof_a', file: 'poof_a.svg', bone: 'poof_a' },
  { id: 'poof_b', file: 'poof_b.svg', bone: 'poof_b' },
  { id: 'poof_c', file: 'poof_c.svg', bone: 'poof_c' },
];

// ---- track helpers ----
const kf = (bone, offset, p = {}, easing) => ({ offset, ...(p.o !== undefined ? { opacity: p.o } : {}), transform: T(bone, p), ...(easing ? { easing } : {}) });
// steps: [offset, params, easing?]
const tr = (bone, steps, opts) => {
  const frames = steps.map(([o, p, e]) => kf(bone, o, p, e));
  return opts ? { frames, ...opts } : frames;
};
// A pose held still.
const hold = (bone, p) => [kf(bone, 0, p), kf(bone, 1, p)];
// Evenly spaced loop through the given params, back to the first.
const cyc = (bone, list, opts, easing = 'ease-in-out') => tr(bone, [...list, list[0]].map((p, i) => [i / list.length, p, easing]), opts);
const add = (a, b) => {
  const o = { ...a };
  for (const [k, v] of Object.entries(b)) {
    if (k === 'c' || k === 'o') o[k] = v;
    else if (k === 'sx' || k === 'sy') o[k] = (a[k] ?? 1) * v;
    else o[k] = (a[k] ?? 0) + v;
  }
  return o;
};
// Alternates between two params n times within [from, to] of the animation, standing at `rest` outside.
const wiggle = (bone, rest, a, b, from, to, times, into = rest, outOf = rest) => {
  const steps = [[0, rest], [from, into]];
  for (let i = 1; i <= times; i++) steps.push([from + (to - from) * i / (times + 1), i % 2 ? a : b]);
  steps.push([to, outOf], [1, rest]);
  return tr(bone, steps);
};

const LEGS = ['leg_fn', 'leg_ff', 'leg_bn', 'leg_bf'];
const POSE = {};
POSE.sit = {
  body: { r: -20, c: [110, 148], y: -7 },
  leg_bn: { r: -80, x: 12, y: 27 }, leg_bf: { r: -80, x: 6, y: 25 },
  leg_fn: { x: -5, y: -6, sy: 1.1 }, leg_ff: { x: -5, y: -6, sy: 1.1 },
  neck: { x: -13, y: -9 },
  tail: { r: -92, c: [49, 112], x: 6, y: 10, sx: 0.9, sy: 0.9 },
};
POSE.lie = {
  body: { y: 12, sy: 0.86, sx: 1.03 },
  leg_bn: { r: -80, x: 8, y: 31 }, leg_bf: { r: -80, x: 2, y: 30 },
  leg_fn: { y: 28, sy: 0.4 }, leg_ff: { y: 28, sy: 0.4 },
  neck: { y: 25, x: 3 },
  tail: { r: -88, c: [54, 122], sx: 0.9, sy: 0.9, y: 14, x: 2 },
};
POSE.crouch = {
  body: { y: 6, sy: 0.93 },
  leg_fn: { sy: 0.8, y: 6 }, leg_ff: { sy: 0.8, y: 6 }, leg_bn: { sy: 0.8, y: 6 }, leg_bf: { sy: 0.8, y: 6 },
  neck: { x: 4, y: 12 },
  tail: { r: -14, sx: 0.9, sy: 0.9 },
};
const stillPose = (pose, skip = []) => Object.fromEntries(Object.entries(pose).filter(([b]) => !skip.includes(b)).map(([b, p]) => [b, hold(b, p)]));
const breathe = (p, amount = 0.03) => [p, add(p, { sy: 1 + amount, sx: 1 + amount / 3 })];
const earTwitch = (bone, rest = {}, at = 0.7, deg = -12) => tr(bone, [[0, rest], [at, rest], [at + 0.03, add(rest, { r: deg })], [at + 0.06, rest], [at + 0.09, add(rest, { r: deg * 0.7 })], [at + 0.12, rest], [1, rest]]);

const A = {};
// ---- looping poses ----
// Poses the pet holds for hours (standing, sitting, lying, asleep) change only at a
// few moments of a long cycle, each change held until the next one: the webview
// draws a frame at those moments and sleeps in between. Awake, a breath in two steps
// every 6 s carries the tail's sway on the same frames, and an ear flicks once in
// 12 s: about one frame a second, which leaves the blink room within three. Asleep,
// a slower and deeper breath in three steps every 4.5 s, and the zzz rise in steps
// taken on the breath's own frames: 12 frames in 9 s.
const HOLD_EASING = 'steps(1, end)';
const REST_CYCLE_MS = 12000;
const SLEEP_CYCLE_MS = 9000;
const AWAKE_BREATH = { in: [300, 800], out: [2000, 2600], every: 6000 };
const SLEEP_BREATH = { in: [300, 800, 1300], out: [2300, 2800, 3300], every: 4500 };
const FLICK_MS = [4200, 4300];
// Between two poses: the share f of the way from a to b (pivots come from either).
function between2(a, b, f) {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  const o = {};
  for (const k of keys) {
    if (k === 'c') o.c = a.c ?? b.c;
    else {
      const base = k === 'sx' || k === 'sy' || k === 'o' ? 1 : 0;
      o[k] = (a[k] ?? base) + ((b[k] ?? base) - (a[k] ?? base)) * f;
    }
  }
  return o;
}
// A track of held values: [[ms, pose], ...] from 0 within a cycle of `cycle` ms.
function held(bone, cycle, changes) {
  const frame = (offset, p) => ({ offset, ...(p.o !== undefined ? { opacity: Number(fine(p.o)) } : {}), transform: T(bone, p, fine) });
  const frames = changes.map(([ms, p]) => ({ ...frame(Math.round((ms / cycle) * 100000) / 100000, p), easing: HOLD_EASING }));
  return { frames: [...frames, frame(1, changes[changes.length - 1][1])], duration: cycle };
}
// The moments of every breath in a cycle, each with the share of the breath taken:
// [[ms, share], ...], in, out, then the next breath.
function breathMoments(breath, cycle) {
  const out = [[0, 0]];
  for (let start = 0; start < cycle; start += breath.every) {
    breath.in.forEach((ms, i) => out.push([start + ms, (i + 1) / breath.in.length]));
    breath.out.forEach((ms, i) => out.push([start + ms, 1 - (i + 1) / breath.out.length]));
  }
  return out;
}
// A bone that goes from `rest` to `full` and back with every breath.
const onBreath = (bone, breath, cycle, rest, full) => held(bone, cycle, breathMoments(breath, cycle).map(([ms, f]) => [ms, between2(rest, full, f)]));
// An ear that flicks once in the cycle.
const flick = (bone, rest, deg) => held(bone, REST_CYCLE_MS, [[0, rest], [FLICK_MS[0], add(rest, { r: deg })], [FLICK_MS[1], rest]]);
const breathOf = (p, amount) => breathe(p, amount)[1];

A.idle = { loop: true, duration: 3200, blink: true, bones: {
  body: onBreath('body', AWAKE_BREATH, REST_CYCLE_MS, {}, breathOf({}, 0.03)),
  neck: onBreath('neck', AWAKE_BREATH, REST_CYCLE_MS, {}, { y: -1 }),
  tail: onBreath('tail', AWAKE_BREATH, REST_CYCLE_MS, {}, { r: -7 }),
  ear_f: flick('ear_f', {}, -12),
  ear_b: flick('ear_b', {}, -8),
} };
const walkLeg = (swing, lift) => [[0, { r: -swing }, 'ease-in-out'], [0.55, { r: swing }, 'ease-out'], [0.78, { r: 0, y: -lift }, 'ease-in'], [1, { r: -swing }]];
A.walk = { loop: true, duration: 700, speed_px_s: 70, blink: true, bones: {
  leg_fn: tr('leg_fn', walkLeg(23, 5)),
  leg_bf: tr('leg_bf', walkLeg(23, 5)),
  leg_ff: tr('leg_ff', walkLeg(23, 5), { iterationStart: 0.5 }),
  leg_bn: tr('leg_bn', walkLeg(23, 5), { iterationStart: 0.5 }),
  base: cyc('base', [{}, { y: -2 }, {}, { y: -2 }]),
  body: cyc('body', [{ r: -1 }, { r: 1 }]),
  neck: cyc('neck', [{ y: 1 }, { y: -1 }, { y: 1 }, { y: -1 }]),
  tail: cyc('tail', [{ r: -6 }, { r: 5 }], { duration: 1400 }),
} };
// Trot: "trot" has a built-in length in the engine's table, so its duration stays 2000 and the gait runs on track durations.
const trotGait = { duration: 440 };
A.trot = { loop: true, duration: 2000, speed_px_s: 170, blink: true, show: ['mouth_tongue'], bones: {
  leg_fn: tr('leg_fn', walkLeg(32, 9), trotGait),
  leg_bf: tr('leg_bf', walkLeg(32, 9), trotGait),
  leg_ff: tr('leg_ff', walkLeg(32, 9), { ...trotGait, iterationStart: 0.5 }),
  leg_bn: tr('leg_bn', walkLeg(32, 9), { ...trotGait, iterationStart: 0.5 }),
  base: cyc('base', [{}, { y: -6 }, {}, { y: -6 }], trotGait),
  body: cyc('body', [{ r: -2 }, { r: 2 }], trotGait),
  neck: cyc('neck', [{ x: 3, y: 2, r: 4 }, { x: 3, y: 0, r: 2 }], { duration: 220 }),
  ear_f: hold('ear_f', { r: -22 }), ear_b: hold('ear_b', { r: -18 }),
  tail: cyc('tail', [{ r: -10, sx: 0.92, sy: 0.92 }, { r: -4, sx: 0.92, sy: 0.92 }], { duration: 220 }),
} };
A.read = { loop: true, duration: 3000, blink: true, show: ['fx_book', 'paws_lie'], bones: {
  ...stillPose(POSE.lie, ['body', 'tail', 'neck']),
  body: cyc('body', breathe(POSE.lie, 0.02)),
  neck: cyc('neck', [add(POSE.lie.neck, { r: 15, x: -6, y: 1 }), add(POSE.lie.neck, { r: 17, x: -6, y: 2 })]),
  eyes: tr('eyes', [[0, { x: -1.5, y: 2 }], [0.4, { x: 1.5, y: 2 }], [0.45, { x: -1.5, y: 3 }], [0.85, { x: 1.5, y: 3 }], [0.9, { x: -1.5, y: 2 }], [1, { x: -1.5, y: 2 }]]),
  tail: cyc('tail', [POSE.lie.tail, add(POSE.lie.tail, { r: 12 })], { duration: 2000 }),
  ear_f: earTwitch('ear_f', {}, 0.5),
} };
A.happy = { loop: true, duration: 900, show: ['eyes_happy', 'mouth_open', 'blush'], bones: {
  base: tr('base', [[0, {}, 'ease-out'], [0.3, { y: -10 }, 'ease-in'], [0.58, { y: 0, sy: 0.94, sx: 1.04 }, 'ease-out'], [0.72, {}], [1, {}]]),
  leg_fn: tr('leg_fn', [[0, {}], [0.3, { r: -12 }], [0.58, {}], [1, {}]]),
  leg_ff: tr('leg_ff', [[0, {}], [0.3, { r: -12 }], [0.58, {}], [1, {}]]),
  leg_bn: tr('leg_bn', [[0, {}], [0.3, { r: 12 }], [0.58, {}], [1, {}]]),
  leg_bf: tr('leg_bf', [[0, {}], [0.3, { r: 12 }], [0.58, {}], [1, {}]]),
  neck: tr('neck', [[0, {}], [0.3, { r: -5, y: -1 }], [0.58, { y: 1 }], [1, {}]]),
  tail: cyc('tail', [{ r: -14 }, { r: 10 }], { duration: 300 }),
  ear_f: tr('ear_f', [[0, {}], [0.3, { r: 8 }], [0.58, { r: -6 }], [1, {}]]),
  ear_b: tr('ear_b', [[0, {}], [0.3, { r: 8 }], [0.58, { r: -6 }], [1, {}]]),
} };
A.confused = { loop: true, duration: 2000, blink: true, show: ['fx_question', 'mouth_o'], bones: {
  neck: cyc('neck', [{ r: -9, y: -1 }, { r: -15, y: -2 }]),
  ear_b: hold('ear_b', { r: -28 }), ear_f: cyc('ear_f', [{ r: 6 }, { r: 12 }]),
  eyes: cyc('eyes', [{ x: -1 }, { x: 1.2 }]),
  fx: cyc('fx', [{ r: -8, c: [98, 40] }, { r: 8, c: [98, 40], y: -3 }]),
  tail: cyc('tail', [{ r: -14, sx: 0.9, sy: 0.9 }, { r: -20, sx: 0.9, sy: 0.9 }], { duration: 2600 }),
} };
A.curious = { loop: true, duration: 1800, show: ['eyes_wide', 'fx_exclaim'], bones: {
  body: hold('body', { r: 3, c: [50, 148] }),
  neck: cyc('neck', [{ x: 4, y: -4, r: -6 }, { x: 5, y: -5, r: -11 }]),
  ear_f: cyc('ear_f', [{ r: 10 }, { r: 14 }]), ear_b: cyc('ear_b', [{ r: 10 }, { r: 6 }]),
  tail: cyc('tail', [{ r: 8 }, { r: 14 }, { r: 8 }, { r: 12 }], { duration: 900 }),
  fx: cyc('fx', [{ y: 0 }, { y: -4 }], { duration: 600 }),
} };
A.sit = { loop: true, duration: 4000, blink: true, bones: {
  ...stillPose(POSE.sit, ['body', 'tail']),
  body: onBreath('body', AWAKE_BREATH, REST_CYCLE_MS, {}, breathOf({}, 0.025)),
  tail: onBreath('tail', AWAKE_BREATH, REST_CYCLE_MS, POSE.sit.tail, add(POSE.sit.tail, { r: 6 })),
  ear_f: flick('ear_f', {}, -12),
} };
A.lie = { loop: true, duration: 4000, blink: true, show: ['paws_lie'], bones: {
  ...stillPose(POSE.lie, ['body', 'tail']),
  body: onBreath('body', AWAKE_BREATH, REST_CYCLE_MS, {}, breathOf({}, 0.025)),
  tail: onBreath('tail', AWAKE_BREATH, REST_CYCLE_MS, POSE.lie.tail, add(POSE.lie.tail, { r: 10 })),
  ear_b: flick('ear_b', {}, -10),
} };
const SLEEP_NECK = add(POSE.lie.neck, { x: 2, y: 6, r: 12 });
// The zzz: they show at the first breath frame, rise a step at each breath frame and
// are gone at the last, where they stay until the cycle starts again.
const ZZZ_LOW = 4, ZZZ_HIGH = -12;
function zzz() {
  const moments = breathMoments(SLEEP_BREATH, SLEEP_CYCLE_MS).slice(1);
  const last = moments.length - 1;
  const gone = { y: ZZZ_HIGH, o: 0 };
  return held('fx', SLEEP_CYCLE_MS, [[0, gone], ...moments.map(([ms], i) => {
    if (i === last) return [ms, gone];
    const y = ZZZ_LOW + ((ZZZ_HIGH - ZZZ_LOW) * i) / last;
    return [ms, { y, o: i === 0 || i === last - 1 ? 0.5 : 1 }];
  })]);
}
A.sleep = { loop: true, duration: 3600, show: ['eyes_closed', 'fx_zzz', 'paws_lie'], bones: {
  ...stillPose(POSE.lie, ['body', 'neck', 'tail']),
  body: onBreath('body', SLEEP_BREATH, SLEEP_CYCLE_MS, {}, breathOf({}, 0.05)),
  neck: onBreath('neck', SLEEP_BREATH, SLEEP_CYCLE_MS, SLEEP_NECK, add(SLEEP_NECK, { y: 1.5 })),
  tail: hold('tail', add(POSE.lie.tail, { r: 8 })),
  ear_f: hold('ear_f', { r: -22 }), ear_b: hold('ear_b', { r: -16 }),
  fx: zzz(),
} };
A.petted = { loop: true, duration: 2000, show: ['eyes_happy', 'blush', 'fx_hearts'], bones: {
  neck: cyc('neck', [{ r: -6, y: -2 }, { r: -13, y: -3 }]),
  base: cyc('base', [{ r: -1.5, c: [80, 150] }, { r: 1.5, c: [80, 150] }]),
  ear_f: hold('ear_f', { r: -26 }), ear_b: hold('ear_b', { r: -20 }),
  tail: cyc('tail', [{ r: -10 }, { r: 8 }], { duration: 1000 }),
  fx: tr('fx', [[0, { y: 10, o: 0 }], [0.25, { y: 0, o: 1 }], [0.75, { y: -10, o: 1 }], [1, { y: -14, o: 0 }]]),
} };
const SULK_NECK = add(POSE.sit.neck, { sx: -1, c: [122, 80], r: 8, y: 4 });
A.sulk = { loop: true, duration: 2000, show: ['eyes_sad', 'mouth_frown', 'fx_grumble'], bones: {
  ...stillPose(POSE.sit, ['body', 'neck', 'tail']),
  body: cyc('body', breathe(POSE.sit, 0.04)),
  neck: cyc('neck', [SULK_NECK, add(SULK_NECK, { y: 1 })]),
  ear_f: hold('ear_f', { r: -32 }), ear_b: hold('ear_b', { r: -26 }),
  tail: tr('tail', [[0, POSE.sit.tail], [0.8, POSE.sit.tail], [0.86, add(POSE.sit.tail, { r: 12 })], [0.92, POSE.sit.tail], [1, POSE.sit.tail]]),
  fx: cyc('fx', [{ y: 0 }, { y: -2, x: 1 }], { duration: 1400 }),
} };
// Held up by the scruff: a swaying pendulum with the legs hanging.
const swing = { duration: 1600 };
const hang = (deg) => ({ r: deg, c: [104, 50], y: -10 });
A.dangle = { loop: true, duration: 2000, blink: true, show: ['mouth_o'], bones: {
  base: cyc('base', [hang(-6), hang(6)], swing),
  body: hold('body', { sy: 1.04, c: [80, 104] }),
  ...Object.fromEntries(LEGS.map((b, i) => [b, cyc(b, [{ sy: 1.2, r: i % 2 ? 6 : -6 }, { sy: 1.2, r: i % 2 ? -4 : 4 }], { ...swing, iterationStart: i * 0.15 })])),
  neck: hold('neck', { r: -6, y: -2 }),
  tail: cyc('tail', [{ r: -118 }, { r: -104 }], { ...swing, iterationStart: 0.3 }),
  ear_f: hold('ear_f', { r: -10 }), ear_b: hold('ear_b', { r: -10 }),
} };
const flail = { duration: 300 };
A.fall = { loop: true, duration: 2000, show: ['eyes_wide', 'mouth_o', 'fx_speed'], bones: {
  base: cyc('base', [{ r: -5, c: [80, 118] }, { r: 5, c: [80, 118] }], { duration: 900 }),
  leg_fn: cyc('leg_fn', [{ r: -48 }, { r: -34 }], flail), leg_ff: cyc('leg_ff', [{ r: -36 }, { r: -50 }], flail),
  leg_bn: cyc('leg_bn', [{ r: 44 }, { r: 30 }], flail), leg_bf: cyc('leg_bf', [{ r: 32 }, { r: 46 }], flail),
  ear_f: cyc('ear_f', [{ r: -4 }, { r: 10 }], flail), ear_b: cyc('ear_b', [{ r: 4 }, { r: -10 }], flail),
  tail: cyc('tail', [{ r: 18 }, { r: 30 }], flail),
  neck: hold('neck', { r: -10, y: -3 }),
  fx: cyc('fx', [{ o: 1 }, { o: 0.5, y: 4 }], { duration: 200 }),
} };
const chat = { duration: 520 };
A.talk = { loop: true, duration: 2000, blink: true, show: ['mouth_open'], bones: {
  mouth: cyc('mouth', [{ sx: 0.6, sy: 0.35 }, { sx: 1.1, sy: 1.2 }, { sx: 0.7, sy: 0.45 }, { sx: 1, sy: 1 }], chat, 'ease-out'),
  neck: cyc('neck', [{}, { r: -3, y: -1 }, { r: 1 }, { r: -2 }], { duration: 1000 }),
  ear_f: cyc('ear_f', [{}, { r: 5 }], { duration: 1000 }),
  tail: cyc('tail', [{ r: -8 }, { r: 4 }], { duration: 1600 }),
  body: cyc('body', breathe({}, 0.015), { duration: 1000 }),
} };
A.listen = { loop: true, duration: 2000, blink: true, show: ['fx_sound'], bones: {
  ...stillPose(POSE.sit, ['neck', 'tail']),
  neck: cyc('neck', [add(POSE.sit.neck, { r: 10, x: 2 }), add(POSE.sit.neck, { r: 6, x: 2 })]),
  ear_f: tr('ear_f', [[0, { r: 14 }], [0.45, { r: 14 }], [0.5, { r: 4 }], [0.55, { r: 16 }], [1, { r: 14 }]]),
  ear_b: hold('ear_b', { r: 12 }),
  tail: cyc('tail', [POSE.sit.tail, add(POSE.sit.tail, { r: 5 })], { duration: 2600 }),
  fx: tr('fx', [[0, { o: 0.3 }], [0.3, { o: 1 }], [0.6, { o: 1 }], [1, { o: 0.3 }]]),
} };
const PEEK_NECK = { x: 5, y: 12 };
A.peek = { loop: true, duration: 2000, show: ['eyes_wide'], bones: {
  ...stillPose(POSE.crouch, ['neck']),
  neck: tr('neck', [[0, PEEK_NECK], [0.4, PEEK_NECK, 'ease-out'], [0.5, { x: 6, y: 4, r: -6 }], [0.7, { x: 6, y: 4, r: -6 }, 'ease-in-out'], [0.8, PEEK_NECK], [1, PEEK_NECK]]),
  eyes: tr('eyes', [[0, { x: 1.5 }], [0.3, { x: 1.5 }], [0.35, { x: -1.5 }], [0.65, { x: -1.5 }], [0.7, { x: 1.5 }], [1, { x: 1.5 }]]),
  ear_f: cyc('ear_f', [{ r: 10 }, { r: 4 }], { duration: 1200 }),
  ear_b: hold('ear_b', { r: 8 }),
} };

// ---- one-shots (durations match the engine's built-in lengths) ----
const shot = (duration, def) => ({ loop: false, duration, ...def });
// Moves every listed bone from the standing pose through `steps` ([offset, pose]) and back.
const poseSeq = (steps) => {
  const bonesUsed = new Set(steps.flatMap(([, p]) => Object.keys(p)));
  const res = {};
  for (const b of bonesUsed) res[b] = tr(b, steps.map(([o, p, e]) => [o, p[b] ?? {}, e]));
  return res;
};
const STRETCH_FRONT = {
  body: { r: 13, c: [60, 146], y: -2 }, leg_fn: { r: -62, x: 6, y: 14 }, leg_ff: { r: -62, x: 4, y: 14 },
  leg_bn: { sy: 1.06 }, leg_bf: { sy: 1.06 }, neck: { x: 8, y: 24, r: -14 }, tail: { r: 22 }, ear_f: { r: -20 }, ear_b: { r: -16 },
};
const STRETCH_BACK = {
  body: { r: -6, c: [110, 148], x: 2 }, leg_bn: { r: 38, x: -4 }, leg_bf: { r: 34, x: -4 }, leg_fn: { r: -4 }, leg_ff: { r: -4 },
  neck: { x: 2, y: -4, r: -10 }, tail: { r: -16, sx: 0.9, sy: 0.9 }, ear_f: { r: -8 }, ear_b: { r: -6 },
};
A.stretch = shot(2200, { show: ['eyes_closed'], bones: poseSeq([[0, {}, 'ease-in-out'], [0.22, STRETCH_FRONT], [0.45, STRETCH_FRONT, 'ease-in-out'], [0.62, STRETCH_BACK], [0.8, STRETCH_BACK, 'ease-in-out'], [1, {}]]) });
A.yawn = shot(1800, { show: ['eyes_closed', 'mouth_open'], bones: {
  neck: tr('neck', [[0, {}], [0.2, { r: -4 }], [0.38, { r: -18, y: -2 }], [0.66, { r: -20, y: -2 }], [0.86, {}], [1, {}]]),
  mouth: tr('mouth', [[0, { sx: 0.3, sy: 0.2 }], [0.22, { sx: 0.6, sy: 0.5 }], [0.4, { sx: 1.2, sy: 1.6 }], [0.66, { sx: 1.2, sy: 1.6 }], [0.82, { sx: 0.3, sy: 0.2 }], [1, { sx: 0.3, sy: 0.2 }]]),
  ear_f: tr('ear_f', [[0, {}], [0.4, { r: -22 }], [0.7, { r: -22 }], [0.9, {}], [1, {}]]),
  ear_b: tr('ear_b', [[0, {}], [0.4, { r: -18 }], [0.7, { r: -18 }], [0.9, {}], [1, {}]]),
  body: tr('body', [[0, {}], [0.4, { sy: 1.04 }], [0.7, { sy: 1.04 }], [1, {}]]),
} });
// Scratch: sits down and scratches the neck with a hind paw.
const SCR_LEG = { r: -150, x: 18, y: 2, sy: 1.2 };
const SCR_LEG2 = { r: -136, x: 18, y: 2, sy: 1.2 };
const SCR_REST = POSE.sit.leg_bn;
const scratchNeck = add(POSE.sit.neck, { r: 14, x: -2, y: 4 });
A.scratch = shot(2400, { show: ['eyes_happy', 'mouth_tongue', 'leg_bn_up'], bones: {
  ...poseSeq([[0, {}], [0.12, { ...POSE.sit, neck: scratchNeck, ear_f: { r: -18 } }], [0.88, { ...POSE.sit, neck: scratchNeck, ear_f: { r: -18 } }], [1, {}]]),
  paws: (() => {
    const tuck = { r: -70, x: 12, y: 14 };
    const steps = [[0, { o: 0 }], [0.06, { ...tuck, o: 0 }], [0.12, { ...SCR_LEG, o: 1 }]];
    for (let i = 1; i <= 17; i++) steps.push([0.12 + 0.76 * i / 18, { ...(i % 2 ? SCR_LEG2 : SCR_LEG), o: 1 }]);
    steps.push([0.88, { ...SCR_LEG, o: 1 }], [0.94, { ...tuck, o: 0 }], [1, { o: 0 }]);
    return tr('paws', steps);
  })(),
} });
const SNIFF_NECK = { x: -14, y: 34, r: 26 };
A.sniff = shot(2600, { blink: true, show: ['fx_sniff'], bones: {
  neck: tr('neck', [[0, {}], [0.15, SNIFF_NECK], ...[0.2, 0.25, 0.3, 0.35, 0.4].map((o, i) => [o, add(SNIFF_NECK, i % 2 ? {} : { r: -3, x: 1 })]),
    [0.5, add(SNIFF_NECK, { x: -4, r: 4 })], ...[0.55, 0.6, 0.65, 0.7, 0.75].map((o, i) => [o, add(SNIFF_NECK, i % 2 ? { x: -4, r: 4 } : { x: -3, r: 1 })]), [0.85, SNIFF_NECK], [1, {}]]),
  body: tr('body', [[0, {}], [0.15, { r: 5, c: [50, 148] }], [0.85, { r: 5, c: [50, 148] }], [1, {}]]),
  leg_fn: tr('leg_fn', [[0, {}], [0.42, {}], [0.47, { r: -14, y: -3 }], [0.52, { r: -10 }], [0.9, { r: -10 }], [1, {}]]),
  ear_f: tr('ear_f', [[0, {}], [0.15, { r: 10 }], [0.85, { r: 10 }], [1, {}]]),
  tail: tr('tail', [[0, {}], [0.2, { r: 10 }], [0.4, { r: 2 }], [0.6, { r: 10 }], [0.8, { r: 2 }], [1, {}]]),
  fx: hold('fx', {}),
} });
const BACK_FACE = { sx: -1, c: [122, 80], x: -6 };
A.look = shot(2400, { blink: true, bones: {
  neck: tr('neck', [[0, {}], [0.12, { r: -12, y: -3 }], [0.3, { r: -12, y: -3 }], [0.4, {}], [0.5, BACK_FACE], [0.72, BACK_FACE], [0.82, {}], [1, {}]]),
  eyes: tr('eyes', [[0, {}], [0.12, { y: -1.5, x: 1 }], [0.3, { y: -1.5, x: 1 }], [0.4, {}], [1, {}]]),
  ear_f: tr('ear_f', [[0, {}], [0.12, { r: 8 }], [0.5, { r: -6 }], [0.82, {}], [1, {}]]),
  tail: tr('tail', [[0, {}], [0.5, { r: 12 }], [0.72, { r: 4 }], [1, {}]]),
} });
const legsTuck = (front, back) => ({ leg_fn: { r: -front }, leg_ff: { r: -front }, leg_bn: { r: back }, leg_bf: { r: back } });
A.jump = shot(1100, { blend_ms: 150, show: ['mouth_open'], bones: {
  base: tr('base', [[0, {}], [0.2, { y: 3, sy: 0.86, sx: 1.06 }, 'ease-out'], [0.28, { y: -6, sy: 1.1, sx: 0.95 }, 'ease-out'], [0.5, { y: -36 }, 'ease-in'], [0.72, { y: 0, sy: 1.04, sx: 0.97 }, 'ease-out'], [0.8, { y: 2, sy: 0.88, sx: 1.07 }, 'ease-out'], [0.92, {}], [1, {}]]),
  ...poseSeq([[0, {}], [0.28, {}], [0.42, { ...legsTuck(24, 24), tail: { r: 16 }, ear_f: { r: -12 }, ear_b: { r: -12 } }], [0.62, { ...legsTuck(12, 14), tail: { r: -8 }, ear_f: { r: 8 }, ear_b: { r: 8 } }], [0.74, {}], [1, {}]]),
} });
// Flip: a back somersault around the body's middle.
const FLIP_C = [80, 118];
const flipSteps = [[0, {}], [0.15, { y: 3, sy: 0.86, sx: 1.06 }, 'ease-out'], [0.24, { y: -10, sy: 1.08, sx: 0.96 }]];
const flipArc = [[0.3, -22, -40], [0.36, -32, -95], [0.42, -37, -155], [0.48, -38, -210], [0.54, -35, -260], [0.6, -28, -305], [0.66, -16, -340], [0.71, -2, -360]];
for (const [o, y, r] of flipArc) flipSteps.push([o, { y, r, c: FLIP_C, sx: 0.74, sy: 0.74 }]);
flipSteps.push([0.71, {}], [0.78, { y: 2, sy: 0.86, sx: 1.07 }, 'ease-out'], [0.9, {}], [1, {}]);
A.flip = shot(1200, { blend_ms: 150, hide_outfit: true, show: ['eyes_happy', 'mouth_open', 'fx_swoosh'], bones: {
  base: tr('base', flipSteps),
  ...poseSeq([[0, {}], [0.24, {}], [0.34, { ...legsTuck(40, 40), tail: { r: 30 }, neck: { r: 12, y: 4 } }], [0.64, { ...legsTuck(40, 40), tail: { r: 30 }, neck: { r: 12, y: 4 } }], [0.74, {}], [1, {}]]),
  fx: tr('fx', [[0, { o: 0 }], [0.3, { o: 0 }], [0.36, { o: 1, y: -30 }], [0.6, { o: 1, y: -30 }], [0.7, { o: 0, y: -10 }], [1, { o: 0 }]]),
} });
A.land = shot(500, { blend_ms: 60, show: ['eyes_closed'], bones: {
  base: tr('base', [[0, { y: -6, sy: 1.05, sx: 0.97 }, 'ease-in'], [0.3, { sy: 0.8, sx: 1.12 }, 'ease-out'], [0.62, { sy: 1.04, sx: 0.98 }], [1, {}]]),
  ...poseSeq([[0, legsTuck(10, 10)], [0.3, { ...legsTuck(-8, -8), ear_f: { r: 16 }, ear_b: { r: 14 } }], [0.62, { ear_f: { r: -6 }, ear_b: { r: -6 } }], [1, {}]]),
} });
const CLIMB = {
  body: { r: -30, c: [52, 148], y: -4 }, leg_fn: { r: -60, x: -8, y: -34 }, leg_ff: { r: -50, x: -12, y: -32 },
  leg_bn: { sy: 0.85, y: 4 }, leg_bf: { sy: 0.85, y: 4 }, neck: { x: -14, y: -28, r: -14 }, tail: { r: -30 }, ear_f: { r: 10 }, ear_b: { r: 10 },
};
A.climb = shot(500, { blend_ms: 120, blink: true, bones: poseSeq([[0, {}, 'ease-out'], [0.55, CLIMB, 'ease-in-out'], [0.8, add2(CLIMB, { body: { y: 2 }, neck: { y: 2 } })], [1, CLIMB]]) });
function add2(pose, extra) { const o = { ...pose }; for (const [b, p] of Object.entries(extra)) o[b] = add(pose[b] ?? {}, p); return o; }
const PEEK_POSE = { ...POSE.crouch, neck: PEEK_NECK };
const PEEK_UP = { ...add2(POSE.crouch, { body: { y: -6, sy: 1.07 } }), base: { x: 3, y: -5 }, neck: { x: -2, y: -14, r: -10 }, ear_f: { r: 14 }, ear_b: { r: 12 }, tail: { r: 10 } };
A.peek_out = shot(1400, { show: ['eyes_wide'], bones: {
  ...poseSeq([[0, PEEK_POSE], [0.3, PEEK_UP, 'ease-in-out'], [0.6, add2(PEEK_UP, { base: { y: 2 }, neck: { r: 6 } }), 'ease-in-out'], [0.85, PEEK_POSE], [1, PEEK_POSE]]),
  eyes: tr('eyes', [[0, {}], [0.3, { x: 1.5 }], [0.45, { x: -1.5 }], [0.6, { x: 1.5 }], [0.8, {}], [1, {}]]),
} });
const POUNCE_CROUCH = { body: { r: 8, c: [110, 150], y: 7 }, neck: { x: 0, y: 18, r: 4 }, leg_fn: { sy: 0.6, y: 12 }, leg_ff: { sy: 0.6, y: 12 }, tail: { r: -16, sx: 0.86, sy: 0.86 }, ear_f: { r: 12 }, ear_b: { r: 12 } };
const POUNCE_AIR = { base: { x: 3, y: -28, r: -10, c: [80, 120] }, leg_fn: { r: -50 }, leg_ff: { r: -42 }, leg_bn: { r: 40 }, leg_bf: { r: 34 }, tail: { r: -14, sx: 0.86, sy: 0.86 }, neck: { r: -6 }, ear_f: { r: -16 }, ear_b: { r: -16 } };
const POUNCE_PIN = { base: { x: 3, r: 8, c: [110, 150] }, leg_fn: { r: -20 }, leg_ff: { r: -14 }, neck: { x: -2, y: 10, r: 16 }, tail: { r: 14 }, ear_f: { r: 6 }, ear_b: { r: 6 } };
A.pounce = shot(2600, { show: ['eyes_wide'], bones: {
  ...poseSeq([[0, {}], [0.14, POUNCE_CROUCH], [0.46, POUNCE_CROUCH, 'ease-out'], [0.56, POUNCE_AIR, 'ease-in'], [0.64, POUNCE_PIN, 'ease-out'], [0.84, POUNCE_PIN, 'ease-in-out'], [0.92, { base: { x: 2, y: -6 } }], [1, {}]]),
  body: wiggle('body', {}, add(POUNCE_CROUCH.body, { r: 4, x: -1 }), add(POUNCE_CROUCH.body, { r: -2, x: 1 }), 0.14, 0.46, 9, POUNCE_CROUCH.body, POUNCE_CROUCH.body),
  tail: wiggle('tail', {}, { r: -8, sx: 0.86, sy: 0.86 }, { r: -18, sx: 0.86, sy: 0.86 }, 0.14, 0.46, 9, POUNCE_CROUCH.tail, POUNCE_AIR.tail),
} });
const BOW = {
  body: { r: 14, c: [86, 142] }, leg_fn: { r: -72, x: 6, y: 16 }, leg_ff: { r: -72, x: 2, y: 16 }, leg_bn: { sy: 1.06, r: 6 }, leg_bf: { sy: 1.06, r: 6 },
  neck: { x: 2, y: 22, r: -12 }, ear_f: { r: 10 }, ear_b: { r: 10 },
};
const BOW_UP = add2(BOW, { body: { y: -3 }, neck: { y: -3 } });
A.play_bow = shot(2000, { show: ['mouth_tongue'], bones: {
  ...poseSeq([[0, {}], [0.16, BOW], [0.28, BOW_UP], [0.38, BOW], [0.52, BOW_UP], [0.62, BOW], [0.84, BOW], [1, {}]]),
  tail: wiggle('tail', {}, { r: 34 }, { r: 16 }, 0.16, 0.84, 11, { r: 26 }, { r: 26 }),
} });
// Spin: chases its tail, turning round twice.
const spinSteps = [[0, {}], [0.1, { y: 2, sy: 0.94 }]];
[[0.2, -1], [0.3, 1], [0.4, -1], [0.5, 1], [0.6, -1], [0.7, 1], [0.8, -1], [0.9, 1]].forEach(([o, s], i) => spinSteps.push([o, { sx: s, y: i % 2 ? 0 : -5 }]));
spinSteps.push([1, {}]);
A.spin = shot(1800, { hide_outfit: true, show: ['eyes_happy', 'mouth_tongue', 'fx_swoosh'], bones: {
  base: tr('base', spinSteps),
  neck: tr('neck', [[0, {}], [0.12, { x: -8, y: 10, r: 14 }], [0.9, { x: -8, y: 10, r: 14 }], [1, {}]]),
  tail: wiggle('tail', {}, { r: 20 }, { r: -10 }, 0.1, 0.9, 15, { r: 10 }),
  fx: tr('fx', [[0, { o: 0 }], [0.15, { o: 0 }], [0.25, { o: 1 }], [0.85, { o: 1 }], [0.95, { o: 0 }], [1, { o: 0 }]]),
} });
const SHAKE_N = 15;
A.shake = shot(1500, { show: ['eyes_closed', 'fx_drops'], bones: {
  body: wiggle('body', {}, { r: 6, c: [80, 128] }, { r: -6, c: [80, 128] }, 0.12, 0.86, SHAKE_N),
  neck: wiggle('neck', {}, { r: -10 }, { r: 10 }, 0.12, 0.86, SHAKE_N),
  ear_f: wiggle('ear_f', {}, { r: 22 }, { r: -22 }, 0.12, 0.86, SHAKE_N),
  ear_b: wiggle('ear_b', {}, { r: -22 }, { r: 22 }, 0.12, 0.86, SHAKE_N),
  tail: wiggle('tail', {}, { r: 20 }, { r: -20 }, 0.12, 0.86, SHAKE_N),
  ...poseSeq([[0, {}], [0.1, { leg_fn: { r: -8 }, leg_ff: { r: -8 }, leg_bn: { r: 8 }, leg_bf: { r: 8 } }], [0.88, { leg_fn: { r: -8 }, leg_ff: { r: -8 }, leg_bn: { r: 8 }, leg_bf: { r: 8 } }], [1, {}]]),
  fx: tr('fx', [[0, { o: 0, c: [80, 112] }], [0.18, { o: 0, sx: 0.8, sy: 0.8, c: [80, 112] }], [0.3, { o: 1, sx: 0.9, sy: 0.9, c: [80, 112] }], [0.8, { o: 1, sx: 1.15, sy: 1.15, c: [80, 112] }], [0.92, { o: 0, sx: 1.25, sy: 1.25, c: [80, 112] }], [1, { o: 0, c: [80, 112] }]]),
} });
// Groom: sits, licks a front paw, then washes the face with it.
const LICK_NECK = add(POSE.sit.neck, { x: -4, y: 14, r: 18 });
const LICK_PAW = { r: -112, x: -6, y: -6 };
const WASH_NECK = add(POSE.sit.neck, { r: 6, y: 2 });
const WASH_PAW = { r: -150, x: -4, y: -14 };
A.groom = shot(3400, { show: ['eyes_closed', 'mouth_tongue', 'leg_fn_up'], bones: {
  ...poseSeq([[0, {}], [0.1, { ...POSE.sit, leg_fn: LICK_PAW, neck: LICK_NECK }], [0.5, { ...POSE.sit, leg_fn: LICK_PAW, neck: LICK_NECK }], [0.56, { ...POSE.sit, leg_fn: WASH_PAW, neck: WASH_NECK }], [0.86, { ...POSE.sit, leg_fn: WASH_PAW, neck: WASH_NECK }], [0.92, POSE.sit], [1, {}]]),
  neck: tr('neck', [[0, {}], [0.1, LICK_NECK], ...[0.16, 0.22, 0.28, 0.34, 0.4, 0.46].map((o, i) => [o, add(LICK_NECK, i % 2 ? {} : { r: -6, y: -2 })]), [0.5, LICK_NECK], [0.56, WASH_NECK], [0.86, WASH_NECK], [0.92, POSE.sit.neck], [1, {}]]),
  paw_up: tr('paw_up', [[0, { o: 0 }], [0.04, { o: 1 }], [0.12, { ...LICK_PAW, o: 1 }], [0.5, { ...LICK_PAW, o: 1 }], [0.56, { ...WASH_PAW, o: 1 }],
    ...[0.61, 0.66, 0.71, 0.76, 0.81].map((o, i) => [o, { ...add(WASH_PAW, i % 2 ? { r: 8, x: 2 } : { r: -6, y: -4 }), o: 1 }]),
    [0.86, { ...WASH_PAW, o: 1 }], [0.92, { ...POSE.sit.leg_fn, o: 1 }], [0.96, { ...POSE.sit.leg_fn, o: 0 }], [1, { o: 0 }]]),
  leg_fn: tr('leg_fn', [[0, { o: 1 }], [0.04, { o: 0 }], [0.1, { ...POSE.sit.leg_fn, o: 0 }], [0.92, { ...POSE.sit.leg_fn, o: 0 }], [0.96, { ...POSE.sit.leg_fn, o: 1 }], [1, { o: 1 }]]),
} });
const DIG = { body: { r: 10, c: [96, 150], y: 3 }, neck: { x: -4, y: 20, r: 22 }, leg_bn: { sy: 1.04 }, leg_bf: { sy: 1.04 }, ear_f: { r: 8 }, ear_b: { r: 8 } };
const DIG_A = { r: -34, y: 2 }, DIG_B = { r: 16, y: 0 };
A.dig = shot(2400, { show: ['fx_dirt', 'fx_mound'], bones: {
  ...poseSeq([[0, {}], [0.12, DIG], [0.88, DIG], [1, {}]]),
  leg_fn: wiggle('leg_fn', {}, DIG_A, DIG_B, 0.12, 0.88, 15),
  leg_ff: wiggle('leg_ff', {}, DIG_B, DIG_A, 0.12, 0.88, 15),
  tail: wiggle('tail', {}, { r: 26 }, { r: 14 }, 0.12, 0.88, 9, { r: 20 }, { r: 20 }),
  fx: wiggle('fx', { o: 0 }, { o: 1, x: -8, y: -4 }, { o: 0.3, x: 0, y: 4 }, 0.14, 0.86, 15),
} });

// Reactions the pet holds for a while (puzzled, curious, sulking, listening, peeking)
// move in short phrases: every track plays its motion once at its own pace, within
// the first third of a longer cycle, then holds still until the cycle ends, so that
// most frames change nothing. The animation's own length stays what the engine reads.
// The rest move throughout: walking and trotting, dangling and falling, talking,
// reading along the lines, and the happy and petted reactions.
const PHRASE_CYCLE_MS = 6000;
const PHRASED = ['confused', 'curious', 'sulk', 'listen', 'peek'];
function phrase(anim) {
  for (const [bone, t] of Object.entries(anim.bones)) {
    const frames = Array.isArray(t) ? t : t.frames;
    const own = Array.isArray(t) ? anim.duration : (t.duration ?? anim.duration);
    if (!Array.isArray(t) && t.iterationStart) throw new Error(`${bone}: a phrase starts at its beginning`);
    const span = Math.min(own, PHRASE_CYCLE_MS / 3) / PHRASE_CYCLE_MS;
    const moved = frames.map((k) => ({ ...k, offset: Math.round(k.offset * span * 10000) / 10000 }));
    const { easing, ...last } = moved[moved.length - 1];
    moved.push({ ...last, offset: 1 });
    // A still stretch is one step to its end: the webview can then sleep until the
    // pose moves again instead of drawing the same frame at every refresh.
    for (let i = 0; i + 1 < moved.length; i += 1) {
      const [a, b] = [moved[i], moved[i + 1]];
      if (a.transform === b.transform && a.opacity === b.opacity) moved[i] = { ...a, easing: HOLD_EASING };
    }
    anim.bones[bone] = { frames: stepped(moved), duration: PHRASE_CYCLE_MS };
  }
}

// A phrase is drawn only when it shows something new: each moving stretch is cut into
// steps of at most PHRASE_STEP_UNITS of motion (well under a pixel at the pet's
// size) and of at most FADE_STEP of opacity (a fade in twelve steps, as smooth to the
// eye as one drawn at every refresh over the few tenths of a second it lasts), each
// held until the stretch's own easing has carried the pose half-way to the next one,
// so the motion keeps its path and pace and is never off by more than half a step.
// A stretch too quick for that keeps every frame, and so does a track whose steps
// would pass the page's limit of keyframes.
const PHRASE_STEP_UNITS = 0.5;
const FADE_STEP = 1 / 12;
const REACH_UNITS = 60;  // how far from its pivot a bone's drawing reaches, for a turn
const FRAME_MS = 1000 / 60;
const MAX_KEYFRAMES = 64;
const EASINGS = {
  ease: [0.25, 0.1, 0.25, 1], 'ease-in': [0.42, 0, 1, 1], 'ease-out': [0, 0, 0.58, 1], 'ease-in-out': [0.42, 0, 0.58, 1],
};
const bezier = (a, b, t) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
// On the curve whose one coordinate runs through (a1, a2) and the other through
// (b1, b2): the second coordinate where the first reaches `target` (bisection).
function otherCoordinate(a1, a2, b1, b2, target) {
  let low = 0, high = 1;
  for (let i = 0; i < 50; i += 1) {
    const mid = (low + high) / 2;
    if (bezier(a1, a2, mid) < target) low = mid; else high = mid;
  }
  return bezier(b1, b2, (low + high) / 2);
}
// The share of a stretch's time at which its easing reaches `progress`.
function timeOf(easing, progress) {
  const curve = EASINGS[easing ?? 'linear'];
  if (!curve) return progress;
  const [x1, y1, x2, y2] = curve;
  return otherCoordinate(y1, y2, x1, x2, progress);
}
const FULL_TRANSFORM = /^translate\((-?[\d.]+)px,(-?[\d.]+)px\) rotate\((-?[\d.]+)deg\) scale\((-?[\d.]+),(-?[\d.]+)\)$/;
const valuesOf = (k) => FULL_TRANSFORM.exec(k.transform).slice(1).map(Number);
function travel(a, b) {
  const [[xa, ya, ra, sxa, sya], [xb, yb, rb, sxb, syb]] = [valuesOf(a), valuesOf(b)];
  return Math.hypot(xb - xa, yb - ya) + Math.abs(rb - ra) * Math.PI / 180 * REACH_UNITS
    + Math.max(Math.abs(sxb - sxa), Math.abs(syb - sya)) * REACH_UNITS;
}
const fade = (a, b) => Math.abs((b.opacity ?? 1) - (a.opacity ?? 1));
const stepsBetween = (a, b) => Math.max(Math.ceil(travel(a, b) / PHRASE_STEP_UNITS), Math.ceil(fade(a, b) / FADE_STEP - 1e-9));
function between(a, b, p) {
  const va = valuesOf(a);
  const vb = valuesOf(b);
  const [x, y, r, sx, sy] = va.map((v, i) => v + (vb[i] - v) * p);
  const frame = { transform: `translate(${fine(x)}px,${fine(y)}px) rotate(${fine(r)}deg) scale(${fine(sx)},${fine(sy)})` };
  if (a.opacity !== undefined || b.opacity !== undefined) {
    frame.opacity = Number(fine((a.opacity ?? 1) + ((b.opacity ?? 1) - (a.opacity ?? 1)) * p));
  }
  return frame;
}
// Steps fall on one clock of PHRASE_CELL_MS for every track of a phrase, so that the
// steps of two bones that are due within the same cell are drawn in one frame. A
// step whose cell is taken by the one before it, or that would leave its stretch,
// keeps its own time.
const PHRASE_CELL_MS = 1000 / 30;
function onPhraseClock(offset, previous, end) {
  const cell = PHRASE_CELL_MS / PHRASE_CYCLE_MS;
  const snapped = Math.round(Math.round(offset / cell) * cell * 100000) / 100000;
  return snapped > previous && snapped < end ? snapped : offset;
}
function stepped(frames) {
  const out = [];
  for (let i = 0; i < frames.length; i += 1) {
    const [a, b] = [frames[i], frames[i + 1]];
    if (!b || a.easing === HOLD_EASING) {
      out.push(a);
      continue;
    }
    const span = b.offset - a.offset;
    const steps = stepsBetween(a, b);
    if (steps >= (span * PHRASE_CYCLE_MS) / FRAME_MS) {
      out.push(a);
      continue;
    }
    const at = (progress) => Math.round((a.offset + span * timeOf(a.easing, progress)) * 100000) / 100000;
    out.push({ ...a, easing: HOLD_EASING });
    for (let k = 1; k <= steps; k += 1) {
      out.push({ offset: onPhraseClock(at((k - 0.5) / steps), out[out.length - 1].offset, b.offset), ...between(a, b, k / steps), easing: HOLD_EASING });
    }
  }
  return out.length <= MAX_KEYFRAMES ? out : frames;
}
for (const name of PHRASED) phrase(A[name]);

// The gaits are drawn at about 30 frames a second, which their quick swings need and
// no more: every track is sampled on one clock for the whole animation (a cell of
// GAIT_CELLS[name] ms, which divides every track's length and offset) and each sample
// held for its cell, so all bones change in the same frames and the webview sleeps
// between them. The path, the pace and the cycle's rate to the ground speed stay.
const GAIT_CELLS = { walk: 700 / 20, trot: 440 / 14 };
function easeAt(easing, t) {
  const curve = EASINGS[easing ?? 'linear'];
  if (!curve) return t;
  const [x1, y1, x2, y2] = curve;
  return otherCoordinate(x1, x2, y1, y2, t);
}
function sampleAt(frames, at) {
  let i = 0;
  while (i + 2 < frames.length && frames[i + 1].offset <= at) i += 1;
  const [a, b] = [frames[i], frames[i + 1]];
  const span = b.offset - a.offset;
  return between(a, b, span > 0 ? easeAt(a.easing, (at - a.offset) / span) : 1);
}
function gait(anim, cell) {
  for (const [bone, t] of Object.entries(anim.bones)) {
    const frames = Array.isArray(t) ? t : t.frames;
    if (frames.every((k) => k.transform === frames[0].transform && k.opacity === frames[0].opacity)) continue;
    const own = Array.isArray(t) ? anim.duration : (t.duration ?? anim.duration);
    const cells = Math.round(own / cell);
    const start = Array.isArray(t) ? 0 : (t.iterationStart ?? 0);
    if (Math.abs(cells * cell - own) > 1e-6 || Math.abs(start * cells - Math.round(start * cells)) > 1e-9) {
      throw new Error(`${bone}: a gait cell of ${cell} ms does not divide the track`);
    }
    const out = [];
    for (let k = 0; k < cells; k += 1) out.push({ offset: Math.round((k / cells) * 100000) / 100000, ...sampleAt(frames, k / cells), easing: HOLD_EASING });
    out.push({ offset: 1, ...sampleAt(frames, 1) });
    if (out.length > MAX_KEYFRAMES) throw new Error(`${bone}: too many gait keyframes`);
    if (Array.isArray(t)) anim.bones[bone] = out; else t.frames = out;
  }
}
for (const [name, cell] of Object.entries(GAIT_CELLS)) gait(A[name], cell);

// Keeps, per track, only the transform functions that some keyframe of the track uses (same list in
// every keyframe, so the webview still interpolates function by function).
const RX = /^translate\((-?[\d.]+)px,(-?[\d.]+)px\) rotate\((-?[\d.]+)deg\) scale\((-?[\d.]+),(-?[\d.]+)\)$/;
function slimTrack(frames) {
  const vals = frames.map((k) => RX.exec(k.transform).slice(1).map(Number));
  const useT = vals.some(([x, y]) => x !== 0 || y !== 0);
  const useR = vals.some(([, , r]) => r !== 0);
  const useS = vals.some(([, , , sx, sy]) => sx !== 1 || sy !== 1);
  frames.forEach((k, i) => {
    const [x, y, r, sx, sy] = vals[i];
    const fns = [];
    if (useT) fns.push(`translate(${fine(x)}px,${fine(y)}px)`);
    if (useR) fns.push(`rotate(${fine(r)}deg)`);
    if (useS) fns.push(`scale(${fine(sx)},${fine(sy)})`);
    k.transform = fns.length ? fns.join(' ') : 'none';
  });
}
for (const anim of Object.values(A)) for (const t of Object.values(anim.bones)) slimTrack(Array.isArray(t) ? t : t.frames);
const order = ['idle', 'walk', 'read', 'happy', 'confused', 'curious', 'sit', 'lie', 'sleep', 'stretch', 'yawn', 'scratch', 'sniff', 'look', 'jump', 'flip', 'petted', 'sulk', 'dangle', 'fall', 'land', 'talk', 'listen', 'climb', 'peek', 'peek_out', 'trot', 'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig'];
const animations = Object.fromEntries(order.map((k) => [k, A[k]]));
const head = (file, z = 6) => ({ file, bone: 'head', z });
const outfits = {
  lavoro: [{ file: 'acc_tie.svg', bone: 'neck', z: -1 }],
  viaggio: [head('acc_hat_explorer.svg'), { file: 'acc_backpack.svg', bone: 'body', z: 5 }],
  scuola: [head('acc_glasses.svg', 5), head('acc_mortarboard.svg')],
  fatture: [head('acc_pencil.svg', -0.5), head('acc_visor.svg')],
  personale: [{ file: 'acc_scarf.svg', bone: 'neck', z: -1 }, head('acc_flower.svg')],
  altro: [head('acc_bow.svg')],
};
const seasonal = {
  natale: { from: '12-08', to: '01-06', items: [head('acc_hat_santa.svg'), { file: 'acc_collar_bell.svg', bone: 'neck', z: -1 }] },
  estate: { from: '06-21', to: '09-22', items: [head('acc_hat_straw.svg')] },
};
const files = [...new Set([...parts.map((p) => p.file), ...Object.values(outfits).flat().map((a) => a.file), ...Object.values(seasonal).flatMap((s) => s.items.map((a) => a.file))])];
const manifest = {
  version: '1.0.0', files, size: 160, walk_speed_px_s: 70, bones, parts, animations, outfits, seasonal,
  blink: { from: 'eyes_open', to: 'eyes_closed' },
  poof: { bones: ['poof_a', 'poof_b', 'poof_c'], duration: 520 },
};
// Compact but readable: small objects and arrays (keyframes, bones, parts, accessories) on one line each.
function inline(v) {
  if (typeof v !== 'object' || v === null) return JSON.stringify(v);
  if (Array.isArray(v)) return `[${v.map(inline).join(', ')}]`;
  return `{${Object.entries(v).map(([k, x]) => `${JSON.stringify(k)}: ${inline(x)}`).join(', ')}}`;
}
function fmt(v, indent = '') {
  const one = inline(v);
  if (typeof v !== 'object' || v === null || one.length + indent.length <= 118) return one;
  const inner = indent + ' ';
  if (Array.isArray(v)) return `[\n${v.map((x) => inner + fmt(x, inner)).join(',\n')}\n${indent}]`;
  return `{\n${Object.entries(v).map(([k, x]) => `${inner}${JSON.stringify(k)}: ${fmt(x, inner)}`).join(',\n')}\n${indent}}`;
}
const text = fmt(manifest);
if (out) fs.writeFileSync(`${out}/manifest.json`, text + '\n');
