// Debian's chromium, headless, driven by playwright-core. One browser per test
// file, and in it one page that every test of the file reuses: a test loads
// its page afresh in that tab (new document, new fake bridge, clock set back),
// which costs a navigation instead of a new renderer process.

import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';
import { FakeBridge } from './fake-bridge.js';
import { startServer } from './server.js';

const require = createRequire(import.meta.url);

function playwright() {
  try {
    return require('playwright-core');
  } catch {
    throw new Error('playwright-core manca: eseguire scripts/deps (npm ci in tests/pages)');
  }
}

export const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-quic',
  '--disable-sync',
  '--disable-extensions',
  '--mute-audio',
];

const DEFAULT_VIEWPORT = { width: 300, height: 200 };

// A test file's browser, server and shared page: call start() in before()
// and stop() in after().
export class PageHarness {
  async start() {
    this.server = await startServer();
    this.browser = await playwright().chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
    this.context = await this.browser.newContext({ viewport: DEFAULT_VIEWPORT, locale: 'it-IT' });
    this.page = await this.context.newPage();
    this.clockStarted = false;
    this.release = null;
  }

  async stop() {
    await this.browser?.close();
    await this.server?.close();
  }

  // Loads a page with a fake bridge answering `answers`. Options: `query`
  // (e.g. "?lang=en"), `time` (the fake clock's start), `viewport`,
  // `reducedMotion`, `init` (a script run before the page's own, or
  // [script, argument]), `bridge: false` for a plain browser, `clock: false`
  // for pages on real time (every page of the file must then ask for it). A page that a failed test left open
  // is let go by the next open().
  async open(pageFile, answers = {}, options = {}) {
    await this.release?.();
    const { page } = this;

    // The pointer waits in the corner, over nothing a page reacts to.
    await page.mouse.move(0, 0);
    await page.setViewportSize(options.viewport ?? DEFAULT_VIEWPORT);
    await page.emulateMedia({ reducedMotion: options.reducedMotion ?? 'no-preference' });
    const problems = [];
    const onPageError = (error) => problems.push(`pageerror: ${error.message}`);
    const onConsole = (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    };
    const scripts = [];
    let bridge = null;
    if (options.bridge !== false) {
      const installed = await FakeBridge.install(page, answers);
      bridge = installed.bridge;
      scripts.push(installed.script);
    }
    if (options.init) {
      const [script, argument] = Array.isArray(options.init) ? options.init : [options.init];
      scripts.push(await page.addInitScript(script, argument));
    }

    // The clock stands still: time moves only when a test runs it forward.
    // The first page of the file installs it and stops it (jumping ahead before
    // any page script exists fires nothing); later pages only set the time,
    // which leaves the clock stopped and fires none of the old page's timers.
    // Every new document replays these settings, so it starts at `time`.
    const start = new Date(options.time ?? '2025-05-14T10:00:00').getTime();
    if (options.clock === false) {
      if (this.clockStarted) throw new Error('a page of this file already runs on the fake clock');
    } else if (this.clockStarted) {
      await page.clock.install({ time: start });
    } else {
      await page.clock.install({ time: start - 60000 });
      await page.clock.pauseAt(start);
      this.clockStarted = true;
    }
    page.on('pageerror', onPageError);
    page.on('console', onConsole);
    // A fragment alone would not load the page again when the tab already shows it.
    const address = `${this.server.url}/${pageFile}${options.query ?? ''}`;
    if (address.includes('#') && page.url().split('#')[0] === address.split('#')[0]) await page.goto('about:blank');
    await page.goto(address);

    // Closing fails the test on any page error or console error (a policy
    // violation included) unless the test expects some.
    let released = false;
    const release = async () => {
      if (released) return;
      released = true;
      this.release = null;
      page.off('pageerror', onPageError);
      page.off('console', onConsole);
      for (const script of scripts) await script.dispose();
    };
    this.release = release;
    const close = async ({ allowProblems = false } = {}) => {
      await release();
      if (!allowProblems && problems.length) throw new Error(`problemi nella pagina:\n${problems.join('\n')}`);
    };
    return { page, bridge, problems, close };
  }
}

// Polls a page function until it returns a truthy value (real time, so it
// does not depend on the page's fake clock).
export async function until(page, fn, arg, { timeout = 15000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}
