import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fallbackLanguage, isItalianCode, localeFor } from '../../../web/shared/language.js';
import { decideMode } from '../../../web/shared/mode.js';

describe('language rule', () => {
  const cases = [
    ['IT-ch', true],
    ['it_IT', true],
    ['it', true],
    ['  it-IT  ', true],
    ['It', true],
    ['ita', false],
    ['', false],
    ['fr', false],
    ['en-GB', false],
    ['itx', false],
    [null, false],
    [undefined, false],
    [42, false],
  ];
  for (const [code, italian] of cases) {
    it(`${JSON.stringify(code)} is ${italian ? 'Italian' : 'English'}`, () => {
      assert.equal(isItalianCode(code), italian);
    });
  }

  it('maps languages to their locales', () => {
    assert.equal(localeFor('it'), 'it-IT');
    assert.equal(localeFor('en'), 'en-GB');
  });
});

describe('language fallback outside the shell or after a failed call', () => {
  const cases = [
    ['?lang=en', 'it-IT', 'en', 'the query parameter wins'],
    ['?lang=it_CH', 'en-US', 'it', 'the query parameter wins'],
    ['?lang=', 'en-US', 'en', 'an empty parameter falls to the webview language'],
    ['', 'it-IT', 'it', 'the webview language'],
    ['', 'de-DE', 'en', 'any other webview language is English'],
    ['', '', 'it', 'nothing known gives Italian'],
    ['?other=1', undefined, 'it', 'nothing known gives Italian'],
  ];
  for (const [search, navigatorLanguage, expected, why] of cases) {
    it(`${JSON.stringify(search)} with ${JSON.stringify(navigatorLanguage)}: ${why}`, () => {
      assert.equal(fallbackLanguage(search, navigatorLanguage), expected);
    });
  }
});

describe('where the page runs', () => {
  const bridge = { invoke() {}, listen() {} };
  const cases = [
    ['brivo:', bridge, 'shell'],
    ['http:', bridge, 'shell'],
    ['brivo:', undefined, 'missing'],
    ['brivo:', { listen() {} }, 'missing'],
    ['http:', { listen() {} }, 'missing'],
    ['http:', undefined, 'browser'],
    ['file:', undefined, 'browser'],
  ];
  for (const [protocol, shell, expected] of cases) {
    it(`${protocol} ${shell ? 'with a bridge' : 'without a bridge'}${shell && !shell.invoke ? ' lacking invoke' : ''} is ${expected}`, () => {
      assert.equal(decideMode(protocol, shell), expected);
    });
  }
});
