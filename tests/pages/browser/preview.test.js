// The preview page against a scripted bridge: its screens, the exact edit it
// sends, the edge cases of editing, including and confirming, rebuilding one
// row only, and a batch whose texts try to become markup.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { hiddenControlsInReach } from '../support/hidden-controls.js';
import { REREAD, sampleBatch } from '../support/preview-batch.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const VIEWPORT = { width: 520, height: 720 };
async function openPreview(batchAnswer, answers = {}, options = {}) {
  const opened = await harness.open('preview.html', {
    get_ui_language: { value: options.language ?? 'it' },
    get_pending_batch: batchAnswer,
    cancel_batch: { value: null },
    preview_destination: { value: { dir: '/home/anna/Documenti/Altro', warning: null } },
    reclassify_item: { value: REREAD },
    confirm_batch: { value: { destination_dir: '/home/anna/Documenti/Fatture/Bollette', copied: ['a.pdf'], failed: [], not_moved: [], moved: false } },
    ...answers,
  }, { viewport: VIEWPORT, ...options });
  await opened.page.bringToFront();
  if (options.waitFor !== null) {
    const screen = options.waitFor ?? 'edit';
    await until(opened.page, (name) => document.querySelector(`.card.screen-${name}`), screen, { what: `screen ${screen}` });
  }
  return opened;
}

// What a user reads on the card.
function readCard() {
  const card = document.querySelector('.card');
  const text = (selector) => card.querySelector(selector)?.textContent ?? null;
  const status = card.querySelector('.status');
  const confirm = card.querySelector('.confirm');
  return {
    screen: [...card.classList].find((name) => name.startsWith('screen-'))?.slice(7),
    title: text('h1'),
    subtitle: text('.subtitle'),
    status: status ? `${status.classList[1]}: ${status.textContent}` : null,
    confirm: confirm ? (confirm.disabled ? 'disabled' : 'enabled') : null,
    focused: document.activeElement === card ? 'card'
      : document.activeElement === document.body ? null : document.activeElement?.textContent || document.activeElement?.className || null,
  };
}
const read = (page) => page.evaluate(readCard);
const row = (page, id) => page.locator(`li[data-item="${id}"]`);

describe('screens', () => {
  it('keeps the closed details of its rows out of sight and out of the Tab order', async () => {
    const { page, close } = await openPreview({ value: sampleBatch() });
    assert.ok(await page.evaluate(() => document.querySelectorAll('.details[hidden]').length) > 0);
    assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] });
    await close();
  });

  it('shows the loading screen until the batch arrives, then the edit screen', async () => {
    const { page, bridge, close } = await openPreview({ defer: true }, {}, { waitFor: 'loading' });
    const loading = await page.evaluate(() => ({
      card: document.querySelector('.card').getAttribute('aria-busy'),
      bars: [...document.querySelectorAll('.shimmer')].map((bar) => bar.classList.contains('short')),
    }));
    assert.deepEqual(loading, { card: 'true', bars: [false, false, true] });
    assert.deepEqual(await read(page), {
      screen: 'loading', title: "Preparazione dell'anteprima", subtitle: 'Caricamento…', status: null, confirm: null, focused: null,
    });
    assert.equal(await page.title(), 'Brivo – anteprima');
    await bridge.settle('get_pending_batch', { value: sampleBatch({ rejected: [{ name: 'x.exe', reason: 'tipo' }], not_read: 2 }) });
    await until(page, () => document.querySelector('.screen-edit'), null, { what: 'edit' });
    assert.deepEqual(await read(page), {
      screen: 'edit',
      title: 'Anteprima del riordino',
      subtitle: '1 file pronto · 1 da verificare · 1 già riordinato · 1 non elaborabile · 2 non letti',
      status: "summary: Verranno copiati 2 file; gli originali restano invariati. Verranno creati 2\u00a0promemoria.",
      confirm: 'enabled',
      focused: 'card',
    });
    assert.match(await page.locator('.notice').textContent(), /^Lettura interrotta\. Altri 2 file non letti: restano dove sono/);
    await close();
  });

  it('stops the shimmer under reduced motion', async () => {
    const animation = (page) => page.evaluate(() => getComputedStyle(document.querySelector('.shimmer')).animationName);
    let opened = await openPreview({ defer: true }, {}, { waitFor: 'loading' });
    assert.equal(await animation(opened.page), 'shimmer');
    await opened.close();
    opened = await openPreview({ defer: true }, {}, { waitFor: 'loading', reducedMotion: 'reduce' });
    assert.equal(await animation(opened.page), 'none');
    await opened.close();
  });

  it('shows the empty screen, cancels on Close and then ignores every close path', async () => {
    const { page, bridge, close } = await openPreview({ value: null }, {}, { waitFor: 'empty' });
    const empty = await read(page);
    assert.deepEqual([empty.title, empty.subtitle, empty.focused], ['Nessun riordino in attesa', 'Nessun file da elaborare', 'Chiudi']);
    assert.equal(await page.locator('button.primary').getAttribute('title'), 'Chiudi (Esc)');
    await page.keyboard.press('Escape');
    await until(page, () => document.querySelector('.screen-closed'), null, { what: 'closed' });
    assert.deepEqual(await read(page), {
      screen: 'closed', title: 'Anteprima chiusa', subtitle: 'Nessun file è stato modificato', status: null, confirm: null, focused: null,
    });
    await page.keyboard.press('Escape');
    assert.equal((await bridge.calls('cancel_batch')).length, 1);
    await close();
  });

  it('shows the error screen with the command text, and Riprova loads again', async () => {
    const { page, bridge, close } = await openPreview({ error: 'Archivio non disponibile' }, {}, { waitFor: 'error', language: 'en' });
    const shown = await read(page);
    assert.deepEqual([shown.title, shown.subtitle, shown.focused], ['Preview not available', 'An error occurred', 'Try again']);
    assert.equal(await page.locator('[role="alert"]').textContent(), 'Archivio non disponibile');
    assert.equal(await page.locator('.head .close').getAttribute('title'), 'Cancel and close (Esc)');
    await bridge.answer('get_pending_batch', { value: sampleBatch() });
    await page.keyboard.press('Enter');
    await until(page, () => document.querySelector('.screen-edit'), null, { what: 'edit after retry' });
    assert.equal((await bridge.calls('get_pending_batch')).length, 2);
    await close();
  });

  it('falls back to its own sentence when the failure has no text', async () => {
    const { page, close } = await openPreview({ error: { code: 5 } }, {}, { waitFor: 'error' });
    assert.equal(await page.locator('[role="alert"]').textContent(), 'Impossibile caricare il riordino.');
    await close();
  });
});

describe('the done screen', () => {
  const report = (fields) => ({ destination_dir: '/home/anna/Documenti/Fatture/Bollette', copied: [], failed: [], not_moved: [], moved: false, ...fields });
  const issue = (name) => ({ name, reason: `${name}: disco pieno` });
  const cases = [
    ['copied', 'it', report({ copied: ['a.pdf', 'b.pdf'] }), {
      title: 'Completato: 2 file riordinati', subtitle: 'Gli originali non sono stati toccati', icon: 'success',
      heading: 'Tutto copiato nella cartella', lists: [], closing: 'Gli originali sono rimasti dove stavano.',
    }],
    ['moved', 'it', report({ copied: ['a.pdf'], moved: true }), {
      title: 'Completato: 1 file spostato', subtitle: "Ogni copia è stata controllata prima di togliere l'originale", icon: 'success',
      heading: 'Tutto spostato nella cartella', lists: [],
      closing: 'Gli originali sono stati tolti dalla cartella di partenza. Puoi annullare dal menu della ketta.',
    }],
    ['moved with some originals left', 'it', report({ copied: ['a.pdf', 'b.pdf'], moved: true, not_moved: [issue('b.pdf')] }), {
      title: 'Completato: 2 file riordinati', subtitle: 'Alcuni file non sono stati elaborati', icon: 'warn',
      heading: 'Messi nella cartella', lists: [['Originali rimasti al loro posto', 'b.pdf', 'b.pdf: disco pieno']],
      closing: 'Gli altri originali sono stati tolti dalla cartella di partenza.',
    }],
    ['failures with none copied', 'it', report({ failed: [issue('a.pdf'), issue('b.pdf')] }), {
      title: 'Copia non riuscita', subtitle: 'Alcuni file non sono stati elaborati', icon: 'warn',
      heading: '0 file copiati su 2', lists: [['File non copiati', 'a.pdf', 'a.pdf: disco pieno', 'b.pdf', 'b.pdf: disco pieno']],
      closing: 'Gli originali sono rimasti dove stavano.',
    }],
    ['failures with some moved', 'it', report({ copied: ['a.pdf'], failed: [issue('b.pdf')], moved: true }), {
      title: 'Completato con errori', subtitle: 'Alcuni file non sono stati elaborati', icon: 'warn',
      heading: '1 file spostato su 2', lists: [['File non spostati', 'b.pdf', 'b.pdf: disco pieno']],
      closing: 'Gli originali sono stati tolti dalla cartella di partenza. Puoi annullare dal menu della ketta.',
    }],
    ['a failed move in English', 'en', report({ failed: [issue('a.pdf')], moved: true }), {
      title: 'Move failed', subtitle: 'Some files were not processed', icon: 'warn',
      heading: '0 of 1 files moved', lists: [['Files not moved', 'a.pdf', 'a.pdf: disco pieno']],
      closing: 'The originals were removed from the source folder. You can undo from the kessa\'s menu.',
    }],
  ];
  for (const [what, language, answer, expected] of cases) {
    it(what, async () => {
      const { page, bridge, close } = await openPreview({ value: sampleBatch() }, { confirm_batch: { value: answer } }, { language });
      await page.locator('.confirm').click();
      await until(page, () => document.querySelector('.screen-done'), null, { what: 'done' });
      const shown = await page.evaluate(() => {
        const done = document.querySelector('.done');
        return {
          title: document.querySelector('h1').textContent,
          subtitle: document.querySelector('.subtitle').textContent,
          icon: done.querySelector('.big').classList[1],
          heading: done.querySelector('h2').textContent,
          where: done.querySelector('.where').textContent,
          lists: [...done.querySelectorAll('.issues')].map((list) => [list.getAttribute('aria-label'),
            ...[...list.querySelectorAll('li > *')].map((part) => part.textContent)]),
          closing: done.querySelector('.closing').textContent,
          focused: document.activeElement.textContent,
        };
      });
      assert.deepEqual(shown, { ...expected, where: answer.destination_dir, focused: language === 'en' ? 'Close' : 'Chiudi' });
      // Close calls cancel_batch and the screen stays until the window closes.
      await page.keyboard.press('Escape');
      await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'cancel_batch'), null, { what: 'cancel' });
      assert.equal((await read(page)).screen, 'done');
      assert.equal((await bridge.calls('confirm_batch')).length, 1);
      await close();
    });
  }

  it('goes to the error screen when Close fails there', async () => {
    const { page, problems, close } = await openPreview({ value: sampleBatch() }, { cancel_batch: { error: 'finestra occupata' } });
    await page.locator('.confirm').click();
    await until(page, () => document.querySelector('.screen-done'), null, { what: 'done' });
    await page.locator('.done button').click();
    await until(page, () => document.querySelector('.screen-error'), null, { what: 'error' });
    assert.equal(await page.locator('[role="alert"]').textContent(), 'Impossibile chiudere: finestra occupata. Riprova.');
    assert.ok(problems.some((line) => line.includes('Annulla non riuscito') && line.includes('finestra occupata')));
    await close({ allowProblems: true });
  });
});

describe('the edit sent', () => {
  it('carries exactly what the page shows', async () => {
    const { page, bridge, close } = await openPreview({ value: sampleBatch() });
    await row(page, 1).locator('input.stem').fill('  Enel maggio  ');
    await row(page, 1).locator('.toggle').click();
    await row(page, 1).locator('input.amount').fill('');
    await row(page, 1).locator('.deadline').nth(2).locator('input').uncheck();
    await row(page, 3).locator('button[data-action="include"]').click();
    await until(page, () => document.querySelector('li[data-item="3"] input.stem'), null, { what: 'included' });
    await page.locator('.segment[data-category="lavoro"]').click();
    await page.locator('#folder').fill(' Casa ');
    await page.locator('.confirm').click();
    await until(page, () => document.querySelector('.screen-done'), null, { what: 'done' });
    assert.deepEqual(await bridge.calls('confirm_batch'), [{
      cmd: 'confirm_batch',
      keys: ['edit'],
      args: {
        edit: {
          batch_id: 9,
          category: 'lavoro',
          folder_name: 'Casa',
          items: [
            { id: 1, name: 'Enel maggio.pdf', amount_cents: null },
            { id: 2, name: 'da_verificare_scan.jpg', amount_cents: null },
            { id: 3, name: 'ricevuta_acme.pdf', amount_cents: 12345 },
          ],
          deadlines: [{ item_id: 1, index: 0 }, { item_id: 3, index: 0 }],
        },
      },
    }]);
    assert.deepEqual((await bridge.calls('reclassify_item')).map((c) => [c.keys, c.args]), [[['batchId', 'itemId'], { batchId: 9, itemId: 3 }]]);
    await close();
  });

  it('leaves excluded items and their deadlines out, and shows past and invalid deadlines greyed', async () => {
    const { page, bridge, close } = await openPreview({ value: sampleBatch() });
    const deadlines = await row(page, 1).locator('.deadline').evaluateAll((rows) => rows.map((r) => {
      const box = r.querySelector('input');
      return `${box.checked ? 'x' : '-'}${box.disabled ? ' disabled' : ''} ${r.textContent}`;
    }));
    assert.deepEqual(deadlines, [
      'x Scade 14 mag · oggipagare',
      '- disabled Scaduta il 13 mag · ieriieri· è già passata',
      'x Scade 30 giu · tra 47 giorniseconda rata',
      '- disabled 2025-02-30sbagliata· data non valida',
    ]);
    await page.keyboard.press('Control+Enter');
    await until(page, () => document.querySelector('.screen-done'), null, { what: 'done' });
    const [{ args }] = await bridge.calls('confirm_batch');
    assert.deepEqual(args.edit.items.map((item) => item.id), [1, 2]);
    assert.deepEqual(args.edit.items.map((item) => item.amount_cents), [9460, null]);
    assert.deepEqual(args.edit.deadlines, [{ item_id: 1, index: 0 }, { item_id: 1, index: 2 }]);
    await close();
  });
});

describe('edge cases', () => {
  const allDuplicates = () => sampleBatch({ items: [sampleBatch().items[2]] });
  // The invoice dropped twice: the second one is a twin of the first.
  const sameDrop = () => {
    const [invoice, , earlier] = sampleBatch().items;
    return sampleBatch({
      items: [invoice, { ...earlier, original_name: 'enel copia.pdf', duplicate_of: { document_id: null, organized_at: '', where_label: 'questo stesso gruppo' } }],
    });
  };
  // Two files that both keep ".pdf".
  const sameExtensions = () => {
    const batch = sampleBatch();
    batch.items[1].proposed_name = 'da_verificare_scan.pdf';
    return batch;
  };

  const cases = [
    ['all duplicates refuse confirming until one is included', allDuplicates(), async ({ page }) => {
      assert.deepEqual(await read(page), {
        screen: 'edit', title: 'Anteprima del riordino', subtitle: '0 file pronti · 1 già riordinato',
        status: 'error: Nessun file da riordinare: quelli già riordinati sono rimasti fuori.', confirm: 'disabled', focused: 'card',
      });
      assert.equal(await row(page, 3).locator('.sentence').textContent(), 'Già riordinato il 2 mar in Fatture/Bollette.');
      await page.keyboard.press('Control+Enter');
      await row(page, 3).locator('button').click();
      await until(page, () => !document.querySelector('.confirm').disabled, null, { what: 'allowed' });
    }, { confirm_batch: 0, reclassify_item: 1 }],

    ['a file equal to another of the same drop is a duplicate of the drop, not one tidied before', sameDrop(), async ({ page }) => {
      assert.equal((await read(page)).subtitle, '1 file pronto · 1 doppione');
      assert.deepEqual([await row(page, 3).locator('.badge').textContent(), await row(page, 3).locator('.sentence').textContent()],
        ['Doppione', 'È uguale a un altro file di questo gruppo.']);
      await row(page, 3).locator('button').click();
      await until(page, () => document.activeElement?.matches?.('li[data-item="3"] input.stem'), null, { what: 'included' });
      await row(page, 3).locator('button[data-action="exclude"]').click();
      assert.equal(await row(page, 3).locator('.badge').textContent(), 'Doppione');
    }, { reclassify_item: 1 }],

    ['the same in English', sameDrop(), async ({ page }) => {
      assert.equal((await read(page)).subtitle, '1 file ready · 1 duplicate');
      assert.equal(await row(page, 3).locator('.badge').textContent(), 'Duplicate');
    }, { language: 'en' }],

    ['include, exclude and include again re-reads once', sampleBatch(), async ({ page, bridge }) => {
      await bridge.answer('reclassify_item', { defer: true });
      await row(page, 3).locator('button').click();
      assert.equal(await row(page, 3).locator('button').textContent(), 'Lettura…');
      const during = await read(page);
      assert.deepEqual([during.status, during.confirm], ['note: Lettura del file in corso…', 'disabled']);
      await page.keyboard.press('Control+Enter');
      await bridge.settle('reclassify_item', { value: REREAD });
      await until(page, () => document.activeElement?.matches?.('li[data-item="3"] input.stem'), null, { what: 'focus on the name' });
      assert.equal(await row(page, 3).locator('input.stem').inputValue(), 'ricevuta_acme');
      assert.equal(await row(page, 3).locator('.tag').textContent(), 'Già riordinato il 2 mar in Fatture/Bollette.');
      await row(page, 3).locator('.toggle').click();
      assert.equal(await row(page, 3).locator('input.amount').inputValue(), '123,45');
      await row(page, 3).locator('button[data-action="exclude"]').click();
      assert.equal(await row(page, 3).locator('.badge').textContent(), 'Già riordinato');
      assert.equal(await row(page, 3).locator('.sentence').textContent(), 'Già riordinato il 2 mar in Fatture/Bollette.');
      await row(page, 3).locator('button[data-action="include"]').click();
      assert.equal(await row(page, 3).locator('input.stem').inputValue(), 'ricevuta_acme');
    }, { confirm_batch: 0, reclassify_item: 1 }],

    ['an Italian amount with a dot is refused and a cleared one is allowed', sampleBatch(), async ({ page }) => {
      await row(page, 1).locator('.toggle').click();
      const amount = row(page, 1).locator('input.amount');
      assert.equal(await amount.inputValue(), '94,60');
      for (const [typed, status, invalid] of [
        ['94.60', 'error: Importo non valido per enel.pdf: usa il formato 94,60 o 1.234,50.', 'true'],
        ['0,00', 'error: Importo non valido per enel.pdf: usa il formato 94,60 o 1.234,50.', 'true'],
        ['1.000.000', "summary: Verranno copiati 2 file; gli originali restano invariati. Verranno creati 2\u00a0promemoria.", 'false'],
        ['', "summary: Verranno copiati 2 file; gli originali restano invariati. Verranno creati 2\u00a0promemoria.", 'false'],
      ]) {
        await amount.fill(typed);
        assert.equal((await read(page)).status, status, typed);
        assert.equal(await amount.getAttribute('aria-invalid'), invalid, typed);
      }
    }, { confirm_batch: 0 }],

    ['an English amount with a comma is read', sampleBatch(), async ({ page }) => {
      await row(page, 1).locator('.toggle').click();
      const amount = row(page, 1).locator('input.amount');
      assert.equal(await amount.inputValue(), '94.60');
      await amount.fill('94,60');
      assert.equal(await amount.getAttribute('aria-invalid'), 'false');
      assert.equal((await read(page)).confirm, 'enabled');
    }, { language: 'en', confirm_batch: 0 }],

    ['the same names in different case give a note and stay allowed', sameExtensions(), async ({ page }) => {
      await row(page, 1).locator('input.stem').fill('Fattura');
      await row(page, 2).locator('input.stem').fill('fattura');
      assert.deepEqual(await read(page).then((shown) => [shown.status, shown.confirm]),
        ['note: Ci sono nomi uguali: verrà aggiunto un numero in fondo.', 'enabled']);
      await row(page, 2).locator('input.stem').fill('fattura 2');
      assert.match((await read(page)).status, /^summary: /);
    }, { confirm_batch: 0 }],

    ['folder notes: blanks refused, con and a final dot announced', sampleBatch(), async ({ page }) => {
      const folder = page.locator('#folder');
      for (const [typed, status, confirm] of [
        ['   ', 'error: Inserisci il nome della cartella.', 'disabled'],
        ['con', 'note: La cartella si chiamerà «_con».', 'enabled'],
        ['Bollette.', 'note: La cartella si chiamerà «Bollette».', 'enabled'],
        ['Casa: 2025', 'note: I caratteri < > : " / \\ | ? * verranno sostituiti da uno spazio.', 'enabled'],
      ]) {
        await folder.fill(typed);
        const shown = await read(page);
        assert.deepEqual([shown.status, shown.confirm], [status, confirm], typed);
      }
      assert.equal(await folder.getAttribute('aria-invalid'), 'false');
    }, { confirm_batch: 0 }],

    ['fields count characters, so an emoji at the cut stays whole', sampleBatch(), async ({ page }) => {
      const emoji = '\u{1F4C4}';
      await page.locator('#folder').fill(`${'a'.repeat(59)}${emoji}zz`);
      assert.equal(await page.locator('#folder').inputValue(), `${'a'.repeat(59)}${emoji}`);
      const stem = row(page, 1).locator('input.stem');
      await stem.fill(`${'b'.repeat(99)}${emoji}${emoji}`);
      assert.equal(await stem.inputValue(), `${'b'.repeat(99)}${emoji}`);
    }, { confirm_batch: 0 }],

    ['typing a folder name asks for the destination once, 250 ms after the last key', sampleBatch(), async ({ page, bridge }) => {
      await page.locator('#folder').fill('');
      for (const key of 'Casa') {
        await page.keyboard.type(key);
        await page.clock.runFor(100);
      }
      assert.equal(await page.locator('.destination').getAttribute('aria-busy'), 'true');
      await page.clock.runFor(149);
      assert.deepEqual(await bridge.calls('preview_destination'), []);
      await page.clock.runFor(1);
      await until(page, () => !document.querySelector('.destination').classList.contains('pending'), null, { what: 'destination' });
      assert.deepEqual((await bridge.calls('preview_destination')).map((c) => [c.keys, c.args]),
        [[['batchId', 'category', 'folderName'], { batchId: 9, category: 'fatture', folderName: 'Casa' }]]);
      assert.equal(await page.locator('.destination').textContent(), 'Destinazione: /home/anna/Documenti/Altro');
      assert.equal(await page.locator('.destination').getAttribute('title'), '/home/anna/Documenti/Altro');
    }, { confirm_batch: 0 }],

    ['a stale destination answer is dropped', sampleBatch(), async ({ page, bridge }) => {
      await bridge.answer('preview_destination', { defer: true });
      await page.locator('.segment[data-category="lavoro"]').click();
      await page.clock.runFor(250);
      await page.locator('.segment[data-category="viaggio"]').click();
      await page.clock.runFor(250);
      await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'preview_destination').length === 2, null, { what: 'two requests' });
      await bridge.settle('preview_destination', { value: { dir: '/old/Lavoro', warning: null } });
      await bridge.settle('preview_destination', { value: { dir: '/new/Viaggio', warning: 'Cartella su disco esterno' } });
      await until(page, () => !document.querySelector('.destination').classList.contains('pending'), null, { what: 'destination' });
      assert.equal(await page.locator('.destination').textContent(), 'Destinazione: /new/Viaggio');
      assert.equal(await page.locator('.destination-message').textContent(), 'Cartella su disco esterno');
      assert.equal(await page.locator('.destination-message').getAttribute('class'), 'destination-message warn-text');
    }, { confirm_batch: 0 }],

    ['a failed destination keeps the last one and confirming allowed', sampleBatch(), async ({ page, bridge }) => {
      await bridge.answer('preview_destination', { error: 'modello di cartella non valido' });
      await page.locator('#folder').fill('Casa');
      await page.clock.runFor(250);
      await until(page, () => !document.querySelector('.destination-message').hidden, null, { what: 'message' });
      assert.equal(await page.locator('.destination-message').textContent(), 'Impossibile calcolare la destinazione: modello di cartella non valido');
      assert.equal(await page.locator('.destination').textContent(), 'Destinazione: /home/anna/Documenti/Fatture/Bollette');
      assert.equal((await read(page)).confirm, 'enabled');
    }, { confirm_batch: 0 }],

    ['Escape in a field leaves it, a second Escape cancels', sampleBatch(), async ({ page }) => {
      await row(page, 1).locator('input.stem').focus();
      await page.keyboard.press('Escape');
      assert.equal((await read(page)).focused, 'card');
      assert.equal((await read(page)).screen, 'edit');
      await page.keyboard.press('Escape');
      await until(page, () => document.querySelector('.screen-closed'), null, { what: 'closed' });
    }, { confirm_batch: 0, cancel_batch: 1 }],

    ['keys pressed while an input method composes are ignored', sampleBatch(), async ({ page }) => {
      await page.evaluate(() => {
        for (const init of [{ key: 'Escape', isComposing: true }, { key: 'Enter', ctrlKey: true, isComposing: true }, { key: 'Escape', keyCode: 229 }]) {
          document.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
        }
      });
      assert.equal((await read(page)).screen, 'edit');
    }, { confirm_batch: 0, cancel_batch: 0 }],

    ['a failed confirmation keeps every edit and the focus', sampleBatch(), async ({ page, bridge }) => {
      await bridge.answer('confirm_batch', { error: "Questo riordino non è più valido: trascina di nuovo i file sulla ketta." });
      const stem = row(page, 1).locator('input.stem');
      await stem.fill('Enel giugno');
      await page.keyboard.press('Control+Enter');
      await until(page, () => document.querySelector('.status.error'), null, { what: 'error' });
      const shown = await read(page);
      assert.deepEqual([shown.status, shown.confirm], ["error: Questo riordino non è più valido: trascina di nuovo i file sulla ketta.", 'enabled']);
      assert.equal(await stem.inputValue(), 'Enel giugno');
      assert.equal(await stem.evaluate((field) => field === document.activeElement && !field.disabled), true);
      assert.equal(await row(page, 1).locator('.deadline input').nth(1).isDisabled(), true, 'a greyed deadline stays disabled');
      assert.equal(await page.locator('.confirm').textContent(), 'Conferma');
    }, { confirm_batch: 1 }],

    ['the busy state disables everything while copying', sampleBatch(), async ({ page, bridge }) => {
      await bridge.answer('confirm_batch', { defer: true });
      await page.locator('.confirm').click();
      const busy = await page.evaluate(() => ({
        enabled: [...document.querySelectorAll('.card input, .card button')].filter((control) => !control.disabled).length,
        confirm: document.querySelector('.confirm').textContent,
        status: document.querySelector('.status').textContent,
      }));
      assert.deepEqual(busy, { enabled: 0, confirm: 'Copia in corso…', status: 'Copia dei file in corso: gli originali non vengono modificati.' });
      await page.keyboard.press('Escape');
      await page.keyboard.press('Control+Enter');
      await bridge.settle('confirm_batch', { value: { destination_dir: '/d', copied: ['a'], failed: [], not_moved: [], moved: false } });
      await until(page, () => document.querySelector('.screen-done'), null, { what: 'done' });
    }, { confirm_batch: 1, cancel_batch: 0 }],

    ['a failed cancel says so in the status line', sampleBatch(), async ({ page, bridge, problems }) => {
      await bridge.answer('cancel_batch', { error: 'occupato' });
      await page.locator('.foot button.secondary').click();
      await until(page, () => document.querySelector('.status.error'), null, { what: 'error' });
      assert.equal((await read(page)).status, 'error: Impossibile chiudere: occupato. Riprova.');
      assert.ok(problems.some((line) => line.includes('Annulla non riuscito')));
    }, { confirm_batch: 0, cancel_batch: 1, allowProblems: true }],

    ['a failed re-read leaves the item out with the command text', sampleBatch(), async ({ page, bridge }) => {
      await bridge.answer('reclassify_item', { error: 'File sparito' });
      await row(page, 3).locator('button').click();
      await until(page, () => document.querySelector('.status.error'), null, { what: 'error' });
      assert.equal((await read(page)).status, 'error: File sparito');
      assert.equal(await row(page, 3).locator('button').evaluate((b) => b === document.activeElement && b.textContent), 'Riordina comunque');
    }, { confirm_batch: 0, reclassify_item: 1 }],
  ];

  for (const [what, batch, body, expected] of cases) {
    it(what, async () => {
      const opened = await openPreview({ value: batch }, {}, { language: expected.language });
      await body(opened);
      for (const cmd of ['confirm_batch', 'cancel_batch', 'reclassify_item']) {
        if (expected[cmd] === undefined) continue;
        assert.equal((await opened.bridge.calls(cmd)).length, expected[cmd], `${cmd} calls`);
      }
      await opened.close({ allowProblems: Boolean(expected.allowProblems) });
    });
  }
});

describe('the page around the rows', () => {
  it('rebuilds only the row that changed', async () => {
    const items = [...Array(8)].map((_, index) => ({ ...sampleBatch().items[0], id: 10 + index, original_name: `doc${index}.pdf` }));
    items.push({ ...sampleBatch().items[2], id: 30 });
    const { page, close } = await openPreview({ value: sampleBatch({ items }) }, { reclassify_item: { value: { ...REREAD, id: 30 } } });
    const first = row(page, 10).locator('input.stem');
    await first.fill('scritto a mano');
    await page.evaluate(() => {
      window.__firstField = document.querySelector('li[data-item="10"] input.stem');
      document.querySelector('li[data-item="30"]').scrollIntoView({ block: 'end' });
    });
    const scrolled = await page.evaluate(() => document.querySelector('.body').scrollTop);
    assert.ok(scrolled > 0);
    await row(page, 30).locator('button').click();
    await until(page, () => document.querySelector('li[data-item="30"] input.stem'), null, { what: 'included' });
    const after = await page.evaluate(() => ({
      same: window.__firstField === document.querySelector('li[data-item="10"] input.stem'),
      value: window.__firstField.value,
      scrollTop: document.querySelector('.body').scrollTop,
    }));
    assert.deepEqual(after, { same: true, value: 'scritto a mano', scrollTop: scrolled });
    await close();
  });

  it('drags the window from the header but not from its close button', async () => {
    const { page, bridge, close } = await openPreview({ value: sampleBatch() });
    await page.locator('.head h1').hover();
    await page.mouse.down();
    await page.mouse.up();
    assert.equal(await page.locator('.head').evaluate((head) => getComputedStyle(head).userSelect), 'none');
    await page.locator('.head .close').click();
    await until(page, () => document.querySelector('.screen-closed'), null, { what: 'closed' });
    assert.deepEqual(await bridge.shellCalls(), [{ name: 'startDragging' }]);
    await close();
  });

  it('shows the shortcuts in the tooltips, the Mac form only for a Mac', async () => {
    const tooltips = (page) => page.evaluate(() => [...document.querySelectorAll('.foot button')].map((b) => [b.title, b.getAttribute('aria-keyshortcuts')]));
    let opened = await openPreview({ value: sampleBatch() }, {}, { language: 'en' });
    assert.deepEqual(await tooltips(opened.page), [['Cancel (Esc)', 'Escape'], ['Confirm (Ctrl+Enter)', 'Control+Enter']]);
    await opened.close();
    opened = await openPreview({ value: sampleBatch({ move_files: true, cloud_warning: 'La cartella è su un disco in rete.' }) }, {}, {
      init: () => Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }),
    });
    assert.deepEqual(await tooltips(opened.page), [['Annulla (Esc)', 'Escape'], ['Sposta (⌘↵)', 'Meta+Enter']]);
    const notice = await opened.page.locator('#move-notice').textContent();
    assert.equal(notice, 'Sposta: gli originali verranno tolti dalla cartella di partenza. Ogni originale viene rimosso solo dopo la verifica della copia. Si può annullare dal menu della ketta.La cartella è su un disco in rete.');
    assert.equal(await opened.page.locator('.confirm').getAttribute('aria-describedby'), 'move-notice');
    assert.equal((await read(opened.page)).status, 'summary: Verranno spostati 2 file nella cartella. Verranno creati 2\u00a0promemoria.');
    await opened.close();
  });

  it('keeps a hostile batch as text', async () => {
    const markup = '<img src=x onerror="window.__pwned=1">';
    const names = [
      `${markup}.pdf`, '<b>grassetto</b>.pdf', `${'a'.repeat(251)}.pdf`, 'فاتورة الكهرباء.pdf', 'fattura\u202Efdp.exe',
      `${'e\u0301'.repeat(30)}.pdf`,
    ];
    const analysis = {
      tipo: '<b>tipo</b>', data_documento: markup, mittente: '<i>Enel</i>', riassunto: `${markup} riassunto`,
      parole_chiave: ['<script>window.__pwned=2</script>'], importo_centesimi: null,
      scadenze: [{ data: '2025-06-01', descrizione: '<b>rata</b>' }, { data: markup, descrizione: '' }],
    };
    const items = names.map((name, index) => ({
      id: index + 1, original_name: name, proposed_name: name, status: index === 1 ? 'no_text' : 'ok', ocr: false,
      ocr_error: index === 1 ? markup : null, duplicate_of: null, analysis: index === 1 ? null : analysis,
    }));
    const where = `<b>${'Fatture/'.repeat(24)}</b>`;
    items.push({ ...sampleBatch().items[2], id: 50, original_name: markup, duplicate_of: { document_id: 1, organized_at: '', where_label: where } });
    const batch = sampleBatch({
      items, folder_name: '<b>Bollette</b>', destination_dir: `/home/anna/<b>Fatture</b>/${markup}`, destination_warning: '<i>attenzione</i>',
      rejected: [{ name: markup, reason: '<b>motivo</b>' }], move_files: true, cloud_warning: `${markup} cloud`,
    });
    const { page, close } = await openPreview({ value: batch }, { confirm_batch: { error: `<b>errore</b> ${markup}` } },
      { viewport: { width: 420, height: 720 } });
    await page.locator('.toggle').first().click();
    await page.keyboard.press('Control+Enter');
    await until(page, () => document.querySelector('.status.error'), null, { what: 'error' });
    const seen = await page.evaluate(() => {
      const card = document.querySelector('.card');
      const body = card.querySelector('.body');
      return {
        foreign: card.querySelectorAll('img, script, i, bdi *').length,
        pwned: window.__pwned ?? null,
        title: document.title,
        isolated: [...card.querySelectorAll('bdi')].every((bdi) => bdi.getAttribute('dir') === 'auto'),
        texts: [...card.querySelectorAll('bdi')].map((bdi) => bdi.textContent),
        tooltips: [...card.querySelectorAll('.original')].map((name) => name.title),
        overflow: [card, body, ...card.querySelectorAll('.row, .foot, .destination')].filter((box) => box.scrollWidth > box.clientWidth)
          .map((box) => box.className),
        status: card.querySelector('.status').textContent,
      };
    });
    assert.equal(seen.foreign, 0);
    assert.equal(seen.pwned, null);
    assert.equal(seen.title, 'Brivo – anteprima');
    assert.equal(seen.isolated, true);
    for (const text of [...names, markup, analysis.tipo, analysis.mittente, analysis.riassunto, analysis.parole_chiave[0], '<b>rata</b>',
      where, '<i>attenzione</i>', '<b>motivo</b>', `${markup} cloud`, '/home/anna/<b>Fatture</b>/', `<b>errore</b> ${markup}`]) {
      assert.ok(seen.texts.includes(text), `shown whole as text: ${text}`);
    }
    assert.deepEqual(seen.tooltips, [...names, markup]);
    assert.deepEqual(seen.overflow, []);
    assert.equal(seen.status, `<b>errore</b> ${markup}`);
    await close();
  });
});
