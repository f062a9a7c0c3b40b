// The welcome page against a scripted bridge and a stopped clock: the Part's
// edge cases of step 3 as one table, starting and finishing, the live
// download and its polling (step 3, a download, a visible page), the focus
// after a redraw, failures of each command, and a hostile error text.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { hiddenControlsInReach } from '../support/hidden-controls.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const VIEWPORT = { width: 560, height: 680 };
const GiB = 2 ** 30;

const small = (fields = {}) => ({
  id: 'ministral-3b', label: 'Ministral 3 3B', size: 2147023008, license: 'Apache-2.0', present: false,
  active: true, recommended: true, blocked: null, partial: 0, needed_space: 2356738208, last_error: null, ...fields,
});
const big = (fields = {}) => ({
  id: 'ministral-8b', label: 'Ministral 3 8B', size: 5198911904, license: 'Apache-2.0', present: false,
  active: false, recommended: false, blocked: null, partial: 0, needed_space: 5408627104, last_error: null, ...fields,
});
const report = (fields = {}) => ({
  mem: { total_ram: 32 * GiB, available_ram: 16 * GiB, gpu: null }, gpu_off: false, portable: false,
  file_system: 'ext4', free_space: 100 * GiB, models: [small(), big()], recommended: 'ministral-3b',
  reason: 'Motivo.', low_ram: false, allow_low_ram: false, custom_model: false, download: null, ...fields,
});
const download = (fields = {}) => ({ id: 'ministral-8b', done: 0, total: 5198911904, eta_secs: null, speed_bps: null, retrying: false, ...fields });

// Makes document.hidden scriptable: window.__setHidden(true) hides the page.
const VISIBILITY = () => {
  let hidden = false;
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
  window.__setHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event('visibilitychange'));
  };
};

async function openWelcome(answers = {}, options = {}) {
  const opened = await harness.open('welcome.html', {
    get_ui_language: { value: options.language ?? 'it' },
    get_hardware: { value: report() },
    set_model: { value: report() },
    finish_welcome: { value: null },
    ...answers,
  }, { viewport: VIEWPORT, init: VISIBILITY, ...options });
  await until(opened.page, () => document.querySelector('#step-title'), null, { what: 'step 1' });
  return opened;
}

// What a user sees of the current step.
function readStep() {
  const visible = (element) => element && !element.hidden && element.offsetParent !== null;
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  return {
    stepLine: text('.step-line'),
    title: text('#step-title'),
    notes: [...document.querySelectorAll('.note')].filter(visible).map((n) => `${n.className.replace('note ', '')}${n.getAttribute('role') === 'alert' ? '!' : ''}: ${n.textContent}`),
    facts: [...document.querySelectorAll('.facts dt')].map((dt) => `${dt.textContent}: ${dt.nextElementSibling.textContent}`),
    choices: [...document.querySelectorAll('.choice')].map((label) => {
      const radio = label.querySelector('input');
      return `${radio.checked ? '(x)' : '( )'}${radio.disabled ? ' disabled' : ''} ${label.querySelector('.choice-text').textContent}`;
    }),
    progress: document.querySelector('progress') ? {
      value: document.querySelector('progress').value,
      max: document.querySelector('progress').max,
      name: document.querySelector('progress').getAttribute('aria-label'),
      text: text('.progress-text'),
    } : null,
    buttons: [...document.querySelectorAll('.foot button')].map((b) => `${b.textContent}${b.classList.contains('primary') ? '*' : ''}${b.disabled ? ' (disabled)' : ''}`),
    busyLine: text('[aria-busy="true"]'),
    focused: document.activeElement?.id || document.activeElement?.tagName.toLowerCase() || null,
  };
}
const read = (page) => page.evaluate(readStep);
// The fake bridge answers at once and the clock stands still: one more task of the
// page lets every answer it started arrive.
const settled = (page) => page.evaluate(() => null);
const clickButton = async (page, label) => {
  await page.locator('.foot button', { hasText: label }).first().click();
  await settled(page);
};
async function toStepThree(page) {
  await clickButton(page, 'Avanti');
  await clickButton(page, 'Ho capito, avanti');
  await until(page, () => document.querySelector('.step-line')?.textContent === 'Passo 3 di 3', null, { what: 'step 3' });
}
const callsOf = async (bridge, cmd) => (await bridge.calls(cmd)).map((c) => c.args);

describe('welcome page', () => {
  it('keeps the controls a step hides out of sight and out of the Tab order', async () => {
    const { page, close } = await openWelcome();
    assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] }, 'step 1');
    await toStepThree(page);
    assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] }, 'step 3');
    await close();
  });

  it('walks steps 1 and 2 with the focus on each title', async () => {
    const { page, close } = await openWelcome();
    let step = await read(page);
    assert.equal(step.stepLine, 'Passo 1 di 3');
    assert.equal(step.title, 'Benvenuto in Brivo');
    assert.deepEqual(step.buttons, ['Avanti*']);
    assert.equal(step.focused, 'step-title');
    assert.equal(await page.title(), 'Benvenuto – Brivo');
    await clickButton(page, 'Avanti');
    step = await read(page);
    assert.equal(step.title, 'Privacy e intelligenza artificiale');
    assert.deepEqual(step.buttons, ['Indietro', 'Ho capito, avanti*']);
    assert.equal(step.focused, 'step-title');
    assert.match(await page.textContent('.frame'), /Documenti, archivio, chat e note restano qui\./);
    await clickButton(page, 'Indietro');
    assert.equal((await read(page)).title, 'Benvenuto in Brivo');
    await close();
  });

  it('rings the focused title only while the user works the keyboard', async () => {
    const { page, close } = await openWelcome();
    const ring = () => page.evaluate(() => {
      const title = document.querySelector('#step-title');
      return `${document.querySelector('.step-line').textContent}: ${document.activeElement === title ? 'title focused' : 'title not focused'}, `
        + `outline ${getComputedStyle(title).outlineStyle}`;
    });
    const pressOn = async (label, key) => {
      await page.locator('.foot button', { hasText: label }).first().focus();
      await page.keyboard.press(key);
      await settled(page);
    };
    const seen = [await ring()];
    await clickButton(page, 'Avanti');
    seen.push(await ring());
    await pressOn('Ho capito, avanti', 'Enter');
    await until(page, () => document.querySelector('.facts'), null, { what: 'step 3' });
    seen.push(await ring());
    await pressOn('Indietro', ' ');
    seen.push(await ring());
    await clickButton(page, 'Indietro');
    seen.push(await ring());
    assert.deepEqual(seen, [
      'Passo 1 di 3: title focused, outline none',
      'Passo 2 di 3: title focused, outline none',
      'Passo 3 di 3: title focused, outline solid',
      'Passo 2 di 3: title focused, outline solid',
      'Passo 1 di 3: title focused, outline none',
    ]);
    await close();
  });

  it('rings the primary button after Tab in colours that stand out from the button and the footer', async () => {
    const { page, close } = await openWelcome();
    // The rings drawn around the focused element, innermost first, and the colours beside them.
    const readRing = () => page.evaluate(() => {
      const button = document.activeElement;
      const style = getComputedStyle(button);
      const rings = [...style.boxShadow.matchAll(/(rgba?\([^)]*\))((?:\s+-?[\d.]+px)+)/g)]
        .map(([, colour, lengths]) => ({ colour, spread: Number(lengths.trim().split(/\s+/)[3]?.replace('px', '') ?? 0) }))
        .sort((a, b) => a.spread - b.spread)
        .map((ring) => ring.colour);
      if (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) rings.push(style.outlineColor);
      return {
        label: button.textContent,
        rings,
        button: style.backgroundColor,
        footer: getComputedStyle(document.querySelector('.foot')).backgroundColor,
      };
    });
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((part) => {
        const c = Number(part) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const contrast = (a, b) => {
      const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (light + 0.05) / (dark + 0.05);
    };
    try {
      for (const colorScheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme });
        await page.locator('#step-title').focus();
        await page.keyboard.press('Tab');
        const seen = await readRing();
        assert.equal(seen.label, 'Avanti', colorScheme);
        assert.ok(seen.rings.length > 0, `${colorScheme}: no ring at all`);
        const inner = contrast(seen.rings[0], seen.button);
        const outer = contrast(seen.rings.at(-1), seen.footer);
        assert.ok(inner >= 3, `${colorScheme}: ring ${seen.rings[0]} beside the button ${seen.button}: contrast ${inner.toFixed(2)}`);
        assert.ok(outer >= 3, `${colorScheme}: ring ${seen.rings.at(-1)} on the footer ${seen.footer}: contrast ${outer.toFixed(2)}`);
      }
    } finally {
      await page.emulateMedia({ colorScheme: null });
    }
    await close();
  });

  const cases = [
    {
      name: 'low memory and low-memory use not allowed',
      report: report({ mem: { total_ram: 4 * GiB, available_ram: GiB, gpu: null }, low_ram: true, recommended: null,
        reason: 'Questo computer ha 4 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino resta spento.',
        models: [small({ recommended: false }), big({ blocked: 'Servono almeno 16 GB di memoria (qui 4 GB).' })] }),
      notes: ['warn: Questo computer ha 4 GB di memoria: sotto i 6 GB un modello lo rallenterebbe troppo, quindi il riordino resta spento. Puoi provarlo lo stesso da Impostazioni, Modello.'],
      memory: 'Memoria: serve almeno 6 GB, qui 4 GB · non basta',
      choices: 0,
      buttons: ['Indietro', 'Inizia*'],
    },
    {
      name: 'low memory without a reason',
      report: report({ mem: { total_ram: 4 * GiB, available_ram: GiB, gpu: null }, low_ram: true, reason: '' }),
      notes: ['warn: Con così poca memoria il modello rallenterebbe troppo il computer: il riordino resta spento. Puoi provarlo lo stesso da Impostazioni, Modello.'],
      memory: 'Memoria: serve almeno 6 GB, qui 4 GB · non basta',
      choices: 0,
      buttons: ['Indietro', 'Inizia*'],
    },
    {
      name: 'a model chosen by hand in config.json',
      report: report({ custom_model: true, models: [small({ active: false }), big()] }),
      notes: ['info: È in uso un modello scelto a mano in config.json: non verrà cambiato.'],
      memory: 'Memoria: serve almeno 6 GB, qui 32 GB · va bene',
      choices: 0,
      buttons: ['Indietro', 'Inizia*'],
    },
    {
      name: 'present and active from the start',
      report: report({ models: [small({ present: true, needed_space: 0 }), big()] }),
      notes: ['success: Ministral 3 3B è pronto.'],
      memory: 'Memoria: serve almeno 6 GB, qui 32 GB · va bene',
      choices: 2,
      buttons: ['Indietro', 'Inizia*'],
    },
    {
      name: 'memory not readable, free space unknown',
      report: report({ mem: { total_ram: 0, available_ram: 0, gpu: null }, free_space: null }),
      notes: [],
      memory: 'Memoria: non rilevabile',
      space: 'Spazio libero: servono 2,2 GB',
      choices: 2,
      buttons: ['Indietro', 'Più tardi', 'Scarica Ministral 3 3B e inizia*'],
    },
    {
      name: 'too little free space',
      report: report({ free_space: GiB }),
      notes: [],
      memory: 'Memoria: serve almeno 6 GB, qui 32 GB · va bene',
      space: 'Spazio libero: servono 2,2 GB, qui 1 GB · non basta',
      choices: 2,
      buttons: ['Indietro', 'Più tardi', 'Scarica Ministral 3 3B e inizia*'],
    },
  ];
  for (const c of cases) {
    it(`step 3: ${c.name}`, async () => {
      const { page, close } = await openWelcome({ get_hardware: { value: c.report } });
      await toStepThree(page);
      const step = await read(page);
      assert.equal(step.title, 'Il modello linguistico');
      assert.deepEqual(step.notes, c.notes);
      assert.equal(step.facts[0], c.memory);
      if (c.space) assert.equal(step.facts[1], c.space);
      assert.equal(step.facts.at(-1), 'Sistema: Linux con X11 (Debian 12 o successiva)');
      assert.equal(step.choices.length, c.choices);
      assert.deepEqual(step.buttons, c.buttons);
      await close();
    });
  }

  it('the recommended bigger model is chosen first; ticking the smaller one changes the need and the button', async () => {
    const answer = report({ recommended: 'ministral-8b', models: [small({ recommended: false }), big({ recommended: true })] });
    const { page, close } = await openWelcome({ get_hardware: { value: answer } });
    await toStepThree(page);
    let step = await read(page);
    assert.equal(step.facts[0], 'Memoria: serve almeno 16 GB, qui 32 GB · va bene');
    assert.deepEqual(step.buttons, ['Indietro', 'Più tardi', 'Scarica Ministral 3 8B e inizia*']);
    assert.equal(step.choices[1],
      '(x) Ministral 3 8BConsigliato per questo computerPiù preciso: per computer con 16 GB di memoria e una scheda video.'
      + '4,8 GB da scaricare: circa 14 minuti con una connessione da 50 Mbit/s, circa 1 ora e 12 minuti a 10 Mbit/s.'.replace('circa 1 ora', 'circa un’ora'));
    await page.locator('#model-ministral-3b').check();
    await settled(page);
    step = await read(page);
    assert.equal(step.facts[0], 'Memoria: serve almeno 6 GB, qui 32 GB · va bene');
    assert.deepEqual(step.buttons, ['Indietro', 'Più tardi', 'Scarica Ministral 3 3B e inizia*']);
    assert.equal(step.focused, 'model-ministral-3b', 'the focus stays on the ticked radio after the redraw');
    await close();
  });

  it('a blocked model is dimmed with its sentence and cannot be ticked', async () => {
    const answer = report({ models: [small(), big({ blocked: 'La cartella dei modelli è su un disco FAT32.' })] });
    const { page, close } = await openWelcome({ get_hardware: { value: answer } });
    await toStepThree(page);
    const step = await read(page);
    assert.match(step.choices[1], /^\( \) disabled Ministral 3 8B.*La cartella dei modelli è su un disco FAT32\.$/);
    assert.equal(await page.locator('.choice.dimmed').count(), 1);
    await close();
  });

  it('starting a present model that is not active, then finishing', async () => {
    const before = report({ models: [small({ active: false, present: true, recommended: true, needed_space: 0 }), big({ active: true })] });
    const afterSwitch = report({ models: [small({ present: true, needed_space: 0 }), big()] });
    const { page, bridge, close } = await openWelcome({ get_hardware: { value: before }, set_model: { value: afterSwitch } });
    await toStepThree(page);
    assert.deepEqual((await read(page)).buttons, ['Indietro', 'Più tardi', 'Inizia*']);
    await clickButton(page, 'Inizia');
    await until(page, () => document.querySelector('.note.success'), null, { what: 'ready note' });
    assert.deepEqual(await callsOf(bridge, 'set_model'), [{ id: 'ministral-3b' }]);
    assert.deepEqual(await callsOf(bridge, 'finish_welcome'), [{ close: false }]);
    let step = await read(page);
    assert.deepEqual(step.notes, ['success: Ministral 3 3B è pronto.']);
    assert.deepEqual(step.buttons, ['Indietro', 'Inizia*']);
    await clickButton(page, 'Inizia');
    assert.deepEqual(await callsOf(bridge, 'finish_welcome'), [{ close: false }, { close: true }]);
    step = await read(page);
    assert.deepEqual(step.buttons, ['Indietro (disabled)', 'Inizia* (disabled)'], 'busy until the window closes');
    await close();
  });

  it('downloads with live progress, announces tenths and stops polling once the model is ready', async () => {
    const choosing = report({ recommended: 'ministral-8b', models: [small({ recommended: false }), big({ recommended: true })] });
    const started = report({ models: choosing.models, download: download() });
    const { page, bridge, close } = await openWelcome({
      get_hardware: { value: choosing }, set_model: { defer: true },
    });
    await toStepThree(page);
    await clickButton(page, 'Scarica Ministral 3 8B e inizia');
    let step = await read(page);
    assert.deepEqual(step.buttons, ['Indietro (disabled)', 'Più tardi (disabled)', 'Preparazione…* (disabled)']);
    await bridge.settle('set_model', { value: started });
    await until(page, () => document.querySelector('progress'), null, { what: 'progress' });
    step = await read(page);
    assert.deepEqual(step.buttons, ['Indietro', 'Chiudi*']);
    assert.equal(step.progress.name, 'Download di Ministral 3 8B');
    assert.equal(step.progress.text, '0%: 0 GB di 4,8 GB');
    assert.equal(await page.textContent('[aria-live]'), '');

    await bridge.clearCalls();
    await bridge.answer('get_hardware', { value: report({ models: choosing.models,
      download: download({ done: 2599455952, speed_bps: 12500000, eta_secs: 208, retrying: true }) }) });
    const bar = await page.evaluateHandle(() => document.querySelector('progress'));
    await page.clock.runFor(1000);
    await until(page, () => document.querySelector('.progress-text').textContent.startsWith('50%'), null, { what: 'update' });
    step = await read(page);
    assert.equal(step.progress.text, '50%: 2,4 GB di 4,8 GB · 12,5 MB/s · ancora circa 3 minuti');
    assert.equal(step.progress.value, 2599455952);
    assert.deepEqual(step.notes, ['warn: Connessione interrotta: il download riprende a breve, senza perdere la parte già scaricata.']);
    assert.equal(await page.textContent('[aria-live]'), '50%');
    assert.equal(await bar.evaluate((element) => element.isConnected), true, 'updated in place, not redrawn');
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 1);

    // The download finishes between two polls.
    await bridge.answer('get_hardware', { value: report({ models: [small({ recommended: false, active: false }),
      big({ present: true, active: true, recommended: true, needed_space: 0 })] }) });
    await page.clock.runFor(1000);
    await until(page, () => document.querySelector('.note.success'), null, { what: 'verified note' });
    step = await read(page);
    assert.deepEqual(step.notes, ['success: Ministral 3 8B è scaricato, verificato e pronto.']);
    assert.deepEqual(step.buttons, ['Indietro', 'Inizia*']);
    assert.equal(await page.textContent('[aria-live]'), 'Ministral 3 8B è scaricato, verificato e pronto.');
    await bridge.clearCalls();
    await page.clock.runFor(5000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 0, 'no download: no polling');
    await close();
  });

  it('polls only on step 3, during a download, while the page is visible', async () => {
    const running = report({ download: download({ id: 'ministral-3b', done: 1000, total: 2147023008 }) });
    const { page, bridge, close } = await openWelcome({ get_hardware: { value: running } });
    await settled(page);
    await bridge.clearCalls();
    await page.clock.runFor(3000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 0, 'not on step 1');
    await toStepThree(page);
    assert.equal((await read(page)).progress.name, 'Download di Ministral 3 3B', 'opened during a download: its progress');
    await page.clock.runFor(3000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 3);
    await page.evaluate(() => window.__setHidden(true));
    await page.clock.runFor(1000);  // the poll already scheduled runs once more
    await bridge.clearCalls();
    await page.clock.runFor(5000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 0, 'hidden: no polling');
    await page.evaluate(() => window.__setHidden(false));
    await page.clock.runFor(1000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 1, 'visible again: polling again');
    await clickButton(page, 'Indietro');
    await bridge.clearCalls();
    await page.clock.runFor(3000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 0, 'not on step 2');
    await close();
  });

  it('a failed first read shows its text with only Indietro; going back clears it', async () => {
    const { page, bridge, close } = await openWelcome({ get_hardware: { defer: true } });
    await toStepThree(page);
    let step = await read(page);
    assert.equal(step.busyLine, 'Verifica dei requisiti…');
    assert.deepEqual(step.buttons, ['Indietro']);
    await bridge.settle('get_hardware', { error: 'Errore interno: riprova tra un attimo.' });
    await settled(page);
    step = await read(page);
    assert.equal(step.busyLine, 'Errore interno: riprova tra un attimo.');
    assert.deepEqual(step.buttons, ['Indietro']);
    await clickButton(page, 'Indietro');
    await clickButton(page, 'Ho capito, avanti');
    step = await read(page);
    assert.equal(step.busyLine, 'Verifica dei requisiti…');
    await page.clock.runFor(5000);
    assert.equal((await callsOf(bridge, 'get_hardware')).length, 1, 'no new read without a download to follow');
    await close();
  });

  it('failures of set_model and of finishing show as alerts and the buttons work again', async () => {
    const { page, bridge, close } = await openWelcome({
      set_model: { error: 'Impossibile salvare la tua risposta sul disco.' },
      finish_welcome: { error: {} },
    });
    await toStepThree(page);
    await clickButton(page, 'Scarica Ministral 3 3B e inizia');
    await until(page, () => document.querySelector('.note[role="alert"]'), null, { what: 'alert' });
    let step = await read(page);
    assert.deepEqual(step.notes, ['warn!: Impossibile salvare la tua risposta sul disco.']);
    assert.deepEqual(step.buttons, ['Indietro', 'Più tardi', 'Scarica Ministral 3 3B e inizia*']);
    assert.deepEqual(await callsOf(bridge, 'finish_welcome'), [], 'not after a failed start');
    await clickButton(page, 'Più tardi');
    await until(page, () => document.querySelector('.note[role="alert"]')?.textContent.startsWith('Impossibile salvare la scelta'), null, { what: 'finish alert' });
    step = await read(page);
    assert.deepEqual(step.notes, ['warn!: Impossibile salvare la scelta: riprova.']);
    assert.deepEqual(step.buttons, ['Indietro', 'Più tardi', 'Scarica Ministral 3 3B e inizia*']);
    await close();
  });

  it('a hostile download error is shown as text', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><b>rotto</b>';
    const answer = report({ models: [small({ last_error: hostile }), big()] });
    const { page, close } = await openWelcome({ get_hardware: { value: answer } });
    await toStepThree(page);
    const step = await read(page);
    assert.deepEqual(step.notes, [`warn!: Il download non è riuscito: ${hostile}`]);
    assert.deepEqual(step.buttons, ['Indietro', 'Più tardi', 'Riprova*']);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.equal(await page.locator('.note b, .note img').count(), 0);
    await close();
  });

  it('speaks English and tells the portable version apart', async () => {
    const { page, close } = await openWelcome({ get_hardware: { value: report({ portable: true }) } }, { language: 'en' });
    assert.equal(await page.title(), 'Welcome – Brivo');
    await clickButton(page, 'Next');
    assert.match(await page.textContent('.frame'), /stay on the USB drive/);
    await clickButton(page, 'Got it, next');
    const step = await read(page);
    assert.equal(step.stepLine, 'Step 3 of 3');
    assert.equal(step.facts[0], 'Memory: at least 6 GB needed, 32 GB here · fine');
    assert.equal(step.facts.at(-1), 'System: Linux with X11 (Debian 12 or later)');
    assert.deepEqual(step.buttons, ['Back', 'Later', 'Download Ministral 3 3B and start*']);
    assert.match(await page.textContent('.lead'), /downloaded once to the USB drive/);
    await close();
  });
});
