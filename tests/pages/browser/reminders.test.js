// The reminders page against a scripted bridge and a stopped clock: the
// Part-free edge cases as one table, the snapshot that leaves an unchanged page
// alone, adding, deleting with the focus placed after it, the export, the
// no-archive state, the notes, a refresh racing an add, and hostile texts.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { hiddenControlsInReach } from '../support/hidden-controls.js';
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
  it('keeps its hidden status lines and empty texts out of sight and out of the Tab order', async () => {
    const { page, close } = await openReminders();
    assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] });
    await close();
  });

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

describe('the snapshot', () => {
  it('keeps every node and the scroll position when the answers are the same', async () => {
    const { page, bridge, close } = await openReminders({}, { viewport: { width: 520, height: 260 } });
    await page.evaluate(() => {
      document.querySelectorAll('#app *').forEach((element) => { element.__kept = true; });
      window.scrollTo(0, 180);
    });
    // New objects, same content.
    await bridge.answer('list_reminders', { value: sampleView() });
    await focusWindow(page);
    await settled(page);
    assert.equal((await bridge.calls('list_reminders')).length, 2);
    const after = await page.evaluate(() => ({
      kept: [...document.querySelectorAll('#app *')].every((element) => element.__kept),
      scroll: window.scrollY,
    }));
    assert.deepEqual(after, { kept: true, scroll: 180 });
    await close();
  });
});

describe('adding a reminder', () => {
  it('empties the fields, confirms, refreshes and puts the focus back', async () => {
    const { page, bridge, close } = await openReminders();
    await openAddBox(page);
    await bridge.answer('list_reminders', { value: view([...sampleView().upcoming, reminder(50, '2026-03-05', 'Dentista')], sampleView().recent) });
    await fillReminder(page, { text: 'Dentista', date: '2026-03-05', time: '15:30' });
    await page.locator('#reminder-time').press('Enter');
    await until(page, () => document.querySelector('#upcoming li[data-id="50"]'), null, { what: 'new row' });
    const fields = await page.evaluate(() => ['reminder-text', 'reminder-date', 'reminder-time'].map((id) => document.getElementById(id).value));
    assert.deepEqual(fields, ['', '', '']);
    assert.equal((await read(page)).reminderStatus, 'ok: Aggiunta: Dentista, gio 5 mar.');
    assert.equal(await focused(page), 'reminder-text');
    assert.equal(await page.locator('form.add button.primary').isDisabled(), false);
    assert.deepEqual((await bridge.calls('add_reminder'))[0], { cmd: 'add_reminder', keys: ['date', 'time', 'text'], args: { date: '2026-03-05', time: '15:30', text: 'Dentista' } });
    await close();
  });

  it('leaves an empty required field to the form check', async () => {
    const { page, bridge, close } = await openReminders();
    await openAddBox(page);
    await page.locator('#reminder-text').fill('Senza data');
    await page.locator('#reminder-text').press('Enter');
    await settled(page);
    assert.deepEqual(await bridge.calls('add_reminder'), []);
    assert.equal((await read(page)).reminderStatus, null);
    await close();
  });

  const failures = [
    'La data non è valida.',
    "L'ora non è valida.",
    'Il testo deve avere da 1 a 300 caratteri.',
    'Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.',
  ];
  for (const failure of failures) {
    it(`keeps the fields when the program answers "${failure}"`, async () => {
      const { page, bridge, close } = await openReminders({ add_reminder: { error: failure } });
      await openAddBox(page);
      await fillReminder(page, { text: 'Bollo auto', date: '2026-03-05', time: '10:00' });
      await page.locator('form.add button.primary').click();
      await until(page, () => document.querySelector('main > .status:not([hidden])'), null, { what: 'status' });
      assert.equal((await read(page)).reminderStatus, `error: ${failure}`);
      const fields = await page.evaluate(() => ['reminder-text', 'reminder-date', 'reminder-time'].map((id) => document.getElementById(id).value));
      assert.deepEqual(fields, ['Bollo auto', '2026-03-05', '10:00']);
      assert.equal(await page.locator('form.add button.primary').isDisabled(), false);
      assert.equal((await bridge.calls('list_reminders')).length, 1, 'no refresh after a failed add');
      await close();
    });
  }
});

describe('deleting', () => {
  const three = () => view([
    reminder(1, TODAY, 'primo'), reminder(2, '2026-03-04', 'secondo'), reminder(3, '2026-03-05', 'terzo'),
  ]);

  it('asks first; No and Escape keep the row', async () => {
    const { page, bridge, close } = await openReminders({ list_reminders: { value: three() } });
    await rowButton(page, 'upcoming', 2, 'Elimina').click();
    const dialog = await page.evaluate(() => {
      const element = document.querySelector('dialog');
      return { open: element.open, title: element.querySelector('h2').textContent, text: element.querySelector('p').textContent,
        buttons: [...element.querySelectorAll('button')].map((b) => b.textContent) };
    });
    assert.deepEqual(dialog, { open: true, title: 'Eliminare la scadenza?', text: '«secondo» non verrà più ricordata.', buttons: ['No', 'Elimina'] });
    await page.locator('dialog button', { hasText: 'No' }).click();
    assert.equal(await page.evaluate(() => document.querySelector('dialog').open), false);
    await rowButton(page, 'upcoming', 2, 'Elimina').click();
    await page.keyboard.press('Escape');
    await settled(page);
    assert.equal(await page.evaluate(() => document.querySelector('dialog').open), false);
    assert.deepEqual(await bridge.calls('delete_reminder'), []);
    assert.equal((await read(page)).upcoming.length, 3);
    await close();
  });

  const focusCases = [
    ['a middle row: the row now at its place', 2, [1, 3], 'upcoming 3 Elimina'],
    ['the last row: the new last row', 3, [1, 2], 'upcoming 2 Elimina'],
  ];
  for (const [what, id, left, expected] of focusCases) {
    it(`puts the focus on ${what}`, async () => {
      const { page, bridge, close } = await openReminders({ list_reminders: { value: three() } });
      await rowButton(page, 'upcoming', id, 'Elimina').click();
      await bridge.answer('list_reminders', { value: view(three().upcoming.filter((r) => left.includes(r.id))) });
      await page.locator('dialog button.danger').click();
      await until(page, (name) => document.activeElement?.closest('li') && document.activeElement.textContent === 'Elimina', null, { what: 'focus' });
      assert.equal(await focused(page), expected);
      assert.deepEqual((await bridge.calls('delete_reminder')).map((c) => c.args), [{ id }]);
      assert.equal((await read(page)).reminderStatus, `ok: Eliminata: ${three().upcoming.find((r) => r.id === id).text}.`);
      await close();
    });
  }

  it('shows a failed delete and still refreshes', async () => {
    const { page, bridge, close } = await openReminders({
      list_reminders: { value: three() }, delete_reminder: { error: 'Il mio archivio ha avuto un problema: riprova.' },
    });
    await rowButton(page, 'upcoming', 1, 'Elimina').click();
    await page.locator('dialog button.danger').click();
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'list_reminders').length === 2, null, { what: 'refresh' });
    await settled(page);
    assert.equal((await read(page)).reminderStatus, 'error: Il mio archivio ha avuto un problema: riprova.');
    assert.equal(await focused(page), 'upcoming 1 Elimina');
    await close();
  });

  it('deletes notes the same way', async () => {
    const { page, bridge, close } = await openReminders();
    await rowButton(page, 'notes', 3, 'Elimina').click();
    const text = await page.locator('dialog p').textContent();
    assert.deepEqual([await page.locator('dialog h2').textContent(), text], ['Eliminare la nota?', '«codice del cancello 6914» verrà eliminata davvero.']);
    assert.equal(await rowButton(page, 'notes', 3, 'Elimina').getAttribute('aria-label'), 'Elimina la nota codice del cancello 6914');
    await bridge.answer('list_notes', { value: [sampleNotes()[1]] });
    await page.locator('dialog button.danger').click();
    await until(page, () => document.querySelectorAll('#notes li').length === 1, null, { what: 'note gone' });
    await settled(page);
    assert.equal((await read(page)).noteStatus, 'ok: Nota eliminata.');
    assert.equal(await focused(page), 'notes 2 Elimina');
    assert.deepEqual((await bridge.calls('delete_note')).map((c) => c.args), [{ id: 3 }]);

    await bridge.answer('delete_note', { error: 'Il mio archivio ha avuto un problema: riprova.' });
    await rowButton(page, 'notes', 2, 'Elimina').click();
    await page.locator('dialog button.danger').click();
    await until(page, () => document.querySelector('#notes .status.error'), null, { what: 'note error' });
    assert.equal((await read(page)).noteStatus, 'error: Il mio archivio ha avuto un problema: riprova.');

    await bridge.answer('delete_note', { value: null });
    await bridge.answer('list_notes', { value: [] });
    await rowButton(page, 'notes', 2, 'Elimina').click();
    await page.locator('dialog button.danger').click();
    await until(page, () => document.activeElement?.id === 'notes-title', null, { what: 'notes heading' });
    await close();
  });
});

describe('the export', () => {
  it('is offered with an upcoming reminder, says where it saved, and comes back after a failure', async () => {
    const { page, bridge, close } = await openReminders({ export_reminders_ics: { defer: true } });
    const button = page.locator('button.export');
    assert.equal(await button.isDisabled(), false);
    assert.equal(await button.getAttribute('title'), 'Salva un file .ics con le scadenze da oggi in poi');
    await button.click();
    assert.equal(await button.isDisabled(), true);
    await bridge.settle('export_reminders_ics', { value: '/home/anna/Scrivania/Brivo-scadenze.ics' });
    await until(page, () => document.querySelector('main > .status.ok'), null, { what: 'saved' });
    assert.equal((await read(page)).reminderStatus,
      'ok: Salvate le scadenze da oggi in poi in /home/anna/Scrivania/Brivo-scadenze.ics. Aprilo con Calendario o Outlook per importarle.');
    assert.equal(await button.isDisabled(), false);
    await button.click();
    await bridge.settle('export_reminders_ics', { error: 'Non riesco a scrivere il file del calendario.' });
    await until(page, () => document.querySelector('main > .status.error'), null, { what: 'failed' });
    assert.equal((await read(page)).reminderStatus, 'error: Non riesco a scrivere il file del calendario.');
    assert.equal(await button.isDisabled(), false);
    await close();
  });

  it('has its English tooltips', async () => {
    let opened = await openReminders({}, { language: 'en' });
    assert.equal(await opened.page.locator('button.export').getAttribute('title'), 'Save an .ics file with the reminders from today on');
    await opened.close();
    opened = await openReminders({ list_reminders: { value: view() } }, { language: 'en' });
    assert.equal(await opened.page.locator('button.export').getAttribute('title'), 'There are no reminders from today on to export');
    await opened.close();
  });
});

describe('documents', () => {
  it('opens and shows the document of a reminder, and says when it cannot', async () => {
    const { page, bridge, close } = await openReminders();
    await rowButton(page, 'upcoming', 10, 'Apri').click();
    await rowButton(page, 'upcoming', 10, 'Mostra').click();
    await settled(page);
    assert.deepEqual((await bridge.calls()).filter((c) => c.cmd.endsWith('_document')).map((c) => [c.cmd, c.args]),
      [['open_document', { id: 7 }], ['reveal_document', { id: 7 }]]);
    assert.equal((await read(page)).reminderStatus, null);
    await bridge.answer('reveal_document', { error: 'Il file non c\'è più: forse l\'hai spostato o rinominato.' });
    await rowButton(page, 'upcoming', 10, 'Mostra').click();
    await until(page, () => document.querySelector('main > .status.error'), null, { what: 'failure' });
    assert.equal((await read(page)).reminderStatus, "error: Il file non c'è più: forse l'hai spostato o rinominato.");
    await close();
  });
});

describe('without an archive', () => {
  it('shows the no-archive state whether the notes answer empty or fail, and comes back with the archive', async () => {
    const noArchive = { list_reminders: { value: view([], [], false) } };
    let opened = await openReminders({ ...noArchive, list_notes: { value: [] } });
    let shown = await read(opened.page);
    assert.deepEqual([shown.noArchive, shown.empty, shown.reminderStatus, shown.notes], [true, [], null, []]);
    await opened.close();

    const failure = 'Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.';
    opened = await openReminders({ ...noArchive, list_notes: { error: failure } });
    const { page, bridge, close } = opened;
    shown = await read(page);
    assert.deepEqual([shown.noArchive, shown.empty, shown.reminderStatus, shown.notes], [true, [], `error: ${failure}`, []]);
    assert.equal(await page.locator('#note-text').isDisabled(), true);

    await bridge.answer('list_reminders', { value: sampleView() });
    await bridge.answer('list_notes', { value: sampleNotes() });
    await focusWindow(page);
    await settled(page);
    shown = await read(page);
    assert.deepEqual([shown.noArchive, shown.upcoming.length, shown.notes.length], [false, 2, 2]);
    const disabled = await page.evaluate(() => [...document.querySelectorAll('main input, main textarea, main button')].filter((e) => e.disabled).length);
    assert.equal(disabled, 0);
    await close();
  });
});

describe('a refresh racing a change', () => {
  it('runs once more after the one in flight, so an added row appears', async () => {
    const { page, bridge, close } = await openReminders();
    await openAddBox(page);
    await bridge.answer('list_reminders', { defer: true });
    // A focus starts a refresh that reads the lists before the add.
    await focusWindow(page);
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'list_reminders').length === 2, null, { what: 'held read' });
    await fillReminder(page, { text: 'Nuova', date: '2026-03-06' });
    await page.locator('#reminder-text').press('Enter');
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'add_reminder'), null, { what: 'add' });
    // Two more requests while the first read is held share one further run.
    await focusWindow(page);
    await bridge.settle('list_reminders', { value: sampleView() });
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'list_reminders').length === 3, null, { what: 'second read' });
    const withNew = view([...sampleView().upcoming, reminder(60, '2026-03-06', 'Nuova')], sampleView().recent);
    await bridge.settle('list_reminders', { value: withNew });
    await until(page, () => document.querySelector('#upcoming li[data-id="60"]'), null, { what: 'new row' });
    assert.equal((await bridge.calls('list_reminders')).length, 3);
    assert.equal((await read(page)).reminderStatus, 'ok: Aggiunta: Nuova, ven 6 mar.');
    await close();
  });
});

describe('hostile texts', () => {
  const markup = '<img src=x onerror="window.__pwned = true"><b>grassetto</b>';
  const arabic = 'دفع فاتورة الكهرباء 2026';
  const combining = 'Z̤͔ͧ̑̓ä͖̭̈̇lͮ̒ͫǧ̗͚̚o̙̔ͮ̇͐̇';
  const longReminder = 'Scadenza '.repeat(34).slice(0, 300);
  const longNote = 'x'.repeat(1000);
  const longName = `${'ä'.repeat(125)}x.pdf`; // 255 bytes
  const hostile = view(
    [
      reminder(1, TODAY, markup, { origin: 'document', document_id: 4, document_name: longName }),
      reminder(2, '2026-03-03', arabic, { origin: 'document', document_id: 5, document_name: markup }),
      reminder(3, '2026-03-09', longReminder, { due_time: '23:59' }),
    ],
    [reminder(4, '2026-02-20', combining, { origin: 'chat' })],
  );
  const notes = [note(1, `${markup}\nseconda riga`), note(2, longNote), note(3, arabic, 'non è una data')];

  it('stays text, wraps inside the column and quotes the text as text', async () => {
    const { page, close } = await openReminders({ list_reminders: { value: hostile }, list_notes: { value: notes } },
      { viewport: { width: 420, height: 560 } });
    const texts = await page.evaluate(() => ({
      reminders: [...document.querySelectorAll('#upcoming .text, #recent .text')].map((e) => e.textContent),
      origins: [...document.querySelectorAll('#upcoming .origin')].map((e) => e.textContent),
      notes: [...document.querySelectorAll('#notes .text')].map((e) => e.textContent),
      noteDates: [...document.querySelectorAll('#notes .origin')].map((e) => e.textContent),
      made: document.querySelectorAll('#app img, #app b:not(.label), dialog img, dialog b').length,
      isolated: [...document.querySelectorAll('.text')].every((e) => e.tagName === 'BDI'),
      pwned: window.__pwned ?? false,
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      breaks: getComputedStyle(document.querySelector('#notes .text')).whiteSpace,
    }));
    assert.deepEqual(texts.reminders, [markup, arabic, longReminder, combining]);
    assert.deepEqual(texts.origins, [`Dal documento ${longName}`, `Dal documento ${markup}`, 'Aggiunta a mano']);
    assert.equal(new TextEncoder().encode(longName).length, 255);
    assert.deepEqual(texts.notes, [`${markup}\nseconda riga`, longNote, arabic]);
    assert.deepEqual(texts.noteDates, ['Oggi', 'Oggi', 'non è una data']);
    assert.deepEqual([texts.made, texts.isolated, texts.pwned, texts.overflow, texts.breaks], [0, true, false, 0, 'pre-wrap']);

    // The narrow window puts each row's buttons on a line of their own.
    const placed = await page.evaluate(() => {
      const row = document.querySelector('#upcoming li');
      const body = row.querySelector('.body').getBoundingClientRect();
      const actions = row.querySelector('.actions').getBoundingClientRect();
      const day = row.querySelector('.day').getBoundingClientRect();
      return { below: actions.top >= body.bottom - 1, right: Math.round(row.getBoundingClientRect().right - actions.right), day: Math.round(day.width) };
    });
    assert.equal(placed.below, true);
    assert.ok(placed.right <= 12, `buttons ${placed.right}px from the right edge`);
    assert.equal(placed.day, 72);

    await rowButton(page, 'upcoming', 1, 'Elimina').click();
    const dialog = await page.evaluate(() => ({
      text: document.querySelector('dialog p').textContent,
      made: document.querySelectorAll('dialog img, dialog b').length,
      label: document.querySelector('#upcoming li[data-id="1"] .delete').getAttribute('aria-label'),
    }));
    assert.deepEqual(dialog, { text: `«${markup}» non verrà più ricordata.`, made: 0, label: `Elimina la scadenza ${markup}` });
    await page.keyboard.press('Escape');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.equal(overflow, 0);
    await close();
  });

  it('keeps the day column at 84 px in a wider window', async () => {
    const { page, close } = await openReminders();
    const width = await page.evaluate(() => Math.round(document.querySelector('#upcoming .day').getBoundingClientRect().width));
    assert.equal(width, 84);
    await close();
  });
});
