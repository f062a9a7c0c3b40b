// The chat bar against a scripted bridge: sending and recall, results and
// their cards, the done event, attaching by drop, the copy boxes, alerts,
// closing by itself, and outside data that must stay text at 360 px.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { hiddenControlsInReach } from '../support/hidden-controls.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const VIEWPORT = { width: 360, height: 376 };

function answers(language, overrides) {
  return {
    get_ui_language: { value: language },
    chat_resize: { value: null },
    chat_send: { value: 1 },
    chat_close: { value: null },
    chat_cancel: { value: null },
    chat_attach: { value: { name: 'contratto.pdf', pages: 3, chars: 900, truncated: false, image_text: null } },
    chat_detach: { value: null },
    chat_open_hit: { value: null },
    chat_reveal_hit: { value: null },
    chat_undo_hit: { value: null },
    ...overrides,
  };
}

// Opens the bar with the focus in it; `language` "it" or "en".
async function openChat(overrides = {}, { language = 'it', ...options } = {}) {
  const opened = await harness.open('chat.html', answers(language, overrides), { viewport: VIEWPORT, ...options });
  await opened.page.bringToFront();
  await until(opened.page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'chat_resize'), null, { what: 'chat ready' });
  return opened;
}

function readChat() {
  const one = (selector) => document.querySelector(selector);
  const shown = (selector) => {
    const element = one(selector);
    return !!element && !element.closest('[hidden]');
  };
  const active = document.activeElement;
  return {
    value: one('.input').value,
    placeholder: one('.input').placeholder,
    focus: active === one('.input') ? 'input' : (active?.textContent || active?.tagName || null),
    dots: shown('.typing'),
    panel: shown('.panel'),
    cards: [...document.querySelectorAll('.card')].map((card) => card.querySelector('.card-title').textContent),
    searching: shown('.searching'),
    note: shown('.note') ? one('.note').textContent : null,
    attachment: shown('.attachment') ? `${one('.attach-name').textContent} | ${one('.attach-summary').textContent}` : null,
    image: shown('.image-text') ? one('.image-text .box-text').textContent : null,
    ready: shown('.ready-text') ? one('.ready-text .box-text').textContent : null,
    alert: shown('.alert') ? one('.alert').textContent : null,
    status: one('[role="status"]').textContent,
    dropping: one('.bar').classList.contains('dropping'),
  };
}

const read = (page) => page.evaluate(readChat);
const heights = async (bridge) => (await bridge.calls('chat_resize')).map((call) => call.args.height);
const results = (id, hits, searching = false, note = null) => ({ id, hits, searching, note });
const hit = (kind, id, title, detail = '', date = null) => ({ kind, id, title, detail, date });
const done = (id, text = 'Fatto.', error = null, copy = null) => ({ id, text, error, copy });

async function type(page, text) {
  await page.locator('.input').fill(text);
  await page.keyboard.press('Enter');
}

// Lets pending promise answers and their handlers run.
const settle = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

describe('chat bar: the edge cases', () => {
  it('keeps its hidden panel and blocks out of sight and out of the Tab order', async () => {
    const { page, close } = await openChat();
    assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] });
    await close();
  });

  const rows = [
    ['Enter on an empty or blank input sends nothing and leaves the input empty', {}, async ({ page, bridge }) => {
      await type(page, '');
      await type(page, '   \t  ');
      assert.deepEqual(await bridge.calls('chat_send'), []);
      assert.equal((await read(page)).value, '');
    }],

    ['Arrow Up after sending ciao and typing x puts ciao back; again it does nothing', {}, async ({ page, bridge }) => {
      await type(page, '  ciao ');
      assert.deepEqual((await bridge.calls('chat_send')).map((c) => c.args), [{ text: 'ciao' }]);
      await page.keyboard.type('x');
      await page.keyboard.press('ArrowUp');
      assert.equal((await read(page)).value, 'ciao');
      assert.deepEqual(await page.evaluate(() => [document.querySelector('.input').selectionStart, document.querySelector('.input').selectionEnd]), [4, 4]);
      await page.keyboard.press('ArrowUp');
      assert.equal((await read(page)).value, 'ciao');
    }],

    ['results of the previous request that arrive after a new request was sent are ignored',
      { chat_send: { defer: true } }, async ({ page, bridge }) => {
        await type(page, 'prima');
        await bridge.settle('chat_send', { value: 1 });
        await bridge.emit('kessa://chat-results', results(1, [hit('document', 1, 'vecchio.pdf')]));
        await bridge.emit('kessa://chat-done', done(1));
        await type(page, 'seconda');
        assert.deepEqual((await read(page)).cards, [], 'a new request clears the cards');
        await bridge.emit('kessa://chat-results', results(1, [hit('document', 2, 'tardivo.pdf')], true, 'nota vecchia'));
        assert.deepEqual((await read(page)).cards, []);
        await bridge.settle('chat_send', { value: 2 });
        await bridge.emit('kessa://chat-results', results(1, [hit('document', 3, 'ancora.pdf')]));
        await bridge.emit('kessa://chat-results', results(2, [hit('document', 4, 'nuovo.pdf')]));
        const now = await read(page);
        assert.deepEqual([now.cards, now.searching, now.note], [['nuovo.pdf'], false, null]);
      }],

    ['a done event that arrives before the answer of chat_send still stops the typing indicator',
      { chat_send: { defer: true } }, async ({ page, bridge }) => {
        await type(page, 'ciao');
        assert.equal((await read(page)).dots, true);
        await bridge.emit('kessa://chat-done', done(1, 'Ciao!'));
        await bridge.settle('chat_send', { value: 1 });
        await settle(page);
        const now = await read(page);
        assert.deepEqual([now.dots, now.status], [false, 'Ciao!']);
      }],

    ['dropping three files attaches the first and says so; a drop during an attach is refused',
      { chat_attach: { defer: true } }, async ({ page, bridge }) => {
        await bridge.drop({ type: 'drop', paths: ['/home/anna/a.pdf', '/home/anna/b.pdf', '/home/anna/c.pdf'], position: { x: 10, y: 10 } });
        await bridge.drop({ type: 'drop', paths: ['/home/anna/d.pdf'], position: { x: 10, y: 10 } });
        assert.equal((await read(page)).alert, 'Sto ancora leggendo il documento di prima.');
        await bridge.settle('chat_attach', { value: { name: 'a.pdf', pages: 2, chars: 10, truncated: false, image_text: null } });
        await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
        const now = await read(page);
        assert.deepEqual([now.attachment, now.alert], ['a.pdf | 2 pagine', 'Ne leggo uno alla volta: ho preso il primo.']);
        assert.deepEqual((await bridge.calls('chat_attach')).map((c) => c.args), [{ path: '/home/anna/a.pdf' }]);
      }],

    ['with nothing sent and nothing attached the bar closes 60 s after losing the focus', {}, async ({ page, bridge }) => {
      await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
      await page.clock.runFor(59000);
      assert.deepEqual(await bridge.calls('chat_close'), []);
      await page.clock.runFor(1000);
      assert.equal((await bridge.calls('chat_close')).length, 1);
    }],

    ['after a request the bar closes 20 s after losing the focus, but not while the answer comes',
      {}, async ({ page, bridge }) => {
        await type(page, 'ciao');
        await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'chat_send'), null, { what: 'sent' });
        await settle(page);
        await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
        await page.clock.runFor(45000);
        assert.deepEqual(await bridge.calls('chat_close'), [], 'the answer is still coming');
        await bridge.emit('kessa://chat-done', done(1));
        await page.clock.runFor(20000);
        assert.equal((await bridge.calls('chat_close')).length, 1);
      }],

    ['the bar does not close by itself within 60 s of an attach', {}, async ({ page, bridge }) => {
      await bridge.drop({ type: 'drop', paths: ['/home/anna/contratto.pdf'], position: { x: 1, y: 1 } });
      await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
      await page.clock.runFor(30000);
      await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
      await page.clock.runFor(20000);
      assert.deepEqual(await bridge.calls('chat_close'), [], 'still within the grace');
      await page.clock.runFor(20000);
      assert.equal((await bridge.calls('chat_close')).length, 1);
    }],

    ['the panel never makes the window taller than 376 px; the card list scrolls instead', {}, async ({ page, bridge }) => {
      await type(page, 'fatture');
      await settle(page);
      const many = Array.from({ length: 40 }, (_, i) => hit('document', i + 1, `fattura-${i + 1}.pdf`, 'Documenti/Fatture', '2025-03-05'));
      await bridge.emit('kessa://chat-results', results(1, many, true, 'Ne ho trovate 40.'));
      const list = await page.evaluate(() => {
        const cards = document.querySelector('.cards');
        return { scrolls: cards.scrollHeight > cards.clientHeight, panel: document.querySelector('.panel').getBoundingClientRect().height };
      });
      assert.equal(list.scrolls, true);
      assert.ok(list.panel <= 314, `panel ${list.panel}`);
      assert.equal(Math.max(...(await heights(bridge))), 376);
    }],

    ['undo on a card the native side no longer lets go of fails in the alert line, card unchanged',
      { chat_undo_hit: { error: 'Questa scheda non si può più annullare.' } }, async ({ page, bridge }) => {
        await type(page, 'ricordami il dentista domani');
        await settle(page);
        await bridge.emit('kessa://chat-results', results(1, [hit('reminder', 7, 'Dentista', '15 mag 2025, 09:00', '2025-05-15')]));
        const before = await page.evaluate(() => document.querySelector('.card').outerHTML);
        await page.getByRole('button', { name: 'Annulla: Dentista' }).click();
        await until(page, () => !document.querySelector('.alert').hidden, null, { what: 'alert' });
        const now = await read(page);
        assert.deepEqual([now.alert, now.focus], ['Questa scheda non si può più annullare.', 'input']);
        assert.equal(await page.evaluate(() => document.querySelector('.card').outerHTML), before);
        assert.deepEqual((await bridge.calls('chat_undo_hit')).map((c) => c.args), [{ kind: 'reminder', id: 7 }]);
      }],

    ['when the clipboard refuses, copying goes through the hidden text area; when both fail the alert says so',
      {}, async ({ page, bridge }) => {
        await page.evaluate(() => {
          window.__copied = [];
          Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('NotAllowedError')) } });
          document.execCommand = (command) => {
            const area = document.activeElement;
            window.__copied.push(`${command}:${area.value.slice(area.selectionStart, area.selectionEnd)}`);
            return window.__copyWorks !== false;
          };
        });
        await type(page, 'scrivi una mail');
        await settle(page);
        await bridge.emit('kessa://chat-done', done(1, 'Ecco la mail.', null, 'Gentile Anna,\ngrazie.'));
        await page.locator('.ready-text .copy').click();
        await until(page, () => document.querySelector('.ready-text .copy').textContent === 'Copiato', null, { what: 'copied' });
        assert.deepEqual(await page.evaluate(() => window.__copied), ['copy:Gentile Anna,\ngrazie.']);
        let now = await read(page);
        assert.deepEqual([now.status, now.focus, now.alert], ['Testo copiato.', 'input', null]);
        assert.equal(await page.evaluate(() => document.querySelectorAll('textarea').length), 0);
        await page.clock.runFor(1500);
        assert.equal(await page.locator('.ready-text .copy').textContent(), 'Copia');

        await page.evaluate(() => { window.__copyWorks = false; });
        await page.locator('.ready-text .copy').click();
        await until(page, () => !document.querySelector('.alert').hidden, null, { what: 'alert' });
        now = await read(page);
        assert.deepEqual([now.alert, now.focus], ['Copia non riuscita: seleziona il testo e copialo a mano.', 'input']);
        assert.equal(await page.locator('.ready-text .copy').textContent(), 'Copia');
      }],
  ];

  for (const [name, overrides, run] of rows) {
    it(name, async () => {
      const opened = await openChat(overrides);
      await run(opened);
      await opened.close();
    });
  }
});

describe('chat bar: commands and texts', () => {
  it('calls every command with its exact argument keys', async () => {
    const { page, bridge, close } = await openChat({ chat_send: { value: 5 } });
    await type(page, 'trova la bolletta');
    await settle(page);
    await bridge.emit('kessa://chat-results', results(5, [hit('file', 2, 'bolletta.pdf', '~/Scaricati', '2025-04-01'), hit('note', 3, 'Nota')], true));
    await page.getByRole('button', { name: 'Apri bolletta.pdf' }).click();
    await page.getByRole('button', { name: 'Mostra bolletta.pdf nella cartella' }).click();
    await page.getByRole('button', { name: 'Annulla: Nota' }).click();
    await page.getByRole('button', { name: 'Interrompi' }).click();
    await bridge.drop({ type: 'drop', paths: ['/tmp/x.pdf'], position: { x: 1, y: 1 } });
    await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
    await page.getByRole('button', { name: 'Togli il documento' }).click();
    await page.getByRole('button', { name: 'Chiudi la chat' }).click();
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'chat_close'), null, { what: 'close' });
    const calls = (await bridge.calls()).filter((c) => c.cmd !== 'get_ui_language');
    const seen = new Map(calls.map((c) => [c.cmd, c]));
    assert.deepEqual([...seen.values()].map((c) => [c.cmd, c.keys, c.args]).sort(), [
      ['chat_attach', ['path'], { path: '/tmp/x.pdf' }],
      ['chat_cancel', [], {}],
      ['chat_close', [], {}],
      ['chat_detach', [], {}],
      ['chat_open_hit', ['kind', 'id'], { kind: 'file', id: 2 }],
      ['chat_resize', ['height'], { height: (await heights(bridge)).at(-1) }],
      ['chat_reveal_hit', ['kind', 'id'], { kind: 'file', id: 2 }],
      ['chat_send', ['text'], { text: 'trova la bolletta' }],
      ['chat_undo_hit', ['kind', 'id'], { kind: 'note', id: 3 }],
    ].sort());
    assert.ok((await bridge.calls('chat_resize')).every((c) => typeof c.args.height === 'number'));
    assert.deepEqual(await bridge.listens(), ['kessa://chat-results', 'kessa://chat-done', 'kessa://language']);
    await close();
  });

  for (const [language, labels, messages, texts] of [
    ['it', ['Riassumi', 'Traduci in inglese', 'Che scadenze ci sono?'],
      ['Riassumi il documento', 'Traducilo in inglese', 'Che scadenze ci sono nel documento?'],
      { placeholder: 'Fai una domanda sul documento…', status: 'Documento pronto: contratto.pdf', title: 'Brivo – chat' }],
    ['en', ['Summarize', 'Translate into English', 'Any deadlines?'],
      ['Summarize the document', 'Translate it into English', 'What are the deadlines in the document?'],
      { placeholder: 'Ask a question about the document…', status: 'Document ready: contratto.pdf', title: 'Brivo – chat' }],
  ]) {
    it(`shows the attachment with its three chips, which send as if typed (${language})`, async () => {
      const { page, bridge, close } = await openChat({}, { language });
      const start = await read(page);
      assert.equal(start.placeholder, language === 'it' ? 'Scrivi una richiesta (prova «aiuto»)' : 'Type a request (“help” for examples)');
      await bridge.drop({ type: 'drop', paths: ['/home/anna/contratto.pdf'], position: { x: 1, y: 1 } });
      await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.chip')].map((chip) => chip.textContent)), labels);
      const now = await read(page);
      assert.deepEqual([now.placeholder, now.status, now.focus, await page.title()], [texts.placeholder, texts.status, 'input', texts.title]);
      await page.locator('.input').fill('bozza');
      for (const label of labels) await page.getByRole('button', { name: label, exact: true }).click();
      await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'chat_send').length === 3, null, { what: 'sends' });
      assert.deepEqual((await bridge.calls('chat_send')).map((c) => c.args.text), messages);
      assert.deepEqual([(await read(page)).value, (await read(page)).focus], ['bozza', 'input']);
      await close();
    });
  }

  it('shows a read image with its text box, and forgets both on remove', async () => {
    const image = { name: 'scontrino.HEIC', pages: 1, chars: 20, truncated: true, image_text: 'TOTALE 12,50\nGRAZIE' };
    const { page, bridge, close } = await openChat({ chat_attach: { defer: true }, chat_detach: { error: 'Non posso.' } });
    await bridge.drop({ type: 'enter', paths: ['/home/anna/scontrino.HEIC'], position: { x: 5, y: 5 } });
    let now = await read(page);
    assert.deepEqual([now.placeholder, now.dropping], ["Lascia qui il documento o l'immagine", true]);
    await bridge.drop({ type: 'over', position: { x: 6, y: 6 } });
    await bridge.drop({ type: 'leave' });
    now = await read(page);
    assert.deepEqual([now.placeholder, now.dropping], ['Scrivi una richiesta (prova «aiuto»)', false]);
    await bridge.drop({ type: 'enter', paths: ['/home/anna/scontrino.HEIC'], position: { x: 5, y: 5 } });
    await bridge.drop({ type: 'drop', paths: ['/home/anna/scontrino.HEIC'], position: { x: 5, y: 5 } });
    now = await read(page);
    assert.deepEqual([now.placeholder, now.dropping, now.dots, now.status],
      ["Leggo il testo dell'immagine…", false, true, "Leggo il testo dell'immagine…"]);
    await bridge.settle('chat_attach', { value: image });
    await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
    now = await read(page);
    assert.deepEqual([now.attachment, now.image, now.status, now.dots],
      ["scontrino.HEIC | testo dall'immagine · lungo, leggo l'inizio", 'TOTALE 12,50\nGRAZIE', 'Testo letto da scontrino.HEIC', false]);
    await page.getByRole('button', { name: 'Togli il documento' }).click();
    await until(page, () => !document.querySelector('.alert').hidden, null, { what: 'alert' });
    now = await read(page);
    assert.deepEqual([now.attachment, now.image, now.alert, now.placeholder, now.focus],
      [null, null, 'Non posso.', 'Scrivi una richiesta (prova «aiuto»)', 'input']);
    await close();
  });

  it('keeps the previous attachment when an attach fails, and restores the placeholder', async () => {
    const { page, bridge, close } = await openChat();
    await bridge.drop({ type: 'drop', paths: ['/home/anna/contratto.pdf'], position: { x: 1, y: 1 } });
    await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
    await bridge.answer('chat_attach', { error: 'Il file è troppo grande per leggerlo qui.' });
    await bridge.drop({ type: 'drop', paths: ['/home/anna/enorme.pdf'], position: { x: 1, y: 1 } });
    await until(page, () => !document.querySelector('.alert').hidden, null, { what: 'alert' });
    const now = await read(page);
    assert.deepEqual([now.attachment, now.alert, now.placeholder, now.dots],
      ['contratto.pdf | 3 pagine', 'Il file è troppo grande per leggerlo qui.', 'Fai una domanda sul documento…', false]);
    await close();
  });

  it('marks an undone note, announces it and puts the focus back in the input', async () => {
    const { page, bridge, close } = await openChat();
    await type(page, 'annota: comprare il latte');
    await settle(page);
    await bridge.emit('kessa://chat-results', results(1, [hit('note', 9, 'comprare il latte', 'nota', '2025-05-14 10:00:00')]));
    await page.getByRole('button', { name: 'Annulla: comprare il latte' }).focus();
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelector('.card.undone'), null, { what: 'undone' });
    const card = await page.evaluate(() => {
      const element = document.querySelector('.card');
      return {
        detail: element.querySelector('.card-detail').textContent,
        buttons: element.querySelectorAll('button').length,
        struck: getComputedStyle(element.querySelector('.card-title')).textDecorationLine,
      };
    });
    assert.deepEqual(card, { detail: 'Nota eliminata.', buttons: 0, struck: 'line-through' });
    const now = await read(page);
    assert.deepEqual([now.status, now.focus], ['Nota eliminata.', 'input']);
    await close();
  });

  it('leaves the focus in the input when a card button is pressed with the mouse, disabled while it runs', async () => {
    const { page, bridge, close } = await openChat({ chat_open_hit: { defer: true } });
    await type(page, 'trova il contratto');
    await settle(page);
    await bridge.emit('kessa://chat-results', results(1, [hit('document', 4, 'contratto.pdf', 'Lavoro', '2025-01-02')]));
    await page.getByRole('button', { name: 'Apri contratto.pdf' }).click();
    const during = await page.evaluate(() => [document.activeElement.className, document.querySelector('.card button').disabled]);
    assert.deepEqual(during, ['input', true]);
    await bridge.settle('chat_open_hit', { error: 'Non riesco ad aprirlo.' });
    await until(page, () => !document.querySelector('.card button').disabled, null, { what: 'enabled' });
    const now = await read(page);
    assert.deepEqual([now.focus, now.alert], ['input', 'Non riesco ad aprirlo.']);
    await close();
  });

  it('keeps each card element and a focused card button while its request updates the list', async () => {
    const { page, bridge, close } = await openChat();
    await type(page, 'cerca preventivo');
    await settle(page);
    await bridge.emit('kessa://chat-results', results(1, [hit('file', 1, 'a.pdf'), hit('file', 2, 'b.pdf')], true));
    await page.evaluate(() => document.querySelectorAll('.card').forEach((card, i) => { card.dataset.mark = `m${i}`; }));
    await page.getByRole('button', { name: 'Mostra b.pdf nella cartella' }).focus();
    await bridge.emit('kessa://chat-results', results(1, [hit('file', 3, 'c.pdf'), hit('file', 2, 'b.pdf'), hit('file', 1, 'a.pdf')], true));
    const after = await page.evaluate(() => ({
      marks: [...document.querySelectorAll('.card')].map((card) => card.dataset.mark ?? 'new'),
      focused: document.activeElement.getAttribute('aria-label'),
    }));
    assert.deepEqual(after, { marks: ['new', 'm1', 'm0'], focused: 'Mostra b.pdf nella cartella' });
    await bridge.emit('kessa://chat-results', results(1, [hit('file', 2, 'b.pdf')], false, 'Ecco.'));
    const now = await read(page);
    assert.deepEqual([now.cards, now.searching, now.note], [['b.pdf'], false, 'Ecco.']);
    await close();
  });

  it('writes the card detail line with the date part', async () => {
    const { page, bridge, close } = await openChat({}, { language: 'en' });
    await type(page, 'find');
    await settle(page);
    await bridge.emit('kessa://chat-results', results(1, [
      hit('document', 1, 'a.pdf', 'Documents · Enel', '2025-03-05'),
      hit('file', 2, 'b.pdf', '~/Downloads', '2024-12-31 10:00'),
      hit('reminder', 3, 'Dentist', '15 May, 09:00', '2025-05-15'),
      hit('note', 4, 'Milk', '', 'soon'),
    ]));
    const lines = await page.evaluate(() => [...document.querySelectorAll('.card-detail')].map((d) => [d.textContent, d.title, d.hidden]));
    assert.deepEqual(lines, [
      ['Documents · Enel · 5 Mar', 'Documents · Enel · 5 Mar', false],
      ['~/Downloads · modified on 31 Dec 2024', '~/Downloads · modified on 31 Dec 2024', false],
      ['15 May, 09:00', '15 May, 09:00', false],
      ['', '', true],
    ]);
    await close();
  });

  it('hides the searching row and shows the ready text on the done event, announcing the error first', async () => {
    const { page, bridge, close } = await openChat();
    await type(page, 'scrivi');
    await settle(page);
    await bridge.emit('kessa://chat-results', results(1, [], true));
    assert.equal((await read(page)).searching, true);
    await bridge.emit('kessa://chat-done', done(1, '', 'Il modello non risponde.', null));
    let now = await read(page);
    assert.deepEqual([now.searching, now.ready, now.status, now.panel, now.dots], [false, null, 'Il modello non risponde.', false, false]);
    assert.equal((await heights(bridge)).at(-1), 56);
    await bridge.emit('kessa://chat-done', done(1, 'Ecco.', null, 'Testo'));
    now = await read(page);
    assert.deepEqual([now.ready, now.status], ['Testo', 'Ecco.']);
    await close();
  });

  it('copies through the clipboard when it is allowed, and shows the image text from the top', async () => {
    const image = { name: 'foto.png', pages: 1, chars: 9000, truncated: false, image_text: 'riga\n'.repeat(1500) };
    const { page, bridge, close } = await openChat({ chat_attach: { value: image } });
    await page.evaluate(() => {
      window.__written = [];
      window.__commands = [];
      Object.defineProperty(navigator, 'clipboard', {
        value: { writeText: (text) => { window.__written.push(text); return Promise.resolve(); } },
      });
      document.execCommand = (command) => { window.__commands.push(command); return true; };
    });
    await bridge.drop({ type: 'drop', paths: ['/home/anna/foto.png'], position: { x: 1, y: 1 } });
    await until(page, () => !document.querySelector('.image-text').hidden, null, { what: 'image text' });
    const box = await page.evaluate(() => {
      const text = document.querySelector('.image-text .box-text');
      return { top: text.scrollTop, scrolls: text.scrollHeight > text.clientHeight, height: text.getBoundingClientRect().height };
    });
    assert.deepEqual([box.top, box.scrolls, box.height <= 140], [0, true, true]);
    await page.locator('.image-text .copy').click();
    await until(page, () => document.querySelector('.image-text .copy').textContent === 'Copiato', null, { what: 'copied' });
    assert.deepEqual(await page.evaluate(() => [window.__written, window.__commands]), [[image.image_text], []]);
    const now = await read(page);
    assert.deepEqual([now.status, now.focus], ['Testo copiato.', 'input']);
    await close();
  });

  it('shows a failed send as an alert for 6 s, a second alert restarting the 6 s', async () => {
    const { page, bridge, close } = await openChat({ chat_send: { error: 'Scrivimi qualcosa.' } });
    await type(page, '\u0001');
    await until(page, () => !document.querySelector('.alert').hidden, null, { what: 'alert' });
    assert.deepEqual([(await read(page)).alert, (await read(page)).dots], ['Scrivimi qualcosa.', false]);
    await page.clock.runFor(4000);
    await bridge.answer('chat_cancel', { error: { message: 'Annullamento fallito.' } });
    await page.evaluate(() => document.querySelector('.stop').click());
    await until(page, () => document.querySelector('.alert').textContent === 'Annullamento fallito.', null, { what: 'second alert' });
    await page.clock.runFor(4000);
    assert.equal((await read(page)).alert, 'Annullamento fallito.');
    await page.clock.runFor(2000);
    assert.equal((await read(page)).alert, null);
    assert.equal((await heights(bridge)).at(-1), 56);
    await close();
  });

  it('ignores Enter, Arrow Up and Escape while an input method composes', async () => {
    const { page, bridge, close } = await openChat();
    await type(page, 'ciao');
    await page.locator('.input').fill('にほ');
    await page.evaluate(() => {
      const input = document.querySelector('.input');
      for (const key of ['Enter', 'ArrowUp', 'Escape']) {
        input.dispatchEvent(new KeyboardEvent('keydown', { key, isComposing: true, bubbles: true, cancelable: true }));
        input.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode: 229, bubbles: true, cancelable: true }));
      }
    });
    assert.equal((await read(page)).value, 'にほ');
    assert.equal((await bridge.calls('chat_send')).length, 1);
    assert.deepEqual(await bridge.calls('chat_close'), []);
    await page.keyboard.press('Escape');
    assert.equal((await bridge.calls('chat_close')).length, 1);
    await close();
  });

  it('stops the auto-close on focus and puts the focus in the input', async () => {
    const { page, bridge, close } = await openChat();
    await page.evaluate(() => {
      document.querySelector('.input').blur();
      window.dispatchEvent(new FocusEvent('blur'));
    });
    await page.clock.runFor(30000);
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    assert.equal((await read(page)).focus, 'input');
    await page.clock.runFor(120000);
    assert.deepEqual(await bridge.calls('chat_close'), []);
    await close();
  });

  it('stands the typing dots still under reduced motion', async () => {
    const { page, close } = await openChat({ chat_send: { defer: true } }, { reducedMotion: 'reduce' });
    await type(page, 'ciao');
    const dot = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('.typing .dot'));
      return [style.animationName, style.opacity, !document.querySelector('.typing').hidden];
    });
    assert.deepEqual(dot, ['none', '1', true]);
    await close();
  });

  it('reloads in the new language when the interface language changes', async () => {
    const { page, bridge, close } = await openChat();
    await page.evaluate(() => { window.__before = true; });
    await bridge.emit('kessa://language', 'it-IT');
    assert.equal(await page.evaluate(() => window.__before), true, 'the same language leaves the page alone');
    const reloaded = page.waitForEvent('load');
    await bridge.emit('kessa://language', 'en');
    await reloaded;
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'chat_resize'), null, { what: 'page built again' });
    assert.equal(await page.evaluate(() => window.__before ?? false), false);
    await close();
  });
});

describe('chat bar: outside data at 360 px', () => {
  it('keeps hostile titles, names, notes and texts as text, inside the window', async () => {
    const markup = '<img src=x onerror="window.__pwned=1"><b>grassetto</b>';
    const longName = `${'nome_lunghissimo_'.repeat(14)}${'x'.repeat(13)}.pdf`;
    const arabic = 'فاتورة الكهرباء ٢٠٢٥.pdf';
    const override = '\u202Efdp.exe';
    const combining = 'Z\u0351\u0336a\u0337\u0316l\u0334g\u0335o\u0338.pdf';
    const note = 'nota '.repeat(400);
    const copy = `${'<script>alert(1)</script> riga\n'.repeat(300).slice(0, 7000)}${'x'.repeat(3000)}`;
    const imageText = 'testo '.repeat(10000);
    const { page, bridge, problems, close } = await openChat({
      chat_send: { value: 1 },
      chat_attach: { value: { name: markup + longName, pages: 1, chars: 60000, truncated: true, image_text: imageText } },
      chat_open_hit: { error: `<i>errore</i>${markup}` },
    });
    await bridge.drop({ type: 'drop', paths: ['/tmp/scan.png'], position: { x: 1, y: 1 } });
    await until(page, () => !document.querySelector('.attachment').hidden, null, { what: 'attachment' });
    await type(page, 'cerca');
    await settle(page);
    const hits = [markup, longName, arabic, override, combining].map((title, i) =>
      hit(i === 3 ? 'note' : 'document', i + 1, title, `${markup} ${arabic} ${override}`, '2025-03-05'));
    await bridge.emit('kessa://chat-results', results(1, hits, true, note));
    await bridge.emit('kessa://chat-done', done(1, markup, null, copy));
    await page.getByRole('button', { name: `Apri ${markup}` }).click();
    await until(page, () => !document.querySelector('.alert').hidden, null, { what: 'alert' });

    const seen = await page.evaluate(() => {
      const app = document.getElementById('app');
      const tags = new Set([...app.querySelectorAll('*')].map((element) => element.tagName.toLowerCase()));
      return {
        foreign: [...tags].filter((tag) => ['img', 'b', 'i', 'script'].includes(tag)),
        pwned: window.__pwned ?? null,
        titles: [...document.querySelectorAll('.card-title')].map((title) => [title.textContent, title.title, title.firstElementChild.tagName]),
        detail: document.querySelector('.card-detail').textContent,
        detailTip: document.querySelector('.card-detail').title,
        name: document.querySelector('.attach-name').textContent,
        nameTip: document.querySelector('.attach-line').title,
        note: document.querySelector('.note').textContent,
        ready: document.querySelector('.ready-text .box-text').textContent,
        image: document.querySelector('.image-text .box-text').textContent,
        alert: document.querySelector('.alert').textContent,
        overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        wide: [...app.querySelectorAll('*')]
          .filter((element) => getComputedStyle(element).display !== 'inline' && element.getBoundingClientRect().right > 360.5)
          .map((element) => element.className),
        panel: document.querySelector('.panel').getBoundingClientRect().height,
        // Long words wrap instead of running out of their box.
        clipped: [...app.querySelectorAll('.box-text, .note, .alert, .card[data-kind="note"] .card-title')]
          .filter((element) => element.scrollWidth > element.clientWidth)
          .map((element) => element.className),
        cut: [...document.querySelectorAll('.card-title')].map((title) => title.scrollWidth > title.clientWidth),
      };
    });
    assert.deepEqual(seen.foreign, []);
    assert.equal(seen.pwned, null);
    assert.deepEqual(seen.titles, [markup, longName, arabic, override, combining].map((title) => [title, title, 'BDI']));
    assert.equal(seen.detail, `${markup} ${arabic} ${override} · 5 mar`);
    assert.equal(seen.detailTip, seen.detail);
    assert.equal(new TextEncoder().encode(longName).length, 255);
    assert.equal(copy.length, 10000);
    assert.deepEqual([seen.name, seen.nameTip], [markup + longName, markup + longName]);
    assert.deepEqual([seen.note, seen.ready, seen.image], [note, copy, imageText]);
    assert.equal(seen.alert, `<i>errore</i>${markup}`);
    assert.equal(seen.overflow, 0);
    assert.deepEqual(seen.wide, []);
    assert.deepEqual(seen.clipped, []);
    assert.equal(seen.cut[1], true, 'the long name is cut with an ellipsis');
    assert.ok(seen.panel <= 314, `panel ${seen.panel}`);
    const asked = await heights(bridge);
    assert.ok(Math.max(...asked) <= 376, `heights ${asked}`);
    assert.deepEqual(problems, []);
    await close();
  });
});
