// The welcome page's pure rules: durations and download estimates, the
// download's tenths and percentage, the progress line, the choice made again
// on step 3 and the buttons of its footer.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  bytesToDownload,
  chooseModel,
  durationText,
  estimates,
  memoryNeed,
  modelDescription,
  percentOf,
  progressText,
  stepThreeButtons,
  tenthOf,
} from '../../../web/welcome/rules.js';
import { formatGigabytesIn, formatNumberIn } from '../../../web/shared/format.js';

describe('durations', () => {
  const cases = [
    [0, 'meno di due minuti', 'less than two minutes'],
    [89, 'meno di due minuti', 'less than two minutes'],
    [90, 'circa 2 minuti', 'about 2 minutes'],
    [3569, 'circa 59 minuti', 'about 59 minutes'],
    [3570, 'circa un’ora', 'about an hour'],
    [3600, 'circa un’ora', 'about an hour'],
    [3869, 'circa un’ora', 'about an hour'],
    [3900, 'circa un’ora e 5 minuti', 'about an hour and 5 minutes'],
    [7200, 'circa 2 ore', 'about 2 hours'],
    [9000, 'circa 2 ore e 30 minuti', 'about 2 hours and 30 minutes'],
  ];
  for (const [seconds, italian, english] of cases) {
    it(`${seconds} s`, () => {
      assert.equal(durationText('it', seconds), italian);
      assert.equal(durationText('en', seconds), english);
    });
  }
});

describe('download estimates', () => {
  it('4 GiB still needed take about 11 minutes at 50 Mbit/s and 57 at 10', () => {
    const model = { size: 5198911904, needed_space: 4294967296 };
    assert.deepEqual(estimates('it', model), { t50: 'circa 11 minuti', t10: 'circa 57 minuti' });
    assert.deepEqual(estimates('en', model), { t50: 'about 11 minutes', t10: 'about 57 minutes' });
  });
  it('a needed space of 0 estimates the whole size', () => {
    assert.equal(bytesToDownload({ size: 2147023008, needed_space: 0 }), 2147023008);
    assert.equal(bytesToDownload({ size: 2147023008, needed_space: 1000 }), 1000);
    // 2147023008 bytes: 343.5 s at 50 Mbit/s, 1717.6 s at 10.
    assert.deepEqual(estimates('it', { size: 2147023008, needed_space: 0 }), { t50: 'circa 6 minuti', t10: 'circa 29 minuti' });
  });
});

describe('the model table', () => {
  it('memory needs and descriptions, any other id as the small model or the catalog', () => {
    assert.equal(memoryNeed('ministral-3b'), '6 GB');
    assert.equal(memoryNeed('ministral-8b'), '16 GB');
    assert.equal(memoryNeed('altro'), '6 GB');
    assert.equal(memoryNeed(undefined), '6 GB');
    assert.equal(modelDescription('en', 'ministral-8b'), 'More accurate: for computers with 16 GB of memory and a graphics card.');
    assert.equal(modelDescription('it', 'altro'), 'Modello del catalogo di Brivo.');
  });
});

describe('the download', () => {
  const cases = [
    [{ done: 0, total: 100 }, 0, 0],
    [{ done: 99, total: 100 }, 9, 99],
    [{ done: 100, total: 100 }, 10, 100],
    [{ done: 5, total: 0 }, 50, 0],  // tenths divide by at least 1; the percentage of nothing is 0
  ];
  for (const [download, tenth, percent] of cases) {
    it(`${download.done} of ${download.total}`, () => {
      assert.equal(tenthOf(download), tenth);
      assert.equal(percentOf(download), percent);
    });
  }
  const format = (language) => ({
    gigabytes: (bytes) => formatGigabytesIn(language, bytes),
    number: (value, decimals) => formatNumberIn(language, value, decimals),
  });
  it('the progress line joins what is known', () => {
    const download = { done: 1073741824, total: 2147483648, speed_bps: 12345678, eta_secs: 600 };
    assert.equal(progressText('it', download, format('it')), '50%: 1 GB di 2 GB · 12,3 MB/s · ancora circa 10 minuti');
    assert.equal(progressText('en', download, format('en')), '50%: 1 GB of 2 GB · 12.3 MB/s · about 10 minutes left');
    assert.equal(progressText('it', { ...download, speed_bps: 0, eta_secs: null }, format('it')), '50%: 1 GB di 2 GB');
    assert.equal(progressText('it', { ...download, speed_bps: null, eta_secs: 0 }, format('it')),
      '50%: 1 GB di 2 GB · ancora meno di due minuti');
  });
});

const model = (id, fields = {}) => ({
  id, label: id === 'ministral-8b' ? 'Ministral 3 8B' : 'Ministral 3 3B', size: 1, present: false, active: false,
  recommended: false, blocked: null, needed_space: 0, last_error: null, ...fields,
});
const report = (models, fields = {}) => ({ models, low_ram: false, allow_low_ram: false, custom_model: false, download: null, ...fields });

describe('the choice', () => {
  const cases = [
    ['kept while selectable', report([model('ministral-3b', { recommended: true }), model('ministral-8b')]), 'ministral-8b', 'ministral-8b'],
    ['the recommended one first', report([model('ministral-3b', { active: true }), model('ministral-8b', { recommended: true })]), null, 'ministral-8b'],
    ['else the active one', report([model('ministral-3b'), model('ministral-8b', { active: true })]), null, 'ministral-8b'],
    ['else the first', report([model('ministral-3b'), model('ministral-8b')]), null, 'ministral-3b'],
    ['a blocked choice is made again', report([model('ministral-3b'), model('ministral-8b', { blocked: 'no', recommended: true })]), 'ministral-8b', 'ministral-3b'],
    ['a blocked recommendation is skipped', report([model('ministral-3b', { blocked: 'no', recommended: true }), model('ministral-8b')]), null, 'ministral-8b'],
    ['none under the low-memory lock', report([model('ministral-3b')], { low_ram: true }), 'ministral-3b', null],
    ['low memory allowed', report([model('ministral-3b')], { low_ram: true, allow_low_ram: true }), null, 'ministral-3b'],
    ['none when all are blocked', report([model('ministral-3b', { blocked: 'a' }), model('ministral-8b', { blocked: 'b' })]), null, null],
  ];
  for (const [name, answer, chosen, expected] of cases) {
    it(name, () => assert.equal(chooseModel(answer, chosen), expected));
  }
});

describe('the footer of step 3', () => {
  const labels = (language, answer, chosen, busy = false) =>
    stepThreeButtons(language, answer, chosen, busy).map((b) => `${b.action}:${b.label}${b.primary ? '*' : ''}`);
  const both = report([model('ministral-3b'), model('ministral-8b')]);
  const cases = [
    ['a download of a listed model', report([model('ministral-8b')], { download: { id: 'ministral-8b' } }), 'ministral-8b', false, ['finish:Chiudi*']],
    ['a download of another model', report([model('ministral-3b')], { download: { id: 'personalizzato' } }), 'ministral-3b', false,
      ['finish:Più tardi', 'start:Scarica Ministral 3 3B e inizia*']],
    ['custom model', report([model('ministral-3b')], { custom_model: true }), 'ministral-3b', false, ['finish:Inizia*']],
    ['low-memory lock', report([model('ministral-3b')], { low_ram: true }), null, false, ['finish:Inizia*']],
    ['no choice', both, null, false, ['finish:Inizia*']],
    ['present and active', report([model('ministral-3b', { present: true, active: true })]), 'ministral-3b', false, ['finish:Inizia*']],
    ['present, not active', report([model('ministral-3b', { present: true })]), 'ministral-3b', false, ['finish:Più tardi', 'start:Inizia*']],
    ['failed before', report([model('ministral-8b', { last_error: 'rotto' })]), 'ministral-8b', false, ['finish:Più tardi', 'start:Riprova*']],
    ['to download', both, 'ministral-8b', false, ['finish:Più tardi', 'start:Scarica Ministral 3 8B e inizia*']],
    ['busy', both, 'ministral-8b', true, ['finish:Più tardi', 'start:Preparazione…*']],
  ];
  for (const [name, answer, chosen, busy, expected] of cases) {
    it(name, () => assert.deepEqual(labels('it', answer, chosen, busy), expected));
  }
  it('in English', () => {
    assert.deepEqual(labels('en', both, 'ministral-3b'), ['finish:Later', 'start:Download Ministral 3 3B and start*']);
    assert.deepEqual(labels('en', both, 'ministral-3b', true), ['finish:Later', 'start:Getting ready…*']);
    assert.deepEqual(labels('en', report([model('ministral-3b', { last_error: 'x' })]), 'ministral-3b'), ['finish:Later', 'start:Try again*']);
    assert.deepEqual(labels('en', report([model('ministral-3b')], { download: { id: 'ministral-3b' } }), 'ministral-3b'), ['finish:Close*']);
  });
});
