// The shared page modules in the browser: the language settled at load, one
// wrapper per command with the argument keys the commands read, event
// subscriptions, language changes, the element builder, the sound gates and
// the in-browser simulation.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

// Any page loads the module; the ask page is the smallest.
async function openModulePage(answers = {}, options = {}) {
  const opened = await harness.open('ask.html', {
    get_ui_language: { value: 'it' },
    get_pending_ask: { value: null },
    ...answers,
  }, options);
  await until(opened.page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'get_pending_ask'), null, { what: 'module loaded' });
  return opened;
}

// [wrapper, arguments, command, keys in order, arguments sent (when not the
// arguments themselves zipped with the keys)].
const WRAPPERS = [
  ['dropFiles', [['/a.pdf']], 'drop_files', ['paths']],
  ['kessaInput', ['click'], 'kessa_input', ['kind', 'data'], { kind: 'click', data: null }],
  ['kessaInput', ['anim_done', 'jump'], 'kessa_input', ['kind', 'data']],
  ['getKessaState', [], 'get_kessa_state', []],
  ['loadSkin', [], 'load_skin', []],
  ['bubbleHold', [true], 'bubble_hold', ['hold']],
  ['getPendingAsk', [], 'get_pending_ask', []],
  ['answerAsk', [3, 'no'], 'answer_ask', ['id', 'action']],
  ['getPendingBatch', [], 'get_pending_batch', []],
  ['confirmBatch', [{ batch_id: 1 }], 'confirm_batch', ['edit']],
  ['cancelBatch', [], 'cancel_batch', []],
  ['previewDestination', [1, 'lavoro', 'Fatture'], 'preview_destination', ['batchId', 'category', 'folderName']],
  ['reclassifyItem', [1, 2], 'reclassify_item', ['batchId', 'itemId']],
  ['getSettings', [], 'get_settings', []],
  ['saveSettings', [{ dnd: false }], 'save_settings', ['values', 'moveConfirmed'], { values: { dnd: false }, moveConfirmed: false }],
  ['saveSettings', [{ dnd: true }, true], 'save_settings', ['values', 'moveConfirmed']],
  ['testDestination', ['{anno}', 'lavoro'], 'test_destination', ['template', 'category']],
  ['pickFolder', [], 'pick_folder', []],
  ['listOperations', [], 'list_operations', ['limit'], { limit: 50 }],
  ['undoLast', [7], 'undo_last', ['operationId']],
  ['clearHistory', [], 'clear_history', []],
  ['listAmounts', [], 'list_amounts', ['limit'], { limit: 100 }],
  ['openLicenses', [], 'open_licenses', []],
  ['openProjectPage', ['site'], 'open_project_page', ['page']],
  ['openWelcome', [], 'open_welcome', []],
  ['getHardware', [], 'get_hardware', []],
  ['setModel', ['ministral-3b'], 'set_model', ['id']],
  ['deleteModel', ['ministral-8b'], 'delete_model', ['id']],
  ['setAutostart', [true], 'set_autostart', ['enabled']],
  ['finishWelcome', [false], 'finish_welcome', ['close']],
  ['listReminders', [], 'list_reminders', []],
  ['addReminder', ['2025-06-01', '09:30', 'Bolletta'], 'add_reminder', ['date', 'time', 'text']],
  ['addReminder', ['2025-06-01', undefined, 'Bolletta'], 'add_reminder', ['date', 'time', 'text'], { date: '2025-06-01', time: null, text: 'Bolletta' }],
  ['deleteReminder', [3], 'delete_reminder', ['id']],
  ['listNotes', [], 'list_notes', ['limit'], { limit: 200 }],
  ['addNote', ['Comprare il latte'], 'add_note', ['text']],
  ['deleteNote', [4], 'delete_note', ['id']],
  ['exportRemindersIcs', [], 'export_reminders_ics', []],
  ['openDocument', [5], 'open_document', ['id']],
  ['revealDocument', [6], 'reveal_document', ['id']],
  ['pdfCanPick', [], 'pdf_can_pick', []],
  ['pdfPick', ['merge'], 'pdf_pick', ['what']],
  ['pdfInspect', [['/a.pdf']], 'pdf_inspect', ['paths']],
  ['pdfCombine', [['/a.pdf', '/b.png']], 'pdf_combine', ['paths']],
  ['pdfExtract', ['/a.pdf', '1-3'], 'pdf_extract', ['path', 'pages']],
  ['pdfShow', ['/a.pdf', true], 'pdf_show', ['path', 'reveal']],
  ['pdfUndo', ['/a.pdf'], 'pdf_undo', ['path']],
];

const CHAT_WRAPPERS = [
  ['chatSend', ['ciao'], 'chat_send', ['text']],
  ['chatClose', [], 'chat_close', []],
  ['chatAttach', ['/a.pdf'], 'chat_attach', ['path']],
  ['chatDetach', [], 'chat_detach', []],
  ['chatResize', [120.5], 'chat_resize', ['height']],
  ['chatCancel', [], 'chat_cancel', []],
  ['chatOpenHit', ['document', 3], 'chat_open_hit', ['kind', 'id']],
  ['chatRevealHit', ['file', -1], 'chat_reveal_hit', ['kind', 'id']],
  ['chatUndoHit', ['note', 9], 'chat_undo_hit', ['kind', 'id']],
];

const SUBSCRIPTIONS = [
  ['shared/ipc.js', 'onAnim', 'kessa://anim'],
  ['shared/ipc.js', 'onLook', 'kessa://look'],
  ['shared/ipc.js', 'onSound', 'kessa://sound'],
  ['shared/ipc.js', 'onVisible', 'kessa://visible'],
  ['shared/ipc.js', 'onClip', 'kessa://clip'],
  ['shared/ipc.js', 'onOutfit', 'kessa://outfit'],
  ['shared/ipc.js', 'onSeasonal', 'kessa://seasonal'],
  ['shared/ipc.js', 'onSay', 'kessa://say'],
  ['shared/ipc.js', 'onBubbleHide', 'kessa://bubble-hide'],
  ['shared/ipc.js', 'onAsk', 'kessa://ask'],
  ['shared/ipc.js', 'onAskClose', 'kessa://ask-close'],
  ['shared/chat-ipc.js', 'onChatDelta', 'kessa://chat-delta'],
  ['shared/chat-ipc.js', 'onChatDone', 'kessa://chat-done'],
  ['shared/chat-ipc.js', 'onChatResults', 'kessa://chat-results'],
];

function zip(keys, args) {
  return Object.fromEntries(keys.map((key, i) => [key, args[i]]));
}

// Tests that only read what the module offers share one loaded page.
describe('shared module on one loaded page', () => {
  const COMMANDS = [...WRAPPERS, ...CHAT_WRAPPERS].map(([, , cmd]) => cmd);
  let loaded;
  before(async () => {
    loaded = await openModulePage(Object.fromEntries(COMMANDS.map((cmd) => [cmd, { value: null }])));
  });
  after(() => loaded.close());

  describe('commands and events', () => {
    it('sends every command under the keys its body reads, with the defaults', async () => {
      const { page, bridge } = loaded;
      await bridge.clearCalls();
      await page.evaluate(async ([main, chat]) => {
        const modules = { ipc: await import('/shared/ipc.js'), chat: await import('/shared/chat-ipc.js') };
        for (const [name, args] of main) await modules.ipc[name](...args);
        for (const [name, args] of chat) await modules.chat[name](...args);
      }, [WRAPPERS.map(([name, args]) => [name, args]), CHAT_WRAPPERS.map(([name, args]) => [name, args])]);
      const calls = await bridge.calls();
      const expected = [...WRAPPERS, ...CHAT_WRAPPERS].map(([, args, cmd, keys, sent]) => ({
        cmd,
        keys,
        args: sent ?? zip(keys, args),
      }));
      assert.deepEqual(calls, expected);
      assert.equal(new Set(COMMANDS).size, 53, 'one wrapper per page command but get_ui_language and chat_open');
    });

    it('passes a failed command\'s text on unchanged', async () => {
      const text = 'Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.';
      const { page, bridge } = loaded;
      await bridge.answer('list_notes', { error: text });
      const failure = await page.evaluate(async () => {
        const { listNotes } = await import('/shared/ipc.js');
        const { errorText } = await import('/shared/dom.js');
        return listNotes().then(() => 'resolved', (error) => errorText(error, 'fallback'));
      });
      assert.equal(failure, text);
      await bridge.answer('list_notes', { value: null });
    });

    it('subscribes each event by name and hands the handler the payload', async () => {
      const { page, bridge } = loaded;
      const before = (await bridge.listens()).length;
      await page.evaluate(async (table) => {
        window.__heard = [];
        for (const [file, name, event] of table) {
          const module = await import(`/${file}`);
          await module[name]((payload) => window.__heard.push([event, payload]));
        }
      }, SUBSCRIPTIONS);
      assert.deepEqual((await bridge.listens()).slice(before), SUBSCRIPTIONS.map(([, , event]) => event));
      await bridge.emit('kessa://clip', { left: 3, right: 0 });
      assert.deepEqual(await page.evaluate(() => window.__heard), [['kessa://clip', { left: 3, right: 0 }]]);
    });

    it('writes page log lines through the shell at information level for the pet', async () => {
      const { page, bridge } = loaded;
      await bridge.clearCalls();
      await page.evaluate(async () => (await import('/shared/ipc.js')).pageLog('ketta: prova'));
      assert.deepEqual(await bridge.calls('log'), [{ cmd: 'log', keys: ['level', 'message', 'location'], args: { level: 3, message: 'ketta: prova', location: 'ketta' } }]);
    });
  });

  describe('elements', () => {
    it('builds elements with the attribute rules and children as text', async () => {
      const { page } = loaded;
      const built = await page.evaluate(async () => {
        const { makeElement, htmlToElement } = await import('/shared/dom.js');
        const element = makeElement(
          'div',
          { class: 'card', draggable: false, hidden: false, disabled: true, 'aria-hidden': false, title: undefined, 'data-n': 0 },
          '<b>fattura</b>.pdf',
          null,
          '',
          [makeElement('span', {}, 'uno'), 2],
        );
        const fragment = htmlToElement('  <p class="x"><i>a</i></p><p>b</p>');
        return { html: element.outerHTML, fragment: fragment.outerHTML };
      });
      assert.equal(built.html, '<div class="card" draggable="false" disabled="" aria-hidden="false" data-n="0">&lt;b&gt;fattura&lt;/b&gt;.pdf<span>uno</span>2</div>');
      assert.equal(built.fragment, '<p class="x"><i>a</i></p>');
    });

    it('draws icons as stroked 24-unit drawings in the current colour', async () => {
      const { page } = loaded;
      const icons = await page.evaluate(async () => {
        const { categoryIcons, uiIcons } = await import('/shared/icons.js');
        const read = (svg) => [svg.getAttribute('class'), svg.getAttribute('width'), svg.getAttribute('viewBox'), svg.getAttribute('stroke'), svg.getAttribute('aria-hidden'), svg.getAttribute('focusable')];
        return {
          categories: Object.keys(categoryIcons),
          lavoro: read(categoryIcons.lavoro()),
          chevron: uiIcons.chevronDown().hasAttribute('data-chevron'),
          sizes: Object.fromEntries(Object.entries(uiIcons).map(([name, make]) => [name, Number(make().getAttribute('width'))])),
        };
      });
      assert.deepEqual(icons.categories, ['lavoro', 'viaggio', 'scuola', 'fatture', 'personale', 'altro']);
      assert.deepEqual(icons.lavoro, ['ico', '20', '0 0 24 24', 'currentColor', 'true', 'false']);
      assert.equal(icons.chevron, true);
      assert.deepEqual(icons.sizes, {
        folder: 16, file: 16, arrowRight: 16, chevronDown: 16, close: 18, warn: 16, clock: 14, check: 16, skip: 16, mark: 20, bigCheck: 44, bigWarn: 44,
      });
    });
  });
});

describe('shared module: language', () => {
  const language = (page) => page.evaluate(async () => {
    const ipc = await import('/shared/ipc.js');
    return [document.documentElement.lang, ipc.pageLanguage, ipc.isEnglish, ipc.pageLocale, ipc.pickText('ciao', 'hello'), ipc.t('sì', 'yes'), ipc.formatCents(123456)];
  });

  it('takes the language from the shell before the page script runs', async () => {
    const { page, close } = await openModulePage({ get_ui_language: { value: 'en' } });
    assert.deepEqual(await language(page), ['en', 'en', true, 'en-GB', 'hello', 'yes', '€1,234.56']);
    assert.equal(await page.title(), 'Brivo – question');
    await close();
  });

  it('falls back to the lang parameter, then the webview language, when the shell call fails', async () => {
    const broken = { get_ui_language: { error: 'Command get_ui_language not found' } };
    const withQuery = await openModulePage(broken, { query: '?lang=en' });
    assert.deepEqual((await language(withQuery.page)).slice(0, 2), ['en', 'en']);
    assert.ok(withQuery.problems.some((line) => line.includes('get_ui_language')));
    await withQuery.close({ allowProblems: true });
    // A webview in English (the rule's last resort would be Italian).
    const englishWebview = () => Object.defineProperty(Navigator.prototype, 'language', { get: () => 'en-US' });
    const fromWebview = await openModulePage(broken, { init: englishWebview });
    assert.deepEqual((await language(fromWebview.page)).slice(0, 2), ['en', 'en']);
    await fromWebview.close({ allowProblems: true });
  });

  it('reloads on a language change and ignores the language already in use', async () => {
    const { page, bridge, close } = await openModulePage({ get_ui_language: { value: 'it' } });
    await page.evaluate(async () => {
      window.__before = true;
      await (await import('/shared/ipc.js')).watchLanguage();
    });
    assert.ok((await bridge.listens()).includes('kessa://language'));
    await bridge.emit('kessa://language', 'it');
    assert.equal(await page.evaluate(() => window.__before ?? false), true);
    const reloaded = page.waitForEvent('load');
    await bridge.emit('kessa://language', 'en');
    await reloaded;
    assert.equal(await page.evaluate(() => window.__before ?? false), false);
    await close();
  });
});

// A recording stand-in for the page's audio output.
function fakeAudio() {
  const audio = { created: 0, latency: null, pendingResumes: [], tones: 0, suspended: 0 };
  window.__audio = audio;
  const param = () => ({ value: 0, setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} });
  const node = (extra = {}) => ({ connect() {}, start() {}, stop() {}, ...extra });
  window.AudioContext = class {
    constructor(options) {
      audio.created += 1;
      audio.latency = options?.latencyHint ?? null;
      this.currentTime = 0;
      this.sampleRate = 48000;
      this.destination = {};
    }

    resume() {
      return new Promise((resolve) => audio.pendingResumes.push(resolve));
    }

    suspend() {
      audio.suspended += 1;
      return Promise.resolve();
    }

    createGain() {
      return node({ gain: param() });
    }

    createOscillator() {
      audio.tones += 1;
      return node({ frequency: param() });
    }

    createBiquadFilter() {
      return node({ frequency: param(), Q: { value: 0 } });
    }

    createBuffer(channels, length) {
      return { getChannelData: () => new Float32Array(length) };
    }

    createBufferSource() {
      audio.tones += 1;
      return node();
    }
  };
  window.__resumeAudio = () => {
    for (const resolve of audio.pendingResumes.splice(0)) resolve();
  };
}

describe('shared module: sounds', () => {
  const audio = (page) => page.evaluate(() => ({ ...window.__audio, pendingResumes: window.__audio.pendingResumes.length }));

  it('plays nothing at volume 0, a bad volume or an unknown name', async () => {
    const { page, close } = await openModulePage({}, { init: fakeAudio });
    await page.evaluate(async () => {
      const { playSound } = await import('/shared/sounds.js');
      playSound('done', 0);
      playSound('done', -1);
      playSound('done', 'forte');
      playSound('fanfare', 1);
    });
    assert.equal((await audio(page)).created, 0);
    await close();
  });

  it('plays 20 ms after the output resumes and suspends it two seconds after the sound', async () => {
    const { page, close } = await openModulePage({}, { init: fakeAudio });
    await page.evaluate(async () => (await import('/shared/sounds.js')).playSound('done', 0.5));
    assert.deepEqual([(await audio(page)).created, (await audio(page)).latency], [1, 'interactive']);
    await page.evaluate(() => window.__resumeAudio());
    await page.clock.runFor(19);
    assert.equal((await audio(page)).tones, 0);
    await page.clock.runFor(1);
    assert.equal((await audio(page)).tones, 2);
    await page.clock.runFor(300 + 2000);
    assert.equal((await audio(page)).suspended, 1);
    await close();
  });

  it('drops a sound that waited more than a second for the user\'s gesture', async () => {
    const { page, close } = await openModulePage({}, { init: fakeAudio });
    await page.evaluate(async () => (await import('/shared/sounds.js')).playSound('ask', 1));
    await page.clock.runFor(1500);
    await page.evaluate(async () => {
      (await import('/shared/sounds.js')).unlockAudio();
      window.__resumeAudio();
    });
    await page.clock.runFor(100);
    assert.equal((await audio(page)).tones, 0);
    await close();
  });
});

describe('shared module: outside the program', () => {
  it('answers from the in-page simulation and names the commands it lacks', async () => {
    const { page, close } = await harness.open('ask.html', {}, { bridge: false, query: '?lang=en' });
    await until(page, () => window.kessaDebug, null, { what: 'simulation' });
    const result = await page.evaluate(async () => {
      const ipc = await import('/shared/ipc.js');
      const missing = await ipc.getSettings().then(() => 'resolved', (error) => error);
      window.kessaDebug.ask('Una prova?');
      return { lang: ipc.pageLanguage, inside: ipc.insideShell, missing, card: document.querySelector('.card p')?.textContent };
    });
    assert.deepEqual(result, { lang: 'en', inside: false, missing: 'Comando non disponibile nel browser: get_settings', card: 'Una prova?' });
    await close();
  });
});
