import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { monthDay, msToNextMidnight, seasonFor, seasonHolds } from '../../../web/kessa/season.js';

describe('seasons', () => {
  const winter = { name: 'inverno', from: '12-01', to: '01-06' };
  const spring = { name: 'primavera', from: '03-21', to: '06-20' };
  const cases = [
    [winter, '12-31', true],
    [winter, '01-01', true],
    [winter, '12-01', true],
    [winter, '01-06', true],
    [winter, '01-07', false],
    [winter, '11-30', false],
    [spring, '03-21', true],
    [spring, '06-21', false],
    [spring, '01-01', false],
  ];
  for (const [season, day, holds] of cases) {
    it(`${season.name} ${holds ? 'holds' : 'does not hold'} ${day}`, () => {
      assert.equal(seasonHolds(season, day), holds);
    });
  }

  it('takes the first season in manifest order', () => {
    const christmas = { name: 'natale', from: '12-20', to: '12-26' };
    assert.equal(seasonFor([winter, christmas], '12-24').name, 'inverno');
    assert.equal(seasonFor([christmas, winter], '12-24').name, 'natale');
    assert.equal(seasonFor([christmas, spring], '08-15'), null);
  });

  it('reads the local day as MM-DD', () => {
    assert.equal(monthDay(new Date(2025, 0, 7, 23, 59)), '01-07');
    assert.equal(monthDay(new Date(2025, 11, 31)), '12-31');
  });

  it('waits until the next local midnight, at least one second', () => {
    assert.equal(msToNextMidnight(new Date(2025, 4, 14, 12, 0, 0)), 12 * 3600 * 1000);
    assert.equal(msToNextMidnight(new Date(2025, 4, 14, 23, 59, 59, 800)), 1000);
  });
});
