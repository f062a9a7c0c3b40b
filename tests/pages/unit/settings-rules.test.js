// The settings page's pure rules, each a table typed from what the page must
// show: field checks, history titles and times, the undo report's first line,
// durations, download progress, the render key and the shortcut field.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  capturedShortcut,
  characterCount,
  durationText,
  historyTitle,
  isTime,
  minutesValue,
  progressText,
  renderKey,
  shortPath,
  shortcutDisplay,
  stoppedMoveNote,
  undoFirstLine,
  whenText,
} from '../../../web/settings/rules.js';

const GIB = 2 ** 30;

describe('minutes fields', () => {
  const cases = [
    ['0', 0, 720, 0],
    ['720', 0, 720, 720],
    ['721', 0, 720, null],
    ['1', 1, 60, 1],
    ['60', 1, 60, 60],
    ['61', 1, 60, null],
    ['0', 1, 60, null],
    ['2.5', 1, 60, null],
    ['', 1, 60, null],
    [' 30 ', 1, 60, 30],
    ['-5', 0, 720, null],
    ['1e1', 1, 60, null],
  ];
  for (const [text, min, max, expected] of cases) {
    it(`"${text}" in ${min}..${max}`, () => assert.equal(minutesValue(text, min, max), expected));
  }
});

describe('time fields', () => {
  for (const [text, valid] of [['08:30', true], ['8:30', false], ['', false], ['08:30:00', false], ['23:59', true]]) {
    it(`"${text}"`, () => assert.equal(isTime(text), valid));
  }
});

describe('character count', () => {
  it('counts code points', () => {
    assert.equal(characterCount('àèìòùÀÈÌÒÙ'), 10);
    assert.equal(characterCount('😀'.repeat(2000)), 2000);
    assert.equal(characterCount(''), 0);
  });
});

describe('history titles', () => {
  const cases = [
    [{ kind: 'move', files: 1, category: 'fatture' }, 'Spostato 1 file · Fatture', 'Moved 1 file · Invoices'],
    [{ kind: 'move', files: 3, category: 'lavoro' }, 'Spostati 3 file · Lavoro', 'Moved 3 files · Work'],
    [{ kind: 'copy', files: 1, category: 'viaggio' }, 'Copiato 1 file · Viaggio', 'Copied 1 file · Travel'],
    [{ kind: 'copy', files: 12, category: 'altro' }, 'Copiati 12 file · Altro', 'Copied 12 files · Other'],
  ];
  for (const [row, italian, english] of cases) {
    it(`${row.kind} ${row.files}`, () => {
      assert.equal(historyTitle('it', row), italian);
      assert.equal(historyTitle('en', row), english);
    });
  }
});

describe('a move stopped while it copied', () => {
  const cases = [
    [{ stopped_move: { planned: 5 }, undone: false },
      "Spostamento di 5 file interrotto durante la copia: gli originali sono ancora tutti dov'erano. Per finirlo, "
        + 'annulla questo riordino e riordina di nuovo i file.',
      'Move of 5 files interrupted during the copy: the originals are all still where they were. To finish it, undo '
        + 'this tidy-up and tidy up the files again.'],
    [{ stopped_move: { planned: 1 }, undone: false },
      "Spostamento di 1 file interrotto durante la copia: gli originali sono ancora tutti dov'erano. Per finirlo, "
        + 'annulla questo riordino e riordina di nuovo i file.',
      'Move of 1 file interrupted during the copy: the originals are all still where they were. To finish it, undo '
        + 'this tidy-up and tidy up the files again.'],
    [{ stopped_move: { planned: 5 }, undone: true }, null, null],
    [{ stopped_move: null, undone: false }, null, null],
    [{ undone: false }, null, null],
  ];
  for (const [row, italian, english] of cases) {
    it(JSON.stringify(row), () => {
      assert.equal(stoppedMoveNote('it', row), italian);
      assert.equal(stoppedMoveNote('en', row), english);
    });
  }
});

describe('{when}', () => {
  const now = new Date(2026, 2, 2, 10, 0, 0);
  const cases = [
    ['2026-03-02 09:15:00', 'oggi 09:15', 'today 09:15'],
    ['2026-03-01 18:05:33', 'ieri 18:05', 'yesterday 18:05'],
    ['2026-02-10 07:00:00', '10 feb 07:00', '10 Feb 07:00'],
    ['2025-12-24 12:30:00', '24 dic 2025 12:30', '24 Dec 2025 12:30'],
    ['non una data', 'non una data', 'non una data'],
    ['2026-02-30 10:00:00', '2026-02-30 10:00:00', '2026-02-30 10:00:00'],
  ];
  for (const [createdAt, italian, english] of cases) {
    it(createdAt, () => {
      assert.equal(whenText('it', createdAt, now), italian);
      assert.equal(whenText('en', createdAt, now), english);
    });
  }
  it('yesterday across a month and a year', () => {
    assert.equal(whenText('it', '2025-12-31 23:59:00', new Date(2026, 0, 1, 8)), 'ieri 23:59');
  });
});

describe('{short}', () => {
  const cases = [
    ['/a/b/c', 'b/c'],
    ['c', 'c'],
    ['///', '///'],
    ['C:\\Users\\anna\\Fatture\\', 'anna/Fatture'],
    ['/home/anna/Scrivania/Fatture/2026', 'Fatture/2026'],
  ];
  for (const [dir, expected] of cases) it(dir, () => assert.equal(shortPath(dir), expected));
});

describe('undo report, first line', () => {
  const report = (removed, restored) => ({
    removed: Array(removed).fill('x'), restored: Array(restored).fill('y'), renamed: [], kept: [],
  });
  const cases = [
    [report(0, 0), false, 'Nessun file rimosso.', 'Nothing was removed.'],
    [report(1, 0), false, 'Fatto: 1 copia nel Cestino.', 'Done: 1 copy in the Trash.'],
    [report(3, 0), false, 'Fatto: 3 copie nel Cestino.', 'Done: 3 copies in the Trash.'],
    [report(1, 0), true, 'Fatto: 1 copia eliminata.', 'Done: 1 copy deleted.'],
    [report(4, 0), true, 'Fatto: 4 copie eliminate.', 'Done: 4 copies deleted.'],
    [report(0, 1), false, 'Fatto: 1 file rimesso al suo posto.', 'Done: 1 file put back where it was.'],
    [report(0, 2), true, 'Fatto: 2 file rimessi al loro posto.', 'Done: 2 files put back where they were.'],
    [report(2, 5), false, 'Fatto: 2 copie nel Cestino, 5 file rimessi al loro posto.',
      'Done: 2 copies in the Trash, 5 files put back where they were.'],
  ];
  for (const [value, portable, italian, english] of cases) {
    it(`${value.removed.length} removed, ${value.restored.length} restored, portable ${portable}`, () => {
      assert.equal(undoFirstLine('it', value, portable), italian);
      assert.equal(undoFirstLine('en', value, portable), english);
    });
  }
});

describe('durations', () => {
  const cases = [
    [89, 'meno di due minuti', 'less than two minutes'],
    [90, 'circa 2 minuti', 'about 2 minutes'],
    [240, 'circa 4 minuti', 'about 4 minutes'],
    [3600, 'circa un’ora', 'about an hour'],
    [3900, 'circa un’ora e 5 minuti', 'about an hour and 5 minutes'],
    [3840, 'circa un’ora', 'about an hour'],
    [7500, 'circa 2 ore e 5 minuti', 'about 2 hours and 5 minutes'],
  ];
  for (const [seconds, italian, english] of cases) {
    it(`${seconds} s`, () => {
      assert.equal(durationText('it', seconds), italian);
      assert.equal(durationText('en', seconds), english);
    });
  }
});

describe('download progress text', () => {
  const total = Math.round(4.8 * GIB);
  const running = { id: 'ministral-8b', done: Math.ceil((total * 37) / 100), total, eta_secs: 240, speed_bps: 12500000, retrying: false };
  it('37 % of 4,8 GB at 12,5 MB/s', () => {
    assert.equal(progressText('it', running),
      '37%: 1,8 GB di 4,8 GB. Velocità: 12,5 MB/s. Tempo rimasto: circa 4 minuti. Intanto puoi usare Brivo come sempre.');
    assert.equal(progressText('en', running),
      '37%: 1.8 GB of 4.8 GB. Speed: 12.5 MB/s. Time left: about 4 minutes. Meanwhile you can use Brivo as usual.');
  });
  it('retrying replaces speed and time', () => {
    assert.equal(progressText('it', { ...running, retrying: true }),
      '37%: 1,8 GB di 4,8 GB. Connessione interrotta: il download riprende a breve da dove era arrivato. Intanto puoi usare Brivo come sempre.');
  });
  it('no speed, no time; unknown total', () => {
    assert.equal(progressText('it', { ...running, speed_bps: null }), '37%: 1,8 GB di 4,8 GB. Intanto puoi usare Brivo come sempre.');
    assert.equal(progressText('en', { ...running, speed_bps: 12500000, eta_secs: null }),
      '37%: 1.8 GB of 4.8 GB. Speed: 12.5 MB/s. Meanwhile you can use Brivo as usual.');
    assert.equal(progressText('it', { ...running, done: 0, total: 0, speed_bps: 0 }), '0%: 0 GB di 0 GB. Intanto puoi usare Brivo come sempre.');
  });
});

describe('render key', () => {
  const report = (overrides = {}) => ({
    mem: { total_ram: 16 * GIB, available_ram: 5 * GIB, gpu: null },
    gpu_off: false,
    portable: false,
    file_system: null,
    free_space: 100 * GIB,
    models: [
      { id: 'ministral-3b', label: 'Ministral 3 3B', size: 2 * GIB, present: true, active: true, partial: 0, needed_space: 0 },
      { id: 'ministral-8b', label: 'Ministral 3 8B', size: 5 * GIB, present: false, active: false, partial: GIB, needed_space: 4 * GIB },
    ],
    download: { id: 'ministral-8b', done: GIB, total: 5 * GIB, eta_secs: 100, speed_bps: 1000000, retrying: false },
    ...overrides,
  });
  const moved = (r) => {
    r.mem.available_ram = 3 * GIB;
    r.free_space = 90 * GIB;
    r.download = { ...r.download, done: 2 * GIB, eta_secs: 50, speed_bps: 7, retrying: true };
    r.models[1].partial = 2 * GIB;
    r.models[1].needed_space = 3 * GIB;
    return r;
  };
  it('ignores progress, speed, time, retrying, free memory and the downloading model\'s space', () => {
    assert.equal(renderKey(moved(report())), renderKey(report()));
  });
  it('changes with a new total, another download, a flag or free space without a download', () => {
    const base = renderKey(report());
    assert.notEqual(renderKey(report({ download: { ...report().download, total: 6 * GIB } })), base);
    assert.notEqual(renderKey(report({ download: null })), base);
    const other = report();
    other.models[0].partial = 5;
    assert.notEqual(renderKey(other), base);
    const idle = report({ download: null });
    assert.notEqual(renderKey({ ...idle, free_space: 1 }), renderKey(idle));
    assert.equal(renderKey({ ...idle, mem: { ...idle.mem, available_ram: 1 } }), renderKey(idle));
  });
});

describe('shortcut', () => {
  const press = (code, mods = {}) => ({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  const captures = [
    [press('KeyA', { shiftKey: true }), null],
    [press('KeyA'), null],
    [press('KeyA', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+A'],
    [press('KeyK', { metaKey: true, shiftKey: true }), 'Shift+Super+K'],
    [press('KeyF', { ctrlKey: true, altKey: true }), 'Ctrl+Alt+F'],
    [press('Digit7', { altKey: true }), 'Alt+7'],
    [press('F12', { ctrlKey: true }), 'Ctrl+F12'],
    [press('F13', { ctrlKey: true }), null],
    [press('Space', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), 'Ctrl+Alt+Shift+Super+Space'],
    [press('Numpad1', { ctrlKey: true }), null],
    [press('ControlLeft', { ctrlKey: true }), null],
    [press('Minus', { ctrlKey: true }), null],
  ];
  for (const [event, stored] of captures) {
    it(`capture ${event.code} ${JSON.stringify(event)}`, () => assert.equal(capturedShortcut(event), stored));
  }
  const shown = [
    ['Ctrl+Alt+F', 'Ctrl+Alt+F', 'Ctrl+Alt+F'],
    ['Ctrl+Shift+A', 'Ctrl+Maiusc+A', 'Ctrl+Shift+A'],
    ['Shift+Super+K', 'Maiusc+Super+K', 'Shift+Super+K'],
    ['Ctrl+Space', 'Ctrl+Spazio', 'Ctrl+Space'],
  ];
  for (const [stored, italian, english] of shown) {
    it(`show ${stored}`, () => {
      assert.equal(shortcutDisplay('it', stored), italian);
      assert.equal(shortcutDisplay('en', stored), english);
    });
  }
});
