// Validation of an installed skin as load_skin hands it over ({manifest,
// files}). The page trusts nothing in it: every identifier, file name,
// number and keyframe is checked here, and the rig is built only from the
// normalised record this returns. Keyframes may hold only offset, opacity,
// transform and easing, with a character set that leaves no room for url()
// or colours, and the SVG texts are only ever shown as images.

const IDENTIFIER = /^[a-z0-9_]{1,40}$/;
const FILE_NAME = /^[A-Za-z0-9_-]{1,60}\.svg$/;
const MONTH_DAY = /^\d\d-\d\d$/;
const KEYFRAME_TEXT = /^[A-Za-z0-9().,\s%+-]*$/;
const KEYFRAME_KEYS = new Set(['offset', 'opacity', 'transform', 'easing']);
const MAX_KEYFRAMES = 64;
const MAX_POOF_BONES = 8;

export class SkinError extends Error {
  constructor(problem) {
    super(`Skin non valida: ${problem}`);
    this.name = 'SkinError';
  }
}

const fail = (problem) => {
  throw new SkinError(problem);
};

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const given = (value) => value !== undefined && value !== null;
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

function number(value, what) {
  if (typeof value !== 'number' || !Number.isFinite(value)) fail(`${what} deve essere un numero`);
  return value;
}

function optionalNumber(value, what, fallback) {
  return given(value) ? number(value, what) : fallback;
}

function identifier(value, what) {
  if (typeof value !== 'string' || !IDENTIFIER.test(value)) fail(`${what} non è un identificatore valido`);
  return value;
}

function svgFile(name, files) {
  if (typeof name !== 'string' || !FILE_NAME.test(name)) fail(`nome file non valido: ${name}`);
  if (!Object.hasOwn(files, name)) fail(`file mancante: ${name}`);
  return name;
}

function knownBone(id, bones) {
  if (!bones.has(id)) fail(`osso sconosciuto: ${id}`);
  return id;
}

function readBones(list) {
  if (!Array.isArray(list)) fail('"bones" mancante');
  if (list.length === 0) fail('nessun osso');
  const declared = new Map();
  const laterIds = new Set(list.filter(isObject).map((bone) => bone.id));
  list.forEach((bone, index) => {
    if (!isObject(bone)) fail('osso non valido');
    const id = identifier(bone.id, 'osso');
    if (declared.has(id)) fail(`osso duplicato: ${id}`);
    let parent = null;
    if (bone.parent === null) {
      if (index > 0) fail('una sola radice, in testa');
    } else {
      parent = identifier(bone.parent, `parent di ${id}`);
      if (!declared.has(parent)) {
        if (laterIds.has(parent)) fail(`il genitore di ${id} deve venire prima`);
        fail(`osso sconosciuto: ${parent}`);
      }
    }
    if (!Array.isArray(bone.pivot) || bone.pivot.length !== 2) fail(`pivot di ${id}`);
    const pivot = bone.pivot.map((value) => number(value, 'pivot'));
    const z = optionalNumber(bone.z, 'z', 0);
    declared.set(id, { id, parent, pivot, z });
  });
  return declared;
}

function readParts(list, bones, files) {
  if (!Array.isArray(list)) fail('"parts" mancante');
  return list.map((part) => {
    if (!isObject(part)) fail('parte non valida');
    const id = identifier(part.id, 'parte');
    const file = svgFile(part.file, files);
    const bone = knownBone(identifier(part.bone, `osso della parte ${id}`), bones);
    const z = optionalNumber(part.z, 'z', 0);
    const group = given(part.group) ? identifier(part.group, 'group') : null;
    return { id, file, bone, z, group, isDefault: part.default === true };
  });
}

function readKeyframe(frame, where) {
  if (!isObject(frame)) fail(`keyframe non valido in ${where}`);
  const out = {};
  for (const [key, value] of Object.entries(frame)) {
    if (!KEYFRAME_KEYS.has(key)) fail(`proprietà non ammessa "${key}" in ${where}`);
    if (key === 'offset') {
      number(value, `offset in ${where}`);
      if (value < 0 || value > 1) fail(`offset fuori da 0..1 in ${where}`);
    } else if (key === 'opacity') {
      number(value, `opacity in ${where}`);
    } else if (typeof value !== 'string' || value.length > 200 || !KEYFRAME_TEXT.test(value)) {
      fail(`proprietà non ammessa "${key}" in ${where}`);
    }
    out[key] = value;
  }
  return out;
}

function readTrack(track, where) {
  let frames;
  let duration = null;
  let iterationStart = null;
  if (Array.isArray(track)) {
    frames = track;
  } else if (isObject(track) && Array.isArray(track.frames)) {
    frames = track.frames;
    if (given(track.duration)) duration = Math.max(16, number(track.duration, `duration in ${where}`));
    if (given(track.iterationStart)) iterationStart = number(track.iterationStart, `iterationStart in ${where}`);
  } else {
    fail(`traccia non valida in ${where}`);
  }
  if (frames.length === 0) fail(`traccia senza keyframe in ${where}`);
  if (frames.length > MAX_KEYFRAMES) fail(`troppi keyframe in ${where}`);
  const keyframes = frames.map((frame) => readKeyframe(frame, where));
  const first = keyframes[0];
  const still = keyframes.every((frame) => frame.transform === first.transform && frame.opacity === first.opacity);
  return { frames: keyframes, duration, iterationStart, still };
}

function readAnimation(name, animation, bones, partIds) {
  if (!isObject(animation)) fail(`animazione ${name}`);
  const trackMap = given(animation.bones) ? animation.bones : {};
  if (!isObject(trackMap)) fail(`ossa dell'animazione ${name}`);
  const tracks = new Map();
  for (const [boneId, track] of Object.entries(trackMap)) {
    knownBone(identifier(boneId, name), bones);
    tracks.set(boneId, readTrack(track, `${name}.${boneId}`));
  }
  const show = Array.isArray(animation.show) ? animation.show : [];
  for (const partId of show) {
    identifier(partId, `show di ${name}`);
    if (!partIds.has(partId)) fail(`parte sconosciuta in ${name}: ${partId}`);
  }
  if (given(animation.loop) && typeof animation.loop !== 'boolean') fail(`loop di ${name} deve essere true/false`);
  const iterations = clamp(optionalNumber(animation.iterations, 'iterations', 1), 1, 100);
  const duration = Math.max(16, optionalNumber(animation.duration, `duration di ${name}`, 1000));
  const blend = clamp(optionalNumber(animation.blend_ms, `blend_ms di ${name}`, 220), 0, 2000);
  let speed = null;
  if (given(animation.speed_px_s)) {
    speed = number(animation.speed_px_s, `speed_px_s di ${name}`);
    if (speed < 5 || speed > 1000) fail(`speed_px_s di ${name} fuori misura (5-1000): ${speed}`);
  }
  const loop = animation.loop === true || (!given(animation.loop) && !given(animation.iterations));
  return {
    name,
    tracks,
    show: new Set(show),
    loop,
    iterations,
    duration,
    blend,
    speed,
    blink: animation.blink === true,
    hideOutfit: animation.hide_outfit === true,
  };
}

function readAnimations(map, bones, parts) {
  if (!isObject(map)) fail('"animations" mancante');
  const partIds = new Set(parts.map((part) => part.id));
  const animations = new Map();
  for (const [name, animation] of Object.entries(map)) {
    identifier(name, 'animazione');
    animations.set(name, readAnimation(name, animation, bones, partIds));
  }
  if (!animations.has('idle')) fail('manca l\'animazione "idle"');
  return animations;
}

function readAccessory(item, what, bones, files) {
  if (!isObject(item)) fail(what);
  const file = svgFile(item.file, files);
  const bone = knownBone(identifier(item.bone, what), bones);
  return { file, bone, z: optionalNumber(item.z, 'z', 0) };
}

function readOutfits(map, bones, files) {
  const outfits = new Map();
  if (!isObject(map)) return outfits;
  for (const [key, list] of Object.entries(map)) {
    identifier(key, 'outfit');
    if (!Array.isArray(list)) fail(`outfit ${key}`);
    outfits.set(key, list.map((item) => readAccessory(item, `accessorio di ${key}`, bones, files)));
  }
  return outfits;
}

function readSeasons(map, bones, files) {
  if (!given(map)) return [];
  if (!isObject(map)) fail('"seasonal" deve essere un oggetto');
  return Object.entries(map).map(([name, season]) => {
    identifier(name, 'stagione');
    const monthDay = (value) => typeof value === 'string' && MONTH_DAY.test(value);
    if (!isObject(season) || !monthDay(season.from) || !monthDay(season.to)) {
      fail(`stagione ${name}: from e to come "MM-GG"`);
    }
    if (!Array.isArray(season.items)) fail(`stagione ${name}: items mancante`);
    const what = `accessorio della stagione ${name}`;
    const items = season.items.map((item) => readAccessory(item, what, bones, files));
    return { name, from: season.from, to: season.to, items };
  });
}

function readBlink(blink, parts) {
  if (!isObject(blink)) return null;
  const from = identifier(blink.from, 'blink.from');
  const to = identifier(blink.to, 'blink.to');
  const known = new Set(parts.map((part) => part.id));
  return known.has(from) && known.has(to) ? { from, to } : null;
}

function readPoof(poof, bones) {
  if (!isObject(poof)) return null;
  let ids = [];
  if (Array.isArray(poof.bones)) ids = poof.bones.slice(0, MAX_POOF_BONES);
  else if (given(poof.bone)) ids = [poof.bone];
  const poofBones = ids.map((id) => knownBone(identifier(id, 'poof'), bones));
  const duration = optionalNumber(poof.duration, 'poof.duration', 500);
  return poofBones.length ? { bones: poofBones, duration } : null;
}

function readRange(value, what, low, high, fallback) {
  if (!given(value)) return fallback;
  number(value, what);
  if (value < low || value > high) fail(`${what} fuori misura (${low}-${high}): ${value}`);
  return value;
}

// payload: {manifest, files} as load_skin returns it. Throws SkinError.
export function validateSkin(payload) {
  const manifest = isObject(payload) ? payload.manifest : undefined;
  if (!isObject(manifest)) fail('manifest assente');
  const files = isObject(payload.files) ? payload.files : {};
  const bones = readBones(manifest.bones);
  const parts = readParts(manifest.parts, bones, files);
  const animations = readAnimations(manifest.animations, bones, parts);
  const outfits = readOutfits(manifest.outfits, bones, files);
  const seasons = readSeasons(manifest.seasonal, bones, files);
  const blink = readBlink(manifest.blink, parts);
  const poof = readPoof(manifest.poof, bones);
  const size = readRange(manifest.size, 'size', 16, 512, 160);
  const walkSpeed = readRange(manifest.walk_speed_px_s, 'walk_speed_px_s', 5, 1000, 70);
  const walk = animations.get('walk');
  if (walk && walk.speed === null) walk.speed = walkSpeed;
  return {
    size,
    walkSpeed,
    bones: [...bones.values()],
    parts,
    animations,
    outfits,
    seasons,
    blink,
    poof,
    files,
  };
}
