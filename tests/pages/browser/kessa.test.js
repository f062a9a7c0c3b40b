// The pet page against a scripted bridge: skin validation and drawing,
// animation switching, look, clip, outfits and seasons, pause, gestures and
// drops as the page reports them.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { TEST_STATE, testSkin } from '../support/skin-fixture.js';
import { readAccessories, readBoneAnimations, readPartOpacity, readTrack } from '../support/rig-probe.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const WALK_BODY = ['translateY(0px)', 'translateY(-3px)', 'translateY(0px)'];
const IDLE_BODY = ['translateY(0px)', 'translateY(-2px)', 'translateY(0px)'];
const SIT_BODY = ['translateY(4px)', 'translateY(5px)', 'translateY(4px)'];

function answers(overrides = {}) {
  return {
    get_ui_language: { value: 'it' },
    load_skin: { value: testSkin() },
    get_kessa_state: { value: TEST_STATE },
    kessa_input: { value: null },
    drop_files: { value: null },
    ...overrides,
  };
}

// Opens the pet page and waits until its start is complete (the drop handler
// is the last thing it installs; with a deferred state, the last event
// subscribed before the state is asked for).
async function openPet(overrides, options = {}) {
  const opened = await harness.open('kessa.html', answers(overrides), {
    viewport: { width: 160, height: 200 },
    ...options,
  });
  const deferred = overrides?.get_kessa_state?.defer;
  await until(
    opened.page,
    (waitForState) => (waitForState
      ? window.__fakeBridge.calls.some((call) => call.cmd === 'get_kessa_state')
      : window.__fakeBridge.dropHandlers.length > 0),
    Boolean(deferred),
    { what: 'pet page ready' },
  );
  return opened;
}

const track = (page, bone) => page.evaluate(readTrack, bone);
const facing = (page) => page.evaluate(() => (document.querySelector('[data-bone="root"]').style.scale.startsWith('-1') ? 'left' : 'right'));
const opacity = (page, part) => page.evaluate(readPartOpacity, part);

describe('pet page: skin', () => {
  it('shows a rejected skin in the error style and keeps reporting gestures', async () => {
    const skin = testSkin();
    delete skin.manifest.animations.idle;
    const { page, bridge, close } = await openPet({ load_skin: { value: skin } });
    const error = await page.evaluate(() => {
      const box = document.querySelector('#stage .kessa-error');
      const style = getComputedStyle(box);
      return { text: box.textContent, size: style.fontSize, color: style.color, display: style.display };
    });
    assert.deepEqual(error, {
      text: 'Skin non valida: manca l\'animazione "idle"',
      size: '12px',
      color: 'rgb(59, 38, 24)',
      display: 'grid',
    });
    assert.equal(await page.locator('.kessa-rig').count(), 0);
    await page.mouse.click(80, 150);
    assert.deepEqual(await bridge.inputs(), ['pointer_down', 'click']);
    await close();
  });

  it('shows the text of a skin that cannot be read unchanged', async () => {
    const { page, close } = await openPet({ load_skin: { error: 'Non trovo il mio costume: reinstalla Brivo.' } });
    assert.equal(await page.locator('.kessa-error').textContent(), 'Non trovo il mio costume: reinstalla Brivo.');
    await close();
  });

  it('draws the skin as bitmaps rasterised from images on the bone tree, so scripts in it never run', async () => {
    const { page, problems, close } = await openPet();
    const tree = await page.evaluate(() => {
      const bones = [...document.querySelectorAll('.kessa-bone')].map((bone) => ({
        bone: bone.dataset.bone,
        parent: bone.parentElement.dataset.bone ?? bone.parentElement.className,
        children: [...bone.children].map((child) => child.dataset.bone ?? child.dataset.part),
        origin: bone.style.transformOrigin,
      }));
      const images = [...document.querySelectorAll('[data-part]')];
      return {
        bones,
        allBitmaps: images.every((image) => image.tagName === 'CANVAS' && image.width === 160),
        notDraggable: images.every((image) => image.getAttribute('draggable') === 'false'),
        inlineSvg: document.querySelectorAll('#stage svg, script:not([src])').length,
        pwned: window.__pwned ?? null,
        poof: document.querySelector('[data-bone="poof"]').style.opacity,
      };
    });
    assert.deepEqual(tree.bones, [
      { bone: 'root', parent: 'kessa-rig', children: ['tail', 'body', 'poof'], origin: '80px 160px' },
      { bone: 'tail', parent: 'root', children: ['tail'], origin: '45px 125px' },
      { bone: 'body', parent: 'root', children: ['body', 'head'], origin: '80px 130px' },
      { bone: 'head', parent: 'body', children: ['head', 'eyes_open', 'eyes_closed', 'mark'], origin: '110px 110px' },
      { bone: 'poof', parent: 'root', children: ['cloud'], origin: '80px 100px' },
    ]);
    assert.equal(tree.allBitmaps, true);
    assert.equal(tree.notDraggable, true);
    assert.equal(tree.inlineSvg, 0);
    assert.equal(tree.pwned, null);
    assert.equal(tree.poof, '0');
    assert.deepEqual(problems, []);
    await close();
  });
});

describe('pet page: animations', () => {
  it('starts from the saved state and shows idle with the default eyes', async () => {
    const { page, close } = await openPet();
    await page.clock.runFor(250);
    assert.deepEqual((await track(page, 'body')).transforms, IDLE_BODY);
    assert.equal(await opacity(page, 'eyes_open'), '1');
    assert.equal(await opacity(page, 'eyes_closed'), '0');
    assert.equal(await opacity(page, 'mark'), '0');
    await close();
  });

  it('shows its first pose at once, and listens for its visibility only once it is drawn', async () => {
    // The parts drawn when the rig first shows, and whether the rig was drawn when
    // the page asked for the visibility (the shell shows the window then).
    const watchFirstLook = () => {
      const drawnParts = () => {
        const rig = document.querySelector('.kessa-rig');
        if (!rig || rig.style.visibility === 'hidden') return null;
        return [...document.querySelectorAll('.kessa-part')].filter((part) => {
          let opacity = 1;
          for (let e = part; e !== rig.parentElement; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
          return opacity > 0.01;
        }).map((part) => part.dataset.part);
      };
      let styled = false;
      new MutationObserver(() => {
        const rig = document.querySelector('.kessa-rig');
        // The rig's styles as a frame drawn while it was hidden computes them.
        if (rig && !styled) {
          styled = true;
          void rig.offsetWidth;
        }
        if (!window.__firstLook) window.__firstLook = drawnParts();
      }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'] });
      const listens = window.__fakeBridge.listens;
      const push = listens.push.bind(listens);
      listens.push = (event) => {
        if (event === 'kessa://visible') {
          window.__drawnWhenAsked = document.querySelector('.kessa-part')?.width > 0 && drawnParts() !== null;
        }
        return push(event);
      };
    };
    const { page, close } = await openPet({ get_kessa_state: { value: { ...TEST_STATE, anim: 'sleep' } } },
      { init: watchFirstLook });
    // Sleeping: closed eyes instead of the default open ones, no mark; the cloud's
    // bone is see-through.
    assert.deepEqual((await page.evaluate(() => window.__firstLook)).sort(), ['body', 'eyes_closed', 'head', 'tail']);
    assert.equal(await page.evaluate(() => window.__drawnWhenAsked), true);
    await close();
  });

  it('switches on kessa://anim with a blend, at the rate of the ground speed, mirrored when facing left', async () => {
    const { page, bridge, close } = await openPet();
    await page.clock.runFor(250);
    await bridge.emit('kessa://anim', { anim: 'walk', facing: 'left', speed_px_s: 140 });
    const blending = await page.evaluate(readBoneAnimations, 'body');
    assert.ok(blending.length > 0 && blending.every((a) => a.duration === 220), 'the body blends over 220 ms');
    assert.equal(await track(page, 'body'), null);
    await page.clock.runFor(220);
    const walking = await track(page, 'body');
    assert.deepEqual(walking.transforms, WALK_BODY);
    assert.equal(walking.rate, 2);
    assert.equal(walking.iterations, Infinity);
    assert.equal(await facing(page), 'left');
    await bridge.emit('kessa://anim', { anim: 'walk', facing: 'right', speed_px_s: 35 });
    assert.equal((await track(page, 'body')).rate, 0.5, 'the same walk only changes its rate');
    assert.equal(await facing(page), 'right');
    await close();
  });

  it('plays a one-shot, reports it done once, then shows the base animation again', async () => {
    const { page, bridge, close } = await openPet();
    await bridge.emit('kessa://anim', { anim: 'sit', facing: 'right', speed_px_s: null });
    await page.clock.runFor(250);
    await bridge.emit('kessa://anim', { anim: 'jump', facing: 'right', speed_px_s: null });
    await page.clock.runFor(100);
    assert.deepEqual((await track(page, 'root')).transforms, ['translateY(0px)', 'translateY(-30px)', 'translateY(0px)']);
    await page.clock.runFor(390);
    assert.deepEqual(await bridge.inputs(), []);
    await page.clock.runFor(20);
    assert.deepEqual(await bridge.inputs(), ['anim_done:jump']);
    await page.clock.runFor(1500 + 250);
    assert.deepEqual((await track(page, 'body')).transforms, SIT_BODY);
    assert.deepEqual(await bridge.inputs(), ['anim_done:jump']);
    await close();
  });

  it('reports at once a one-shot the skin lacks and shows idle', async () => {
    const { page, bridge, close } = await openPet();
    await bridge.emit('kessa://anim', { anim: 'flip', facing: 'right', speed_px_s: null });
    assert.deepEqual(await bridge.inputs(), ['anim_done:flip']);
    await page.clock.runFor(250);
    assert.deepEqual((await track(page, 'body')).transforms, IDLE_BODY);
    await close();
  });

  it('keeps what events set before the saved state arrives', async () => {
    const { page, bridge, close } = await openPet({ get_kessa_state: { defer: true } });
    await bridge.emit('kessa://anim', { anim: 'sit', facing: 'right', speed_px_s: null });
    await bridge.emit('kessa://clip', { left: 0, right: 10 });
    await bridge.settle('get_kessa_state', {
      value: { anim: 'sleep', facing: 'left', outfit: 'lavoro', seasonal: true, clip: { left: 40, right: 0 }, today_override: null },
    });
    await until(page, () => document.querySelector('[data-accessory]'), null, { what: 'outfit' });
    await page.clock.runFor(250);
    assert.deepEqual((await track(page, 'body')).transforms, SIT_BODY);
    assert.equal(await facing(page), 'right');
    assert.deepEqual(await page.evaluate(readAccessories), [{ file: 'tie.svg', bone: 'body', opacity: '1' }]);
    assert.deepEqual(await page.evaluate(readBoneAnimations, 'poof'), [], 'the saved outfit comes without a poof');
    assert.equal(await page.evaluate(() => document.querySelector('.kessa-rig').style.clipPath), 'inset(-160px 10px -160px 0px)');
    await close();
  });

  it('logs a state that cannot be read and renders what it has', async () => {
    const { page, bridge, close } = await openPet({ get_kessa_state: { error: 'Brivo non ha finito di avviarsi.' } });
    const logs = (await bridge.calls('log')).map((call) => call.args);
    assert.deepEqual(logs[0], { level: 3, message: 'ketta: stato non disponibile (Brivo non ha finito di avviarsi.)', location: 'ketta' });
    await page.clock.runFor(250);
    assert.deepEqual((await track(page, 'body')).transforms, IDLE_BODY);
    await page.clock.runFor(1000);
    const last = (await bridge.calls('log')).at(-1).args.message;
    assert.match(last, /^ketta \(avvio\): skin caricata, stato non disponibile \(Brivo non ha finito di avviarsi\.\), visibilityState visible, /);
    await close();
  });
});

describe('pet page: look, clip, outfits, seasons', () => {
  it('turns the head toward the look target only in idle, sit and lie', async () => {
    const { page, bridge, close } = await openPet();
    const head = () => page.evaluate(() => document.querySelector('[data-bone="head"]').style.rotate);
    await bridge.emit('kessa://look', { at: [231, 210] });
    assert.equal(await head(), '10deg');
    await bridge.emit('kessa://look', { at: [231, 10] });
    assert.equal(await head(), '-12deg');
    await bridge.emit('kessa://anim', { anim: 'walk', facing: 'right', speed_px_s: 70 });
    assert.equal(await head(), '0deg');
    await bridge.emit('kessa://anim', { anim: 'idle', facing: 'left', speed_px_s: null });
    await bridge.emit('kessa://look', { at: [-71, 210] });
    assert.equal(await head(), '10deg');
    await bridge.emit('kessa://look', { at: null });
    assert.equal(await head(), '0deg');
    await close();
  });

  it('clips the pet at a screen edge at the window scale', async () => {
    const { page, bridge, close } = await openPet({}, { viewport: { width: 120, height: 150 } });
    const read = () => page.evaluate(() => ({
      left: document.getElementById('stage').style.left,
      clip: document.querySelector('.kessa-rig').style.clipPath,
      app: [document.getElementById('app').style.width, document.getElementById('app').style.height],
    }));
    await bridge.emit('kessa://clip', { left: 30, right: 20 });
    assert.deepEqual(await read(), { left: '-22.5px', clip: 'inset(-160px 20px -160px 30px)', app: ['120px', '150px'] });
    await bridge.emit('kessa://clip', { left: 0, right: 'x' });
    assert.deepEqual(await read(), { left: '0px', clip: '', app: ['120px', '150px'] });
    await close();
  });

  it('wears the season at start without a poof, and outfits with a poof', async () => {
    const { page, bridge, close } = await openPet({}, { time: new Date('2025-12-31T10:00:00') });
    assert.deepEqual(await page.evaluate(readAccessories), [{ file: 'hat.svg', bone: 'head', opacity: '1' }]);
    assert.deepEqual(await page.evaluate(readBoneAnimations, 'poof'), []);
    await bridge.emit('kessa://outfit', { outfit: 'lavoro' });
    const cloud = await page.evaluate(readBoneAnimations, 'poof');
    assert.equal(cloud.length, 1);
    assert.deepEqual(cloud[0].opacities.map(Number), [0, 1, 0.9, 0]);
    assert.equal(cloud[0].duration, 500);
    await page.clock.runFor(190);
    assert.equal((await page.evaluate(readAccessories))[0].file, 'hat.svg', 'the swap waits for 40 % of the poof');
    await page.clock.runFor(20);
    assert.deepEqual(await page.evaluate(readAccessories), [{ file: 'tie.svg', bone: 'body', opacity: '1' }]);
    await bridge.emit('kessa://outfit', { outfit: 'viaggio' });
    await page.clock.runFor(250);
    assert.deepEqual(await page.evaluate(readAccessories), [], 'no accessories for a category the skin lacks');
    await bridge.emit('kessa://outfit', { outfit: null });
    await page.clock.runFor(250);
    assert.equal((await page.evaluate(readAccessories))[0].file, 'hat.svg');
    await bridge.emit('kessa://seasonal', { enabled: false });
    await page.clock.runFor(250);
    assert.deepEqual(await page.evaluate(readAccessories), []);
    await close();
  });

  it('hides accessories during an animation that hides the outfit', async () => {
    const { page, bridge, close } = await openPet({ get_kessa_state: { value: { ...TEST_STATE, outfit: 'lavoro' } } });
    assert.equal((await page.evaluate(readAccessories))[0].opacity, '1');
    await bridge.emit('kessa://anim', { anim: 'dig', facing: 'right', speed_px_s: null });
    assert.equal((await page.evaluate(readAccessories))[0].opacity, '0');
    await page.clock.runFor(220 + 600 + 10 + 1500 + 50);
    assert.equal((await page.evaluate(readAccessories))[0].opacity, '1');
    assert.deepEqual(await bridge.inputs(), ['anim_done:dig']);
    await close();
  });

  it('chooses the season again at midnight', async () => {
    const { page, close } = await openPet({}, { time: new Date('2025-11-30T23:59:50') });
    assert.deepEqual(await page.evaluate(readAccessories), []);
    await page.clock.runFor(11000);
    await page.clock.runFor(500);
    assert.equal((await page.evaluate(readAccessories))[0]?.file, 'hat.svg');
    await close();
  });
});

describe('pet page: tracks of held steps', () => {
  // A looping track whose keyframes each hold until the next is played by a
  // timer setting the bone's style, step by step.
  const HELD = [
    { offset: 0, transform: 'translateY(0px)', easing: 'steps(1, end)' },
    { offset: 0.5, transform: 'translateY(2px)', easing: 'steps(1, end)' },
    { offset: 1, transform: 'translateY(2px)' },
  ];
  const bodyY = (page) => page.evaluate(() => new DOMMatrix(getComputedStyle(document.querySelector('[data-bone="body"]')).transform).f);

  it('steps on the timer, holds while paused, goes on where it stood, and gives way to the next animation', async () => {
    const skin = testSkin();
    skin.manifest.animations.lie = { duration: 1000, bones: { body: { frames: HELD, duration: 1000 } } };
    const { page, bridge, close } = await openPet({ load_skin: { value: skin } });
    await bridge.emit('kessa://anim', { anim: 'lie', facing: 'right', speed_px_s: null });
    await page.clock.runFor(470);  // the blend's 220 ms, then a quarter of the cycle
    assert.equal(await track(page, 'body'), null, 'no Web Animation plays the track');
    const steps = () => page.evaluate(() => document.querySelector('[data-bone="body"]').dataset.steps ?? null);
    assert.equal(await steps(), 'running');
    assert.equal(await bodyY(page), 0);
    await page.clock.runFor(500);
    assert.equal(await bodyY(page), 2);
    await page.clock.runFor(500);
    assert.equal(await bodyY(page), 0);

    await bridge.emit('kessa://visible', { visible: false });
    await page.clock.runFor(2000);
    assert.equal(await bodyY(page), 0, 'paused');
    assert.equal(await steps(), 'paused');
    await bridge.emit('kessa://visible', { visible: true });
    await page.clock.runFor(500);
    assert.equal(await bodyY(page), 2, 'on from where it stood');

    await bridge.emit('kessa://anim', { anim: 'sit', facing: 'right', speed_px_s: null });
    await page.clock.runFor(300);
    assert.deepEqual(await track(page, 'body').then((t) => t.transforms), SIT_BODY);
    assert.equal(await page.evaluate(() => document.querySelector('[data-bone="body"]').style.transform), '');
    assert.equal(await steps(), null);
    await close();
  });
});

describe('pet page: pause, blink, diagnostics', () => {
  it('writes a diagnostics line at start and pauses everything while the engine hides the window', async () => {
    const { page, bridge, close } = await openPet();
    await page.clock.runFor(1000);
    const first = (await bridge.calls('log')).map((call) => call.args.message);
    assert.equal(first.length, 1);
    assert.match(first[0], /^ketta \(avvio\): skin caricata, visibilityState visible, mostrata dal motore, rig in pausa false, fotogrammi nel secondo dopo \d+$/);
    await bridge.emit('kessa://visible', { visible: false });
    const states = await page.evaluate(() => document.querySelector('.kessa-rig').getAnimations({ subtree: true }).map((a) => a.playState));
    assert.ok(states.length > 0 && states.every((s) => s === 'paused' || s === 'finished'), states.join());
    await page.clock.runFor(1000);
    assert.match((await bridge.calls('log')).at(-1).args.message, /^ketta \(kessa:\/\/visible\): .*nascosta dal motore, rig in pausa true, /);
    await bridge.emit('kessa://anim', { anim: 'jump', facing: 'right', speed_px_s: null });
    assert.deepEqual(await bridge.inputs(), ['anim_done:jump'], 'a one-shot is not shown while paused');
    await bridge.emit('kessa://visible', { visible: true });
    assert.equal((await track(page, 'body')).state, 'running');
    await close();
  });

  it('blinks during animations that allow it', async () => {
    const { page, bridge, close } = await openPet({}, { init: () => { Math.random = () => 0; } });
    // Idle asked for again goes on running, and so does its blink timing.
    await page.clock.runFor(3000);
    await bridge.emit('kessa://anim', { anim: 'idle', facing: 'right', speed_px_s: null });
    await page.clock.runFor(500);
    assert.deepEqual([await opacity(page, 'eyes_open'), await opacity(page, 'eyes_closed')], ['0', '1']);
    await page.clock.runFor(130);
    assert.deepEqual([await opacity(page, 'eyes_open'), await opacity(page, 'eyes_closed')], ['1', '0']);
    await page.clock.runFor(160);
    assert.equal(await opacity(page, 'eyes_open'), '0', 'a second blink follows');
    await page.clock.runFor(130);
    await bridge.emit('kessa://anim', { anim: 'walk', facing: 'right', speed_px_s: 70 });
    await page.clock.runFor(12000);
    assert.equal(await opacity(page, 'eyes_open'), '1', 'walk does not blink');
    await close();
  });
});

// Counts the bitmaps drawn, by image source, before the page's own scripts run.
function countDrawing() {
  window.__drawn = [];
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function drawImage(image, ...rest) {
    window.__drawn.push(this.canvas.dataset.file ?? '');
    return draw.call(this, image, ...rest);
  };
}

const bitmaps = (page) => page.evaluate(() => ({
  drawn: window.__drawn.length,
  widths: [...new Set([...document.querySelectorAll('.kessa-part')].map((part) => `${part.tagName}:${part.width}x${part.height}`))],
  shown: document.querySelector('.kessa-rig').style.visibility !== 'hidden',
}));

describe('pet page: bitmaps', () => {
  it('rasterises every part once at the device scale, again only when the scale changes', async () => {
    const { page, close } = await openPet({}, { init: countDrawing });
    await until(page, () => document.querySelector('.kessa-rig')?.style.visibility === '', null, { what: 'rig shown' });
    const parts = await page.evaluate(() => document.querySelectorAll('.kessa-part').length);
    const first = await bitmaps(page);
    assert.deepEqual(first, { drawn: parts, widths: ['CANVAS:160x160'], shown: true });

    await page.clock.runFor(5000);
    assert.equal((await bitmaps(page)).drawn, parts, 'playing draws nothing again');

    await page.setViewportSize({ width: 120, height: 150 });
    await until(page, () => document.querySelector('.kessa-part').width === 120, null, { what: 'drawn again' });
    assert.deepEqual(await bitmaps(page), { drawn: 2 * parts, widths: ['CANVAS:120x120'], shown: true });
    await close();
  });

  it('rasterises nothing while hidden, and catches up when shown again', async () => {
    const { page, bridge, close } = await openPet({}, { init: countDrawing });
    await until(page, () => document.querySelector('.kessa-rig')?.style.visibility === '', null, { what: 'rig shown' });
    const parts = await page.evaluate(() => document.querySelectorAll('.kessa-part').length);
    await bridge.emit('kessa://visible', { visible: false });
    await page.setViewportSize({ width: 96, height: 120 });
    await page.clock.runFor(2000);
    assert.deepEqual(await bitmaps(page), { drawn: parts, widths: ['CANVAS:160x160'], shown: true });

    await bridge.emit('kessa://visible', { visible: true });
    await until(page, () => document.querySelector('.kessa-part').width === 96, null, { what: 'drawn when shown' });
    assert.equal((await bitmaps(page)).drawn, 2 * parts);
    await close();
  });
});

describe('pet page: gestures', () => {
  it('reports clicks, a double click 400 ms after the second click, and its cancellation', async () => {
    const { page, bridge, close } = await openPet();
    await page.mouse.click(80, 150);
    await page.clock.runFor(300);
    await page.mouse.click(80, 150);
    await page.clock.runFor(399);
    assert.deepEqual(await bridge.inputs(), ['pointer_down', 'click', 'pointer_down', 'click']);
    await page.clock.runFor(1);
    assert.deepEqual((await bridge.inputs()).at(-1), 'double_click');
    await bridge.clearCalls();
    await page.clock.runFor(2000);
    await page.mouse.click(80, 150);
    await page.clock.runFor(300);
    await page.mouse.click(80, 150);
    await page.clock.runFor(100);
    await page.mouse.click(80, 150);
    await page.clock.runFor(1000);
    assert.deepEqual(await bridge.inputs(), ['pointer_down', 'click', 'pointer_down', 'click', 'pointer_down', 'click']);
    await close();
  });

  it('teases on four clicks within 1.5 s and starts a new history on the fifth', async () => {
    const { page, bridge, close } = await openPet();
    for (let i = 0; i < 5; i += 1) {
      await page.mouse.click(80, 150);
      await page.clock.runFor(250);
    }
    await page.clock.runFor(1000);
    const clicks = (await bridge.inputs()).filter((kind) => kind !== 'pointer_down');
    assert.deepEqual(clicks, ['click', 'click', 'click', 'click', 'tease', 'click']);
    await close();
  });

  it('keeps a 4 px press a click and starts a native drag beyond it', async () => {
    const { page, bridge, close } = await openPet();
    await page.mouse.move(80, 150);
    await page.mouse.down();
    await page.mouse.move(84, 150);
    await page.mouse.up();
    assert.deepEqual(await bridge.inputs(), ['pointer_down', 'click']);
    await bridge.clearCalls();
    await page.mouse.down();
    await page.mouse.move(84, 146);
    await page.mouse.move(90, 140);
    await page.mouse.up();
    assert.deepEqual(await bridge.inputs(), ['pointer_down', 'drag_start', 'drag_end']);
    assert.deepEqual(await bridge.shellCalls(), [{ name: 'startDragging' }]);
    await close();
  });

  it('sends the context menu instead of the webview menu', async () => {
    const { page, bridge, close } = await openPet();
    await page.mouse.click(80, 150, { button: 'right' });
    assert.deepEqual(await bridge.inputs(), ['context_menu']);
    await close();
  });

  it('starts petting at the third turn of strokes and ends it after 600 ms still', async () => {
    const { page, bridge, close } = await openPet();
    for (const y of [20, 150]) {
      for (const x of [50, 60, 50, 60, 50]) {
        await page.mouse.move(x, y);
        await page.clock.runFor(100);
      }
    }
    assert.deepEqual(await bridge.inputs(), ['petting_start'], 'strokes in the top 40 units are ignored');
    await page.clock.runFor(600);
    assert.deepEqual(await bridge.inputs(), ['petting_start', 'petting_end']);
    await close();
  });

  it('ends petting on a press', async () => {
    const { page, bridge, close } = await openPet();
    for (const x of [50, 60, 50, 60, 50]) {
      await page.mouse.move(x, 150);
      await page.clock.runFor(50);
    }
    await page.mouse.down();
    assert.deepEqual(await bridge.inputs(), ['petting_start', 'petting_end', 'pointer_down']);
    await page.mouse.up();
    await close();
  });
});

describe('pet page: file drop', () => {
  it('looks curious while files hover and sends the dropped paths', async () => {
    const { page, bridge, close } = await openPet();
    await page.clock.runFor(250);
    await bridge.drop({ type: 'enter', paths: ['/home/u/a.pdf'], position: { x: 80, y: 150 } });
    assert.equal(await opacity(page, 'mark'), '1');
    await bridge.drop({ type: 'over', position: { x: 81, y: 150 } });
    await bridge.drop({ type: 'leave' });
    assert.equal(await opacity(page, 'mark'), '0');
    await bridge.drop({ type: 'enter', paths: ['/home/u/a.pdf'], position: { x: 80, y: 150 } });
    await bridge.drop({ type: 'drop', paths: ['/home/u/a.pdf', '/home/u/b.docx'], position: { x: 80, y: 150 } });
    const calls = await bridge.calls('drop_files');
    assert.deepEqual(calls, [{ cmd: 'drop_files', keys: ['paths'], args: { paths: ['/home/u/a.pdf', '/home/u/b.docx'] } }]);
    assert.equal(await opacity(page, 'mark'), '0');
    await close();
  });

  it('stays confused for 2.5 s when the drop is refused, then shows the engine animation again', async () => {
    const refused = 'Uso solo i file che mi trascini o che scegli tu.';
    const { page, bridge, problems, close } = await openPet({ drop_files: { error: refused } });
    await bridge.emit('kessa://anim', { anim: 'sit', facing: 'right', speed_px_s: null });
    await bridge.drop({ type: 'drop', paths: ['/etc/passwd'], position: { x: 80, y: 150 } });
    await until(page, () => document.querySelector('[data-part="mark"]').style.opacity === '1', null, { what: 'confused' });
    await page.clock.runFor(250);
    assert.deepEqual((await track(page, 'head')).transforms, ['rotate(5deg)', 'rotate(-5deg)', 'rotate(5deg)']);
    await page.clock.runFor(2250);
    await page.clock.runFor(250);
    assert.equal(await opacity(page, 'mark'), '0');
    assert.deepEqual((await track(page, 'body')).transforms, SIT_BODY);
    assert.ok(problems.some((line) => line.includes('drop_files') && line.includes(refused)));
    await close({ allowProblems: true });
  });
});
