// The frame budgets of the pet page with the shipped skin and of the bubble
// page, on real time: the frames a second in which a page shows something
// new, from the page's frame counter. A webview's frame costs about the same
// whatever it shows, so these budgets are what the pet costs: asleep at most
// 2 frames a second, standing, sitting or lying awake at most 3, walking the
// gait's clock of about 30; hidden, the pet's page and the bubble's draw
// nothing and keep no timer that would wake them.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { PageHarness, until } from '../support/browser.js';
import { countFrames, installFrameCounter, pendingTimers } from '../support/frame-counter.js';
import { readSkinFolder } from '../support/skin-folder.js';

const SKIN_FOLDER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../resources/files/skin');
// Blinks every 4.8 s and never twice in a row: two blinks in a 12 s cycle, a
// little more often than their average of one in 6.4 s (3.5 to 10 s apart, one
// time in ten a second one).
const RANDOM = 0.2;

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const skin = readSkinFolder(SKIN_FOLDER);

async function open(pageFile, answers, viewport, ready) {
  const opened = await harness.open(pageFile, { get_ui_language: { value: 'it' }, ...answers },
    { viewport, clock: false, init: [installFrameCounter, RANDOM] });
  await until(opened.page, ready, null, { what: `${pageFile} ready` });
  return opened;
}

function openPet(anim) {
  return open('kessa.html', {
    load_skin: { value: skin },
    get_kessa_state: { value: { anim, facing: 'right', outfit: null, seasonal: false, clip: { left: 0, right: 0 }, today_override: null } },
    kessa_input: { value: null },
  }, { width: 160, height: 200 }, () => window.__fakeBridge.dropHandlers.length > 0);
}

function openBubble() {
  return open('bubble.html', { bubble_hold: { value: null } }, { width: 300, height: 150 },
    () => window.__fakeBridge.listens.includes('kessa://chat-done'));
}

// The blend into the pose is over and its tracks run.
const blended = () => new Promise((resolve) => setTimeout(resolve, 500));

describe('pet page: frames a second per pose', () => {
  // [pose, most frames a second, seconds counted (a whole cycle of the pose), fewest frames drawn]
  const poses = [
    ['sleep', 2, 9, 8],
    ['idle', 3, 12, 8],
    ['sit', 3, 12, 8],
    ['lie', 3, 12, 8],
    ['walk', 36, 3, 30],
    ['trot', 36, 3, 30],
  ];
  for (const [anim, most, seconds, fewest] of poses) {
    it(`${anim}: at most ${most} a second, and it lives`, async () => {
      const { page, close } = await openPet(anim);
      await blended();
      const counted = await countFrames(page, seconds);
      console.log(`${anim}: ${counted.perSecond.toFixed(2)} frames a second (${counted.drawn} in ${counted.seconds.toFixed(1)} s, ${counted.ticks} display frames)`);
      assert.ok(counted.perSecond <= most, `${anim} draws ${counted.perSecond.toFixed(2)} frames a second`);
      assert.ok(counted.drawn >= fewest, `${anim} drew only ${counted.drawn} frames in ${seconds} s`);
      await close();
    });
  }

  it('hidden by the engine: draws nothing and keeps no timer, then lives again', async () => {
    const { page, bridge, close } = await openPet('idle');
    await blended();
    await bridge.emit('kessa://visible', { visible: false });
    // The diagnostics line counts the frames of the second after a change.
    await sleep(1200);
    assert.deepEqual(await countFrames(page, 2).then(({ drawn }) => drawn), 0);
    assert.deepEqual(await pendingTimers(page), { timeouts: [], intervals: [], frames: 0, animations: 0 });

    await bridge.emit('kessa://visible', { visible: true });
    await sleep(1200);
    const timers = await pendingTimers(page);
    assert.ok(timers.timeouts.length >= 2, `the blink and the midnight season are waited for again: ${JSON.stringify(timers)}`);
    await close();
  });
});

describe('bubble page: frames once it has hidden', () => {
  const lines = [
    ['a said line', { text: 'Fatto: 3 documenti in Fatture.', mood: 'success', ttl_ms: 700, progress: null }],
    ['a progress line of unknown length', { text: 'Leggo i documenti…', mood: 'progress', ttl_ms: 700, progress: null }],
  ];
  for (const [name, line] of lines) {
    it(`${name}: nothing drawn and no timer`, async () => {
      const { page, bridge, close } = await openBubble();
      await bridge.emit('kessa://say', line);
      await until(page, () => document.querySelector('.bubble').classList.contains('leaving'), null, { what: 'the bubble leaving' });
      await until(page, () => !document.querySelector('.bubble').classList.contains('leaving'), null, { what: 'the bubble gone' });
      await sleep(300);
      assert.equal((await countFrames(page, 2)).drawn, 0);
      assert.deepEqual(await pendingTimers(page), { timeouts: [], intervals: [], frames: 0, animations: 0 });
      await close();
    });
  }
});
