// Checks the pet skin shipped in resources/files/skin against the rules of the skin loader (load_skin),
// the pet page's validation, and what the pet engine expects of the animations.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const skinDir = fileURLToPath(new URL('../../../resources/files/skin/', import.meta.url));

const ANIMS = ['idle', 'walk', 'read', 'happy', 'confused', 'curious', 'sit', 'lie', 'sleep', 'stretch', 'yawn',
  'scratch', 'sniff', 'look', 'jump', 'flip', 'petted', 'sulk', 'dangle', 'fall', 'land', 'talk', 'listen', 'climb',
  'peek', 'peek_out', 'trot', 'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig'];
// Built-in lengths of the engine, used when a skin declares none.
const DEFAULT_LENGTH = { stretch: 2200, yawn: 1800, scratch: 2400, sniff: 2600, look: 2400, jump: 1100, flip: 1200,
  petted: 2000, sulk: 2000, dangle: 2000, fall: 2000, land: 500, talk: 2000, listen: 2000, climb: 500, peek: 2000,
  peek_out: 1400, trot: 2000, pounce: 2600, play_bow: 2000, spin: 1800, shake: 1500, groom: 3400, dig: 2400 };
// Names the pet page treats as one-shots when a skin lacks them; the engine waits for their "anim_done".
const PAGE_ONE_SHOTS = ['stretch', 'yawn', 'scratch', 'sniff', 'look', 'jump', 'flip', 'land', 'climb', 'peek_out',
  'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig'];
const CATEGORIES = ['lavoro', 'viaggio', 'scuola', 'fatture', 'personale', 'altro'];

// ---- the skin loader's reading of a folder ----
function readSkinFolder(dir) {
  let manifest;
  try {
    manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
  } catch (e) {
    return { error: `manifest non valido: ${e.message}` };
  }
  if (typeof manifest !== 'object' || manifest === null || Array.isArray(manifest) || !Array.isArray(manifest.files)) {
    return { error: 'manifest senza "files"' };
  }
  if (manifest.files.length > 64) return { error: `troppi file nel manifest (${manifest.files.length})` };
  const files = {};
  for (const name of manifest.files) {
    const plain = typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[\\/]/.test(name);
    const lower = plain ? name.toLowerCase() : '';
    if (!plain || Buffer.byteLength(lower) < 4 || !lower.endsWith('.svg')) return { error: `nome di file non valido: ${JSON.stringify(name)}` };
    const full = path.join(dir, name);
    const stat = fs.statSync(full, { throwIfNoEntry: false });
    if (!stat) return { error: `${name}: file assente` };
    if (!stat.isFile() || stat.size > 524288) return { error: `${name}: non è un file regolare entro 512 KB` };
    const bytes = fs.readFileSync(full);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    files[name] = text;
  }
  return { manifest, files };
}

// The animation lengths the engine takes from the manifest.
function skinDurations(manifest) {
  const out = {};
  if (!manifest.animations || typeof manifest.animations !== 'object') return out;
  for (const [name, a] of Object.entries(manifest.animations)) {
    if (!ANIMS.includes(name) || !a || typeof a !== 'object') continue;
    const d = a.duration;
    if (typeof d === 'number' && Number.isFinite(d) && d > 0 && d <= 60000) out[name] = Math.floor(d + 0.5);
  }
  return out;
}

// ---- the pet page's validation, in its order; returns the problem or null ----
const isObj = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const isId = (v) => typeof v === 'string' && /^[a-z0-9_]{1,40}$/.test(v);
const isFileName = (v) => typeof v === 'string' && /^[A-Za-z0-9_-]{1,60}\.svg$/.test(v);
const isCssText = (v) => typeof v === 'string' && v.length <= 200 && /^[A-Za-z0-9().,\s%+-]*$/.test(v);

function validateSkin(payload) {
  const m = payload?.manifest;
  const files = payload?.files ?? {};
  const num = (v, what) => (v === undefined || isNum(v) ? null : `${what} deve essere un numero`);
  const file = (name) => (!isFileName(name) ? `nome file non valido: ${name}` : !(name in files) ? `file mancante: ${name}` : null);
  if (!isObj(m)) return 'manifest assente';
  if (!Array.isArray(m.bones)) return '"bones" mancante';
  const bones = new Set();
  for (const [i, b] of m.bones.entries()) {
    if (!isObj(b)) return 'osso non valido';
    if (!isId(b.id)) return 'osso non è un identificatore valido';
    if (bones.has(b.id)) return `osso duplicato: ${b.id}`;
    if (b.parent === null) {
      if (i > 0) return 'una sola radice, in testa';
    } else {
      if (i === 0) return 'una sola radice, in testa';
      if (!isId(b.parent)) return `parent di ${b.id} non è un identificatore valido`;
      if (!bones.has(b.parent)) return `il genitore di ${b.id} deve venire prima`;
    }
    if (!Array.isArray(b.pivot) || b.pivot.length !== 2) return `pivot di ${b.id}`;
    if (!b.pivot.every(isNum)) return 'pivot deve essere un numero';
    const z = num(b.z, 'z');
    if (z) return z;
    bones.add(b.id);
  }
  if (bones.size === 0) return 'nessun osso';
  const boneRef = (id, what) => (!isId(id) ? `${what} non è un identificatore valido` : !bones.has(id) ? `osso sconosciuto: ${id}` : null);
  if (!Array.isArray(m.parts)) return '"parts" mancante';
  const parts = new Set();
  for (const p of m.parts) {
    if (!isObj(p)) return 'parte non valida';
    if (!isId(p.id)) return 'parte non è un identificatore valido';
    const problem = file(p.file) ?? boneRef(p.bone, `osso della parte ${p.id}`) ?? num(p.z, 'z')
      ?? (p.group !== undefined && !isId(p.group) ? 'group non è un identificatore valido' : null);
    if (problem) return problem;
    parts.add(p.id);
  }
  if (!isObj(m.animations)) return '"animations" mancante';
  for (const [name, a] of Object.entries(m.animations)) {
    if (!isId(name)) return 'animazione non è un identificatore valido';
    if (!isObj(a)) return `animazione ${name}`;
    if (a.bones !== undefined && !isObj(a.bones)) return `ossa dell'animazione ${name}`;
    for (const [bone, track] of Object.entries(a.bones ?? {})) {
      const ref = boneRef(bone, name);
      if (ref) return ref;
      const where = `${name}.${bone}`;
      const frames = Array.isArray(track) ? track : isObj(track) && Array.isArray(track.frames) ? track.frames : null;
      if (!frames) return `traccia non valida in ${where}`;
      if (!Array.isArray(track)) {
        const t = num(track.duration, `duration in ${where}`) ?? num(track.iterationStart, `iterationStart in ${where}`);
        if (t) return t;
      }
      if (frames.length === 0) return `traccia senza keyframe in ${where}`;
      if (frames.length > 64) return `troppi keyframe in ${where}`;
      for (const k of frames) {
        if (!isObj(k)) return `keyframe non valido in ${where}`;
        for (const [key, v] of Object.entries(k)) {
          if (key === 'offset') {
            if (!isNum(v)) return `offset in ${where} deve essere un numero`;
            if (v < 0 || v > 1) return `offset fuori da 0..1 in ${where}`;
          } else if (key === 'opacity') {
            if (!isNum(v)) return `opacity in ${where} deve essere un numero`;
          } else if (!(key === 'transform' || key === 'easing') || !isCssText(v)) {
            return `proprietà non ammessa "${key}" in ${where}`;
          }
        }
      }
    }
    for (const id of Array.isArray(a.show) ? a.show : []) {
      if (!isId(id)) return `show di ${name} non è un identificatore valido`;
      if (!parts.has(id)) return `parte sconosciuta in ${name}: ${id}`;
    }
    if (a.loop !== undefined && typeof a.loop !== 'boolean') return `loop di ${name} deve essere true/false`;
    const n = num(a.iterations, 'iterations') ?? num(a.duration, `duration di ${name}`) ?? num(a.blend_ms, `blend_ms di ${name}`)
      ?? num(a.speed_px_s, `speed_px_s di ${name}`);
    if (n) return n;
    if (a.speed_px_s !== undefined && (a.speed_px_s < 5 || a.speed_px_s > 1000)) return `speed_px_s di ${name} fuori misura (5-1000): ${a.speed_px_s}`;
  }
  if (!isObj(m.animations.idle)) return 'manca l\'animazione "idle"';
  const accessory = (acc, notObject, what) => {
    if (!isObj(acc)) return notObject;
    return file(acc.file) ?? boneRef(acc.bone, what) ?? num(acc.z, 'z');
  };
  if (isObj(m.outfits)) {
    for (const [name, list] of Object.entries(m.outfits)) {
      if (!isId(name)) return 'outfit non è un identificatore valido';
      if (!Array.isArray(list)) return `outfit ${name}`;
      for (const acc of list) {
        const problem = accessory(acc, `accessorio di ${name}`, `accessorio di ${name}`);
        if (problem) return problem;
      }
    }
  }
  if (m.seasonal !== undefined) {
    if (!isObj(m.seasonal)) return '"seasonal" deve essere un oggetto';
    for (const [name, s] of Object.entries(m.seasonal)) {
      if (!isId(name)) return 'stagione non è un identificatore valido';
      const mmdd = (v) => typeof v === 'string' && /^\d\d-\d\d$/.test(v);
      if (!isObj(s) || !mmdd(s.from) || !mmdd(s.to)) return `stagione ${name}: from e to come "MM-GG"`;
      if (!Array.isArray(s.items)) return `stagione ${name}: items mancante`;
      for (const acc of s.items) {
        const what = `accessorio della stagione ${name}`;
        const problem = accessory(acc, what, what);
        if (problem) return problem;
      }
    }
  }
  if (m.blink !== undefined) {
    if (!isId(m.blink?.from)) return 'blink.from non è un identificatore valido';
    if (!isId(m.blink?.to)) return 'blink.to non è un identificatore valido';
  }
  if (m.poof !== undefined) {
    const ids = Array.isArray(m.poof.bones) ? m.poof.bones.slice(0, 8) : [m.poof.bone];
    for (const id of ids) {
      const ref = boneRef(id, 'poof');
      if (ref) return ref;
    }
    const d = num(m.poof.duration, 'poof.duration');
    if (d) return d;
  }
  const size = num(m.size, 'size');
  if (size) return size;
  if (m.size !== undefined && (m.size < 16 || m.size > 512)) return `size fuori misura (16-512): ${m.size}`;
  const walk = num(m.walk_speed_px_s, 'walk_speed_px_s');
  if (walk) return walk;
  if (m.walk_speed_px_s !== undefined && (m.walk_speed_px_s < 5 || m.walk_speed_px_s > 1000)) return `walk_speed_px_s fuori misura (5-1000): ${m.walk_speed_px_s}`;
  return null;
}

// ---- helpers on the shipped skin ----
const skin = readSkinFolder(skinDir);
const manifest = skin.manifest;
const trackFrames = (track) => (Array.isArray(track) ? track : track.frames);
const isLoop = (a) => a.loop === true || (a.loop === undefined && a.iterations === undefined);
const isStill = (track) => {
  const [first, ...rest] = trackFrames(track);
  return rest.every((k) => k.transform === first.transform && k.opacity === first.opacity);
};
// The poses the pet holds for hours: standing, sitting, lying and asleep.
const RESTING = ['idle', 'sit', 'lie', 'sleep'];
const translateY = (transform) => Number(/translate\(\s*-?[\d.]+px\s*,\s*(-?[\d.]+)px/.exec(transform ?? '')?.[1] ?? 0);

describe('the skin loader', () => {
  test('reads the shipped folder', () => {
    assert.equal(skin.error, undefined);
    assert.ok(manifest.files.length <= 64);
  });

  test('folder holds exactly the listed files and the manifest', () => {
    const onDisk = fs.readdirSync(skinDir).filter((f) => f !== 'manifest.json').sort();
    assert.deepEqual(onDisk, [...manifest.files].sort());
    assert.equal(new Set(manifest.files).size, manifest.files.length);
  });

  test('gives the engine a length for every animation, matching its built-in one where it has one', () => {
    const durations = skinDurations(manifest);
    assert.deepEqual(Object.keys(durations).sort(), [...ANIMS].sort());
    for (const [name, ms] of Object.entries(DEFAULT_LENGTH)) assert.equal(durations[name], ms, name);
  });

  test('has a version the installer can compare', () => {
    assert.equal(typeof manifest.version, 'string');
    assert.match(manifest.version, /^\d+\.\d+\.\d+$/);
  });
});

describe('the pet page validation', () => {
  test('accepts the shipped skin', () => {
    assert.equal(validateSkin({ manifest, files: skin.files }), null);
  });

  const minimal = () => ({
    manifest: {
      bones: [{ id: 'root', parent: null, pivot: [80, 160] }, { id: 'head', parent: 'root', pivot: [100, 90] }],
      parts: [{ id: 'body', file: 'body.svg', bone: 'root' }],
      animations: { idle: { bones: { head: [{ transform: 'rotate(2deg)' }] } } },
    },
    files: { 'body.svg': '<svg/>' },
  });
  const cases = [
    ['a minimal skin passes', () => {}, null],
    ['no idle', (p) => { p.manifest.animations = { walk: {} }; }, 'manca l\'animazione "idle"'],
    ['two roots', (p) => { p.manifest.bones[1].parent = null; }, 'una sola radice, in testa'],
    ['parent after child', (p) => { p.manifest.bones.push({ id: 'ear', parent: 'tip', pivot: [0, 0] }, { id: 'tip', parent: 'root', pivot: [0, 0] }); }, 'il genitore di ear deve venire prima'],
    ['keyframe with color', (p) => { p.manifest.animations.idle.bones.head = [{ color: 'red' }]; }, 'proprietà non ammessa "color" in idle.head'],
    ['transform with a forbidden character', (p) => { p.manifest.animations.idle.bones.head = [{ transform: 'rotate(calc(1deg*2))' }]; }, 'proprietà non ammessa "transform" in idle.head'],
    ['part file not loaded', (p) => { p.files = {}; }, 'file mancante: body.svg'],
    ['speed out of range', (p) => { p.manifest.animations.idle.speed_px_s = 2000; }, 'speed_px_s di idle fuori misura (5-1000): 2000'],
  ];
  for (const [name, change, expected] of cases) {
    test(`checker: ${name}`, () => {
      const payload = minimal();
      change(payload);
      assert.equal(validateSkin(payload), expected);
    });
  }
});

describe('the animations', () => {
  const anims = manifest.animations;

  test('cover every Anim name and nothing else', () => {
    assert.deepEqual(Object.keys(anims).sort(), [...ANIMS].sort());
  });

  test('one-shots are the names the page and the engine treat as one-shots', () => {
    for (const name of ANIMS) assert.equal(!isLoop(anims[name]), PAGE_ONE_SHOTS.includes(name), name);
  });

  test('a one-shot ends on the page before the engine stops waiting for it', () => {
    for (const name of PAGE_ONE_SHOTS) {
      const a = anims[name];
      const blend = Math.min(2000, Math.max(0, a.blend_ms ?? 220));
      const tracks = Object.values(a.bones ?? {}).map((t) => (Array.isArray(t) ? a.duration : Math.max(16, t.duration ?? a.duration)));
      const pageDone = blend + Math.max(a.duration, ...tracks) * (a.iterations ?? 1);
      assert.ok(pageDone < a.duration + 400, `${name}: ${pageDone} ms`);
    }
  });

  test('each one moves, and no two look the same', () => {
    const seen = new Map();
    for (const name of ANIMS) {
      const a = anims[name];
      assert.ok(Object.values(a.bones ?? {}).some((t) => !isStill(t)), `${name} has no moving track`);
      const signature = JSON.stringify([[...(a.show ?? [])].sort(), Object.entries(a.bones ?? {}).sort(([x], [y]) => x.localeCompare(y))]);
      assert.ok(!seen.has(signature), `${name} looks like ${seen.get(signature)}`);
      seen.set(signature, name);
    }
  });

  // Held poses move in short phrases so that most of their frames change nothing:
  // everything but walking, the pet in the air, talking, reading and the reactions
  // to a hand stands still for at least two thirds of its cycle, all tracks together.
  // The poses held for hours change only at a few moments, each change held until
  // the next: their frames are counted by the pet page's frame budget test.
  test('looping poses hold still for at least two thirds of their cycle', () => {
    const movingThroughout = ['walk', 'trot', 'dangle', 'fall', 'talk', 'read', 'happy', 'petted'];
    const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
    const stillShare = (animation) => {
      const tracks = Object.values(animation.bones).map((track) => ({
        frames: trackFrames(track),
        duration: Math.round((Array.isArray(track) ? undefined : track.duration) ?? animation.duration),
        start: Array.isArray(track) ? 0 : track.iterationStart ?? 0,
      }));
      const period = tracks.reduce((p, t) => (p * t.duration) / gcd(p, t.duration), 1);
      assert.ok(period <= 120000, `a common cycle of ${period} ms`);
      const movingAt = (track, ms) => {
        const at = ((ms / track.duration + track.start) % 1 + 1) % 1;
        const frames = track.frames;
        for (let i = 0; i + 1 < frames.length; i += 1) {
          if (at >= frames[i].offset && at < frames[i + 1].offset) {
            return frames[i].transform !== frames[i + 1].transform || frames[i].opacity !== frames[i + 1].opacity;
          }
        }
        return false;
      };
      let still = 0;
      const step = 5;
      for (let ms = 0; ms < period; ms += step) if (!tracks.some((track) => movingAt(track, ms + step / 2))) still += step;
      return still / period;
    };
    const moving = [];
    for (const [name, animation] of Object.entries(manifest.animations)) {
      if (!isLoop(animation) || movingThroughout.includes(name) || RESTING.includes(name)) continue;
      const share = stillShare(animation);
      if (share < 2 / 3) moving.push(`${name}: still ${(share * 100).toFixed(1)} %`);
    }
    assert.deepEqual(moving, []);
    for (const name of movingThroughout) assert.ok(isLoop(manifest.animations[name]), `${name} loops`);
    const walk = stillShare(manifest.animations.walk);
    assert.ok(walk < 0.05, `walking stays continuous (still ${(walk * 100).toFixed(1)} %)`);
  });

  // A stretch between two equal keyframes eased linearly still asks the webview for a
  // frame at every refresh; as one step it lets the webview sleep until the stretch ends.
  test('in held poses every still stretch of a moving track is a single step', () => {
    const ticking = [];
    for (const name of ['idle', 'confused', 'curious', 'sit', 'lie', 'sleep', 'sulk', 'listen', 'peek']) {
      for (const [bone, track] of Object.entries(anims[name].bones)) {
        if (isStill(track)) continue;
        const frames = trackFrames(track);
        for (let i = 0; i + 1 < frames.length; i += 1) {
          const [a, b] = [frames[i], frames[i + 1]];
          const still = a.transform === b.transform && a.opacity === b.opacity;
          if (still && a.easing !== 'steps(1, end)') ticking.push(`${name}.${bone} at ${a.offset}`);
        }
      }
    }
    assert.deepEqual(ticking, []);
  });

  // Held reactions are drawn only when they show something new, in steps small enough
  // that the eye sees the same smooth motion: no step moves a bone by more than half
  // a unit (a turn measured 60 units from its pivot), under half a pixel at the
  // pet's usual size, nor fades it by more than a twelfth. Quick stretches stay
  // smooth (eased), which the webview draws at every frame.
  test('held poses move in steps of at most half a unit', () => {
    const values = (transform) => {
      const read = (pattern, fallback) => {
        const match = pattern.exec(transform);
        return match ? match.slice(1).map(Number) : fallback;
      };
      return [
        ...read(/translate\((-?[\d.]+)px,(-?[\d.]+)px\)/, [0, 0]),
        ...read(/rotate\((-?[\d.]+)deg\)/, [0]),
        ...read(/scale\((-?[\d.]+),(-?[\d.]+)\)/, [1, 1]),
      ];
    };
    const travel = (a, b) => {
      const [[xa, ya, ra, sxa, sya], [xb, yb, rb, sxb, syb]] = [values(a.transform), values(b.transform)];
      return Math.hypot(xb - xa, yb - ya) + (Math.abs(rb - ra) * Math.PI / 180) * 60
        + Math.max(Math.abs(sxb - sxa), Math.abs(syb - sya)) * 60;
    };
    const fade = (a, b) => Math.abs((b.opacity ?? 1) - (a.opacity ?? 1));
    const jumps = [];
    let steps = 0;
    for (const name of ['confused', 'curious', 'sulk', 'listen', 'peek']) {
      for (const [bone, track] of Object.entries(anims[name].bones)) {
        const frames = trackFrames(track);
        for (let i = 0; i + 1 < frames.length; i += 1) {
          const [a, b] = [frames[i], frames[i + 1]];
          if (a.easing !== 'steps(1, end)' || (travel(a, b) === 0 && fade(a, b) === 0)) continue;
          steps += 1;
          if (travel(a, b) > 0.5 + 1e-3) jumps.push(`${name}.${bone} at ${a.offset}: ${travel(a, b).toFixed(2)}`);
          if (fade(a, b) > 1 / 12 + 1e-3) jumps.push(`${name}.${bone} at ${a.offset}: fades ${fade(a, b).toFixed(3)}`);
        }
      }
    }
    assert.deepEqual(jumps, []);
    assert.ok(steps > 100, `the breaths and sways are stepped (${steps} steps)`);
  });

  // The gaits are drawn at about 30 frames a second: every moving track is a series of
  // held steps on one clock, so all bones change in the same frames.
  test('walk and trot change pose on one clock of about 30 frames a second', () => {
    for (const name of ['walk', 'trot']) {
      const animation = anims[name];
      const changes = new Set();
      let cycle = 0;
      for (const [bone, track] of Object.entries(animation.bones)) {
        if (isStill(track)) continue;
        const frames = trackFrames(track);
        const duration = (Array.isArray(track) ? undefined : track.duration) ?? animation.duration;
        const start = Array.isArray(track) ? 0 : track.iterationStart ?? 0;
        cycle = Math.max(cycle, duration);
        for (const frame of frames.slice(0, -1)) {
          assert.equal(frame.easing, 'steps(1, end)', `${name}.${bone} at ${frame.offset}`);
        }
        for (let repeat = 0; repeat < 2; repeat += 1) {
          for (const frame of frames.slice(1, -1)) {
            changes.add(Math.round(((((frame.offset - start) % 1) + 1) % 1 + repeat) * duration * 100) / 100);
          }
        }
      }
      const perSecond = [...changes].filter((ms) => ms < cycle * 2).length / (cycle * 2 / 1000);
      assert.ok(perSecond >= 24 && perSecond <= 36, `${name}: ${perSecond.toFixed(1)} changes a second`);
    }
  });

  test('walk moves the four legs at the walking speed, trot faster', () => {
    for (const name of ['walk', 'trot']) {
      for (const leg of ['leg_fn', 'leg_ff', 'leg_bn', 'leg_bf']) assert.ok(!isStill(anims[name].bones[leg]), `${name}.${leg}`);
    }
    assert.equal(anims.walk.speed_px_s, manifest.walk_speed_px_s);
    assert.ok(anims.trot.speed_px_s >= 150);
  });

  test('sleep closes the eyes and breathes, without blinking', () => {
    assert.ok(anims.sleep.show.includes('eyes_closed'));
    assert.ok(!isStill(anims.sleep.bones.body));
    assert.notEqual(anims.sleep.blink, true);
  });

  test('jump and flip leave the ground and come back', () => {
    for (const name of ['jump', 'flip']) {
      const frames = trackFrames(anims[name].bones.base);
      assert.ok(Math.min(...frames.map((k) => translateY(k.transform))) <= -30, name);
      assert.equal(translateY(frames.at(-1).transform), 0, name);
    }
  });

  test('no animation moves the root bone, which the page mirrors for the facing', () => {
    const root = manifest.bones[0].id;
    for (const name of ANIMS) assert.equal(anims[name].bones?.[root], undefined, name);
  });
});

describe('blink, poof and accessories', () => {
  const partIds = new Set(manifest.parts.map((p) => p.id));
  const boneIds = new Set(manifest.bones.map((b) => b.id));

  test('blink swaps two known eye parts', () => {
    assert.ok(partIds.has(manifest.blink.from) && partIds.has(manifest.blink.to));
  });

  test('poof bones exist, are drawn, and no animation touches them', () => {
    const poofBones = manifest.poof.bones;
    assert.ok(poofBones.length >= 1 && poofBones.length <= 8);
    for (const bone of poofBones) {
      assert.ok(boneIds.has(bone));
      assert.ok(manifest.parts.some((p) => p.bone === bone && !p.group), `${bone} draws nothing`);
      for (const name of ANIMS) assert.equal(manifest.animations[name].bones?.[bone], undefined, `${name}.${bone}`);
    }
  });

  test('every category has an outfit', () => {
    assert.deepEqual(Object.keys(manifest.outfits).sort(), [...CATEGORIES].sort());
    for (const key of CATEGORIES) assert.ok(manifest.outfits[key].length > 0, key);
  });

  // The settings promise a Christmas hat from 8 December to 6 January and a straw hat in summer.
  const seasonOf = (day) => Object.entries(manifest.seasonal).find(([, s]) => (s.from <= s.to ? day >= s.from && day <= s.to : day >= s.from || day <= s.to))?.[0] ?? null;
  const table = [['12-07', null], ['12-08', 'natale'], ['12-31', 'natale'], ['01-06', 'natale'], ['01-07', null], ['08-01', 'estate'], ['04-15', null]];
  for (const [day, season] of table) {
    test(`season on ${day}`, () => assert.equal(seasonOf(day), season));
  }

  test('seasons are real calendar days', () => {
    for (const s of Object.values(manifest.seasonal)) {
      for (const d of [s.from, s.to]) {
        const [mm, dd] = d.split('-').map(Number);
        assert.ok(mm >= 1 && mm <= 12 && dd >= 1 && dd <= new Date(2024, mm, 0).getDate(), d);
      }
    }
  });

  test('every listed file is drawn by a part or an accessory', () => {
    const used = new Set([...manifest.parts.map((p) => p.file), ...Object.values(manifest.outfits).flat().map((a) => a.file),
      ...Object.values(manifest.seasonal).flatMap((s) => s.items.map((a) => a.file))]);
    assert.deepEqual([...used].sort(), [...manifest.files].sort());
  });
});

describe('the SVG files', () => {
  for (const name of manifest.files) {
    test(`${name} is plain, self-contained and small`, () => {
      const text = skin.files[name];
      assert.match(text, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 160 160" width="160" height="160">/);
      assert.doesNotMatch(text, /<script|<foreignObject|<image|<style|<use|\son[a-z]+\s*=|href\s*=|url\(|@import|<!ENTITY|<!DOCTYPE/i);
      assert.ok(Buffer.byteLength(text) <= 4096, `${Buffer.byteLength(text)} bytes`);
    });
  }
});
