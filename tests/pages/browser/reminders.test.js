// The reminders page against a scripted bridge and a stopped clock: the
// Part-free edge cases as one table, the snapshot that leaves an unchanged page
// alone, adding, deleting with the focus placed after it, the export, the
// no-archive state, the notes, a refresh racing an add, and hostile texts.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { NOON, TODAY, note, reminder, sampleNotes, sampleView, view } from '../support/reminders-data.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const VIEWPORT = { width: 520, height: 720 };

async function openReminders(answers = {}, options = {}) {
  const opened = await harness.open('reminders.html', {
    get_ui_language: { value: options.language ?? 'it' },
    list_reminders: { value: sampleView() },
    list_notes: { value: sampleNotes() },
    add_reminder: { value: 99 },
    delete_reminder: { value: null },
    add_note: { value: 9 },
    delete_note: { value: null },
    export_reminders_ics: { value: '/home/anna/Scrivania/Brivo-scadenze.ics' },
    open_document: { value: null },
    reveal_document: { value: null },
    ...answers,
  }, { viewport: VIEWPORT, time: NOON, ...options });
  await opened.page.bringToFront();
  if (options.wait !== false) await until(opened.page, () => window.__readyForTests ?? (window.__kessaNotes && document.querySelector('main')), null, { what: 'page' });
  if (options.wait !== false) await settled(opened.page);
  return opened;
}

// The fake bridge answers at once, so every refresh it starts is over once the
// page has run one more task.
const settled = (page) => page.evaluate(() => null);

// What a user reads, list by list.
function readPage() {
  const rows = (selector) => [...document.querySelectorAll(`${selector} > li`)].map((li) => {
    const text = (part) => li.querySelector(part)?.textContent ?? null;
    return {
      id: Number(li.dataset.id),
      mark: [...li.classList].filter((name) => name !== 'row').join(' ') || null,
      day: text('.label'),
      time: text('.time'),
      text: text('.text'),
      origin: text('.origin'),
      buttons: [...li.querySelectorAll('button')].map((b) => b.textContent),
    };
  });
  const visible = (element) => element && !element.hidden && element.offsetParent !== null;
  const status = (element) => (visible(element) ? `${element.classList[1]}: ${element.textContent}` : null);
  return {
    upcoming: rows('#upcoming .list'),
    recent: rows('#recent .list'),
    notes: rows('#notes .list').map(({ id, text, origin }) => ({ id, text, date: origin })),
    empty: [...document.querySelectorAll('.empty')].filter(visible).map((p) => p.textContent),
    reminderStatus: status(document.querySelector('main > .status')),
    noteStatus: status(document.querySelector('#notes .status')),
    noArchive: visible(document.querySelector('.no-archive')),
  };
}
const read = (page) => page.evaluate(readPage);

// The focused element, named the way a test can compare.
function focusedName() {
  const element = document.activeElement;
  if (!element || element === document.body) return null;
  const row = element.closest('li');
  if (row) return `${row.closest('section').id} ${row.dataset.id} ${element.textContent}`;
  return element.id || element.tagName.toLowerCase();
}
const focused = (page) => page.evaluate(focusedName);

const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));

async function openAddBox(page) {
  await page.locator('summary').click();
  await until(page, () => document.activeElement?.id === 'reminder-text', null, { what: 'description focused' });
}

async function fillReminder(page, { text, date, time = '' }) {
  await page.locator('#reminder-text').fill(text);
  await page.locator('#reminder-date').fill(date);
  if (time) await page.locator('#reminder-time').fill(time);
}

const rowButton = (page, section, id, name) => page.locator(`#${section} li[data-id="${id}"] button`, { hasText: name });

describe('drawing', () => {
  it('shows both lists, sorted and labelled, and the notes', async () => {
    const { page, bridge, close } = await openReminders();
    assert.equal(await page.title(), 'Scadenze – Brivo');
    const shown = await read(page);
    assert.deepEqual(shown.upcoming, [
      { id: 10, mark: 'today', day: 'Oggi', time: null, text: 'Pagare la bolletta', origin: 'Dal documento bolletta-enel.pdf', buttons: ['Apri', 'Mostra', 'Elimina'] },
      { id: 11, mark: 'tomorrow', day: 'Domani', time: '09:00', text: 'Rinnovare il passaporto', origin: 'Dalla chat', buttons: ['Elimina'] },
    ]);
    assert.deepEqual(shown.recent, [
      { id: 20, mark: 'past', day: 'Ieri', time: null, text: 'Chiamare il dentista', origin: 'Aggiunta a mano', buttons: ['Elimina'] },
      { id: 21, mark: 'past', day: 'Mar 10 feb', time: null, text: 'Scadenza TARI', origin: 'Da un documento riordinato', buttons: ['Elimina'] },
    ]);
    assert.deepEqual(shown.notes, [
      { id: 3, text: 'codice del cancello 6914', date: 'Oggi' },
      { id: 2, text: 'targa AB123CD', date: '14 feb' },
    ]);
    assert.deepEqual([shown.empty, shown.reminderStatus, shown.noArchive], [[], null, false]);
    assert.deepEqual((await bridge.calls()).map((c) => [c.cmd, c.keys.join()]),
      [['get_ui_language', ''], ['list_reminders', ''], ['list_notes', 'limit']]);
    assert.equal((await bridge.calls('list_notes'))[0].args.limit, 200);
    const labels = await page.evaluate(() => [...document.querySelectorAll('#upcoming li[data-id="10"] button')]
      .map((b) => [b.title, b.getAttribute('aria-label')]));
    assert.deepEqual(labels, [
      ['Apri il documento', 'Apri il documento della scadenza Pagare la bolletta'],
      ['Mostra il documento nella sua cartella', 'Mostra nella cartella il documento della scadenza Pagare la bolletta'],
      ['', 'Elimina la scadenza Pagare la bolletta'],
    ]);
    await close();
  });

  it('speaks English', async () => {
    const { page, close } = await openReminders({}, { language: 'en' });
    assert.equal(await page.title(), 'Reminders – Brivo');
    const shown = await read(page);
    assert.deepEqual(shown.upcoming.map((r) => [r.day, r.origin, r.buttons.join()]), [
      ['Today', 'From the document bolletta-enel.pdf', 'Open,Show,Delete'],
      ['Tomorrow', 'From the chat', 'Delete'],
    ]);
    assert.deepEqual(shown.recent.map((r) => [r.day, r.origin]), [['Yesterday', 'Added by hand'], ['Tue 10 Feb', 'From a tidied document']]);
    assert.deepEqual(shown.notes.map((n) => n.date), ['Today', '14 Feb']);
    await close();
  });

  it('shows the three empty texts until the first refresh answers', async () => {
    const { page, bridge, close } = await openReminders({ list_reminders: { defer: true } }, { wait: false });
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'list_reminders'), null, { what: 'list' });
    assert.deepEqual((await read(page)).empty, [
      'Nessuna scadenza in arrivo.',
      'Nessuna scadenza negli ultimi 30 giorni.',
      'Nessuna nota. Scrivine una qui o nella chat con «nota: …».',
    ]);
    await bridge.settle('list_reminders', { value: view() });
    await until(page, () => document.querySelectorAll('#notes li').length === 2, null, { what: 'notes' });
    assert.deepEqual((await read(page)).empty, ['Nessuna scadenza in arrivo.', 'Nessuna scadenza negli ultimi 30 giorni.']);
    await close();
  });

  it('shows a failed list in the status line and draws nothing new', async () => {
    const { page, bridge, close } = await openReminders();
    await bridge.answer('list_reminders', { error: 'Il mio archivio ha avuto un problema: riprova.' });
    await bridge.answer('list_notes', { value: [] });
    await focusWindow(page);
    await settled(page);
    const shown = await read(page);
    assert.equal(shown.reminderStatus, 'error: Il mio archivio ha avuto un problema: riprova.');
    assert.equal(shown.upcoming.length, 2);
    assert.equal(shown.notes.length, 2);
    await bridge.answer('list_reminders', { value: sampleView() });
    await bridge.answer('list_notes', { error: 'note illeggibili' });
    await focusWindow(page);
    await settled(page);
    assert.equal((await read(page)).reminderStatus, 'error: note illeggibili');
    assert.equal((await read(page)).notes.length, 2);
    await close();
  });
});

describe('edge cases', () => {
  const cases = [
    ['a reminder added for today is upcoming, marked, and confirmed with "oggi"', async () => {
      const { page, bridge, close } = await openReminders({ list_reminders: { value: view() }, list_notes: { value: [] } });
      await openAddBox(page);
      await bridge.answer('list_reminders', { value: view([reminder(30, TODAY, 'Pagare la TARI', { due_time: '08:00' })]) });
      await fillReminder(page, { text: '  Pagare la TARI ', date: TODAY, time: '08:00' });
      await page.locator('#reminder-text').press('Enter');
      await until(page, () => document.querySelector('#upcoming li[data-id="30"]'), null, { what: 'new row' });
      const shown = await read(page);
      assert.equal(shown.reminderStatus, 'ok: Aggiunta: Pagare la TARI, oggi.');
      assert.deepEqual([shown.upcoming[0].mark, shown.upcoming[0].day, shown.upcoming[0].time], ['today', 'Oggi', '08:00']);
      const background = await page.evaluate(() => getComputedStyle(document.querySelector('#upcoming li')).backgroundColor);
      assert.equal(background, 'rgb(253, 240, 234)');
      assert.deepEqual((await bridge.calls('add_reminder')).map((c) => c.args), [{ date: TODAY, time: '08:00', text: 'Pagare la TARI' }]);
      await close();
    }],
    ['a reminder added for yesterday is in "Ultimi 30 giorni"', async () => {
      const { page, bridge, close } = await openReminders({ list_reminders: { value: view() } });
      await openAddBox(page);
      await bridge.answer('list_reminders', { value: view([], [reminder(31, '2026-03-01', 'Ritirare il pacco')]) });
      await fillReminder(page, { text: 'Ritirare il pacco', date: '2026-03-01' });
      await page.locator('form.add button.primary').click();
      await until(page, () => document.querySelector('#recent li[data-id="31"]'), null, { what: 'new row' });
      const shown = await read(page);
      assert.equal(shown.reminderStatus, 'ok: Aggiunta: Ritirare il pacco, ieri.');
      assert.deepEqual((await bridge.calls('add_reminder'))[0].args, { date: '2026-03-01', time: null, text: 'Ritirare il pacco' });
      await close();
    }],
    ['on one day, no time comes first upcoming and last in the past', async () => {
      const both = (day) => [reminder(41, day, 'alle nove', { due_time: '09:00' }), reminder(42, day, 'senza ora')];
      const { page, close } = await openReminders({ list_reminders: { value: view(both('2026-03-05'), both('2026-02-20')) } });
      const shown = await read(page);
      assert.deepEqual(shown.upcoming.map((r) => r.text), ['senza ora', 'alle nove']);
      assert.deepEqual(shown.recent.map((r) => r.text), ['alle nove', 'senza ora']);
      await close();
    }],
    ['a description of blanks is refused and nothing is sent', async () => {
      const { page, bridge, close } = await openReminders();
      await openAddBox(page);
      await fillReminder(page, { text: '   ', date: '2026-03-05' });
      await page.locator('#reminder-text').press('Enter');
      await until(page, () => document.querySelector('main > .status:not([hidden])'), null, { what: 'status' });
      assert.equal((await read(page)).reminderStatus, 'error: Servono una data e una descrizione.');
      assert.equal(await focused(page), 'reminder-text');
      assert.deepEqual(await bridge.calls('add_reminder'), []);
      await close();
    }],
    ['focusing again without a change leaves the page alone; after midnight the labels move', async () => {
      const { page, bridge, close } = await openReminders();
      await page.evaluate(() => document.querySelectorAll('li').forEach((li) => { li.__kept = true; }));
      await focusWindow(page);
      await settled(page);
      assert.equal((await bridge.calls('list_reminders')).length, 2);
      assert.ok(await page.evaluate(() => [...document.querySelectorAll('li')].every((li) => li.__kept)));
      await page.clock.runFor(14 * 3600 * 1000);
      await focusWindow(page);
      await settled(page);
      const shown = await read(page);
      assert.deepEqual(shown.upcoming.map((r) => [r.id, r.day, r.mark]), [[10, 'Ieri', null], [11, 'Oggi', 'today']]);
      await close();
    }],
    ['deleting the last row of a list puts the focus on its heading', async () => {
      const { page, bridge, close } = await openReminders({ list_reminders: { value: view([], [reminder(20, '2026-03-01', 'solo')]) } });
      await bridge.answer('list_reminders', { value: view() });
      await rowButton(page, 'recent', 20, 'Elimina').click();
      await page.locator('dialog button.danger').click();
      await until(page, () => document.activeElement?.id === 'recent-title', null, { what: 'heading focused' });
      assert.equal((await read(page)).reminderStatus, 'ok: Eliminata: solo.');
      await close();
    }],
    ['with only past reminders the export is off, with its tooltip', async () => {
      const { page, close } = await openReminders({ list_reminders: { value: view([], [reminder(20, '2026-03-01', 'passata')]) } });
      const button = page.locator('button.export');
      assert.equal(await button.isDisabled(), true);
      assert.equal(await button.getAttribute('title'), 'Non ci sono scadenze da oggi in poi da esportare');
      await close();
    }],
    ['Ctrl+Enter saves the note; an empty one is asked for', async () => {
      const { page, bridge, close } = await openReminders();
      await page.locator('#note-text').fill('  \n ');
      await page.locator('#note-text').press('Control+Enter');
      assert.equal((await read(page)).noteStatus, 'error: Scrivi il testo della nota.');
      assert.equal(await focused(page), 'note-text');
      await page.locator('#note-text').fill(' riga uno\nriga due ');
      await page.locator('#note-text').press('Control+Enter');
      await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'add_note'), null, { what: 'add_note' });
      await settled(page);
      assert.deepEqual((await bridge.calls('add_note')).map((c) => c.args), [{ text: 'riga uno\nriga due' }]);
      assert.equal((await read(page)).noteStatus, 'ok: Nota salvata.');
      assert.equal(await page.locator('#note-text').inputValue(), '');
      assert.equal(await focused(page), 'note-text');
      await close();
    }],
    ['opened from the notes item it shows the notes with the box focused, again without reloading', async () => {
      const many = Array.from({ length: 12 }, (_, i) => note(40 - i, `nota ${i}`));
      const { page, close } = await openReminders({ list_notes: { value: many } }, { query: '#note', viewport: { width: 520, height: 300 } });
      await until(page, () => document.activeElement?.id === 'note-text', null, { what: 'note box focused' });
      const top = () => page.evaluate(() => Math.round(document.getElementById('notes').getBoundingClientRect().top));
      assert.ok(Math.abs(await top()) <= 1, `notes at ${await top()}`);
      await page.evaluate(() => { window.__sameDocument = true; window.scrollTo(0, 0); document.activeElement.blur(); });
      await page.evaluate(() => window.__kessaNotes());
      assert.ok(Math.abs(await top()) <= 1);
      assert.equal(await focused(page), 'note-text');
      assert.equal(await page.evaluate(() => window.__sameDocument), true);
      await close();
    }],
    ['without an archive every field is off, the red note shows and no empty text', async () => {
      const { page, close } = await openReminders({ list_reminders: { value: view([], [], false) }, list_notes: { value: [] } });
      const shown = await read(page);
      assert.deepEqual([shown.noArchive, shown.empty, shown.reminderStatus],
        [true, [], null]);
      const disabled = await page.evaluate(() => [...document.querySelectorAll('main input, main textarea, main button')]
        .map((element) => `${element.id || element.textContent}:${element.disabled}`));
      assert.deepEqual(disabled, [
        'Esporta nel calendario:true', 'reminder-text:true', 'reminder-date:true', 'reminder-time:true', 'Aggiungi:true',
        'note-text:true', 'Salva nota:true',
      ]);
      assert.equal(await page.locator('.no-archive').textContent(),
        "L'archivio non è disponibile: le scadenze non si possono leggere né salvare.");
      await close();
    }],
  ];
  for (const [what, run] of cases) it(what, run);
});
