// The settings page's preference tabs against a scripted bridge: file types,
// the archive's absence, search folders, the shortcut capture, the persona,
// start at login, the interface language, text recognition, sounds and the
// About links.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { PERSONA_IT, settingsView } from '../support/settings-data.js';
import { openSettings, savedValues, selectTab, settle, status, switchFor, waitStatus } from '../support/settings-page.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const folderStatus = (page) => page.locator('.folder-status').evaluate((p) => `${p.className.replace('folder-status ', '')}: ${p.textContent}`);
const folders = (page) => page.evaluate(() => [...document.querySelectorAll('.folders li')].map((li) => li.textContent));

describe('watched folder', () => {
  it('unticking the only ticked type ticks it again and sends nothing; ticking sends the list in order', async () => {
    const view = settingsView({}, { watch: { enabled: true, folder: null, extensions: ['docx'] } });
    const { page, bridge, close } = await openSettings(harness, { get_settings: { value: view } }, { tab: 'watch' });
    const box = (ext) => page.locator(`#panel-watch input[value=${ext}]`);
    await box('docx').click();
    await settle(page);
    assert.equal(await box('docx').isChecked(), true);
    assert.deepEqual(await page.locator('.types .desc').evaluate((p) => [p.textContent, p.classList.contains('danger')]),
      ['Serve almeno un tipo di file.', true]);
    assert.equal((await bridge.calls('save_settings')).length, 0);

    await box('md').click();
    await box('pdf').click();
    await waitStatus(page, 'Salvato.');
    assert.deepEqual((await savedValues(bridge)).at(-1).watch.extensions, ['pdf', 'docx', 'md']);
    assert.equal(await page.locator('.types .desc').textContent(), 'Almeno un tipo.');
    await close();
  });

  it('without the archive the switch is off and disabled and the archive warning comes first', async () => {
    const { page, close } = await openSettings(harness, { get_settings: { value: settingsView({ db_available: false }) } }, { tab: 'watch' });
    assert.deepEqual(await switchFor(page, 'Guarda una cartella').evaluate((input) => [input.checked, input.disabled]), [false, true]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#panel-watch .note')].map((n) => n.className)),
      ['note warn', 'note info']);
    assert.equal(await page.locator('#panel-watch .note.warn').textContent(),
      "L'archivio non è disponibile: la cartella sorvegliata resta spenta finché non torna.");
    assert.equal(await page.locator('#panel-watch input.path').getAttribute('placeholder'), '/home/anna/Downloads');
    await close();
  });
});

describe('search folders', () => {
  it('adds, refuses duplicates and empty texts, removes, and restores on a failed save', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'search' });
    const field = page.locator('#panel-search input.path');
    await field.fill('/home/anna/Progetti');
    await field.press('Enter');
    assert.equal(await folderStatus(page), 'danger: Questa cartella c\'è già.');
    await field.fill('   ');
    await page.locator('#panel-search button', { hasText: 'Aggiungi' }).click();
    assert.equal(await folderStatus(page), 'danger: Scrivi il percorso di una cartella.');
    // Typing and leaving the field adds nothing.
    await field.fill('/home/anna/Foto');
    await field.blur();
    await page.clock.runFor(2000);
    await settle(page);
    assert.equal((await bridge.calls('save_settings')).length, 0);

    await field.press('Enter');
    await waitStatus(page, 'Salvato.');
    assert.equal(await folderStatus(page), 'ok: Cartella aggiunta.');
    assert.equal(await field.inputValue(), '');
    assert.deepEqual(await folders(page), ['/home/anna/ProgettiTogli', '/home/anna/FotoTogli']);
    assert.deepEqual((await savedValues(bridge))[0].search.roots, ['/home/anna/Progetti', '/home/anna/Foto']);

    await bridge.answer('save_settings', { error: 'La cartella /home/anna/Foto non esiste.' });
    await page.locator('#panel-search .folders button').first().click();
    await waitStatus(page, 'Non salvato: La cartella /home/anna/Foto non esiste.');
    assert.equal(await folderStatus(page), 'danger: Cartella non tolta: il motivo è scritto in basso.');
    assert.deepEqual(await folders(page), ['/home/anna/ProgettiTogli', '/home/anna/FotoTogli']);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('path')), true);
    assert.equal(await page.locator('#panel-search .folders button').first().getAttribute('aria-label'), 'Togli la cartella /home/anna/Progetti');

    await field.fill('/home/anna/Musica');
    await field.press('Enter');
    await waitStatus(page, 'Non salvato: La cartella /home/anna/Foto non esiste.');
    assert.equal(await folderStatus(page), 'danger: Cartella non aggiunta: il motivo è scritto in basso.');
    assert.equal(await field.inputValue(), '/home/anna/Musica');
    await close();
  });

  it('at ten folders the field and "Aggiungi" are disabled', async () => {
    const roots = Array.from({ length: 9 }, (_, i) => `/dati/${i}`);
    const { page, close } = await openSettings(harness, { get_settings: { value: settingsView({}, { search: { roots, read_contents: false } }) } }, { tab: 'search' });
    const field = page.locator('#panel-search input.path');
    await field.fill('/dati/9');
    await field.press('Enter');
    await waitStatus(page, 'Salvato.');
    assert.deepEqual([await field.isDisabled(), await page.locator('#panel-search button', { hasText: 'Aggiungi' }).isDisabled()], [true, true]);
    await close();
  });

  it('a folder chosen with "Sfoglia…" is added at once', async () => {
    const { page, bridge, close } = await openSettings(harness, { pick_folder: { value: '/media/anna/USB' } }, { tab: 'search' });
    await page.locator('#panel-search button.browse').click();
    await waitStatus(page, 'Salvato.');
    assert.deepEqual((await savedValues(bridge))[0].search.roots, ['/home/anna/Progetti', '/media/anna/USB']);
    await close();
  });

  it('limits are read in the page language; a missing section shows only its note', async () => {
    for (const [language, text] of [['it', 'al massimo 20.000'], ['en', '20,000 at most']]) {
      const { page, close } = await openSettings(harness, {
        get_settings: { value: settingsView({ search_limits: { max_depth: 8, max_files: 20000, max_seconds: 10, max_results: 20, content_max_files: 40, content_max_mb: 10 } }) },
      }, { tab: 'search', language });
      assert.equal(await page.locator('.limits .fact >> nth=1 >> dd').textContent(), text);
      await close();
    }
    const { page, close } = await openSettings(harness, { get_settings: { value: settingsView({}, { search: null, focus: null, sound: null }) } });
    for (const panel of ['#panel-search', '#panel-focus']) {
      assert.deepEqual(await page.evaluate((p) => [...document.querySelector(p).children].slice(1).map((c) => c.textContent), panel),
        ['Questa parte delle impostazioni non è disponibile.']);
    }
    assert.equal(await page.locator('#panel-kessa .group:nth-of-type(3)').textContent(), 'SuoniQuesta parte delle impostazioni non è disponibile.');
    await close();
  });
});

describe('shortcut', () => {
  const field = (page) => page.locator('input.capture');

  it('capture: Shift+A ignored, Ctrl+Shift+A and Super+Shift+K stored and shown, Escape changes nothing', async () => {
    const { page, bridge, close } = await openSettings(harness, { get_settings: { value: settingsView({ shortcut_error: 'Combinazione già usata da un altro programma.' }) } }, { tab: 'pause' });
    assert.equal(await field(page).inputValue(), 'Ctrl+Alt+F');
    await field(page).click();
    assert.equal(await field(page).inputValue(), 'Premi la combinazione…');
    await page.keyboard.press('Shift+KeyA');
    assert.equal(await field(page).inputValue(), 'Premi la combinazione…');
    await page.keyboard.press('Control+Shift+KeyA');
    await waitStatus(page, 'Salvato.');
    assert.equal(await field(page).inputValue(), 'Ctrl+Maiusc+A');
    assert.equal((await savedValues(bridge))[0].shortcut.keys, 'Ctrl+Shift+A');
    assert.equal(await page.locator('.shortcut-error').textContent(), '', 'the error area follows the latest view');

    await field(page).click();
    await page.keyboard.press('Meta+Shift+KeyK');
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'save_settings').length === 2, null, { what: 'second save' });
    await settle(page);
    assert.equal(await field(page).inputValue(), 'Maiusc+Super+K');
    assert.equal((await savedValues(bridge))[1].shortcut.keys, 'Shift+Super+K');

    await field(page).click();
    await page.keyboard.press('Escape');
    assert.equal(await field(page).inputValue(), 'Maiusc+Super+K');
    assert.equal((await bridge.calls('save_settings')).length, 2);
    await close();
  });

  it('a failed save brings the previous combination back; "Ripristina" sets Ctrl+Alt+F; the switch off disables both', async () => {
    const view = settingsView({ shortcut_error: 'Scorciatoie globali non disponibili.' }, { shortcut: { enabled: true, keys: 'Ctrl+Alt+K' } });
    const { page, bridge, close } = await openSettings(harness, { get_settings: { value: view }, save_settings: { error: 'Combinazione non valida.' } }, { tab: 'pause' });
    assert.equal(await page.locator('.shortcut-error').textContent(), 'Scorciatoie globali non disponibili.');
    await field(page).click();
    await page.keyboard.press('Control+Digit7');
    await waitStatus(page, 'Non salvato: Combinazione non valida.');
    assert.equal(await field(page).inputValue(), 'Ctrl+Alt+K');

    await bridge.answer('save_settings', { value: view });
    const reset = page.locator('#panel-pause button', { hasText: 'Ripristina' });
    await reset.click();
    await waitStatus(page, 'Salvato.');
    assert.equal(await field(page).inputValue(), 'Ctrl+Alt+F');
    assert.equal((await savedValues(bridge)).at(-1).shortcut.keys, 'Ctrl+Alt+F');

    await switchFor(page, 'Scorciatoia per la chat').click();
    await waitStatus(page, 'Salvato.');
    await settle(page);
    assert.deepEqual([await field(page).isDisabled(), await reset.isDisabled()], [true, true]);
    await close();
  });

  it('the hint names the Linux keys', async () => {
    const { page, close } = await openSettings(harness, {}, { tab: 'pause', language: 'en' });
    assert.match(await page.locator('#panel-pause').textContent(), /Click in the field and press the keys together: Ctrl, Alt or Super and a letter\./);
    await close();
  });
});

describe('persona', () => {
  const counter = (page) => page.locator('.counter').textContent();

  it('counts characters, cuts at 4000 code points, and saves as typed', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'chat' });
    const area = page.locator('textarea.persona');
    assert.equal(await area.inputValue(), PERSONA_IT);
    await area.fill('àèìòùÀÈÌÒÙ');
    assert.equal(await counter(page), '10 / 4000 caratteri');
    await area.fill(`${'😀'.repeat(4001)}`);
    assert.equal(await counter(page), '4000 / 4000 caratteri');
    await area.fill('  Parla poco.  ');
    await page.clock.runFor(1000);
    await waitStatus(page, 'Salvato.');
    assert.equal((await savedValues(bridge)).at(-1).personality, '  Parla poco.  ');
    await close();
  });

  it('"Ripristina" does nothing while the text is the default; otherwise it asks and puts it back', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'chat' });
    const reset = page.locator('#panel-chat button', { hasText: 'Ripristina' });
    await reset.click();
    await settle(page);
    assert.equal(await page.evaluate(() => document.querySelector('dialog').open), false);
    await page.locator('textarea.persona').fill('Rispondi in rima.');
    await reset.click();
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    assert.equal(await page.locator('dialog h2').textContent(), 'Ripristinare la personalità di partenza?');
    await page.locator('dialog button:last-child').click();
    // Clicking "Ripristina" took the focus from the text, which saved it as typed:
    // that save's "Salvato." may show before the put-back text is saved.
    await until(page, (want) => document.querySelector('textarea.persona').value === want, PERSONA_IT, { what: 'the persona put back' });
    for (const deadline = Date.now() + 15000; (await savedValues(bridge)).at(-1).personality !== PERSONA_IT;) {
      assert.ok(Date.now() < deadline, 'the put-back persona was never saved');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await waitStatus(page, 'Salvato.');
    await close();
  });
});

describe('system', () => {
  it('start at login: success, an answer that differs, and a failure under the switch', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'system' });
    const toggle = switchFor(page, 'Avvia Brivo con il computer');
    await toggle.click();
    await waitStatus(page, 'Avvio con il computer acceso.');
    assert.equal(await toggle.isChecked(), true);
    assert.deepEqual((await bridge.calls('set_autostart')).map((call) => call.args), [{ enabled: true }]);

    await bridge.answer('set_autostart', { value: { available: true, enabled: true, blocked: null } });
    await toggle.click();
    await settle(page);
    assert.equal(await toggle.isChecked(), true, 'the answer kept it on');
    assert.equal(await status(page), 'ok: Avvio con il computer acceso.');

    await bridge.answer('set_autostart', { error: null });
    await toggle.click();
    await until(page, () => document.querySelector('.autostart-message [role=alert]'), null, { what: 'failure note' });
    assert.equal(await page.locator('.autostart-message').textContent(), 'Operazione non riuscita.');
    assert.equal(await toggle.isChecked(), true);
    assert.equal(await status(page), 'ok: Avvio con il computer acceso.', 'not in the status line');
    assert.equal((await bridge.calls('save_settings')).length, 0, 'outside the save queue');
    await close();
  });

  it('start at login blocked, and in portable mode', async () => {
    const blocked = await openSettings(harness, { get_settings: { value: settingsView({ autostart: { available: true, enabled: false, blocked: 'Percorso con un carattere non ammesso.' } }) } }, { tab: 'system' });
    assert.equal(await switchFor(blocked.page, 'Avvia Brivo con il computer').isDisabled(), true);
    assert.match(await blocked.page.locator('#panel-system').textContent(), /Percorso con un carattere non ammesso\./);
    await blocked.close();

    const portable = await openSettings(harness, { get_settings: { value: settingsView({ portable: true, can_pick_folder: false, autostart: { available: false, enabled: false, blocked: null } }) } }, { tab: 'system' });
    assert.equal(await switchFor(portable.page, 'Avvia Brivo con il computer').count(), 0);
    assert.match(await portable.page.locator('#panel-system').textContent(), /Nella versione portatile Brivo non si avvia da sola: lascerebbe tracce su questo computer\./);
    await portable.close();
  });

  it('choosing English saves it and the page stays Italian', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'system' });
    await page.evaluate(() => { window.__samePage = true; });
    const select = page.locator('#panel-system select');
    assert.deepEqual(await select.evaluate((s) => [...s.options].map((o) => [o.value, o.textContent])),
      [['auto', 'Automatica (italiano)'], ['it', 'Italiano'], ['en', 'English']]);
    await select.selectOption('en');
    await waitStatus(page, 'Salvato.');
    assert.equal((await savedValues(bridge))[0].language, 'en');
    assert.deepEqual(await page.evaluate(() => [window.__samePage, document.querySelector('#tab-system').textContent]), [true, 'Sistema']);

    await bridge.answer('save_settings', { error: 'Lingua non valida.' });
    await select.selectOption('it');
    await waitStatus(page, 'Non salvato: Lingua non valida.');
    assert.equal(await select.inputValue(), 'en', 'the choice shows its previous value again');
    await close();
  });

  it('text recognition: unavailable, and with a missing language', async () => {
    const none = await openSettings(harness, { get_settings: { value: settingsView({ ocr: { available: false, languages: [], missing: [] } }) } }, { tab: 'system' });
    assert.deepEqual(await switchFor(none.page, 'Leggi i PDF scansionati').evaluate((i) => [i.checked, i.disabled]), [false, true]);
    assert.match(await none.page.locator('#panel-system .note.warn').textContent(), /^Questo sistema non ha il riconoscimento del testo/);
    await none.close();

    const missing = await openSettings(harness, { get_settings: { value: settingsView({ ocr: { available: true, languages: ['it'], missing: ['inglese'] } }) } }, { tab: 'system' });
    assert.equal(await missing.page.locator('#panel-system .note.info').last().textContent(),
      'Lingua non installata per il riconoscimento del testo: inglese. Intanto vengono usate le altre.');
    await missing.close();
  });
});

// A recording stand-in for the audio output: resumes at once, counts tones
// and keeps every peak level.
function fakeAudio() {
  const audio = { tones: 0, peaks: [] };
  window.__audio = audio;
  const param = () => ({ value: 0, setValueAtTime() {}, linearRampToValueAtTime(v) { audio.peaks.push(v); }, exponentialRampToValueAtTime() {} });
  const node = (extra = {}) => ({ connect() {}, start() {}, stop() {}, ...extra });
  window.AudioContext = class {
    constructor() {
      this.currentTime = 0;
      this.destination = {};
    }

    resume() { return Promise.resolve(); }

    suspend() { return Promise.resolve(); }

    createGain() { return node({ gain: param() }); }

    createOscillator() {
      audio.tones += 1;
      return node({ frequency: param() });
    }
  };
}

describe('sounds', () => {
  it('the slider saves on release; "Prova" plays at its volume even with sounds off, and nothing at 0', async () => {
    const view = settingsView({}, { sound: { enabled: false, volume: 0.6 } });
    const { page, bridge, close } = await openSettings(harness, { get_settings: { value: view } }, { tab: 'kessa', init: fakeAudio });
    const slider = page.locator('input.volume');
    assert.deepEqual([await slider.inputValue(), await page.locator('output.readout').textContent()], ['60', '60%']);
    await slider.evaluate((input) => {
      input.value = '80';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await page.locator('output.readout').textContent(), '80%');
    assert.equal((await bridge.calls('save_settings')).length, 0, 'not while moving');
    await slider.evaluate((input) => input.dispatchEvent(new Event('change', { bubbles: true })));
    await waitStatus(page, 'Salvato.');
    assert.equal((await savedValues(bridge))[0].sound.volume, 0.8);

    const test = page.locator('#panel-kessa button', { hasText: 'Prova' });
    await test.click();
    await page.clock.runFor(100);
    await settle(page);
    const played = await page.evaluate(() => ({ ...window.__audio }));
    assert.equal(played.tones, 2);
    assert.ok(Math.abs(played.peaks[0] - 0.3 * 0.8 * 0.8) < 1e-9);

    await slider.evaluate((input) => {
      input.value = '0';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await test.click();
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => window.__audio.tones), 2);
    await close();
  });
});

describe('about', () => {
  it('each link calls its command; failures show in their group', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'about' });
    const click = (name) => page.locator('#panel-about button', { hasText: name }).click();
    await click('Nuove versioni');
    await click('Sito di Brivo');
    await click('Licenze');
    await click('Rivedi il benvenuto');
    await settle(page);
    assert.deepEqual((await bridge.calls()).filter((c) => c.cmd.startsWith('open_')).map((c) => [c.cmd, c.args]), [
      ['open_project_page', { page: 'releases' }], ['open_project_page', { page: 'site' }], ['open_licenses', {}], ['open_welcome', {}],
    ]);
    const facts = await page.evaluate(() => [...document.querySelectorAll('#panel-about .fact')].map((f) => f.textContent));
    assert.deepEqual(facts, ['Versione0.9.0', 'TipoInstallata', 'Cartella dei dati/home/anna/.local/share/brivo', 'ArchivioDisponibile']);

    await bridge.answer('open_project_page', { error: null });
    await bridge.answer('open_licenses', { error: 'Il file delle licenze manca.' });
    await bridge.answer('open_welcome', { error: null });
    await click('Nuove versioni');
    await click('Licenze');
    await click('Rivedi il benvenuto');
    await settle(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#panel-about .link-status')].map((p) => p.textContent)),
      ['Impossibile aprire il benvenuto.', 'Impossibile aprire il browser.', 'Il file delle licenze manca.']);
    await close();
  });
});
