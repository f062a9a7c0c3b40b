// The settings page's model tab against a scripted bridge and a stopped
// clock: polls during a download that touch only the bar, announcements once
// per tenth and at the end, polls paused under a dialog and stopped on
// another tab, the actions with their questions and exact ids, and the
// per-row rules (low memory, blocked, short of space, FAT32).

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { GIB, downloading, hardware, model, settingsView } from '../support/settings-data.js';
import { openSettings, selectTab, settle, waitStatus } from '../support/settings-page.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const TOTAL = Math.round(4.8 * GIB);
const at = (percent, extra) => downloading(Math.ceil((TOTAL * percent) / 100), extra);

// Records every text the announcement area takes.
function recordAnnouncements() {
  window.__said = [];
  const area = document.querySelector('[data-role=announcer]');
  new MutationObserver(() => window.__said.push(area.textContent)).observe(area, { childList: true, characterData: true, subtree: true });
}

const hardwareCalls = async (bridge) => (await bridge.calls('get_hardware')).length;

const readRow = (page, id) => page.evaluate((modelId) => {
  const row = document.querySelector(`li[data-model="${modelId}"]`);
  return {
    title: row.querySelector('.model-title').textContent,
    lines: [...row.querySelectorAll(':scope > p:not(.desc), :scope > .note')].map((line) => line.textContent),
    buttons: [...row.querySelectorAll('button')].map((b) => `${b.dataset.action} ${b.textContent}`),
  };
}, id);

async function poll(page, report, bridge) {
  await bridge.answer('get_hardware', { value: report });
  await page.clock.runFor(1000);
  await settle(page);
}

describe('download progress', () => {
  it('five polls keep the same bar, announce each tenth once, then the end; polling stops', async () => {
    const { page, bridge, close } = await openSettings(harness, { get_hardware: { value: at(5) } });
    await page.evaluate(recordAnnouncements);
    await selectTab(page, 'model');
    await page.evaluate(() => { window.__bar = document.querySelector('progress'); });
    for (const percent of [8, 12, 15, 27, 31]) await poll(page, at(percent), bridge);
    const live = await page.evaluate(() => ({
      same: window.__bar === document.querySelector('progress'),
      value: Number(document.querySelector('progress').value),
      text: document.querySelector('.progress-text').textContent,
    }));
    assert.equal(live.same, true);
    assert.equal(live.value, Math.ceil((TOTAL * 31) / 100));
    assert.match(live.text, /^31%: 1,5 GB di 4,8 GB\. Velocità: 12,5 MB\/s\./);
    assert.equal(await hardwareCalls(bridge), 6);

    const done = hardware();
    done.models[1].present = true;
    await poll(page, done, bridge);
    assert.deepEqual(await page.evaluate(() => window.__said),
      ['Download: 0%', 'Download: 10%', 'Download: 20%', 'Download: 30%', 'Download di Ministral 3 8B finito.']);
    assert.equal(await page.evaluate(() => document.querySelector('progress')), null);
    await page.clock.runFor(3000);
    await settle(page);
    assert.equal(await hardwareCalls(bridge), 7, 'no poll without a download');
    await close();
  });

  it('an ended download announces its failure, or that it stopped', async () => {
    for (const [ending, said] of [
      [(r) => { r.models[1].last_error = 'Connessione persa.'; }, 'Download di Ministral 3 8B non riuscito.'],
      [() => {}, 'Download fermato.'],
    ]) {
      const { page, bridge, close } = await openSettings(harness, { get_hardware: { value: at(50) } });
      await page.evaluate(recordAnnouncements);
      await selectTab(page, 'model');
      const report = hardware();
      ending(report);
      await poll(page, report, bridge);
      assert.deepEqual(await page.evaluate(() => window.__said), ['Download: 50%', said]);
      await close();
    }
  });

  it('no call while a dialog is open; polls stop on another tab and resume on the model tab', async () => {
    const { page, bridge, close } = await openSettings(harness, { get_hardware: { value: at(20) } });
    await selectTab(page, 'model');
    await page.locator('button[data-action="ministral-8b:cancel"]').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    const before = await hardwareCalls(bridge);
    await page.clock.runFor(3500);
    await settle(page);
    assert.equal(await hardwareCalls(bridge), before, 'paused under the dialog');
    await page.keyboard.press('Escape');
    await page.clock.runFor(1000);
    await settle(page);
    assert.equal(await hardwareCalls(bridge), before + 1, 'resumed after it');
    assert.equal((await bridge.calls('delete_model')).length, 0);

    await selectTab(page, 'chat');
    const away = await hardwareCalls(bridge);
    await page.clock.runFor(3000);
    await settle(page);
    assert.equal(await hardwareCalls(bridge), away);
    await selectTab(page, 'model');
    assert.equal(await hardwareCalls(bridge), away + 1);
    await close();
  });

  it('while retrying the dropped-connection sentence replaces speed and time', async () => {
    const { page, close } = await openSettings(harness, { get_hardware: { value: at(37, { retrying: true }) } }, { tab: 'model' });
    assert.equal(await page.locator('.progress-text').textContent(),
      '37%: 1,8 GB di 4,8 GB. Connessione interrotta: il download riprende a breve da dove era arrivato. Intanto puoi usare Brivo come sempre.');
    await close();
  });
});

describe('actions', () => {
  it('"Scarica e usa…" asks with the sizes, sends the id and puts the focus on the new cancel button', async () => {
    const report = hardware();
    report.models[1].partial = Math.round(1.2 * GIB);
    report.models[1].needed_space = Math.round(3.6 * GIB);
    const { page, bridge, close } = await openSettings(harness, { get_hardware: { value: report }, set_model: { value: at(30) } }, { tab: 'model' });
    await page.locator('button[data-action="ministral-8b:use"]').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    const dialog = await page.evaluate(() => ({
      title: document.querySelector('dialog h2').textContent,
      text: [...document.querySelectorAll('dialog .confirm-text p')].map((p) => p.textContent),
      buttons: [...document.querySelectorAll('dialog button')].map((b) => b.textContent),
    }));
    assert.deepEqual(dialog, {
      title: 'Scaricare Ministral 3 8B?',
      text: [
        'Sono 4,8 GB da Hugging Face, di cui 1,2 GB già scaricati. Servono 3,6 GB liberi sul disco: ce ne sono 120 GB.',
        "Con una connessione normale ci vuole da qualche minuto a un'ora. Finché non è pronto e verificato resta in uso quello attuale: puoi continuare a usare Brivo.",
        'Poi potrai eliminare quello vecchio per liberare spazio.',
      ],
      buttons: ['No', 'Scarica'],
    });
    await page.locator('dialog button', { hasText: 'Scarica' }).click();
    await until(page, () => document.activeElement?.dataset?.action === 'ministral-8b:cancel', null, { what: 'focus on cancel' });
    assert.deepEqual((await bridge.calls('set_model')).map((call) => [call.keys.join(), call.args.id]), [['id', 'ministral-8b']]);
    await close();
  });

  it('"Usa questo" asks nothing; "Elimina…" asks with a red button; a failure shows under the title and refocuses', async () => {
    const report = hardware();
    report.models[1].present = true;
    const { page, bridge, close } = await openSettings(harness, {
      get_hardware: { value: report }, set_model: { error: 'È il modello in uso: prima scegline un altro.' },
    }, { tab: 'model' });
    assert.deepEqual((await readRow(page, 'ministral-8b')).buttons, ['ministral-8b:use Usa questo', 'ministral-8b:delete Elimina…']);
    await page.locator('button[data-action="ministral-8b:use"]').click();
    await until(page, () => document.querySelector('.model-message [role=alert]'), null, { what: 'failure note' });
    assert.equal(await page.locator('.model-message').textContent(), 'È il modello in uso: prima scegline un altro.');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'ministral-8b:use');
    assert.equal(await page.locator('button[data-action="ministral-8b:use"]').isEnabled(), true);

    await page.locator('button[data-action="ministral-8b:delete"]').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    assert.deepEqual(await page.evaluate(() => [document.querySelector('dialog h2').textContent,
      document.querySelector('dialog .confirm-text').textContent, document.querySelector('dialog button.danger').textContent]),
    ['Eliminare Ministral 3 8B?', 'Libera 4,8 GB. Se servirà di nuovo, andrà riscaricato.', 'Elimina']);
    await page.locator('dialog button.danger').click();
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'delete_model'), null, { what: 'delete' });
    assert.deepEqual((await bridge.calls('delete_model')).map((call) => call.args), [{ id: 'ministral-8b' }]);
    assert.equal(await page.locator('.model-message').textContent(), '', 'emptied by the new action');
    await close();
  });

  it('get_hardware failing shows one warning note', async () => {
    for (const [answer, text] of [[{ error: 'Memoria non leggibile.' }, 'Memoria non leggibile.'], [{ error: null }, 'Impossibile leggere memoria e modelli.']]) {
      const { page, close } = await openSettings(harness, { get_hardware: answer }, { tab: 'model' });
      assert.equal(await page.locator('#panel-model .model-body').textContent(), text);
      await close();
    }
  });
});

describe('rows', () => {
  it('under the low-memory lock no row offers use; turning the switch on saves and refreshes', async () => {
    const locked = hardware({ low_ram: true, allow_low_ram: false, reason: '' });
    const { page, bridge, close } = await openSettings(harness, {
      get_hardware: { value: locked }, save_settings: { value: settingsView({}, { allow_low_ram: true }) },
    }, { tab: 'model' });
    const row = await readRow(page, 'ministral-8b');
    assert.deepEqual(row.lines, ['Per sceglierlo, prima accendi “Usa il modello lo stesso” qui sopra.']);
    assert.deepEqual(row.buttons, []);
    assert.equal(await page.locator('.advice').textContent(), 'Consiglio: nessuno, si usa il modello piccolo.');

    await bridge.answer('get_hardware', { value: hardware({ low_ram: true, allow_low_ram: true }) });
    await page.locator('input[data-action=low-ram]').click();
    await until(page, () => document.querySelector('button[data-action="ministral-8b:use"]'), null, { what: 'use button' });
    assert.equal((await bridge.calls('save_settings'))[0].args.values.allow_low_ram, true);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'low-ram');
    await close();
  });

  it('blocked, short of space, interrupted and failed rows', async () => {
    const report = hardware({ free_space: 2 * GIB });
    report.models[0] = model('ministral-3b', { active: false, blocked: 'Serve una CPU con AVX2.' });
    report.models[1] = model('ministral-8b', { partial: GIB, needed_space: Math.round(3.8 * GIB), last_error: 'Spazio finito.' });
    const { page, close } = await openSettings(harness, { get_hardware: { value: report } }, { tab: 'model' });
    assert.deepEqual(await readRow(page, 'ministral-3b'), { title: 'Ministral 3 3B', lines: ['Serve una CPU con AVX2.'], buttons: [] });
    assert.deepEqual(await readRow(page, 'ministral-8b'), {
      title: 'Ministral 3 8B',
      lines: [
        'Download interrotto: 1 GB già sul disco. Scegliendolo riprende da lì.',
        'Servono 3,8 GB liberi sul disco, ce ne sono 2 GB: libera spazio per scaricarlo.',
        'Ultimo download non riuscito: Spazio finito.',
      ],
      buttons: ['ministral-8b:partial Elimina download incompleto…'],
    });
    await close();
  });

  it('tags, the computer facts, and the FAT32 sentence in portable mode', async () => {
    const report = hardware({
      portable: true, file_system: null, mem: { total_ram: 0, available_ram: 0, gpu: null }, custom_model: true,
    });
    report.models[1] = model('ministral-8b', { size: 4294967296, needed_space: 4294967296, recommended: true });
    const { page, close } = await openSettings(harness, { get_hardware: { value: report } }, { tab: 'model' });
    assert.equal((await readRow(page, 'ministral-3b')).title, 'Ministral 3 3B, In uso');
    assert.equal((await readRow(page, 'ministral-8b')).title, 'Ministral 3 8B, Consigliato');
    const facts = await page.evaluate(() => [...document.querySelectorAll('#panel-model .fact')].map((f) => f.textContent));
    assert.deepEqual(facts, [
      'MemoriaNon rilevabile: per prudenza si usa il modello piccolo.',
      'Scheda videoNon usata nella versione portatile: il modello lavora con il processore.',
      'Spazio libero sulla chiavetta120 GB',
    ]);
    assert.equal(await page.locator('#panel-model .note.info').first().textContent(),
      'Il modello di config.json non è tra questi: resta finché non ne scegli uno.');
    await page.locator('button[data-action="ministral-8b:use"]').click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    const text = await page.evaluate(() => [...document.querySelectorAll('dialog .confirm-text p')].map((p) => p.textContent));
    assert.equal(text[2], 'Tipo di chiavetta non rilevabile: se è in FAT32 un file così grande non ci sta e il download si fermerà a 4 GB.');
    assert.match(text[0], /liberi sulla chiavetta: ce ne sono 120 GB\.$/);
    await close();
  });

  it('a graphics card: dedicated, shared, and turned off', async () => {
    const cases = [
      [{ name: 'Radeon RX 6600', vram: 8 * GIB, unified: false }, false, 'Radeon RX 6600, 8 GB dedicati'],
      [{ name: 'Intel Iris', vram: 0, unified: true }, false, 'Intel Iris, memoria condivisa'],
      [{ name: 'Radeon RX 6600', vram: 8 * GIB, unified: false }, true,
        'Radeon RX 6600, 8 GB dedicati. Non in uso: con il modello non ha funzionato (o è spenta in config.json), quindi il modello lavora con il processore.'],
    ];
    for (const [gpu, off, text] of cases) {
      const { page, close } = await openSettings(harness, {
        get_hardware: { value: hardware({ mem: { total_ram: 16 * GIB, available_ram: 6 * GIB, gpu }, gpu_off: off }) },
      }, { tab: 'model' });
      assert.equal(await page.locator('#panel-model .fact >> nth=1 >> dd').textContent(), text);
      assert.equal(await page.locator('#panel-model .fact >> nth=0 >> dd').textContent(), '16 GB (libera ora 6 GB)');
      await close();
    }
    void waitStatus;
  });
});
