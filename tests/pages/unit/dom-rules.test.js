import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { attributeRule, errorText } from '../../../web/shared/dom.js';

describe('makeElement attribute rules', () => {
  const cases = [
    ['draggable', false, { text: 'false' }],
    ['spellcheck', false, { text: 'false' }],
    ['contenteditable', true, { text: 'true' }],
    ['aria-hidden', false, { text: 'false' }],
    ['aria-label', 'Chiudi', { text: 'Chiudi' }],
    ['hidden', false, { skip: true }],
    ['disabled', true, { empty: true }],
    ['class', 'card primary', { className: 'card primary' }],
    ['title', undefined, { skip: true }],
    ['title', null, { skip: true }],
    ['data-count', 0, { text: '0' }],
    ['href', '#x', { text: '#x' }],
  ];
  for (const [name, value, expected] of cases) {
    it(`${name}=${JSON.stringify(value)}`, () => {
      assert.deepEqual(attributeRule(name, value), expected);
    });
  }
});

describe('errorText', () => {
  it('passes a text failure unchanged, takes an error message, else the fallback', () => {
    assert.equal(errorText('Non trovo il mio costume: reinstalla Brivo.', 'x'), 'Non trovo il mio costume: reinstalla Brivo.');
    assert.equal(errorText(new Error('rotto'), 'x'), 'rotto');
    assert.equal(errorText({ code: 3 }, 'ripiego'), 'ripiego');
    assert.equal(errorText(undefined, 'ripiego'), 'ripiego');
  });
});
