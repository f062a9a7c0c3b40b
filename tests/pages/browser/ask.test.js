// The ask page against a scripted bridge: the pending question, the focus on
// the cautious answer, answering once, Escape, and closing.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const question = (id, actions, text = 'Sono arrivati 3 file. Li metto in ordine?') => ({
  id,
  text,
  actions: actions.map((action) => ({ id: action, label: action.toUpperCase() })),
});

async function openAsk(pending, answerAsk = { value: null }, options = {}) {
  const opened = await harness.open('ask.html', {
    get_ui_language: { value: 'en' },
    get_pending_ask: pending,
    answer_ask: answerAsk,
  }, { viewport: { width: 320, height: 160 }, ...options });
  await until(opened.page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'get_pending_ask'), null, { what: 'ask ready' });
  await opened.page.bringToFront();
  return opened;
}

function readCard() {
  const card = document.querySelector('.card');
  if (!card) return null;
  return {
    role: card.getAttribute('role'),
    labelled: document.getElementById(card.getAttribute('aria-labelledby'))?.textContent ?? null,
    buttons: [...card.querySelectorAll('button')].map((b) => `${b.dataset.action}${b.classList.contains('primary') ? '*' : ''}${b.disabled ? '-' : ''}`),
    focused: document.activeElement?.dataset?.action ?? null,
  };
}

const read = (page) => page.evaluate(readCard);

describe('ask page', () => {
  it('shows the pending question with the first button primary and focuses the cautious answer', async () => {
    const { page, close } = await openAsk({ value: question(1, ['yes', 'no', 'never']) });
    await until(page, () => document.querySelector('.card'), null, { what: 'card' });
    assert.deepEqual(await read(page), {
      role: 'alertdialog',
      labelled: 'Sono arrivati 3 file. Li metto in ordine?',
      buttons: ['yes*', 'no', 'never'],
      focused: 'no',
    });
    assert.equal(await page.title(), 'Brivo – question');
    await close();
  });

  it('answers no on Escape, once, with the question id and action', async () => {
    const { page, bridge, close } = await openAsk({ value: question(4, ['yes', 'no', 'never']) }, { defer: true });
    await until(page, () => document.querySelector('.card'), null, { what: 'card' });
    await page.keyboard.press('Escape');
    assert.deepEqual((await read(page)).buttons, ['yes*-', 'no-', 'never-']);
    await page.locator('button[data-action="yes"]').click({ force: true });
    await page.keyboard.press('Escape');
    const calls = await bridge.calls('answer_ask');
    assert.deepEqual(calls, [{ cmd: 'answer_ask', keys: ['id', 'action'], args: { id: 4, action: 'no' } }]);
    await close();
  });

  it('answers stop on Escape when the actions are resume and stop', async () => {
    const { page, bridge, close } = await openAsk({ value: question(5, ['resume', 'stop']) });
    await until(page, () => document.querySelector('.card'), null, { what: 'card' });
    assert.equal((await read(page)).focused, 'stop');
    await page.keyboard.press('Escape');
    assert.deepEqual((await bridge.calls('answer_ask')).map((c) => c.args), [{ id: 5, action: 'stop' }]);
    await close();
  });

  it('ignores Escape without a cautious action and focuses the last button', async () => {
    const { page, bridge, close } = await openAsk({ value: question(6, ['open']) });
    await until(page, () => document.querySelector('.card'), null, { what: 'card' });
    assert.equal((await read(page)).focused, 'open');
    await page.keyboard.press('Escape');
    assert.deepEqual(await bridge.calls('answer_ask'), []);
    await page.keyboard.press('Enter');
    assert.deepEqual((await bridge.calls('answer_ask')).map((c) => c.args), [{ id: 6, action: 'open' }]);
    await close();
  });

  it('keeps the card and its timer when the same question comes again', async () => {
    const { page, bridge, close } = await openAsk({ value: null });
    await bridge.emit('kessa://ask', question(9, ['yes', 'no']));
    await page.evaluate(() => { document.querySelector('.card').dataset.marker = 'first'; });
    await bridge.emit('kessa://ask', question(9, ['yes', 'no']));
    assert.equal(await page.evaluate(() => document.querySelector('.card').dataset.marker), 'first');
    await bridge.emit('kessa://ask', question(10, ['ok', 'no'], 'Una nuova domanda'));
    assert.equal(await page.evaluate(() => document.querySelector('.card').dataset.marker ?? null), null);
    await close();
  });

  it('closes only on the id on display', async () => {
    const { page, bridge, close } = await openAsk({ value: null });
    await bridge.emit('kessa://ask', question(11, ['yes', 'no']));
    await bridge.emit('kessa://ask', question(12, ['yes', 'no'], 'La più recente'));
    await bridge.emit('kessa://ask-close', { id: 11 });
    assert.equal((await read(page)).labelled, 'La più recente');
    await bridge.emit('kessa://ask-close', { id: 12 });
    assert.equal(await read(page), null);
    await close();
  });

  it('enables the buttons again when the answer is refused', async () => {
    const refused = 'This question is no longer open.';
    const { page, bridge, problems, close } = await openAsk({ value: question(13, ['yes', 'no']) }, { error: refused });
    await until(page, () => document.querySelector('.card'), null, { what: 'card' });
    await page.locator('button[data-action="yes"]').click();
    await until(page, () => !document.querySelector('button').disabled, null, { what: 'buttons back' });
    assert.deepEqual((await read(page)).buttons, ['yes*', 'no']);
    assert.equal((await bridge.calls('answer_ask')).length, 1);
    assert.ok(problems.some((line) => line.includes('answer_ask') && line.includes(refused)));
    await close({ allowProblems: true });
  });

  it('waits for the question event when the pending question cannot be read, and keeps texts as text', async () => {
    const { page, bridge, problems, close } = await openAsk({ error: 'Command get_pending_ask not allowed by ACL' });
    assert.equal(await read(page), null);
    const markup = { id: 14, text: '<b>grassetto</b>\nseconda riga', actions: [{ id: 'ok', label: '<i>OK</i>' }] };
    await bridge.emit('kessa://ask', markup);
    const shown = await page.evaluate(() => ({
      text: document.querySelector('.card p').textContent,
      label: document.querySelector('button').textContent,
      elements: document.querySelectorAll('.card b, .card i').length,
    }));
    assert.deepEqual(shown, { text: '<b>grassetto</b>\nseconda riga', label: '<i>OK</i>', elements: 0 });
    assert.ok(problems.some((line) => line.includes('get_pending_ask')));
    await close({ allowProblems: true });
  });
});
