// The skin shipped with the program (resources/files/skin), loaded the way
// load_skin hands it to the pet page: it must pass load_skin's rules and the
// page's validation, carry every animation the engine can ask for, and each
// of them must play without errors and move the rig.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PageHarness, until } from '../support/browser.js';
import { readSkinFolder, skinDurations } from '../support/skin-folder.js';

const SKIN_FOLDER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../resources/files/skin');

// Every animation name the pet engine sends.
const ANIM_NAMES = [
  'idle', 'walk', 'read', 'happy', 'confused', 'curious', 'sit', 'lie', 'sleep',
  'stretch', 'yawn', 'scratch', 'sniff', 'look', 'jump', 'flip', 'petted', 'sulk',
  'dangle', 'fall', 'land', 'talk', 'listen', 'climb', 'peek', 'peek_out', 'trot',
  'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig',
];
const CATEGORIES = ['lavoro', 'viaggio', 'scuola', 'fatture', 'personale', 'altro'];

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

// The pose of every bone and part at the `step`th of eight points of each
// running track's cycle: the Web Animations are set there, the tracks of held
// steps (played by a timer) are where the clock has brought them.
function posedAt(step) {
  const rig = document.querySelector('.kessa-rig');
  const bones = [...rig.querySelectorAll('.kessa-bone')];
  const parts = [...rig.querySelectorAll('[data-part]')];
  for (const track of rig.getAnimations({ subtree: true }).filter((animation) => animation.id === 'track')) {
    track.pause();
    track.currentTime = (track.effect.getTiming().duration * step) / 8;
  }
  return bones.map((bone) => {
    const style = getComputedStyle(bone);
    return `${bone.dataset.bone}:${style.transform}:${Number(style.opacity).toFixed(2)}`;
  }).concat(parts.map((part) => `${part.dataset.part}:${part.style.opacity}`)).join(';');
}

// Eight poses over the longest track's cycle: a fingerprint of what the
// animation shows.
async function samplePoses(page, animation) {
  const cycle = Math.max(...Object.values(animation.bones ?? {}).map((track) => (Array.isArray(track) ? animation.duration : track.duration ?? animation.duration)));
  const poses = [];
  for (let step = 0; step < 8; step += 1) {
    poses.push(await page.evaluate(posedAt, step));
    await page.clock.runFor(Math.round(cycle / 8));
  }
  return poses;
}

let payload = null;
let loadError = null;
try {
  payload = readSkinFolder(SKIN_FOLDER);
} catch (error) {
  loadError = error;
}

describe('shipped skin', () => {
  it('passes load_skin\'s rules', () => {
    assert.equal(loadError, null, `load_skin would refuse ${SKIN_FOLDER}: ${loadError?.message}`);
    assert.ok(payload.manifest.version !== undefined, 'the installer needs a version');
  });

  it('has every animation the engine asks for, with a length for the engine, outfits and seasons', () => {
    assert.ok(payload, 'no skin');
    const { manifest } = payload;
    const missing = ANIM_NAMES.filter((name) => !Object.hasOwn(manifest.animations ?? {}, name));
    assert.deepEqual(missing, []);
    assert.deepEqual(Object.keys(skinDurations(manifest, ANIM_NAMES)).sort(), [...ANIM_NAMES].sort());
    assert.ok(manifest.blink, 'blink');
    assert.ok(manifest.poof, 'poof');
    assert.deepEqual(CATEGORIES.filter((category) => !(manifest.outfits?.[category]?.length > 0)), [], 'an outfit per category');
    assert.ok(Object.keys(manifest.seasonal ?? {}).length > 0, 'seasonal accessories');
  });

  it('plays every animation without errors, each moving the rig and looking different', async () => {
    assert.ok(payload, 'no skin');
    const { page, bridge, close } = await harness.open('kessa.html', {
      get_ui_language: { value: 'it' },
      load_skin: { value: payload },
      get_kessa_state: { value: { anim: 'idle', facing: 'right', outfit: null, seasonal: true, clip: { left: 0, right: 0 }, today_override: null } },
      kessa_input: { value: null },
    }, { viewport: { width: 160, height: 200 } });
    await until(page, () => window.__fakeBridge.dropHandlers.length > 0, null, { what: 'pet page ready' });
    const skinError = await page.evaluate(() => document.querySelector('.kessa-error')?.textContent ?? null);
    assert.equal(skinError, null);

    const animations = payload.manifest.animations;
    const fingerprints = new Map();
    const still = [];
    for (const name of ANIM_NAMES) {
      const animation = animations[name];
      const blend = Math.min(2000, Math.max(0, animation.blend_ms ?? 220));
      await bridge.emit('kessa://anim', { anim: name, facing: 'right', speed_px_s: name === 'walk' ? 70 : null });
      await page.clock.runFor(blend + 20);
      const poses = await samplePoses(page, animation);
      if (new Set(poses).size < 2) still.push(name);
      fingerprints.set(name, poses.join('\n'));

      const oneShot = animation.loop === false || (animation.loop === undefined && animation.iterations !== undefined);
      if (oneShot) {
        const iterations = Math.min(100, Math.max(1, animation.iterations ?? 1));
        const tracks = Object.values(animation.bones ?? {}).map((track) => (Array.isArray(track) ? 0 : track.duration ?? 0));
        const length = Math.max(16, animation.duration ?? 1000, ...tracks) * iterations;
        await page.clock.runFor(length + 20);
        assert.ok((await bridge.inputs()).includes(`anim_done:${name}`), `${name} reports its end`);
      }
    }
    assert.deepEqual(still, [], 'animations that do not move the rig');
    const alike = [];
    const names = [...fingerprints.keys()];
    for (let i = 0; i < names.length; i += 1) {
      for (let j = i + 1; j < names.length; j += 1) {
        if (fingerprints.get(names[i]) === fingerprints.get(names[j])) alike.push(`${names[i]}=${names[j]}`);
      }
    }
    assert.deepEqual(alike, [], 'animations that look the same');
    await close();
  });
});
