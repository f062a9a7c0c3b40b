// The settings page's frame against a scripted bridge and a stopped clock:
// loading and its failure, the tabs (their keys, hidden panels out of reach,
// boxes that keep still when selected), the save chain (one save
// at a time, edits joining a waiting save, a refused save undoing its switch),
// the outside refresh, the flush the shell waits on, the page-side checks of
// minutes and time fields, the dialog's focus, "Sfoglia…", and a hostile view.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { hiddenControlsInReach } from '../support/hidden-controls.js';
import { settingsView, operation, amount, hardware, model } from '../support/settings-data.js';
import {
  VIEWPORT, openSettings, savedValues, selectTab, settle, status, switchFor, waitStatus,
} from '../support/settings-page.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const TABS_IT = ['Riordino e destinazioni', 'Cartella sorvegliata', 'Cerca nel computer', 'Ketta', 'Concentrazione',
  'Pausa e scorciatoia', 'Chat', 'Modello', 'Sistema', 'Informazioni'];
const TABS_EN = ['Tidying and destinations', 'Watched folder', 'Search this computer', 'Kessa', 'Focus',
  'Break and shortcut', 'Chat', 'Model', 'System', 'About'];

const TAB_KEYS = ['tidy', 'watch', 'search', 'kessa', 'focus', 'pause', 'chat', 'model', 'system', 'about'];

// Sets the side bar's width so that `key`'s label fits on one line in normal
// type and not in bold: where a label drawn bold when selected would wrap.
function fitBetweenNormalAndBold(page, key) {
  return page.evaluate((tabKey) => {
    const tab = document.querySelector(`#tab-${tabKey}`);
    const style = getComputedStyle(tab);
    const room = tab.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      - tab.querySelector('svg').getBoundingClientRect().width - parseFloat(style.columnGap);
    const width = (weight) => {
      const probe = document.createElement('span');
      probe.style.cssText = `position: absolute; white-space: nowrap; font: ${style.font}; font-weight: ${weight}`;
      probe.textContent = tab.textContent;
      document.body.append(probe);
      const measured = probe.getBoundingClientRect().width;
      probe.remove();
      return measured;
    };
    const side = document.querySelector('.side').getBoundingClientRect().width;
    const wanted = side - room + (width(400) + width(600)) / 2;
    document.querySelector('.layout').style.gridTemplateColumns = `${wanted}px minmax(0, 1fr)`;
  }, key);
}

const tabState = (page) => page.evaluate(() => ({
  selected: document.querySelector('[role=tab][aria-selected=true]').textContent,
  tabbable: [...document.querySelectorAll('[role=tab]')].filter((tab) => tab.tabIndex === 0).map((tab) => tab.textContent),
  shown: [...document.querySelectorAll('[role=tabpanel]')].filter((panel) => !panel.hidden).map((panel) => panel.querySelector('h2').textContent),
  focused: document.activeElement?.getAttribute('role') === 'tab' ? document.activeElement.textContent : null,
}));

async function commit(page, selector, value) {
  await page.locator(selector).evaluate((input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
  await settle(page);
}

describe('loading', () => {
  it('shows the unavailable screen with the failure text, and "Riprova" loads again', async () => {
    const { page, bridge, close } = await openSettings(harness, { get_settings: { error: 'Archivio illeggibile.' } }, { wait: false });
    await until(page, () => document.querySelector('.unavailable'), null, { what: 'unavailable screen' });
    const shown = await page.evaluate(() => ({
      heading: document.querySelector('.unavailable h1').textContent,
      alert: document.querySelector('[role=alert]').textContent,
      focused: document.activeElement.textContent,
    }));
    assert.deepEqual(shown, { heading: 'Impostazioni non disponibili', alert: 'Archivio illeggibile.', focused: 'Riprova' });
    assert.equal(await page.title(), 'Impostazioni – Brivo');

    await bridge.answer('get_settings', { value: settingsView() });
    await page.locator('button', { hasText: 'Riprova' }).click();
    await until(page, () => document.querySelector('.layout'), null, { what: 'built' });
    await close();
  });

  it('uses its own sentence when the failure has no text', async () => {
    const { page, close } = await openSettings(harness, { get_settings: { error: null } }, { wait: false });
    await until(page, () => document.querySelector('[role=alert]')?.textContent === 'Impossibile leggere le impostazioni.', null, { what: 'fallback' });
    await close();
  });

  it('builds ten tabs in order in both languages, with the window title', async () => {
    for (const [language, labels, title] of [['it', TABS_IT, 'Impostazioni – Brivo'], ['en', TABS_EN, 'Settings – Brivo']]) {
      const { page, bridge, close } = await openSettings(harness, {}, { language });
      assert.equal(await page.title(), title);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[role=tab]')].map((tab) => tab.textContent)), labels);
      assert.deepEqual(await page.evaluate(() => document.querySelectorAll('[role=tabpanel]').length), 10);
      const first = await tabState(page);
      assert.deepEqual([first.selected, first.tabbable, first.shown], [labels[0], [labels[0]], [labels[0]]]);
      // Loading asks for the view, the six examples, the history's state, the history and the amounts:
      // nothing of the model yet.
      const commands = (await bridge.calls()).map((call) => call.cmd);
      assert.deepEqual(commands.filter((cmd) => cmd !== 'test_destination'),
        ['get_ui_language', 'get_settings', 'get_history_state', 'list_amounts', 'list_operations']);
      assert.equal(commands.filter((cmd) => cmd === 'test_destination').length, 6);
      await close();
    }
  });
});

describe('tabs', () => {
  it('a click selects without moving the focus; arrows, Home and End move and wrap', async () => {
    const { page, close } = await openSettings(harness);
    await page.locator('#tab-kessa').click();
    let state = await tabState(page);
    assert.deepEqual([state.selected, state.tabbable, state.shown, state.focused], ['Ketta', ['Ketta'], ['Ketta'], null]);

    await page.locator('#tab-kessa').focus();
    const steps = [
      ['ArrowDown', 'Concentrazione'], ['ArrowUp', 'Ketta'], ['End', 'Informazioni'], ['ArrowDown', 'Riordino e destinazioni'],
      ['ArrowUp', 'Informazioni'], ['Home', 'Riordino e destinazioni'],
    ];
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      state = await tabState(page);
      assert.deepEqual([state.selected, state.shown, state.focused, state.tabbable], [expected, [expected], expected, [expected]], key);
    }
    await close();
  });

  it('keeps the panels and rows it hides out of sight and out of the Tab order, on every tab', async () => {
    const { page, close } = await openSettings(harness);
    for (const key of TAB_KEYS) {
      await selectTab(page, key);
      assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] }, key);
    }
    await close();
  });

  it('gives each tab the same box selected or not, in both languages', async () => {
    const boxes = (page) => page.evaluate(() => [...document.querySelectorAll('[role=tab]')].map((tab) => {
      const box = tab.getBoundingClientRect();
      return `${tab.textContent}: ${box.x},${box.y} ${box.width}x${box.height}`;
    }));
    const boxOf = async (page, key) => (await boxes(page))[TAB_KEYS.indexOf(key)];
    for (const language of ['it', 'en']) {
      const { page, close } = await openSettings(harness, {}, { language });
      await selectTab(page, 'about');
      const others = await boxes(page);  // every tab but the last unselected
      for (const key of TAB_KEYS) {
        await selectTab(page, key);
        assert.deepEqual(await boxes(page), others, `${language}: ${key} selected`);
      }
      // Whatever the fonts: a side bar just wide enough for a label in normal type
      // but not in bold.
      for (const key of TAB_KEYS) {
        await fitBetweenNormalAndBold(page, key);
        await selectTab(page, key === 'tidy' ? 'watch' : 'tidy');
        const unselected = await boxOf(page, key);
        await selectTab(page, key);
        assert.equal(await boxOf(page, key), unselected, `${language}: ${key} in a side bar of its own width`);
      }
      await close();
    }
  });

  // Only the content column scrolls: a document taller than the window would let
  // the wheel over the side bar lift the whole page and open an empty band below.
  it('fits every tab in its window, so the wheel over the side bar moves nothing, in both languages', async () => {
    const overflows = [];
    for (const language of ['it', 'en']) {
      const { page, close } = await openSettings(harness, {}, { language });
      for (const key of TAB_KEYS) {
        await selectTab(page, key);
        const height = await page.evaluate(() => document.scrollingElement.scrollHeight);
        await page.mouse.move(98, VIEWPORT.height - 40);
        await page.mouse.wheel(0, 400);
        // The wheel scrolls after the call returns: a page that can move has moved within this.
        const moved = await until(page, () => document.scrollingElement.scrollTop, null, { timeout: 600 })
          .catch(() => 0);
        if (height > VIEWPORT.height || moved) overflows.push(`${language} ${key}: ${height} px tall, moved ${moved} px`);
        await page.evaluate(() => { document.scrollingElement.scrollTop = 0; });
      }
      await close();
    }
    assert.deepEqual(overflows, []);
  });

  it('selecting a tab scrolls the content back to the top', async () => {
    const { page, close } = await openSettings(harness);
    await page.evaluate(() => { document.querySelector('.content').scrollTop = 400; });
    assert.ok(await page.evaluate(() => document.querySelector('.content').scrollTop) > 0);
    await selectTab(page, 'watch');
    assert.equal(await page.evaluate(() => document.querySelector('.content').scrollTop), 0);
    await close();
  });
});

describe('save chain', () => {
  it('two edits during an in-flight save give one more save carrying both', async () => {
    const { page, bridge, close } = await openSettings(harness, { save_settings: { defer: true } }, { tab: 'kessa' });
    await switchFor(page, 'Suoni').click();
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'save_settings').length === 1, null, { what: 'first save' });
    assert.equal(await status(page), 'busy: Salvataggio…');
    assert.equal(await switchFor(page, 'Suoni').isDisabled(), true);

    await switchFor(page, 'Salti e capriole').click();
    await page.locator('select').filter({ has: page.locator('option[value=vivace]') }).selectOption('vivace');
    await settle(page);
    assert.equal((await bridge.calls('save_settings')).length, 1, 'no save overlaps the running one');

    await bridge.settle('save_settings', { value: settingsView() });
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'save_settings').length === 2, null, { what: 'second save' });
    await bridge.settle('save_settings', { value: settingsView() });
    await waitStatus(page, 'Salvato.');
    await page.clock.runFor(2000);
    await settle(page);

    const sent = await savedValues(bridge);
    assert.equal(sent.length, 2);
    assert.deepEqual([sent[0].sound.enabled, sent[0].pet.tricks, sent[0].pet.activity], [false, true, 'normale']);
    assert.deepEqual([sent[1].sound.enabled, sent[1].pet.tricks, sent[1].pet.activity], [false, false, 'vivace']);
    // Each save is preceded by the outside refresh.
    const order = (await bridge.calls()).map((c) => c.cmd).filter((cmd) => cmd === 'get_settings' || cmd === 'save_settings');
    assert.deepEqual(order, ['get_settings', 'get_settings', 'save_settings', 'get_settings', 'save_settings']);
    await close();
  });

  it('a refused save puts the switch and the working copy back', async () => {
    const { page, bridge, close } = await openSettings(harness, { save_settings: { error: 'Disco pieno.' } }, { tab: 'kessa' });
    const sounds = switchFor(page, 'Suoni');
    await sounds.click();
    await waitStatus(page, 'Non salvato: Disco pieno.');
    assert.deepEqual(await sounds.evaluate((input) => [input.checked, input.disabled, document.activeElement === input]), [true, false, true]);
    assert.equal(await status(page), 'error: Non salvato: Disco pieno.');

    await bridge.answer('save_settings', { value: settingsView() });
    await switchFor(page, 'Si nasconde').click();
    await waitStatus(page, 'Salvato.');
    const sent = await savedValues(bridge);
    assert.deepEqual(sent.map((values) => [values.sound.enabled, values.pet.hide_edges]), [[false, false], [true, true]]);
    await close();
  });

  it('a failure without text says "errore sconosciuto"', async () => {
    const { page, close } = await openSettings(harness, { save_settings: { error: null } }, { tab: 'kessa' });
    await switchFor(page, 'Suoni').click();
    await waitStatus(page, 'Non salvato: errore sconosciuto');
    await close();
  });

  it('the outside refresh keeps an unsaved page change and takes an outside one', async () => {
    const outside = settingsView({}, { dnd: false, watch: { enabled: false, folder: null, extensions: ['pdf', 'docx'] } });
    const { page, bridge, close } = await openSettings(harness, { get_settings: { value: settingsView() } }, { tab: 'kessa' });
    // Outside: watching turned off by the native side; the page turns do-not-disturb on.
    await bridge.answer('get_settings', { value: outside });
    await bridge.answer('save_settings', { value: settingsView({}, { dnd: true, watch: outside.values.watch }) });
    await switchFor(page, 'Non disturbare').click();
    await waitStatus(page, 'Salvato.');
    const [sent] = await savedValues(bridge);
    assert.deepEqual([sent.dnd, sent.watch.enabled], [true, false]);
    assert.deepEqual(await page.locator('#panel-watch input.switch').evaluate((input) => input.checked), false);
    await close();
  });

  it('do-not-disturb set outside shows when the window gains focus', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'kessa' });
    await bridge.answer('get_settings', { value: settingsView({}, { dnd: true }) });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await until(page, () => document.querySelector('#panel-kessa .group:nth-of-type(2) .row:last-child input').checked, null, { what: 'dnd on' });
    assert.equal((await bridge.calls('save_settings')).length, 0);
    await close();
  });

  it('a typed edit saves 900 ms after the last keystroke, once', async () => {
    const { page, bridge, close } = await openSettings(harness);
    const field = page.locator('#panel-tidy input.path').first();
    await field.pressSequentially('/home/anna/Ordine');
    await page.clock.runFor(800);
    await field.press('Backspace');
    await page.clock.runFor(800);
    await settle(page);
    assert.equal((await bridge.calls('save_settings')).length, 0);
    await page.clock.runFor(150);
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'save_settings'), null, { what: 'save' });
    await page.clock.runFor(2000);
    await settle(page);
    assert.deepEqual((await savedValues(bridge)).map((values) => values.destination_root), ['/home/anna/Ordin']);
    await close();
  });

  it('__kessaFlush sends the pending edit at once and settles only after the queued saves answered', async () => {
    const { page, bridge, close } = await openSettings(harness, { save_settings: { defer: true } }, { tab: 'kessa' });
    // A save already in flight (a slow folder check), then a typed edit and the flush.
    await switchFor(page, 'Suoni').click();
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'save_settings'), null, { what: 'first save' });
    await selectTab(page, 'watch');
    await page.locator('#panel-watch input.path').fill('/home/anna/Posta');
    await page.evaluate(() => {
      window.__flushed = false;
      window.__kessaFlush().then(() => { window.__flushed = true; });
    });
    await settle(page);
    assert.equal(await page.evaluate(() => window.__flushed), false);
    await bridge.settle('save_settings', { value: settingsView() });
    await until(page, () => window.__fakeBridge.calls.filter((c) => c.cmd === 'save_settings').length === 2, null, { what: 'flushed save' });
    await settle(page);
    assert.equal(await page.evaluate(() => window.__flushed), false, 'still waiting for the flushed save');
    await bridge.settle('save_settings', { value: settingsView() });
    await until(page, () => window.__flushed, null, { what: 'flush settled' });
    const sent = await savedValues(bridge);
    assert.equal(sent[1].watch.folder, '/home/anna/Posta');
    // Without a pending edit the flush sends nothing.
    await page.evaluate(() => window.__kessaFlush());
    await settle(page);
    assert.equal((await bridge.calls('save_settings')).length, 2);
    await close();
  });

  it('the window losing focus flushes a pending edit', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'chat' });
    await page.locator('textarea.persona').fill('Parla poco.');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'save_settings'), null, { what: 'save' });
    assert.equal((await savedValues(bridge))[0].personality, 'Parla poco.');
    await close();
  });
});

describe('page-side checks', () => {
  it('"800" in "Si addormenta dopo" refuses every save until corrected', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'kessa' });
    const sleep = '#panel-kessa input.minutes';
    await commit(page, sleep, '800');
    await waitStatus(page, 'Non salvato: i minuti del sonno vanno da 0 a 720.');
    const desc = () => page.locator(sleep).evaluate((input) => [input.classList.contains('invalid'),
      document.getElementById(input.getAttribute('aria-describedby')).textContent]);
    assert.deepEqual(await desc(), [true, 'Scrivi un numero di minuti da 0 a 720.']);

    const tricks = switchFor(page, 'Salti e capriole');
    await tricks.click();
    await settle(page);
    assert.equal(await status(page), 'error: Non salvato: i minuti del sonno vanno da 0 a 720.');
    assert.equal(await tricks.isChecked(), true, 'the switch returned');
    assert.equal((await bridge.calls('save_settings')).length, 0, 'nothing sent');

    await commit(page, sleep, '30');
    await waitStatus(page, 'Salvato.');
    assert.deepEqual(await desc(), [false, 'Minuti senza usare il computer. 0: non si addormenta mai.']);
    const [sent] = await savedValues(bridge);
    assert.deepEqual([sent.pet.sleep_idle_minutes, sent.pet.tricks], [30, true]);
    await close();
  });

  it('minutes bounds of each field', async () => {
    const { page, bridge, close } = await openSettings(harness);
    const table = [
      ['focus', 1, '1', 1], ['focus', 1, '60', 60], ['focus', 1, '0', 'i minuti di pausa vanno da 1 a 60.'],
      ['focus', 1, '61', 'i minuti di pausa vanno da 1 a 60.'], ['focus', 1, '2.5', 'i minuti di pausa vanno da 1 a 60.'],
      ['focus', 1, '', 'i minuti di pausa vanno da 1 a 60.'],
      ['focus', 0, '180', 180], ['focus', 0, '181', 'i minuti di lavoro vanno da 1 a 180.'],
      ['pause', 0, '15', 15], ['pause', 0, '14', 'i minuti della pausa attiva vanno da 15 a 180.'],
      ['kessa', 0, '0', 0], ['kessa', 0, '720', 720], ['kessa', 0, '721', 'i minuti del sonno vanno da 0 a 720.'],
    ];
    const read = { focus: [(v) => v.focus.minutes, (v) => v.focus.break_minutes], pause: [(v) => v.pause.minutes], kessa: [(v) => v.pet.sleep_idle_minutes] };
    for (const [tab, index, text, expected] of table) {
      await selectTab(page, tab);
      await bridge.clearCalls();
      const field = `#panel-${tab} input.minutes >> nth=${index}`;
      await commit(page, field, text);
      if (typeof expected === 'number') {
        await waitStatus(page, 'Salvato.');
        assert.equal(read[tab][index]((await savedValues(bridge))[0]), expected, `${tab} ${text}`);
      } else {
        await waitStatus(page, `Non salvato: ${expected}`);
        assert.equal((await bridge.calls('save_settings')).length, 0, `${tab} "${text}"`);
        // Put the field right again for the next case.
        await commit(page, field, tab === 'pause' ? '50' : tab === 'kessa' ? '30' : '5');
        await waitStatus(page, 'Salvato.');
      }
    }
    await close();
  });

  it('the first invalid entry made is the one reported', async () => {
    const { page, close } = await openSettings(harness, {}, { tab: 'focus' });
    await commit(page, '#panel-focus input.minutes >> nth=1', '99');
    await selectTab(page, 'kessa');
    await commit(page, '#panel-kessa input.minutes', '999');
    await waitStatus(page, 'Non salvato: i minuti di pausa vanno da 1 a 60.');
    await close();
  });

  it('a cleared time field refuses every save until a time is entered again', async () => {
    const { page, bridge, close } = await openSettings(harness, {}, { tab: 'kessa' });
    await commit(page, '#panel-kessa input.time >> nth=0', '');
    await waitStatus(page, 'Non salvato: Inizio della notte: scrivi un orario.');
    await switchFor(page, 'Cammina sulle finestre').click();
    await settle(page);
    assert.equal(await status(page), 'error: Non salvato: Inizio della notte: scrivi un orario.');
    assert.equal((await bridge.calls('save_settings')).length, 0);
    await commit(page, '#panel-kessa input.time >> nth=0', '22:30');
    await waitStatus(page, 'Salvato.');
    assert.equal((await savedValues(bridge))[0].pet.night_start, '22:30');
    await close();
  });
});

describe('dialog and folder picker', () => {
  it('the dialog takes the focus on its cancel button, Escape answers no, and the focus comes back', async () => {
    const { page, bridge, close } = await openSettings(harness);
    const move = switchFor(page, 'Sposta invece di copiare');
    await move.focus();
    await page.keyboard.press('Space');
    await until(page, () => document.querySelector('dialog').open, null, { what: 'dialog' });
    const shown = await page.evaluate(() => ({
      title: document.querySelector('dialog h2').textContent,
      buttons: [...document.querySelectorAll('dialog button')].map((b) => [b.textContent, b.className]),
      focused: document.activeElement.textContent,
    }));
    assert.deepEqual(shown, {
      title: 'Spostare i file invece di copiarli?',
      buttons: [['No, continua a copiare', 'cancel'], ['Sposta i file', 'primary']],
      focused: 'No, continua a copiare',
    });
    await page.keyboard.press('Escape');
    await until(page, () => !document.querySelector('dialog').open, null, { what: 'closed' });
    assert.deepEqual(await move.evaluate((input) => [input.checked, document.activeElement === input]), [false, true]);
    assert.equal((await bridge.calls('save_settings')).length, 0);
    await close();
  });

  it('"Sfoglia…" puts the chosen folder in and saves; cancelled changes nothing; a failure shows its text', async () => {
    const { page, bridge, close } = await openSettings(harness, { pick_folder: { value: '/media/anna/USB/Documenti' } }, { tab: 'watch' });
    const browse = page.locator('#panel-watch button.browse');
    assert.equal(await browse.getAttribute('aria-label'), 'Sfoglia: scegli la cartella da guardare');
    await browse.click();
    await waitStatus(page, 'Salvato.');
    assert.equal(await page.locator('#panel-watch input.path').inputValue(), '/media/anna/USB/Documenti');
    assert.equal((await savedValues(bridge))[0].watch.folder, '/media/anna/USB/Documenti');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('path')), true);

    await bridge.answer('pick_folder', { value: null });
    await browse.click();
    await settle(page);
    assert.equal((await bridge.calls('save_settings')).length, 1);
    assert.equal(await page.locator('#panel-watch input.path').inputValue(), '/media/anna/USB/Documenti');

    await bridge.answer('pick_folder', { error: null });
    await browse.click();
    await waitStatus(page, 'Impossibile aprire la scelta della cartella.');
    assert.equal(await browse.isEnabled(), true);
    await close();
  });

  it('no "Sfoglia…" without the folder dialog', async () => {
    const { page, close } = await openSettings(harness, { get_settings: { value: settingsView({ can_pick_folder: false, portable: true }) } });
    assert.equal(await page.locator('button.browse').count(), 0);
    assert.equal(await page.locator('.brand .tag').textContent(), 'Portatile');
    await close();
  });
});

describe('hostile texts', () => {
  const HOSTILE = '<img src=x onerror="window.__pwned=1">';
  const RLO = '\u202Eevil.pdf';
  const LONG = `/${'a'.repeat(300)}`;

  it('outside texts stay text, bidi-isolated, and never widen the page', async () => {
    const view = settingsView({ shortcut_error: HOSTILE, autostart: { available: true, enabled: false, blocked: RLO + LONG } },
      { search: { roots: [HOSTILE, RLO, LONG], read_contents: true } });
    const report = hardware();
    report.models[1] = model('ministral-8b', { last_error: HOSTILE + LONG });
    const { page, close } = await openSettings(harness, {
      get_settings: { value: view },
      list_operations: { value: [operation(1, { dest_dir: HOSTILE + LONG })] },
      list_amounts: { value: [amount('2025', RLO + LONG, 100, 1)] },
      test_destination: { value: { dir: LONG, warning: HOSTILE } },
      get_hardware: { value: report },
    });
    const overflow = () => page.evaluate(() => {
      const content = document.querySelector('.content');
      return content.scrollWidth - content.clientWidth;
    });
    for (const tab of ['tidy', 'search', 'pause', 'model', 'system']) {
      await selectTab(page, tab);
      assert.ok(await overflow() <= 0, `no sideways overflow on ${tab}`);
    }
    const found = await page.evaluate(([hostile, rlo, long]) => {
      const texts = [...document.querySelectorAll('bdi')].map((b) => b.textContent);
      return {
        images: document.querySelectorAll('img').length,
        pwned: window.__pwned ?? null,
        hostile: texts.filter((text) => text.startsWith(hostile)).length,
        rlo: texts.filter((text) => text.startsWith(rlo)).length,
        long: texts.filter((text) => text.includes(long)).length,
        isolated: [...document.querySelectorAll('bdi')].every((b) => getComputedStyle(b).unicodeBidi === 'isolate'),
        cutTitle: document.querySelector('.op-sub').title,
      };
    }, [HOSTILE, RLO, LONG]);
    assert.deepEqual(found, {
      images: 0, pwned: null, hostile: 10, rlo: 3, long: 11, isolated: true, cutTitle: HOSTILE + LONG,
    });
    await close();
  });
});
