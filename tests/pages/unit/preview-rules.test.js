// The preview's pure rules: amounts, names, dates, the folder name the
// program will make (from the fixture the program's own tests read too),
// validation and the edit sent with the confirmation.

// Relative days are checked across Rome's daylight-saving changes.
process.env.TZ = 'Europe/Rome';

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  batchCounts,
  buildBatchEdit,
  deadlineKey,
  deadlineState,
  duplicateBadge,
  duplicateDate,
  duplicateSentence,
  folderNameAsMade,
  freshEdits,
  isValidDate,
  messageText,
  readAmount,
  relativeDayText,
  relativeDays,
  splitDestination,
  splitName,
  summaryText,
  validate,
  writeAmount,
} from '../../../web/preview/rules.js';
import { TODAY, sampleBatch } from '../support/preview-batch.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const FOLDER_FIXTURE = JSON.parse(fs.readFileSync(path.join(here, '../../fixtures/folder_names.json'), 'utf8'));

const shown = (result) => (result.kind === 'cents' ? result.cents : result.kind);

describe('reading an amount', () => {
  const cases = [
    ['it', '0', 'invalid'],
    ['it', '0,00', 'invalid'],
    ['it', '1.000.000,01', 'invalid'],
    ['it', '1.000.000', 100_000_000],
    ['it', '94.60', 'invalid'],
    ['it', '94,6', 9460],
    ['it', '94,60', 9460],
    ['it', '0,01', 1],
    ['it', '1234', 123400],
    ['it', '1.234,50', 123450],
    ['it', ' 94,60 € ', 9460],
    ['it', '€\u00a01 234,50', 123450],
    ['it', '1,234', 'invalid'],
    ['it', '12.34', 'invalid'],
    ['it', '94,605', 'invalid'],
    ['it', '-5', 'invalid'],
    ['it', '+5', 'invalid'],
    ['it', '5€ circa', 'invalid'],
    ['it', '', 'none'],
    ['it', '   ', 'none'],
    ['it', '€', 'none'],
    ['en', '94,60', 9460],
    ['en', '94.60', 9460],
    ['en', '1.234,50', 123450],
    ['en', '1,234', 123400],
    ['en', '1,234.5', 123450],
    ['en', '1,000,000', 100_000_000],
    ['en', '1,000,000.01', 'invalid'],
    ['en', '1.000.000', 'invalid'],
    ['en', '0', 'invalid'],
    ['en', '-94.60', 'invalid'],
    ['en', ' €12 ', 1200],
  ];
  for (const [language, text, expected] of cases) {
    it(`${language} ${JSON.stringify(text)}`, () => assert.equal(shown(readAmount(text, language)), expected));
  }
});

describe('writing cents for the amount field', () => {
  const cases = [
    [9460, '94,60', '94.60'],
    [123450, '1.234,50', '1,234.50'],
    [100_000_000, '1.000.000,00', '1,000,000.00'],
    [5, '0,05', '0.05'],
    [100000, '1.000,00', '1,000.00'],
  ];
  for (const [cents, italian, english] of cases) {
    it(String(cents), () => {
      assert.equal(writeAmount(cents, 'it'), italian);
      assert.equal(writeAmount(cents, 'en'), english);
      assert.equal(readAmount(italian, 'it').cents, cents, 'the field reads back');
    });
  }
});

describe('splitting a proposed name', () => {
  const cases = [
    ['scan.pdf', 'scan', '.pdf'],
    ['archivio.tar.gz', 'archivio.tar', '.gz'],
    ['nota', 'nota', ''],
    ['.bashrc', '.bashrc', ''],
    ['fine.', 'fine', '.'],
  ];
  for (const [name, stem, ext] of cases) {
    it(name, () => assert.deepEqual(splitName(name), { stem, ext }));
  }
});

describe('the folder name as it will be made', () => {
  for (const { what, text, language, expected } of FOLDER_FIXTURE.cases) {
    it(what, () => assert.equal(folderNameAsMade(text, language), expected));
  }
});

describe('dates', () => {
  it('are valid only as real calendar days written YYYY-MM-DD', () => {
    const cases = [
      ['2025-02-30', false], ['2024-02-29', true], ['2025-02-29', false], ['2025-04-31', false],
      ['2025-12-31', true], ['2025-13-01', false], ['2025-00-10', false], ['2025-01-00', false],
      ['2025-1-01', false], [' 2025-01-01', false], ['2025-01-01 ', false], ['', false], [null, false],
    ];
    for (const [text, valid] of cases) assert.equal(isValidDate(text), valid, String(text));
  });

  it('count calendar days across daylight-saving changes in Rome', () => {
    const cases = [
      ['2025-03-29T12:00:00', '2025-03-30', 1],
      ['2025-03-29T12:00:00', '2025-03-31', 2],
      ['2025-03-31T00:30:00', '2025-03-29', -2],
      ['2025-10-25T23:30:00', '2025-10-27', 2],
      ['2025-10-27T00:10:00', '2025-10-26', -1],
      ['2025-10-26T02:30:00', '2025-10-26', 0],
    ];
    for (const [now, date, days] of cases) assert.equal(relativeDays(date, new Date(now)), days, `${now} -> ${date}`);
  });

  it('name the relative day in both languages', () => {
    const cases = [
      [0, 'oggi', 'today'], [1, 'domani', 'tomorrow'], [-1, 'ieri', 'yesterday'],
      [5, 'tra 5 giorni', 'in 5 days'], [-3, 'scaduta da 3 giorni', '3 days overdue'],
    ];
    for (const [days, italian, english] of cases) {
      assert.equal(relativeDayText(days, 'it'), italian);
      assert.equal(relativeDayText(days, 'en'), english);
    }
  });

  it('tell upcoming, past and invalid deadlines apart from today', () => {
    assert.deepEqual(['2025-05-14', '2025-05-13', '2025-06-01', '2025-02-30', ''].map((d) => deadlineState(d, '2025-05-14')),
      ['upcoming', 'past', 'upcoming', 'invalid', 'invalid']);
  });
});

describe('the duplicate sentence', () => {
  const now = new Date('2025-05-14T10:00:00');
  it('writes the date per language, with the year only for another year', () => {
    const cases = [
      ['2025-03-02 10:00:00', '2 mar', '2 Mar'],
      ['2025-12-17 09:30:00', '17 dic', '17 Dec'],
      ['2024-11-05 08:00:00', '5 nov 2024', '5 Nov 2024'],
      ['2025-02-30 10:00:00', '2025-02-30 10:00:00', '2025-02-30 10:00:00'],
      ['ieri sera', 'ieri sera', 'ieri sera'],
    ];
    for (const [stamp, italian, english] of cases) {
      assert.equal(duplicateDate(stamp, 'it', now), italian, stamp);
      assert.equal(duplicateDate(stamp, 'en', now), english, stamp);
    }
  });

  it('says where and when the earlier copy went', () => {
    const where = 'Fatture/Bollette';
    const cases = [
      [null, 'Già riordinato in precedenza.', 'Already tidied up before.'],
      [{ document_id: null, organized_at: '', where_label: '' }, 'È uguale a un altro file di questo gruppo.', "It's the same as another file in this batch."],
      [{ document_id: 4, organized_at: '2025-03-02 10:00:00', where_label: where }, `Già riordinato il 2 mar in ${where}.`, `Already tidied up on 2 Mar in ${where}.`],
      [{ document_id: 4, organized_at: '', where_label: where }, `Già riordinato in ${where}.`, `Already tidied up in ${where}.`],
    ];
    for (const [duplicateOf, italian, english] of cases) {
      assert.equal(messageText(duplicateSentence(duplicateOf, 'it', now)), italian);
      assert.equal(messageText(duplicateSentence(duplicateOf, 'en', now)), english);
    }
    const pieces = duplicateSentence(cases[2][0], 'it', now);
    assert.deepEqual(pieces.filter((piece) => typeof piece !== 'string'), [{ outside: where }], 'the place stays apart from the sentence');
  });
});

describe('the edit sent with the confirmation', () => {
  it('holds included items in order, trimmed stems with their extension, amounts and kept deadlines', () => {
    const batch = sampleBatch();
    const edits = freshEdits(batch);
    edits.stems.set(1, '  Enel maggio ');
    edits.droppedDeadlines.add(deadlineKey(1, 2));
    assert.deepEqual(buildBatchEdit(batch, { ...edits, folder: '  Casa  ' }, 'it', TODAY), {
      batch_id: 9,
      category: 'fatture',
      folder_name: 'Casa',
      items: [
        { id: 1, name: 'Enel maggio.pdf', amount_cents: 9460 },
        { id: 2, name: 'da_verificare_scan.jpg', amount_cents: null },
      ],
      deadlines: [{ item_id: 1, index: 0 }],
    });
  });

  it('sends null for a cleared amount and the deadlines of an included duplicate', () => {
    const batch = sampleBatch();
    batch.items[2].analysis = { importo_centesimi: null, parole_chiave: [], scadenze: [{ data: '2025-07-01', descrizione: '' }] };
    const edits = freshEdits(batch);
    edits.amounts.set(1, '');
    edits.excluded.delete(3);
    const edit = buildBatchEdit(batch, edits, 'it', TODAY);
    assert.deepEqual(edit.items.map((item) => [item.id, item.amount_cents]), [[1, null], [2, null], [3, null]]);
    assert.deepEqual(edit.deadlines, [{ item_id: 1, index: 0 }, { item_id: 1, index: 2 }, { item_id: 3, index: 0 }]);
  });
});

describe('validation', () => {
  const text = (message) => (message === null ? null : messageText(message));
  const cases = [
    ['no batch', () => [null, null], false, "Non c'è nessun file da riordinare.", null],
    ['a batch without items', (b, e) => [{ ...b, items: [] }, e], false, "Non c'è nessun file da riordinare.", null],
    ['every item excluded', (b, e) => { e.excluded = new Set([1, 2, 3]); return [b, e]; }, false,
      'Nessun file da riordinare: quelli già riordinati sono rimasti fuori.', null],
    ['a re-read running', (b, e) => { e.rereading.add(3); e.folder = ''; return [b, e]; }, false, null, 'Lettura del file in corso…'],
    ['a folder of blanks', (b, e) => { e.folder = '   '; return [b, e]; }, false, 'Inserisci il nome della cartella.', null],
    ['an invalid amount', (b, e) => { e.amounts.set(1, '94.60'); e.stems.set(2, ''); return [b, e]; }, false,
      'Importo non valido per enel.pdf: usa il formato 94,60 o 1.234,50.', null],
    ['an excluded item with an invalid amount', (b, e) => {
      b.items[2].analysis = { importo_centesimi: null, parole_chiave: [], scadenze: [] };
      e.amounts.set(3, 'abc');
      return [b, e];
    }, true, null, null],
    ['a name of blanks', (b, e) => { e.stems.set(2, '  '); return [b, e]; }, false, 'Un file è senza nome.', null],
    ['the same names in different case', (b, e) => { e.stems.set(1, 'Fattura'); e.stems.set(2, 'fattura'); e.extensions.set(2, '.pdf'); return [b, e]; },
      true, null, 'Ci sono nomi uguali: verrà aggiunto un numero in fondo.'],
    ['the same stem with another extension', (b, e) => { e.stems.set(1, 'Fattura'); e.stems.set(2, 'fattura'); return [b, e]; }, true, null, null],
    ['a replaced character in a name', (b, e) => { e.stems.set(1, 'a/b'); return [b, e]; }, true, null,
      'I caratteri < > : " / \\ | ? * verranno sostituiti da uno spazio.'],
    ['a replaced character in the folder', (b, e) => { e.folder = 'Casa: 2025'; return [b, e]; }, true, null,
      'I caratteri < > : " / \\ | ? * verranno sostituiti da uno spazio.'],
    ['a reserved folder name', (b, e) => { e.folder = 'con'; return [b, e]; }, true, null, 'La cartella si chiamerà «_con».'],
    ['a folder ending in a dot', (b, e) => { e.folder = ' Bollette. '; return [b, e]; }, true, null, 'La cartella si chiamerà «Bollette».'],
    ['a clean edit', (b, e) => [b, e], true, null, null],
  ];
  for (const [what, change, allowed, error, note] of cases) {
    it(what, () => {
      const base = sampleBatch();
      const [batch, edits] = change(base, freshEdits(base));
      const result = validate(batch, edits ?? freshEdits(base), 'it', TODAY);
      assert.deepEqual({ allowed: result.allowed, error: text(result.error), note: text(result.note) }, { allowed, error, note });
    });
  }

  it('says the folder name in English quotes', () => {
    const batch = sampleBatch();
    const edits = { ...freshEdits(batch), folder: 'Bollette.' };
    assert.equal(messageText(validate(batch, edits, 'en', TODAY).note), 'The folder will be called “Bollette”.');
  });

  it('counts included files and kept deadlines for the summary', () => {
    const batch = sampleBatch();
    const result = validate(batch, freshEdits(batch), 'it', TODAY);
    assert.deepEqual([result.included, result.kept], [2, 2]);
  });
});

describe('the summary', () => {
  const NB = '\u00a0';
  const cases = [
    [1, 0, false, "Verrà copiato 1 file; l'originale resta invariato.", '1 file will be copied; the originals stay unchanged.'],
    [3, 1, false, `Verranno copiati 3 file; gli originali restano invariati. Verrà creato 1${NB}promemoria.`,
      `3 files will be copied; the originals stay unchanged. 1${NB}reminder will be created.`],
    [1, 2, true, `Verrà spostato 1 file nella cartella. Verranno creati 2${NB}promemoria.`, `1 file will be moved to the folder. 2${NB}reminders will be created.`],
    [4, 0, true, 'Verranno spostati 4 file nella cartella.', '4 files will be moved to the folder.'],
  ];
  for (const [n, r, move, italian, english] of cases) {
    it(`${n} files, ${r} reminders, ${move ? 'move' : 'copy'}`, () => {
      assert.equal(summaryText(n, r, move, 'it'), italian);
      assert.equal(summaryText(n, r, move, 'en'), english);
    });
  }
});

describe('the destination line', () => {
  it('splits at the last slash only', () => {
    assert.deepEqual(splitDestination('/home/anna/Doc\\umenti/Fatture'), { parent: '/home/anna/Doc\\umenti/', last: 'Fatture' });
    assert.deepEqual(splitDestination('/home/anna/a\\b'), { parent: '/home/anna/', last: 'a\\b' });
    assert.deepEqual(splitDestination('/media/usb/'), { parent: '/media/usb/', last: '' });
  });
});

describe('counting the drop', () => {
  const item = (status, duplicateOf = null) => ({ status, duplicate_of: duplicateOf });
  const twin = { document_id: null, organized_at: '', where_label: 'questo stesso gruppo' };
  const earlier = { document_id: 4, organized_at: '2025-03-02 10:00:00', where_label: 'Fatture/Bollette' };

  it('counts each dropped file once, so the parts add up to what was dropped', () => {
    const cases = [
      // 31 files: 28 described, one the model failed, one tidied before, one refused.
      [{ items: [...Array(28).fill(item('ok')), item('llm_failed'), item('duplicate', earlier)], rejected: [{}], not_read: 0 },
        { ready: 28, toCheck: 1, tidied: 1, twins: 0, rejected: 1, notRead: 0 }, 31],
      [{ items: [item('ok'), item('no_text'), item('duplicate', twin), item('duplicate', twin), item('duplicate', null)], rejected: [], not_read: 2 },
        { ready: 1, toCheck: 1, tidied: 1, twins: 2, rejected: 0, notRead: 2 }, 7],
      [{ items: [], rejected: [{}, {}], not_read: '3' }, { ready: 0, toCheck: 0, tidied: 0, twins: 0, rejected: 2, notRead: 3 }, 5],
    ];
    for (const [batch, counts, dropped] of cases) {
      assert.deepEqual(batchCounts(batch), counts);
      assert.equal(Object.values(counts).reduce((sum, n) => sum + n, 0), dropped);
    }
  });

  it('names a twin inside the drop apart from a file tidied before', () => {
    for (const [duplicateOf, italian, english] of [
      [twin, 'Doppione', 'Duplicate'], [earlier, 'Già riordinato', 'Already tidied'], [null, 'Già riordinato', 'Already tidied'],
    ]) {
      assert.deepEqual([duplicateBadge(duplicateOf, 'it'), duplicateBadge(duplicateOf, 'en')], [italian, english]);
    }
  });
});
