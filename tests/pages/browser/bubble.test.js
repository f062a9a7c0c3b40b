// The bubble page against a scripted bridge: says typed as text, progress,
// time limits, chat streaming, the automatic scroll and the hold.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const NBH = '\u2011';
const ZWS = '\u200b';

async function openBubble(options = {}) {
  const opened = await harness.open('bubble.html', {
    get_ui_language: { value: 'it' },
    bubble_hold: { value: null },
  }, { viewport: { width: 300, height: 150 }, ...options });
  await until(opened.page, () => window.__fakeBridge.listens.includes('kessa://chat-done'), null, { what: 'bubble ready' });
  return opened;
}

function readBubble() {
  const bubble = document.querySelector('.bubble');
  const text = bubble.querySelector('.text');
  return {
    shown: bubble.classList.contains('shown'),
    leaving: bubble.classList.contains('leaving'),
    pop: bubble.classList.contains('pop'),
    chat: bubble.classList.contains('chat'),
    scrollable: bubble.classList.contains('scrollable'),
    fadeTop: bubble.classList.contains('fade-top'),
    mood: bubble.dataset.mood,
    typed: bubble.querySelector('.shown').textContent,
    rest: bubble.querySelector('.rest').textContent,
    spoken: bubble.querySelector('.sr-only').textContent,
    scrollTop: text.scrollTop,
    percent: bubble.querySelector('.pct').textContent,
    value: bubble.querySelector('.progress').getAttribute('aria-valuenow'),
    indeterminate: bubble.querySelector('.progress').classList.contains('indeterminate'),
    progressShown: getComputedStyle(bubble.querySelector('.progress')).display !== 'none',
  };
}

const read = (page) => page.evaluate(readBubble);
const say = (bridge, text, mood = 'info', ttl = 4000, progress = null) =>
  bridge.emit('kessa://say', { text, mood, ttl_ms: ttl, progress });

describe('bubble page: says', () => {
  it('types the text in, keeping a file name holding markup as text', async () => {
    const { page, bridge, close } = await openBubble();
    const text = 'Ho messo <img src=x onerror="window.__pwned=1">_2024-01-05.pdf in Fatture';
    await say(bridge, text, 'success', 5000);
    await page.clock.runFor(16);
    const early = await read(page);
    assert.equal(early.shown, true);
    assert.equal(early.mood, 'success');
    assert.equal(early.spoken, text);
    assert.ok(early.typed.length >= 1 && early.typed.length < 5, `typing has just begun: ${early.typed}`);
    await page.clock.runFor(1500);
    const done = await read(page);
    assert.equal(done.typed, `Ho messo <img src=x onerror="window.__pwned=1">_${ZWS}2024${NBH}01${NBH}05.pdf in Fatture`);
    assert.equal(done.rest, '');
    const injected = await page.evaluate(() => ({
      images: document.querySelectorAll('.bubble img').length,
      pwned: window.__pwned ?? null,
      icon: getComputedStyle(document.querySelector('.i-success')).display,
    }));
    assert.deepEqual(injected, { images: 0, pwned: null, icon: 'block' });
    await close();
  });

  it('types at 28 ms per character for a short text and keeps the rest transparent', async () => {
    const { page, bridge, close } = await openBubble();
    await say(bridge, 'Ciao a tutti');
    await page.clock.runFor(16);
    const first = await read(page);
    assert.deepEqual([first.typed, first.rest], ['C', 'iao a tutti']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.rest')).color), 'rgba(0, 0, 0, 0)');
    await page.clock.runFor(28 * 3);
    assert.equal((await read(page)).typed, 'Ciao');
    await close();
  });

  it('restarts only the hide timer when a say repeats the text on display', async () => {
    const { page, bridge, close } = await openBubble();
    await say(bridge, 'Prima', 'info', 3000);
    await page.clock.runFor(16);
    await say(bridge, 'Seconda frase', 'info', 3000);
    assert.equal((await read(page)).pop, true, 'a changed text pops');
    await until(page, () => !document.querySelector('.bubble').classList.contains('pop'), null, { what: 'pop end' });
    await page.clock.runFor(1500);
    await say(bridge, 'Seconda frase', 'info', 3000);
    const repeated = await read(page);
    assert.deepEqual([repeated.typed, repeated.rest, repeated.pop], ['Seconda frase', '', false]);
    await page.clock.runFor(2000);
    assert.equal((await read(page)).shown, true, 'the hide timer started again');
    await page.clock.runFor(1000);
    assert.equal((await read(page)).leaving, true);
    await page.clock.runFor(210);
    const gone = await read(page);
    assert.deepEqual([gone.typed, gone.spoken, gone.leaving], ['', '', false]);
    await close();
  });

  it('shows progress updates at once with their percentage, and a sliding bar without one', async () => {
    const { page, bridge, close } = await openBubble();
    await say(bridge, 'Leggo a.pdf…', 'progress', null, 0.4);
    await page.clock.runFor(16);
    let now = await read(page);
    assert.deepEqual([now.progressShown, now.percent, now.value, now.indeterminate], [true, '40%', '40', false]);
    await page.clock.runFor(1000);
    await say(bridge, 'Leggo b.pdf…', 'progress', null, 0.5);
    now = await read(page);
    assert.deepEqual([now.typed, now.pop, now.percent, now.value], ['Leggo b.pdf…', false, '50%', '50']);
    assert.equal(await page.evaluate(() => document.querySelector('.fill').style.transform), 'scaleX(0.5)');
    await say(bridge, 'Leggo c.pdf…', 'progress', null, null);
    now = await read(page);
    assert.deepEqual([now.typed, now.percent, now.value, now.indeterminate], ['Leggo c.pdf…', '', null, true]);
    await say(bridge, 'Quasi', 'progress', null, 1.7);
    assert.equal((await read(page)).percent, '100%');
    await say(bridge, 'Fatto', 'success', null, null);
    assert.equal((await read(page)).progressShown, false);
    await close();
  });

  it('hides at once with a time of 0 or less and keeps an untimed bubble', async () => {
    const { page, bridge, close } = await openBubble();
    await say(bridge, 'Via', 'info', -5);
    await page.clock.runFor(1);
    assert.equal((await read(page)).leaving, true);
    await say(bridge, 'Resto', 'info', null);
    await page.clock.runFor(120000);
    const kept = await read(page);
    assert.deepEqual([kept.shown, kept.typed], [true, 'Resto']);
    await bridge.emit('kessa://bubble-hide', null);
    assert.equal((await read(page)).leaving, true);
    await close();
  });

  it('types nothing under the reduced-motion preference', async () => {
    const { page, bridge, close } = await openBubble({ reducedMotion: 'reduce' });
    await say(bridge, 'Tutto subito');
    assert.deepEqual([(await read(page)).typed, (await read(page)).rest], ['Tutto subito', '']);
    await close();
  });
});

// The chat's help, about 900 characters: far more than three lines of the bubble.
const HELP = 'Qualche esempio di cosa puoi chiedermi qui. Ritrovare documenti e file: «dove ho messo la fattura di '
  + 'gennaio?», «trova il contratto nel computer». Promemoria e note: «ricordami domani alle 9 di chiamare Ferlandi», '
  + '«nota: codice cancello 6914». Spese: «quanto ho speso di luce nel 2026?». Conti e date: «iva 22% su 1000», '
  + '«il 15% di 240», «quanti giorni mancano al 15 novembre?», «30 giorni lavorativi da oggi». Testi: «scrivi una '
  + 'mail a Ferlandi per spostare la riunione», «correggi: …», «traduci in inglese: …». Documenti e immagini: '
  + 'trascinali qui sulla barra e chiedimi di riassumerli, tradurli o leggerne il testo. Concentrazione: '
  + '«concentrazione 25 minuti».';

// Scrolls the text to its end with the mouse wheel, as a user would, and tells
// whether the text's last character is then inside the visible box.
async function wheelToTheEnd(page) {
  const box = await page.locator('.bubble .text').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 2000);
  // The wheel scrolls smoothly, in the browser's own time.
  await until(page, () => {
    const text = document.querySelector('.text');
    return text.scrollTop > 0 && text.scrollTop + text.clientHeight >= text.scrollHeight - 1;
  }, null, { what: 'the end of the text' }).catch(() => null);
  return page.evaluate(() => {
    const text = document.querySelector('.text');
    const node = document.querySelector('.text .shown').lastChild;
    if (!node) return false;
    const range = document.createRange();
    range.setStart(node, node.length - 1);
    range.setEnd(node, node.length);
    const last = range.getBoundingClientRect();
    const visible = text.getBoundingClientRect();
    return last.height > 0 && last.top >= visible.top - 1 && last.bottom <= visible.bottom + 1;
  });
}

describe('bubble page: chat answers that did not stream', () => {
  it('shows the whole help in chat mode, scrollable to its last line and held while hovered', async () => {
    const { page, bridge, close } = await openBubble();
    await bridge.emit('kessa://chat-done', { id: 2, text: HELP, error: null, copy: null });
    await say(bridge, HELP, 'info', 20000);
    await page.clock.runFor(16);
    const now = await read(page);
    assert.deepEqual([now.shown, now.chat, now.scrollable, now.typed, now.rest, now.spoken],
      [true, true, true, HELP, '', HELP]);
    assert.equal(await wheelToTheEnd(page), true, 'the last line is reachable');
    assert.deepEqual((await bridge.calls('bubble_hold')).map((c) => c.args), [{ hold: true }]);
    await page.clock.runFor(30000);
    assert.equal((await read(page)).shown, true, 'held past its time');
    await close();
  });

  it('shows a failure whole with its error look, and an ordinary say after it keeps the three lines', async () => {
    const { page, bridge, close } = await openBubble();
    const failure = `${HELP.slice(0, 300)} (errore)`;
    await bridge.emit('kessa://chat-done', { id: 3, text: '', error: failure, copy: null });
    await say(bridge, failure, 'error', 6000);
    await page.clock.runFor(16);
    let now = await read(page);
    assert.deepEqual([now.chat, now.scrollable, now.mood, now.typed], [true, true, 'error', failure]);

    // The next request's dots, then a pet's own long line: ordinary says, cut at three lines.
    await say(bridge, '…', 'info', null);
    await say(bridge, HELP, 'info', 5000);
    await page.clock.runFor(2000);
    now = await read(page);
    assert.deepEqual([now.chat, now.scrollable, now.mood], [false, false, 'info']);
    const lines = await page.evaluate(() => {
      const text = document.querySelector('.text');
      return Math.round(text.clientHeight / parseFloat(getComputedStyle(text).lineHeight));
    });
    assert.equal(lines, 3);
    await close();
  });
});

describe('bubble page: chat answers', () => {
  const lines = Array.from({ length: 10 }, (_, i) => `Riga numero ${i + 1} della risposta`).join('\n');

  async function stream(page, bridge, id, text) {
    for (const piece of text.match(/[\s\S]{1,20}/g)) {
      await bridge.emit('kessa://chat-delta', { id, delta: piece });
      await page.clock.runFor(16);
    }
  }

  it('starts click-through and streams an answer into the bubble', async () => {
    const { page, bridge, close } = await openBubble();
    assert.deepEqual(await bridge.shellCalls(), [{ name: 'setIgnoreCursorEvents', value: true }]);
    await stream(page, bridge, 7, lines);
    const now = await read(page);
    assert.deepEqual([now.shown, now.chat, now.mood, now.typed, now.fadeTop, now.scrollable], [true, true, 'info', lines, true, false]);
    await bridge.emit('kessa://chat-delta', { id: 8, delta: 'Nuova' });
    await page.clock.runFor(16);
    const restarted = await read(page);
    assert.deepEqual([restarted.typed, restarted.fadeTop], ['Nuova', false]);
    await close();
  });

  it('scrolls a long final answer over its time, holds it while hovered and hides it after release', async () => {
    const { page, bridge, close } = await openBubble();
    await stream(page, bridge, 3, lines);
    await bridge.emit('kessa://chat-done', { id: 3, text: lines, error: null, copy: null });
    await page.clock.runFor(16);
    await say(bridge, `${lines}  `, 'info', 12000);
    const final = await read(page);
    assert.deepEqual([final.scrollable, final.scrollTop, final.fadeTop, final.spoken], [true, 0, false, `${lines}  `]);
    assert.deepEqual((await bridge.shellCalls()).at(-1), { name: 'setIgnoreCursorEvents', value: false });
    // Steps of the visible height less a line, spread evenly over the 12 s.
    const box0 = await page.evaluate(() => {
      const text = document.querySelector('.text');
      return { overflow: text.scrollHeight - text.clientHeight, visible: text.clientHeight, line: parseFloat(getComputedStyle(text).lineHeight) };
    });
    const step = Math.max(box0.line, box0.visible - box0.line);
    const interval = 12000 / (Math.ceil(box0.overflow / step) + 1);
    await page.clock.runFor(interval - 50);
    assert.equal((await read(page)).scrollTop, 0, 'no step before the first interval');
    await page.clock.runFor(100);
    // The step itself scrolls smoothly, in the browser's own time.
    await until(page, () => document.querySelector('.text').scrollTop > 0, null, { what: 'first scroll step' });
    assert.equal((await read(page)).fadeTop, true);

    const box = await page.locator('.bubble').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    assert.deepEqual((await bridge.calls('bubble_hold')).map((c) => c.args), [{ hold: true }]);
    await page.clock.runFor(20000);
    assert.equal((await read(page)).shown, true, 'held past its time');
    await page.mouse.move(1, 1);
    assert.deepEqual((await bridge.calls('bubble_hold')).map((c) => c.args), [{ hold: true }, { hold: false }]);
    await page.clock.runFor(2499);
    assert.equal((await read(page)).shown, true);
    await page.clock.runFor(1);
    assert.equal((await read(page)).leaving, true);
    await page.clock.runFor(210);
    const closed = await read(page);
    assert.deepEqual([closed.chat, closed.scrollable, closed.typed], [false, false, '']);
    assert.deepEqual((await bridge.shellCalls()).at(-1), { name: 'setIgnoreCursorEvents', value: true });
    await close();
  });

  it('shows a final say that differs from the stream as an ordinary say', async () => {
    const { page, bridge, close } = await openBubble();
    await stream(page, bridge, 4, 'Sto pensando');
    await say(bridge, 'Non ho trovato niente', 'error', 5000);
    await page.clock.runFor(16);
    const now = await read(page);
    assert.deepEqual([now.chat, now.mood, now.typed.length < 5], [false, 'error', true]);
    await close();
  });

  it('leaves the bubble alone when the answer ends with an error, and ignores late deltas', async () => {
    const { page, bridge, close } = await openBubble();
    await stream(page, bridge, 5, 'Parziale');
    await bridge.emit('kessa://chat-done', { id: 5, text: 'Altro', error: 'rotto', copy: null });
    await page.clock.runFor(16);
    assert.equal((await read(page)).typed, 'Parziale');
    await say(bridge, 'Parziale', 'info', 5000);
    await bridge.emit('kessa://chat-delta', { id: 5, delta: ' ancora' });
    await page.clock.runFor(16);
    assert.equal((await read(page)).typed, 'Parziale', 'the stream ended with its final say');
    await close();
  });
});
