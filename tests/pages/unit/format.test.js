import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  formatCentsIn,
  formatDateIn,
  formatGigabytesIn,
  formatNumberIn,
} from '../../../web/shared/format.js';

const GIB = 2 ** 30;

describe('formatCents', () => {
  const cases = [
    [123456, '1.234,56 €', '€1,234.56'],
    [-5, '-0,05 €', '-€0.05'],
    [0, '0,00 €', '€0.00'],
    [9460, '94,60 €', '€94.60'],
    [100000000, '1.000.000,00 €', '€1,000,000.00'],
    [99.6, '1,00 €', '€1.00'],
    [-123456, '-1.234,56 €', '-€1,234.56'],
  ];
  for (const [cents, italian, english] of cases) {
    it(`${cents} cents`, () => {
      assert.equal(formatCentsIn('it', cents), italian);
      assert.equal(formatCentsIn('en', cents), english);
    });
  }
});

describe('formatGigabytes', () => {
  const cases = [
    [GIB, '1 GB', '1 GB'],
    [1.25 * GIB, '1,3 GB', '1.3 GB'],
    [0, '0 GB', '0 GB'],
    [7.5 * GIB, '7,5 GB', '7.5 GB'],
    [16 * GIB, '16 GB', '16 GB'],
    [0.04 * GIB, '0 GB', '0 GB'],
    [15.96 * GIB, '16 GB', '16 GB'],
    [0.5 * GIB, '0,5 GB', '0.5 GB'],
  ];
  for (const [bytes, italian, english] of cases) {
    it(`${bytes / GIB} GiB`, () => {
      assert.equal(formatGigabytesIn('it', bytes), italian);
      assert.equal(formatGigabytesIn('en', bytes), english);
    });
  }
});

describe('formatNumber', () => {
  it('writes exactly the requested decimals in the page locale', () => {
    assert.equal(formatNumberIn('it', 0.5, 1), '0,5');
    assert.equal(formatNumberIn('en', 3.14159, 2), '3.14');
    assert.equal(formatNumberIn('en', 2, 2), '2.00');
    assert.equal(formatNumberIn('it', 7), '7');
  });
});

describe('formatDate', () => {
  const thisYear = new Date(2024, 5, 1);
  const nextYear = new Date(2025, 0, 10);
  it('writes day and short month within the current year', () => {
    assert.equal(formatDateIn('it', '2024-03-05', false, thisYear), '5 mar');
    assert.equal(formatDateIn('en', '2024-03-05', false, thisYear), '5 Mar');
  });
  it('adds the year for another year', () => {
    assert.equal(formatDateIn('it', '2024-03-05', false, nextYear), '5 mar 2024');
    assert.equal(formatDateIn('en', '2024-03-05', false, nextYear), '5 Mar 2024');
  });
  it('writes the long month and always the year when long', () => {
    assert.equal(formatDateIn('it', '2024-03-05', true, thisYear), '5 marzo 2024');
    assert.equal(formatDateIn('en', '2024-03-05', true, thisYear), '5 March 2024');
  });
  it('reads a day text as a local day', () => {
    assert.equal(formatDateIn('en', '2024-12-31', false, new Date(2024, 0, 1)), '31 Dec');
  });
  it('gives nothing for an unreadable date', () => {
    assert.equal(formatDateIn('it', 'domani', false, thisYear), '');
  });
});
