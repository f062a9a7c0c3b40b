// The settings page's tidy-up tab against a scripted bridge: destination
// examples (the latest answer only, failures marking their own row), the
// placeholder bar, the move switch with its confirmation flag, the history
// with undo and clearing, and the amounts.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { amount, operation, settingsView } from '../support/settings-data.js';
import { openSettings, savedValues, selectTab, settle, status, switchFor, waitStatus } from '../support/settings-page.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const example = (page, key) => page.locator(`#dest-${key}`).evaluate((input) => {
  const line = input.closest('.dest-row').querySelector('.example');
  return { text: line.textContent, kind: line.className, invalid: input.classList.contains('invalid') };
});

const readHistory = (page) => page.evaluate(() => [...document.querySelectorAll('.history li')].map((li) => ({
  text: li.querySelector('.op-title')?.textContent ?? li.textContent,
  sub: li.querySelector('.op-sub')?.textContent ?? null,
  dim: li.classList.contains('undone'),
  button: li.querySelector('button') ? {
    label: li.querySelector('button').getAttribute('aria-label'),
    disabled: li.querySelector('button').disabled,
    title: li.querySelector('button').title,
  } : null,
})));

const dialogAnswer = async (page, button) => {
  await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
  await page.locator('dialog button', { hasText: button }).click();
  await settle(page);
};

describe('destination examples', () => {
  it('each row checks its template, or the folder token when empty, with the exact arguments', async () => {
    for (const [language, token] of [['it', '{cartella}'], ['en', '{folder}']]) {
      const { page, bridge, close } = await openSettings(harness, {}, { language });
      const checks = await bridge.calls('test_destination');
      assert.deepEqual(checks.map((call) => [call.keys.join(), call.args.template, call.args.category]), [
        ['template,category', token, 'lavoro'], ['template,category', token, 'viaggio'], ['template,category', token, 'scuola'],
        ['template,category', 'Fatture/{anno}', 'fatture'], ['template,category', token, 'personale'], ['template,category', token, 'altro'],
      ]);
      assert.equal(await page.locator('#dest-lavoro').getAttribute('placeholder'), token);
      const shown = await example(page, 'fatture');
      assert.equal(shown.text, `${language === 'it' ? 'Esempio: ' : 'Example: '}/home/anna/Scrivania/Riordinati/Fatture/2025`);
      await close();
    }
  });

  it('typing quickly shows only the answer to the last check', async () => {
    const { page, bridge, close } = await openSettings(harness, {});
    await bridge.answer('test_destination', { defer: true });
    const field = page.locator('#dest-viaggio');
    await field.fill('Viaggi');
    await page.clock.runFor(350);
    await field.fill('Viaggi/{anno}');
    await page.clock.runFor(350);
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'test_destination').length === 8, null, { what: 'two checks' });
    await bridge.settle('test_destination', { value: { dir: '/vecchio', warning: null } });
    await settle(page);
    assert.doesNotMatch((await example(page, 'viaggio')).text, /vecchio/);
    await bridge.settle('test_destination', { value: { dir: '/home/anna/Viaggi/2025', warning: 'Cartella di rete: serve la connessione.' } });
    await until(page, () => document.querySelector('#dest-viaggio').closest('.dest-row').querySelector('.example').textContent.includes('Viaggi/2025'), null, { what: 'new example' });
    assert.deepEqual(await example(page, 'viaggio'), {
      text: 'Esempio: /home/anna/Viaggi/2025Cartella di rete: serve la connessione.', kind: 'example warn', invalid: false,
    });
    await close();
  });

  it('a failing check marks only its row and does not stop saving; the native refusal shows at the bottom', async () => {
    const { page, bridge, close } = await openSettings(harness, {});
    await bridge.answer('test_destination', { error: 'Segnaposto sconosciuto: {giorno}.' });
    await bridge.answer('save_settings', { error: 'La destinazione di Scuola usa un segnaposto sconosciuto: {giorno}.' });
    const field = page.locator('#dest-scuola');
    await field.fill('Scuola/{giorno}');
    await page.clock.runFor(350);
    await until(page, () => document.querySelector('#dest-scuola').classList.contains('invalid'), null, { what: 'marked' });
    assert.deepEqual(await example(page, 'scuola'), { text: 'Segnaposto sconosciuto: {giorno}.', kind: 'example danger', invalid: true });
    assert.equal((await example(page, 'lavoro')).invalid, false);
    await page.clock.runFor(600);
    await waitStatus(page, 'Non salvato: La destinazione di Scuola usa un segnaposto sconosciuto: {giorno}.');
    assert.equal((await savedValues(bridge))[0].destinations.scuola, 'Scuola/{giorno}');

    await bridge.answer('test_destination', { error: null });
    await field.fill('Scuola/{x}');
    await page.clock.runFor(350);
    await until(page, () => document.querySelector('#dest-scuola').closest('.dest-row').querySelector('.example').textContent === 'Percorso non valido.', null, { what: 'fallback' });
    await close();
  });

  it('examples are checked again after every successful save; an emptied field drops its entry, in category order', async () => {
    const { page, bridge, close } = await openSettings(harness, {});
    await page.locator('#dest-altro').fill('Varie');
    await page.locator('#dest-lavoro').fill('  Lavoro/{anno}  ');
    await page.locator('#dest-fatture').fill('');
    await bridge.clearCalls();
    await page.locator('#dest-fatture').press('Enter');
    await waitStatus(page, 'Salvato.');
    const [sent] = await savedValues(bridge);
    assert.deepEqual(Object.entries(sent.destinations), [['lavoro', 'Lavoro/{anno}'], ['altro', 'Varie']]);
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'test_destination').length === 6, null, { what: 'six checks' });
    await close();
  });
  it('a template holds at most 260 characters, counted as characters', async () => {
    const { page, bridge, close } = await openSettings(harness, {});
    const field = page.locator('#dest-personale');
    await field.fill('😀'.repeat(261));
    assert.equal([...await field.inputValue()].length, 260);
    await field.press('Enter');
    await waitStatus(page, 'Salvato.');
    assert.equal((await savedValues(bridge))[0].destinations.personale, '😀'.repeat(260));
    await close();
  });
});

describe('placeholder bar', () => {
  it('inserts into "Fatture" before any field had the focus, then into the last focused one, replacing the selection', async () => {
    const { page, bridge, close } = await openSettings(harness, {});
    const month = page.locator('button.token', { hasText: '{mese}' });
    assert.deepEqual([await month.getAttribute('title'), await month.getAttribute('aria-label')],
      ['{mese}: il mese, da 01 a 12', 'Inserisci {mese}, il mese, da 01 a 12']);
    await month.click();
    assert.equal(await page.locator('#dest-fatture').inputValue(), 'Fatture/{anno}{mese}');
    assert.equal(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart].join()), 'dest-fatture,20');

    await page.locator('#dest-lavoro').fill('Clienti/ANNO');
    await page.locator('#dest-lavoro').evaluate((input) => input.setSelectionRange(8, 12));
    await page.locator('button.token', { hasText: '{anno}' }).click();
    assert.equal(await page.locator('#dest-lavoro').inputValue(), 'Clienti/{anno}');
    await page.clock.runFor(1000);
    await waitStatus(page, 'Salvato.');
    const [sent] = await savedValues(bridge);
    assert.deepEqual([sent.destinations.fatture, sent.destinations.lavoro], ['Fatture/{anno}{mese}', 'Clienti/{anno}']);
    await close();
  });
});

describe('move switch', () => {
  it('"Sposta i file" sends moveConfirmed true until that save succeeds; turning off clears it', async () => {
    const { page, bridge, close } = await openSettings(harness, { save_settings: { value: settingsView({}, { move_files: true }) } });
    const move = switchFor(page, 'Sposta invece di copiare');
    await move.click();
    await dialogAnswer(page, 'Sposta i file');
    await waitStatus(page, 'Salvato.');
    await switchFor(page, 'Sposta invece di copiare').click();
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'save_settings').length === 2, null, { what: 'second save' });
    await settle(page);
    const sent = (await bridge.calls('save_settings')).map((call) => [call.keys.join(), call.args.values.move_files, call.args.moveConfirmed]);
    assert.deepEqual(sent, [['values,moveConfirmed', true, true], ['values,moveConfirmed', false, false]]);
    await close();
  });

  it('a failed save turns it back off and clears the flag', async () => {
    const { page, bridge, close } = await openSettings(harness, { save_settings: { error: 'Spostare richiede la conferma.' } });
    const move = switchFor(page, 'Sposta invece di copiare');
    await move.click();
    await dialogAnswer(page, 'Sposta i file');
    await waitStatus(page, 'Non salvato: Spostare richiede la conferma.');
    assert.equal(await move.isChecked(), false);
    await bridge.answer('save_settings', { value: settingsView() });
    await page.locator('#tab-kessa').click();
    await switchFor(page, 'Suoni').click();
    await waitStatus(page, 'Salvato.');
    const sent = (await bridge.calls('save_settings')).map((call) => [call.args.values.move_files, call.args.moveConfirmed]);
    assert.deepEqual(sent, [[true, true], [false, false]]);
    await close();
  });
});

describe('history', () => {
  it('offers undo on the newest row not undone; other computers and undone rows are marked', async () => {
    const rows = [
      operation(9, { undone: true, kind: 'move', files: 1, category: 'lavoro', created_at: '2025-05-14 09:15:00' }),
      operation(8, { other_machine: true, files: 3, created_at: '2025-05-13 18:05:00' }),
      operation(7, { created_at: '2024-12-24 12:30:00' }),
    ];
    const { page, bridge, close } = await openSettings(harness, { list_operations: { value: rows } });
    assert.deepEqual(await readHistory(page), [
      { text: 'Spostato 1 file · LavoroAnnullato', sub: 'oggi 09:15 · /home/anna/Scrivania/Riordinati/Fatture', dim: true, button: null },
      {
        text: 'Copiati 3 file · FattureSu un altro computer', sub: 'ieri 18:05 · /home/anna/Scrivania/Riordinati/Fatture', dim: false,
        button: {
          label: 'Annulla il riordino di 3 file in Riordinati/Fatture', disabled: true,
          title: 'Eseguito su un altro computer: da qui non si può annullare.',
        },
      },
      { text: 'Copiati 2 file · Fatture', sub: '24 dic 2024 12:30 · /home/anna/Scrivania/Riordinati/Fatture', dim: false, button: null },
    ]);
    const [history] = await bridge.calls('list_operations');
    const [amounts] = await bridge.calls('list_amounts');
    assert.deepEqual([history.keys, history.args.limit, amounts.keys, amounts.args.limit], [['limit'], 50, ['limit'], 100]);
    await close();
  });

  it('a move stopped while it copied says on its row that the originals stayed and how to finish, in both languages', async () => {
    const rows = [
      operation(12, { files: 2, stopped_move: { planned: 5 }, created_at: '2025-05-14 09:15:00' }),
      operation(11, { undone: true, files: 1, stopped_move: { planned: 3 }, created_at: '2025-05-13 18:05:00' }),
      operation(10, { stopped_move: null, created_at: '2024-12-24 12:30:00' }),
    ];
    const notes = (page) => page.evaluate(() => [...document.querySelectorAll('.history li')].map((li) => [
      li.querySelector('.op-title').textContent, li.querySelector('.op-note')?.textContent ?? null,
      Boolean(li.querySelector('button.undo'))]));
    for (const [language, expected] of [
      ['it', [
        ['Copiati 2 file · FattureInterrotto', "Spostamento di 5 file interrotto durante la copia: gli originali sono "
          + "ancora tutti dov'erano. Per finirlo, annulla questo riordino e riordina di nuovo i file.", true],
        ['Copiato 1 file · FattureAnnullato', null, false],
        ['Copiati 2 file · Fatture', null, false],
      ]],
      ['en', [
        ['Copied 2 files · InvoicesInterrupted', 'Move of 5 files interrupted during the copy: the originals are all '
          + 'still where they were. To finish it, undo this tidy-up and tidy up the files again.', true],
        ['Copied 1 file · InvoicesUndone', null, false],
        ['Copied 2 files · Invoices', null, false],
      ]],
    ]) {
      const { page, close } = await openSettings(harness, { list_operations: { value: rows } }, { language });
      assert.deepEqual(await notes(page), expected);
      await close();
    }
  });

  it('an empty history says so and disables the clear button; a failure shows its text', async () => {
    const { page, bridge, close } = await openSettings(harness, { list_operations: { value: [] } });
    assert.deepEqual((await readHistory(page)).map((row) => row.text), ['Nessun riordino ancora.']);
    assert.equal(await page.locator('button.danger-outline').isDisabled(), true);
    await close();

    const failed = await openSettings(harness, { list_operations: { error: null } });
    assert.deepEqual((await readHistory(failed.page)).map((row) => row.text), ['Impossibile leggere lo storico.']);
    await failed.close();
    void bridge;
  });

  it('undo asks, sends the row id, shows the report in the warning tint and loads the history again', async () => {
    const report = { restored: ['a.pdf', 'b.pdf'], renamed: [['c.pdf', 'c (1).pdf']], removed: [], kept: [{ name: 'x.pdf', reason: 'Modificato dopo lo spostamento.' }] };
    const { page, bridge, close } = await openSettings(harness, {
      list_operations: { value: [operation(5, { kind: 'move', files: 3 })] }, undo_last: { value: report },
    });
    await page.locator('.history button').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    const dialog = await page.evaluate(() => ({
      title: document.querySelector('dialog h2').textContent,
      text: [...document.querySelectorAll('dialog .confirm-text p')].map((p) => p.textContent),
      confirm: document.querySelector('dialog button:last-child').textContent,
    }));
    assert.deepEqual(dialog, {
      title: 'Annullare il riordino di 3 file in Riordinati/Fatture?',
      text: ['I file tornano dove erano, dopo il controllo che siano ancora gli stessi.', "Un file modificato dopo lo spostamento resta dov'è."],
      confirm: 'Annulla riordino',
    });
    await page.locator('dialog button', { hasText: 'Annulla riordino' }).click();
    await until(page, () => document.querySelector('.report'), null, { what: 'report' });
    const shown = await page.evaluate(() => ({
      kind: document.querySelector('.report').className,
      lines: [...document.querySelectorAll('.report p, .report li')].map((line) => line.textContent),
    }));
    assert.deepEqual(shown, {
      kind: 'report warn',
      lines: ['Fatto: 2 file rimessi al loro posto.', 'Tornati con un altro nome, perché il loro era già occupato:', 'c.pdf → c (1).pdf',
        'Lasciati dove sono:', 'x.pdf — Modificato dopo lo spostamento.'],
    });
    const undo = await bridge.calls('undo_last');
    assert.deepEqual(undo.map((call) => [call.keys.join(), call.args.operationId]), [['operationId', 5]]);
    assert.equal((await bridge.calls('list_operations')).length, 3);
    await close();
  });

  it('a tidy-up that grew while the question was open is not undone: the note, and the list shows it as it is now', async () => {
    const { page, bridge, close } = await openSettings(harness, {
      list_operations: { value: [operation(5, { kind: 'copy', files: 4 })] }, undo_last: { value: { restored: [] } },
    });
    await page.locator('.history button').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    assert.equal(await page.locator('dialog h2').textContent(), 'Annullare il riordino di 4 file in Riordinati/Fatture?');
    await bridge.answer('list_operations', { value: [operation(5, { kind: 'move', files: 30 })] });
    await page.locator('dialog button', { hasText: 'Annulla riordino' }).click();
    await until(page, () => document.querySelector('.history button')?.getAttribute('aria-label')?.includes('30'), null, { what: 'reloaded row' });
    assert.deepEqual(await page.evaluate(() => [document.querySelector('.message').className, document.querySelector('.message').textContent]),
      ['message note info', 'Nel frattempo è cambiato qualcosa: non ho annullato niente.']);
    assert.deepEqual((await readHistory(page)).map((row) => [row.text, row.button.label]),
      [['Spostati 30 file · Fatture', 'Annulla il riordino di 30 file in Riordinati/Fatture']]);
    assert.deepEqual([(await bridge.calls('undo_last')).length, (await bridge.calls('list_operations')).length], [0, 3]);
    await close();
  });

  it('any other change since the question, or a failed second read, undoes nothing', async () => {
    const asked = operation(5, { files: 4 });
    const changed = "Nel frattempo è cambiato qualcosa: non ho annullato niente.";
    for (const [what, second, language, shown] of [
      ['a newer tidy-up', { value: [operation(6), asked] }, 'it', ['message note info', changed]],
      ['the row gone', { value: [] }, 'it', ['message note info', changed]],
      ['the row undone', { value: [{ ...asked, undone: true }] }, 'it', ['message note info', changed]],
      ['another folder', { value: [{ ...asked, dest_dir: '/home/anna/Altro' }] }, 'it', ['message note info', changed]],
      ['the kind only', { value: [{ ...asked, kind: 'move' }] }, 'en', ['message note info', "Something changed in the meantime: I didn't undo anything."]],
      ['a failed read', { error: 'Il mio archivio ha avuto un problema: riprova.' }, 'it', ['message danger', 'Il mio archivio ha avuto un problema: riprova.']],
    ]) {
      const { page, bridge, close } = await openSettings(harness, {
        list_operations: { value: [asked] }, undo_last: { value: { restored: [] } },
      }, { language });
      await page.locator('.history button').click();
      await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
      await bridge.answer('list_operations', second);
      await page.locator('dialog button:last-child').click();
      await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'list_operations').length === 3, null, { what: 'reload' });
      await settle(page);
      assert.deepEqual(await page.evaluate(() => [document.querySelector('.message').className, document.querySelector('.message').textContent]), shown, what);
      assert.equal((await bridge.calls('undo_last')).length, 0, what);
      await close();
    }
  });

  it('copy undo texts follow portable mode; a failed undo shows its sentence', async () => {
    const { page, close } = await openSettings(harness, {
      get_settings: { value: settingsView({ portable: true, can_pick_folder: false }) },
      undo_last: { error: "Questo non è più l'ultimo riordino: ricarica lo storico." },
    });
    await page.locator('.history button').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('dialog .confirm-text p')].map((p) => p.textContent)), [
      'Le copie vengono eliminate, gli originali restano dove sono.',
      'Vengono tolte solo le copie identiche agli originali: una copia modificata resta.',
    ]);
    await page.locator('dialog button', { hasText: 'Annulla riordino' }).click();
    await until(page, () => document.querySelector('.message.danger')?.textContent === "Questo non è più l'ultimo riordino: ricarica lo storico.", null, { what: 'failure' });
    await close();
  });

  it('clearing asks with a red button, clears and loads again', async () => {
    const { page, bridge, close } = await openSettings(harness, {});
    await page.locator('button.danger-outline').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    assert.equal(await page.locator('dialog button.danger').textContent(), 'Cancella storico');
    await bridge.answer('list_operations', { value: [] });
    await page.locator('dialog button.danger').click();
    await until(page, () => document.querySelector('.message')?.textContent === 'Storico e indice cancellati. I file sono rimasti dove stavano.', null, { what: 'cleared' });
    assert.equal((await bridge.calls('clear_history')).length, 1);
    await until(page, () => document.querySelector('button.danger-outline').disabled, null, { what: 'disabled after the empty reload' });
    await close();
  });

  it('without the archive: the note, no clear button, no amounts group, nothing asked', async () => {
    const { page, bridge, close } = await openSettings(harness, { get_settings: { value: settingsView({ db_available: false }) } });
    const shown = await page.evaluate(() => ({
      note: document.querySelector('.message').textContent,
      clear: document.querySelector('button.danger-outline').hidden,
      amounts: Boolean(document.querySelector('.amounts')),
    }));
    assert.deepEqual(shown, {
      note: "L'archivio non è disponibile: storico, annullamento e duplicati sono spenti. Il riordino funziona lo stesso.",
      clear: true,
      amounts: false,
    });
    assert.deepEqual([(await bridge.calls('list_operations')).length, (await bridge.calls('list_amounts')).length], [0, 0]);
    await close();
  });
});

// Makes the page's visibility scriptable: window.__setHidden(true) hides it.
const VISIBILITY = () => {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  window.__setHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event('visibilitychange'));
  };
};

const count = async (bridge, cmd) => (await bridge.calls(cmd)).length;
const readMessage = (page) => page.evaluate(() => {
  const message = document.querySelector('.message');
  return message.hidden ? null : [message.className, message.textContent];
});
const runFor = async (page, ms) => {
  await page.clock.runFor(ms);
  await settle(page);
};
const WORKING = 'Sto ancora lavorando ai file di un riordino: cancella lo storico quando ho finito.';

describe('history follows the archive while it is shown', () => {
  it('a moved state reads the list and the amounts again; nothing is read otherwise, under a dialog, on another tab or hidden', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { init: VISIBILITY });
    assert.deepEqual([await count(bridge, 'list_operations'), await count(bridge, 'list_amounts')], [1, 1]);
    await runFor(page, 3000);
    assert.deepEqual([await count(bridge, 'get_history_state'), await count(bridge, 'list_operations')], [4, 1]);

    await bridge.answer('get_history_state', { value: { revision: 2, working: false } });
    await bridge.answer('list_operations', { value: [operation(4, { kind: 'move', files: 29 }), operation(3), operation(2, { undone: true })] });
    await bridge.answer('list_amounts', { value: [amount('2025', 'Enel', 200000, 4)] });
    await runFor(page, 1000);
    assert.deepEqual((await readHistory(page)).map((row) => [row.text, row.button?.label ?? null, row.button?.disabled ?? null]), [
      ['Spostati 29 file · Fatture', 'Annulla il riordino di 29 file in Riordinati/Fatture', false],
      ['Copiati 2 file · Fatture', null, null],
      ['Copiati 2 file · FattureAnnullato', null, null],
    ]);
    assert.equal(await page.locator('.amounts tbody td.num').last().textContent(), '2.000,00 €');
    assert.deepEqual([await count(bridge, 'list_operations'), await count(bridge, 'list_amounts')], [2, 2]);

    // Drawn again by a change made elsewhere, the list keeps the focus on its undo button.
    await page.locator('.history button.undo').focus();
    await bridge.answer('get_history_state', { value: { revision: 3, working: false } });
    await runFor(page, 1000);
    assert.deepEqual([await count(bridge, 'list_operations'),
      await page.evaluate(() => document.activeElement?.closest('li')?.dataset.id)], [3, '4']);

    await page.locator('.history button.undo').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    const underDialog = await count(bridge, 'get_history_state');
    await runFor(page, 3000);
    assert.equal(await count(bridge, 'get_history_state'), underDialog, 'no look under the dialog');
    await page.keyboard.press('Escape');
    await runFor(page, 1000);
    assert.equal(await count(bridge, 'get_history_state'), underDialog + 1);

    await selectTab(page, 'watch');
    const away = await count(bridge, 'get_history_state');
    await runFor(page, 3000);
    assert.equal(await count(bridge, 'get_history_state'), away, 'another tab');
    await selectTab(page, 'tidy');
    assert.equal(await count(bridge, 'get_history_state'), away + 1, 'looked at once when shown again');

    await page.evaluate(() => window.__setHidden(true));
    const hidden = await count(bridge, 'get_history_state');
    await runFor(page, 3000);
    assert.equal(await count(bridge, 'get_history_state'), hidden, 'a hidden page');
    await page.evaluate(() => window.__setHidden(false));
    await settle(page);
    assert.equal(await count(bridge, 'get_history_state'), hidden + 1, 'looked at once when visible again');
    assert.equal(await count(bridge, 'list_operations'), 3);
    await close();
  });

  it('a clear refused while work runs is said until the work ends or the history changes; the undo waits meanwhile', async () => {
    for (const [what, next] of [
      ['the work ends', { revision: 5, working: false }],
      ['the history changes', { revision: 6, working: true }],
    ]) {
      const { page, bridge, close } = await openSettings(harness, {
        get_history_state: { value: { revision: 5, working: true } },
        list_operations: { value: [operation(7, { files: 3 })] },
        clear_history: { error: WORKING },
      });
      assert.deepEqual((await readHistory(page)).map((row) => row.button.disabled), [true], 'the undo waits for the work');
      await page.locator('button.danger-outline').click();
      await dialogAnswer(page, 'Cancella storico');
      await until(page, () => document.querySelector('.message.danger'), null, { what: 'refusal' });
      await runFor(page, 3000);
      assert.deepEqual(await readMessage(page), ['message danger', WORKING], what);

      await bridge.answer('get_history_state', { value: next });
      await bridge.answer('list_operations', { value: [operation(8, { files: 4 }), operation(7, { files: 3 })] });
      await runFor(page, 1000);
      assert.equal(await readMessage(page), null, what);
      assert.deepEqual((await readHistory(page)).map((row) => [row.text, row.button?.disabled ?? null]),
        [['Copiati 4 file · Fatture', next.working], ['Copiati 3 file · Fatture', null]], what);
      assert.equal(await page.locator('button.danger-outline').isDisabled(), false, what);
      await close();
    }
  });

  it('a refusal whose work ended as it came back goes at the next look; a failure while nothing runs stays', async () => {
    const { page, bridge, close } = await openSettings(harness, { clear_history: { error: WORKING } });
    await bridge.answer('get_history_state', { defer: true });
    const stateAnswer = async (value) => {
      await until(page, () => (window.__fakeBridge.deferred.get_history_state ?? []).length > 0, null, { what: 'a state read' });
      await bridge.settle('get_history_state', { value });
    };
    await page.locator('button.danger-outline').click();
    await dialogAnswer(page, 'Cancella storico');
    await stateAnswer({ revision: 1, working: true });
    await stateAnswer({ revision: 2, working: false });
    await until(page, () => document.querySelector('.message.danger'), null, { what: 'refusal' });
    await bridge.answer('get_history_state', { value: { revision: 2, working: false } });
    await runFor(page, 1000);
    assert.equal(await readMessage(page), null);

    await bridge.answer('clear_history', { error: 'Il mio archivio ha avuto un problema: riprova.' });
    await page.locator('button.danger-outline').click();
    await dialogAnswer(page, 'Cancella storico');
    await until(page, () => document.querySelector('.message.danger'), null, { what: 'failure' });
    await bridge.answer('get_history_state', { value: { revision: 3, working: false } });
    await runFor(page, 2000);
    assert.deepEqual(await readMessage(page), ['message danger', 'Il mio archivio ha avuto un problema: riprova.']);
    await close();
  });

  it('an undo refused because its tidy-up is still under way is said until that tidy-up ends', async () => {
    const still = 'Sto ancora riordinando: potrai annullarlo quando ho finito.';
    const { page, bridge, close } = await openSettings(harness, {
      list_operations: { value: [operation(9, { files: 3 })] }, undo_last: { error: still },
    });
    await page.locator('.history button.undo').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    await bridge.answer('get_history_state', { value: { revision: 2, working: true } });
    await page.locator('dialog button', { hasText: 'Annulla riordino' }).click();
    await until(page, () => document.querySelector('.message.danger'), null, { what: 'refusal' });
    await runFor(page, 2000);
    assert.deepEqual(await readMessage(page), ['message danger', still]);
    assert.deepEqual((await readHistory(page)).map((row) => row.button.disabled), [true]);

    await bridge.answer('get_history_state', { value: { revision: 3, working: false } });
    await bridge.answer('list_operations', { value: [operation(9, { files: 4 })] });
    await runFor(page, 1000);
    assert.equal(await readMessage(page), null);
    assert.deepEqual((await readHistory(page)).map((row) => [row.button.label, row.button.disabled]),
      [['Annulla il riordino di 4 file in Riordinati/Fatture', false]]);
    await close();
  });
});

describe('amounts', () => {
  const readAmounts = (page) => page.evaluate(() => {
    const box = document.querySelector('.amounts');
    const table = box.querySelector('table');
    if (!table) return box.textContent;
    return [...table.querySelectorAll('tr')].map((tr) => [...tr.children].map((cell) => cell.textContent));
  });

  it('draws the table in the answer order with the empty-year and empty-sender texts', async () => {
    const { page, close } = await openSettings(harness, {
      list_amounts: { value: [amount('2025', 'Enel Energia', 123456, 3), amount('', '', -5, 1)] },
    });
    assert.deepEqual(await readAmounts(page), [
      ['Anno', 'Mittente', 'Documenti', 'Totale'],
      ['2025', 'Enel Energia', '3', '1.234,56 €'],
      ['Senza data', 'Senza mittente', '1', '-0,05 €'],
    ]);
    assert.equal(await page.locator('.amounts caption').textContent(), 'Importi per anno e mittente');
    await close();
  });

  it('empty and failing answers', async () => {
    for (const [answer, text] of [
      [{ value: [] }, 'Nessun importo ancora: vengono letti dai documenti riordinati da adesso in poi.'],
      [{ error: 'Archivio occupato.' }, 'Archivio occupato.'],
      [{ error: null }, 'Impossibile leggere gli importi.'],
    ]) {
      const { page, close } = await openSettings(harness, { list_amounts: answer });
      assert.equal(await readAmounts(page), text);
      await close();
    }
    void status;
  });
});
