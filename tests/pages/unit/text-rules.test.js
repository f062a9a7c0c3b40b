import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { adjustFileNames, scrollPlan, typedCount, typingDelay } from '../../../web/bubble/text-rules.js';

const NBH = '\u2011';
const ZWS = '\u200b';

describe('file names in the bubble', () => {
  const cases = [
    ['Leggo fattura_2024-03-05_enel.pdf…', `Leggo fattura_${ZWS}2024${NBH}03${NBH}05_${ZWS}enel.pdf…`],
    ['«2024-01-31_note.MD» ok', `«2024${NBH}01${NBH}31_${ZWS}note.MD» ok`],
    ['Data 2024-03-05_alle_10 senza file', 'Data 2024-03-05_alle_10 senza file'],
    ['rapporto_finale.pdfx', 'rapporto_finale.pdfx'],
    ['"a_b.jpeg" e c_d.TIFF.', `"a_${ZWS}b.jpeg" e c_${ZWS}d.TIFF.`],
    ['scan_1.heic,scan_2.bmp', `scan_${ZWS}1.heic,scan_${ZWS}2.bmp`],
    ['Nessun file qui_dentro', 'Nessun file qui_dentro'],
  ];
  for (const [text, expected] of cases) {
    it(JSON.stringify(text), () => assert.equal(adjustFileNames(text), expected));
  }
});

describe('typing', () => {
  it('takes about 900 ms, 7 to 28 ms per character', () => {
    assert.equal(typingDelay(10), 28);
    assert.equal(typingDelay(32), 28);
    assert.equal(typingDelay(100), 9);
    assert.equal(typingDelay(128), 900 / 128);
    assert.equal(typingDelay(200), 7);
  });
  it('shows one character at once and one more per delay', () => {
    assert.equal(typedCount(0, 28, 10), 1);
    assert.equal(typedCount(27, 28, 10), 1);
    assert.equal(typedCount(28, 28, 10), 2);
    assert.equal(typedCount(10000, 28, 10), 10);
  });
});

describe('automatic scroll of a final answer', () => {
  it('does nothing without overflow', () => {
    assert.equal(scrollPlan(1, 100, 17, 12000), null);
  });
  it('steps by the visible height less a line over the answer lifetime', () => {
    assert.deepEqual(scrollPlan(100, 110, 17, 12000), { step: 93, steps: 2, interval: 4000 });
    assert.deepEqual(scrollPlan(10, 20, 17, 1000), { step: 17, steps: 1, interval: 500 });
    assert.deepEqual(scrollPlan(34, 10, Number.NaN, 900), { step: 17, steps: 2, interval: 300 });
  });
});
