// The page files as the shell serves them: each page's skeleton, the scripts
// and style sheets it loads (its module first, preload hints for the shared
// modules it imports, the shared style sheet before its own), no inline
// script, nothing from another origin, and markup built only from constants.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web');

const PAGES = [
  ['kessa.html', 'Brivo'],
  ['bubble.html', 'Brivo – fumetto'],
  ['ask.html', 'Brivo – domanda'],
  ['chat.html', 'Brivo – chat'],
  ['preview.html', 'Brivo – anteprima'],
  ['reminders.html', 'Scadenze – Brivo'],
  ['welcome.html', 'Benvenuto – Brivo'],
  ['settings.html', 'Impostazioni – Brivo'],
];

const read = (file) => fs.readFileSync(path.join(WEB, file), 'utf8');

function webFiles(folder = WEB) {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.name.startsWith('.') || entry.name === 'node_modules') return [];
    return entry.isDirectory() ? webFiles(full) : [path.relative(WEB, full)];
  });
}

// The modules a script imports statically, as paths relative to web/.
function staticImports(file) {
  const source = read(file);
  const found = [...source.matchAll(/^\s*(?:import|export)\s[^;]*?\sfrom\s+'([^']+)'|^\s*import\s+'([^']+)'/gms)];
  return found.map((match) => path.normalize(path.join(path.dirname(file), match[1] ?? match[2])));
}

function reachable(entry) {
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const next of staticImports(file)) visit(next);
  };
  visit(entry);
  seen.delete(entry);
  return seen;
}

const tags = (html, pattern) => [...html.matchAll(pattern)].map((match) => ({ at: match.index, value: match[1] }));

describe('page skeletons', () => {
  for (const [page, title] of PAGES) {
    it(page, () => {
      const html = read(page);
      const name = page.replace('.html', '');
      assert.match(html, /^<!doctype html>\s*<html lang="it">/);
      assert.match(html, /<meta charset="utf-8">/);
      assert.match(html, /<meta name="viewport" content="width=device-width[^"]*">/);
      assert.match(html, /<link rel="icon" href="data:,">/);
      assert.equal(tags(html, /<title>([^<]*)<\/title>/g).map((t) => t.value).join(), title);

      const scripts = tags(html, /<script\b([^>]*)>/g);
      assert.deepEqual(scripts.map((s) => s.value.trim()), [`type="module" src="${name}/${name}.js"`], 'one module script, no inline one');
      const preloads = tags(html, /<link rel="modulepreload" href="([^"]+)">/g);
      const sheets = tags(html, /<link rel="stylesheet" href="([^"]+)">/g);
      assert.deepEqual(sheets.map((s) => s.value), ['shared/ipc.css', `${name}/${name}.css`]);
      const titleAt = html.indexOf('<title>');
      const order = [titleAt, scripts[0].at, ...preloads.map((p) => p.at), ...sheets.map((s) => s.at)];
      assert.deepEqual(order, [...order].sort((a, b) => a - b), 'title, script, preloads, shared sheet, own sheet');

      const entry = `${name}/${name}.js`;
      const direct = staticImports(entry).filter((file) => file.startsWith('shared/'));
      const all = reachable(entry);
      const hinted = preloads.map((p) => p.value);
      assert.deepEqual(direct.filter((file) => !hinted.includes(file)), [], 'every shared module the page imports is preloaded');
      assert.deepEqual(hinted.filter((file) => !all.has(file)), [], 'every preload is a module the page loads');

      assert.match(html, /<body>\s*<div id="app">/);
      if (page === 'kessa.html') assert.match(html, /<div id="app"><div id="stage"><\/div><\/div>/);
      assert.doesNotMatch(html, /\son[a-z]+=/i, 'no inline event handlers');
    });
  }
});

describe('page code', () => {
  const code = webFiles().filter((file) => /\.(html|js|css)$/.test(file));

  it('every static import names a file of the pages', () => {
    const broken = code.filter((file) => file.endsWith('.js'))
      .flatMap((file) => staticImports(file).filter((target) => !fs.existsSync(path.join(WEB, target))).map((target) => `${file} -> ${target}`));
    assert.deepEqual(broken, []);
  });

  it('loads nothing from another origin', () => {
    // Namespace names (the SVG one) are identifiers, not addresses.
    const withoutNamespaces = (text) => text.replaceAll(/http:\/\/www\.w3\.org\/[0-9]{4}\/[a-z]+/g, '');
    const remote = code.filter((file) => /\b(?:https?|wss?):\/\//i.test(withoutNamespaces(read(file))));
    assert.deepEqual(remote, []);
  });

  it('parses markup only in the element module, which takes constant markup', () => {
    const parsing = code.filter((file) => file.endsWith('.js') && /\b(?:innerHTML|outerHTML|insertAdjacentHTML|document\.write)\b/.test(read(file)));
    assert.deepEqual(parsing, ['shared/dom.js']);
  });
});
