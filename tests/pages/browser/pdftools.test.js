// The PDF tools page against a scripted bridge: drops sorted naturally, the
// tabs' lists and buttons, unusable entries, the extract tab's single entry and
// pages field, a job's result with open, show and undo, the portable version,
// and hostile names kept as text.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { PageHarness, until } from '../support/browser.js';
import { hiddenControlsInReach } from '../support/hidden-controls.js';

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const entry = (path, kind, pages = null, problem = null) => {
  const name = path.split('/').pop();
  return { path, name, kind, pages, problem: problem && `${name}: ${problem}` };
};

// pdf_inspect answers each path it is sent, from this table.
const KNOWN = {
  '/d/scan10.pdf': entry('/d/scan10.pdf', 'pdf', 10),
  '/d/scan2.pdf': entry('/d/scan2.pdf', 'pdf', 2),
  '/d/Scan1.pdf': entry('/d/Scan1.pdf', 'pdf', 1),
  '/d/foto.jpg': entry('/d/foto.jpg', 'image'),
  '/d/locked.pdf': entry('/d/locked.pdf', 'pdf', null, 'è protetto da password.'),
  '/d/<img src=x onerror=alert(1)>.pdf': entry('/d/<img src=x onerror=alert(1)>.pdf', 'pdf', 3),
};

async function openTools(answers = {}) {
  const opened = await harness.open('pdftools.html', {
    get_ui_language: { value: 'it' },
    pdf_can_pick: { value: true },
    pdf_inspect: { value: [] },
    pdf_pick: { value: [] },
    pdf_combine: { value: null },
    pdf_extract: { value: null },
    pdf_show: { value: null },
    pdf_undo: { value: 'PDF spostato nel Cestino.' },
    ...answers,
  }, { viewport: { width: 560, height: 760 } });
  await until(opened.page, () => window.__readyForTests, null, { what: 'page' });
  return opened;
}

// Drops paths, answering pdf_inspect from the table in the order it is asked.
async function drop(opened, paths) {
  const calls = (await opened.bridge.calls('pdf_inspect')).length;
  const sorted = [...paths].sort((a, b) => new Intl.Collator('it', { numeric: true, sensitivity: 'base' })
    .compare(a.split('/').pop(), b.split('/').pop()));
  await opened.bridge.answer('pdf_inspect', { value: sorted.map((p) => KNOWN[p]) });
  await opened.bridge.drop({ type: 'drop', paths });
  await until(opened.page, (n) => window.__fakeBridge.calls.filter((c) => c.cmd === 'pdf_inspect').length > n, calls);
  await opened.page.evaluate(() => null);
}

const listed = (page) => page.evaluate(() => [...document.querySelectorAll('.files li')].map((li) => ({
  name: li.querySelector('.entry-name').textContent,
  desc: li.querySelector('.desc').textContent,
  unusable: li.classList.contains('unusable'),
})));
const action = (page) => page.evaluate(() => {
  const b = document.querySelector('.action');
  return { text: b.textContent, disabled: b.disabled };
});

describe('PDF tools page', () => {
  it('keeps the controls a tab hides out of sight and out of the Tab order', async () => {
    const opened = await openTools();
    const { page, close } = opened;
    await drop(opened, ['/d/scan2.pdf']);
    for (const tab of ['merge', 'images', 'extract']) {
      await page.click(`#tab-${tab}`);
      const hidden = await page.evaluate(() => [...document.querySelectorAll('[hidden]')].map((e) => e.className));
      assert.ok(hidden.length > 0, `${tab} hides something`);
      assert.deepEqual(await hiddenControlsInReach(page), { room: [], tabStops: [] }, tab);
    }
    await close();
  });

  it('sorts a drop naturally, lists each file once and follows the tab', async () => {
    const opened = await openTools();
    const { page, bridge } = opened;
    assert.equal(await page.title(), 'Strumenti PDF – Brivo');
    await drop(opened, ['/d/scan10.pdf', '/d/scan2.pdf', '/d/Scan1.pdf']);
    const inspected = await bridge.calls('pdf_inspect');
    assert.deepEqual(inspected.at(-1).args.paths, ['/d/Scan1.pdf', '/d/scan2.pdf', '/d/scan10.pdf']);
    assert.deepEqual((await listed(page)).map((e) => e.name), ['Scan1.pdf', 'scan2.pdf', 'scan10.pdf']);
    assert.equal((await listed(page))[0].desc, '1 pagina');
    await drop(opened, ['/d/scan2.pdf']);
    assert.equal((await listed(page)).length, 3);
    assert.deepEqual(await action(page), { text: 'Unisci in un PDF', disabled: false });

    // The images tab has its own list; a PDF there is not usable.
    await page.click('#tab-images');
    assert.deepEqual(await listed(page), []);
    await drop(opened, ['/d/scan2.pdf']);
    assert.deepEqual(await listed(page), [{ name: 'scan2.pdf', desc: 'Qui servono immagini.', unusable: true }]);
    assert.equal((await action(page)).disabled, true);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-merge');
    assert.equal((await listed(page)).length, 3);
    await opened.close();
  });

  it('keeps one PDF on the extract tab and waits for the pages', async () => {
    const opened = await openTools();
    const { page, bridge } = opened;
    await page.click('#tab-extract');
    await drop(opened, ['/d/scan2.pdf', '/d/scan10.pdf']);
    assert.deepEqual((await listed(page)).map((e) => e.name), ['scan10.pdf']);
    assert.equal(await page.textContent('#pages-desc'), 'Il PDF ha 10 pagine. Scrivi per esempio 2-5 oppure 1,3,6.');
    assert.equal((await action(page)).disabled, true);
    await page.fill('#pages', '   ');
    assert.equal((await action(page)).disabled, true);
    await page.fill('#pages', ' 2–5 ');
    await bridge.answer('pdf_extract', { value: { path: '/d/scan10 - pagine 2-5.pdf', name: 'scan10 - pagine 2-5.pdf', folder: 'd', pages: 4, skipped: [] } });
    await page.press('#pages', 'Enter');
    await until(page, () => document.querySelector('.result'));
    const call = (await bridge.calls('pdf_extract')).at(-1);
    assert.deepEqual(call.args, { path: '/d/scan10.pdf', pages: ' 2–5 ' });
    assert.match(await page.textContent('.result'), /scan10 - pagine 2-5\.pdf4 pagine, nella cartella d\./);
    await opened.close();
  });

  it('shows a result, opens, reveals and undoes it', async () => {
    const opened = await openTools();
    const { page, bridge } = opened;
    await drop(opened, ['/d/foto.jpg', '/d/locked.pdf']);
    const rows = await listed(page);
    assert.deepEqual(rows[1], { name: 'locked.pdf', desc: 'È protetto da password.', unusable: true });
    assert.deepEqual(await action(page), { text: 'Unisci in un PDF', disabled: false });  // one image is enough
    await bridge.answer('pdf_combine', { value: { path: '/d/foto.pdf', name: 'foto.pdf', folder: 'd', pages: 1,
      skipped: [{ name: '<i>a</i>.png', reason: 'non è un PNG leggibile (x)' }] } });
    await page.click('.action');
    await until(page, () => document.activeElement?.classList.contains('open'));
    assert.deepEqual((await bridge.calls('pdf_combine')).at(-1).args, { paths: ['/d/foto.jpg'] });
    assert.equal(await page.textContent('.skipped li'), '<i>a</i>.png: non è un PNG leggibile (x)');
    assert.equal(await page.locator('.skipped i').count(), 0);
    await page.click('.reveal');
    await until(page, () => window.__fakeBridge.calls.some((c) => c.cmd === 'pdf_show'));
    assert.deepEqual((await bridge.calls('pdf_show')).at(-1).args, { path: '/d/foto.pdf', reveal: true });
    await page.click('.result .undo');
    await until(page, () => document.querySelector('.result .status').textContent === 'PDF spostato nel Cestino.');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.result button')].map((b) => b.disabled)),
      [true, true, true]);
    await opened.close();
  });

  it('tells a failure, and in the portable version offers no picker', async () => {
    const opened = await openTools({ pdf_can_pick: { value: false }, pdf_combine: { error: 'Per unire servono almeno due PDF leggibili.' } });
    const { page } = opened;
    assert.equal(await page.isVisible('.choose'), false);
    assert.equal(await page.textContent('.dropzone span'), 'Trascina qui i file');
    await drop(opened, ['/d/scan2.pdf', '/d/<img src=x onerror=alert(1)>.pdf']);
    assert.deepEqual((await listed(page)).map((e) => e.name), ['<img src=x onerror=alert(1)>.pdf', 'scan2.pdf']);
    assert.equal(await page.locator('.files img').count(), 0);
    await page.click('.action');
    await until(page, () => document.querySelector('.message [role], .message .note.warn'));
    assert.equal(await page.textContent('.note.warn'), 'Per unire servono almeno due PDF leggibili.');
    await page.click('.clear');
    assert.deepEqual(await listed(page), []);
    assert.equal(await page.evaluate(() => document.querySelector('.message').hidden), true);
    await opened.close();
  });
});
