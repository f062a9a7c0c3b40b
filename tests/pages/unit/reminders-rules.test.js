// The reminders page's pure rules: day labels of reminders and notes, the
// day word of the add confirmation, the order of both lists and the snapshot.

// Days are checked across Rome's daylight-saving changes and year ends.
process.env.TZ = 'Europe/Rome';

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  dayLabel,
  dayWord,
  noteDateLabel,
  parseDay,
  shiftDay,
  snapshotOf,
  sortRecent,
  sortUpcoming,
} from '../../../web/reminders/rules.js';

describe('day labels of reminders', () => {
  const TODAY = '2026-03-02';
  const cases = [
    ['today', '2026-03-02', 'Oggi', 'Today'],
    ['tomorrow', '2026-03-03', 'Domani', 'Tomorrow'],
    ['yesterday', '2026-03-01', 'Ieri', 'Yesterday'],
    ['same year', '2026-03-05', 'Gio 5 mar', 'Thu 5 Mar'],
    ['same year, earlier', '2026-01-01', 'Gio 1 gen', 'Thu 1 Jan'],
    ['another year', '2025-03-05', '5 mar 2025', '5 Mar 2025'],
    ['next year', '2027-12-24', '24 dic 2027', '24 Dec 2027'],
    ['not a date', 'domani', 'domani', 'domani'],
    ['a day that does not exist', '2026-02-30', '2026-02-30', '2026-02-30'],
    ['a month 13', '2026-13-01', '2026-13-01', '2026-13-01'],
    ['a timestamp', '2026-03-02 10:00', '2026-03-02 10:00', '2026-03-02 10:00'],
  ];
  for (const [what, due, italian, english] of cases) {
    it(what, () => {
      assert.equal(dayLabel('it', due, TODAY), italian);
      assert.equal(dayLabel('en', due, TODAY), english);
    });
  }

  it('counts tomorrow and yesterday across a year end and a clock change', () => {
    assert.equal(dayLabel('it', '2027-01-01', '2026-12-31'), 'Domani');
    assert.equal(dayLabel('it', '2026-12-31', '2027-01-01'), 'Ieri');
    assert.equal(dayLabel('en', '2026-03-30', '2026-03-29'), 'Tomorrow');
    assert.equal(dayLabel('en', '2026-10-24', '2026-10-25'), 'Yesterday');
    assert.equal(shiftDay('2024-02-28', 1), '2024-02-29');
  });
});

describe('the day word of the add confirmation', () => {
  const TODAY = '2026-03-02';
  const cases = [
    ['2026-03-02', 'oggi', 'today'],
    ['2026-03-03', 'domani', 'tomorrow'],
    ['2026-03-05', 'gio 5 mar', 'thu 5 mar'],
    ['2027-01-10', '10 gen 2027', '10 jan 2027'],
  ];
  for (const [due, italian, english] of cases) {
    it(due, () => {
      assert.equal(dayWord('it', due, TODAY), italian);
      assert.equal(dayWord('en', due, TODAY), english);
    });
  }
});

describe('date labels of notes', () => {
  const TODAY = '2026-03-02';
  const cases = [
    ['today', '2026-03-02 08:15:00', 'Oggi', 'Today'],
    ['yesterday', '2026-03-01 23:59:59', 'Ieri', 'Yesterday'],
    ['tomorrow is just a date', '2026-03-03 00:00:01', '3 mar', '3 Mar'],
    ['same year', '2026-01-15 12:00:00', '15 gen', '15 Jan'],
    ['another year', '2025-12-31 12:00:00', '31 dic 2025', '31 Dec 2025'],
    ['not a date, shown whole', 'ieri sera alle 9', 'ieri sera alle 9', 'ieri sera alle 9'],
    ['an impossible day, shown whole', '2026-02-31 10:00:00', '2026-02-31 10:00:00', '2026-02-31 10:00:00'],
  ];
  for (const [what, created, italian, english] of cases) {
    it(what, () => {
      assert.equal(noteDateLabel('it', created, TODAY), italian);
      assert.equal(noteDateLabel('en', created, TODAY), english);
    });
  }
});

describe('the order of the lists', () => {
  const row = (id, due_date, due_time) => ({ id, due_date, due_time, text: `r${id}` });
  const rows = [
    row(5, '2026-03-04', '09:00'),
    row(2, '2026-03-03', '09:00'),
    row(4, '2026-03-03', null),
    row(1, '2026-03-03', '18:30'),
    row(3, '2026-03-03', '09:00'),
    row(6, '2026-03-02', null),
  ];
  it('upcoming: day, then no time first, then time, then id', () => {
    assert.deepEqual(sortUpcoming(rows).map((r) => r.id), [6, 4, 2, 3, 1, 5]);
  });
  it('recent: the same key, descending, so no time comes last', () => {
    assert.deepEqual(sortRecent(rows).map((r) => r.id), [5, 1, 3, 2, 4, 6]);
  });
  it('leaves the answer as it came', () => {
    const copy = structuredClone(rows);
    sortUpcoming(rows);
    sortRecent(rows);
    assert.deepEqual(rows, copy);
    assert.deepEqual(sortUpcoming(undefined), []);
  });
});

describe('the snapshot', () => {
  const view = { upcoming: [{ id: 1 }], recent: [], db_available: true };
  it('is equal for equal answers on the same day only', () => {
    assert.equal(snapshotOf('2026-03-02', view, []), snapshotOf('2026-03-02', structuredClone(view), []));
    assert.notEqual(snapshotOf('2026-03-02', view, []), snapshotOf('2026-03-03', view, []));
    assert.notEqual(snapshotOf('2026-03-02', view, []), snapshotOf('2026-03-02', view, [{ id: 1, text: 'a' }]));
    assert.notEqual(snapshotOf('2026-03-02', view, []),
      snapshotOf('2026-03-02', { ...view, db_available: false }, []));
  });
});

it('reads only real days', () => {
  assert.ok(parseDay('2024-02-29'));
  assert.equal(parseDay('2025-02-29'), null);
  assert.equal(parseDay(' 2025-02-01'), null);
  assert.equal(parseDay(null), null);
});
