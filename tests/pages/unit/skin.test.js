import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { validateSkin } from '../../../web/kessa/skin.js';
import { testSkin } from '../support/skin-fixture.js';

// Each case changes the test skin's manifest and names the message the pet
// page must show.
function rejected(change, files) {
  const payload = testSkin();
  change(payload.manifest);
  if (files) files(payload.files);
  try {
    validateSkin(payload);
  } catch (error) {
    return error.message;
  }
  return null;
}

const SKIN = 'Skin non valida: ';

describe('skin validation rejects', () => {
  const cases = [
    ['no "bones"', (m) => delete m.bones, '"bones" mancante'],
    ['an empty bone list', (m) => { m.bones = []; }, 'nessun osso'],
    ['a bone that is not an object', (m) => { m.bones.push(3); }, 'osso non valido'],
    ['a bone id with capitals', (m) => { m.bones[0].id = 'Root'; }, 'osso non è un identificatore valido'],
    ['a duplicate bone', (m) => { m.bones.push({ id: 'head', parent: 'root', pivot: [0, 0] }); }, 'osso duplicato: head'],
    ['two roots', (m) => { m.bones[2].parent = null; }, 'una sola radice, in testa'],
    ['a parent declared after its child', (m) => { m.bones.splice(3, 1); m.bones.push({ id: 'head', parent: 'body', pivot: [1, 1] }); m.bones[1].parent = 'head'; }, 'il genitore di body deve venire prima'],
    ['an unknown parent', (m) => { m.bones[2].parent = 'wing'; }, 'osso sconosciuto: wing'],
    ['a missing parent', (m) => { delete m.bones[2].parent; }, 'parent di tail non è un identificatore valido'],
    ['a pivot that is not a pair', (m) => { m.bones[1].pivot = [1]; }, 'pivot di body'],
    ['a pivot that is not numbers', (m) => { m.bones[1].pivot = ['1', 2]; }, 'pivot deve essere un numero'],
    ['a z that is not a number', (m) => { m.bones[1].z = '2'; }, 'z deve essere un numero'],
    ['no "parts"', (m) => delete m.parts, '"parts" mancante'],
    ['a part that is not an object', (m) => { m.parts.push('x'); }, 'parte non valida'],
    ['a part id out of form', (m) => { m.parts[0].id = 'a-b'; }, 'parte non è un identificatore valido'],
    ['a file name with a folder', (m) => { m.parts[0].file = '../x.svg'; }, 'nome file non valido: ../x.svg'],
    ['a file name that is not svg', (m) => { m.parts[0].file = 'body.png'; }, 'nome file non valido: body.png'],
    ['a file that was not loaded', (m) => { m.parts[0].file = 'wing.svg'; }, 'file mancante: wing.svg'],
    ['a part on an unknown bone', (m) => { m.parts[0].bone = 'wing'; }, 'osso sconosciuto: wing'],
    ['a bad group name', (m) => { m.parts[2].group = 'Eyes'; }, 'group non è un identificatore valido'],
    ['no "animations"', (m) => delete m.animations, '"animations" mancante'],
    ['no idle', (m) => delete m.animations.idle, 'manca l\'animazione "idle"'],
    ['an animation that is not an object', (m) => { m.animations.wave = []; }, 'animazione wave'],
    ['an animation name out of form', (m) => { m.animations['Wave!'] = {}; }, 'animazione non è un identificatore valido'],
    ['bones of an animation not an object', (m) => { m.animations.sit.bones = []; }, 'ossa dell\'animazione sit'],
    ['a track on an unknown bone', (m) => { m.animations.sit.bones.wing = [{}]; }, 'osso sconosciuto: wing'],
    ['a track key out of form', (m) => { m.animations.sit.bones['Body'] = [{}]; }, 'sit non è un identificatore valido'],
    ['a keyframe holding color', (m) => { m.animations.idle.bones.body[1].color = 'red'; }, 'proprietà non ammessa "color" in idle.body'],
    ['a transform with a colon', (m) => { m.animations.idle.bones.body[1].transform = 'url(data:x)'; }, 'proprietà non ammessa "transform" in idle.body'],
    ['a transform with a semicolon', (m) => { m.animations.idle.bones.body[1].transform = 'none; color: red'; }, 'proprietà non ammessa "transform" in idle.body'],
    ['a transform that is too long', (m) => { m.animations.idle.bones.body[1].transform = 'rotate(1deg) '.repeat(20); }, 'proprietà non ammessa "transform" in idle.body'],
    ['an easing that is not a text', (m) => { m.animations.idle.bones.body[1].easing = 3; }, 'proprietà non ammessa "easing" in idle.body'],
    ['an offset above 1', (m) => { m.animations.idle.bones.body[1].offset = 1.5; }, 'offset fuori da 0..1 in idle.body'],
    ['an offset that is not a number', (m) => { m.animations.idle.bones.body[1].offset = '0.5'; }, 'offset in idle.body deve essere un numero'],
    ['an opacity that is not a number', (m) => { m.animations.idle.bones.body[1].opacity = 'x'; }, 'opacity in idle.body deve essere un numero'],
    ['a keyframe that is not an object', (m) => { m.animations.idle.bones.body[1] = 'x'; }, 'keyframe non valido in idle.body'],
    ['an empty track', (m) => { m.animations.idle.bones.body = []; }, 'traccia senza keyframe in idle.body'],
    ['65 keyframes', (m) => { m.animations.idle.bones.body = Array.from({ length: 65 }, () => ({ opacity: 1 })); }, 'troppi keyframe in idle.body'],
    ['a track that is a number', (m) => { m.animations.idle.bones.body = 5; }, 'traccia non valida in idle.body'],
    ['a track object without frames', (m) => { m.animations.idle.bones.body = { duration: 5 }; }, 'traccia non valida in idle.body'],
    ['a track duration that is not a number', (m) => { m.animations.idle.bones.body = { frames: [{}], duration: 'x' }; }, 'duration in idle.body deve essere un numero'],
    ['an iterationStart that is not a number', (m) => { m.animations.idle.bones.body = { frames: [{}], iterationStart: 'x' }; }, 'iterationStart in idle.body deve essere un numero'],
    ['a shown part out of form', (m) => { m.animations.sit.show = ['Eyes']; }, 'show di sit non è un identificatore valido'],
    ['a shown part that does not exist', (m) => { m.animations.sit.show = ['nope']; }, 'parte sconosciuta in sit: nope'],
    ['a loop that is not a boolean', (m) => { m.animations.sit.loop = 'yes'; }, 'loop di sit deve essere true/false'],
    ['iterations that are not a number', (m) => { m.animations.dig.iterations = 'two'; }, 'iterations deve essere un numero'],
    ['a duration that is not a number', (m) => { m.animations.sit.duration = '2s'; }, 'duration di sit deve essere un numero'],
    ['a blend that is not a number', (m) => { m.animations.sit.blend_ms = true; }, 'blend_ms di sit deve essere un numero'],
    ['a speed that is not a number', (m) => { m.animations.walk.speed_px_s = 'fast'; }, 'speed_px_s di walk deve essere un numero'],
    ['a speed below 5', (m) => { m.animations.walk.speed_px_s = 2; }, 'speed_px_s di walk fuori misura (5-1000): 2'],
    ['an outfit that is not a list', (m) => { m.outfits.lavoro = {}; }, 'outfit lavoro'],
    ['an outfit key out of form', (m) => { m.outfits['Lavoro'] = []; }, 'outfit non è un identificatore valido'],
    ['an accessory that is not an object', (m) => { m.outfits.lavoro.push(1); }, 'accessorio di lavoro'],
    ['an accessory on a bad bone id', (m) => { m.outfits.lavoro[0].bone = 'Body'; }, 'accessorio di lavoro non è un identificatore valido'],
    ['an accessory on an unknown bone', (m) => { m.outfits.lavoro[0].bone = 'wing'; }, 'osso sconosciuto: wing'],
    ['seasonal as a list', (m) => { m.seasonal = []; }, '"seasonal" deve essere un oggetto'],
    ['a season name out of form', (m) => { m.seasonal['Natale'] = m.seasonal.inverno; }, 'stagione non è un identificatore valido'],
    ['a season date out of form', (m) => { m.seasonal.inverno.from = '1-12'; }, 'stagione inverno: from e to come "MM-GG"'],
    ['a season without items', (m) => { delete m.seasonal.inverno.items; }, 'stagione inverno: items mancante'],
    ['a season item that is not an object', (m) => { m.seasonal.inverno.items = [null]; }, 'accessorio della stagione inverno'],
    ['a blink id out of form', (m) => { m.blink.from = 'Eyes'; }, 'blink.from non è un identificatore valido'],
    ['a poof bone out of form', (m) => { m.poof.bones = ['Poof']; }, 'poof non è un identificatore valido'],
    ['a poof on an unknown bone', (m) => { m.poof.bones = ['cloud']; }, 'osso sconosciuto: cloud'],
    ['a poof duration that is not a number', (m) => { m.poof.duration = 'short'; }, 'poof.duration deve essere un numero'],
    ['a size out of range', (m) => { m.size = 600; }, 'size fuori misura (16-512): 600'],
    ['a size that is not a number', (m) => { m.size = '160'; }, 'size deve essere un numero'],
    ['a walk speed out of range', (m) => { m.walk_speed_px_s = 1001; }, 'walk_speed_px_s fuori misura (5-1000): 1001'],
  ];
  for (const [what, change, problem] of cases) {
    it(what, () => {
      assert.equal(rejected(change), SKIN + problem);
    });
  }

  it('a payload without a manifest', () => {
    assert.throws(() => validateSkin({ files: {} }), { message: `${SKIN}manifest assente` });
    assert.throws(() => validateSkin(null), { message: `${SKIN}manifest assente` });
  });

  it('reports the first problem in the order bones, parts, animations, then the rest', () => {
    const both = (m) => {
      m.parts[0].file = 'x.png';
      m.bones[1].z = 'x';
    };
    assert.equal(rejected(both), `${SKIN}z deve essere un numero`);
    const later = (m) => {
      m.size = 2;
      delete m.animations.idle;
    };
    assert.equal(rejected(later), `${SKIN}manca l'animazione "idle"`);
  });
});

describe('skin validation accepts and normalises', () => {
  it('accepts the test skin with its defaults and clamps', () => {
    const skin = validateSkin(testSkin());
    assert.equal(skin.size, 160);
    assert.deepEqual(skin.bones.map((b) => b.id), ['root', 'body', 'tail', 'head', 'poof']);
    assert.deepEqual(skin.blink, { from: 'eyes_open', to: 'eyes_closed' });
    assert.deepEqual(skin.poof, { bones: ['poof'], duration: 500 });
    assert.equal(skin.seasons[0].name, 'inverno');
  });

  it('loops when loop is true or when neither loop nor iterations is given', () => {
    const payload = testSkin();
    Object.assign(payload.manifest.animations, {
      a: { loop: true, iterations: 3 },
      b: {},
      c: { iterations: 3 },
      d: { loop: false },
    });
    const skin = validateSkin(payload);
    assert.deepEqual(['a', 'b', 'c', 'd'].map((n) => skin.animations.get(n).loop), [true, true, false, false]);
  });

  it('clamps iterations, duration and blend and keeps the defaults', () => {
    const payload = testSkin();
    Object.assign(payload.manifest.animations, {
      a: { iterations: 500, duration: 3, blend_ms: 9000 },
      b: { iterations: 0, blend_ms: -4 },
      c: {},
    });
    const skin = validateSkin(payload);
    const pick = (n) => {
      const a = skin.animations.get(n);
      return [a.iterations, a.duration, a.blend];
    };
    assert.deepEqual(pick('a'), [100, 16, 2000]);
    assert.deepEqual(pick('b'), [1, 1000, 0]);
    assert.deepEqual(pick('c'), [1, 1000, 220]);
  });

  it('gives walk the skin walk speed when it has none of its own', () => {
    const payload = testSkin();
    delete payload.manifest.animations.walk.speed_px_s;
    payload.manifest.walk_speed_px_s = 90;
    assert.equal(validateSkin(payload).animations.get('walk').speed, 90);
    const defaulted = testSkin();
    delete defaulted.manifest.animations.walk.speed_px_s;
    delete defaulted.manifest.walk_speed_px_s;
    assert.equal(validateSkin(defaulted).animations.get('walk').speed, 70);
  });

  it('marks still tracks and reads track objects', () => {
    const payload = testSkin();
    payload.manifest.animations.sit.bones = {
      body: [{ transform: 'translateY(4px)', opacity: 1 }, { transform: 'translateY(4px)', opacity: 1 }],
      head: { frames: [{ transform: 'rotate(1deg)' }, { transform: 'rotate(2deg)' }], duration: 5, iterationStart: 0.5 },
    };
    const sit = validateSkin(payload).animations.get('sit');
    assert.equal(sit.tracks.get('body').still, true);
    assert.equal(sit.tracks.get('head').still, false);
    assert.equal(sit.tracks.get('head').duration, 16);
    assert.equal(sit.tracks.get('head').iterationStart, 0.5);
  });

  it('ignores a blink of unknown parts, outfits that are not an object and a show that is not a list', () => {
    const payload = testSkin();
    payload.manifest.blink = { from: 'eyes_open', to: 'lashes' };
    payload.manifest.outfits = 'none';
    payload.manifest.animations.sit.show = 'eyes_closed';
    const skin = validateSkin(payload);
    assert.equal(skin.blink, null);
    assert.equal(skin.outfits.size, 0);
    assert.equal(skin.animations.get('sit').show.size, 0);
  });

  it('uses the first 8 poof bones or the single poof bone', () => {
    const payload = testSkin();
    payload.manifest.bones.push(...Array.from({ length: 9 }, (_, i) => ({ id: `p${i}`, parent: 'root', pivot: [0, 0] })));
    payload.manifest.poof = { bones: Array.from({ length: 9 }, (_, i) => `p${i}`) };
    assert.equal(validateSkin(payload).poof.bones.length, 8);
    payload.manifest.poof = { bone: 'p3', duration: 300 };
    assert.deepEqual(validateSkin(payload).poof, { bones: ['p3'], duration: 300 });
  });
});
