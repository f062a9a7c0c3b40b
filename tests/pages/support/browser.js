// Debian's chromium, headless, driven by playwright-core; one browser per
// test file, one fresh context per page under test.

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
];

// A test file's browser and server: call start() in before() and stop() in
// after().
export class PageHarness {
  async start() {
    this.server = await startServer();
    this.browser = await playwright().chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
  }

  async stop() {
    await this.browser?.close();
    await this.server?.close();
  }

  // Opens a page with a fake bridge answering `answers`. Options: `query`
  // (e.g. "?lang=en"), `time` (the fake clock's start), `viewport`,
  // `reducedMotion`, `locale`, `init` (a script run before the page's own),
  // `bridge: false` for a plain browser.
  async open(pageFile, answers = {}, options = {}) {
    const context = await this.browser.newContext({
      viewport: options.viewport ?? { width: 300, height: 200 },
      reducedMotion: options.reducedMotion ?? 'no-preference',
      locale: options.locale ?? 'it-IT',
    });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    const bridge = options.bridge === false ? null : await FakeBridge.install(page, answers);
    if (options.init) await page.addInitScript(options.init);
    // The clock is stopped before the page loads: time then moves only when
    // a test runs it forward. (Jumping ahead before any page script exists
    // fires nothing.)
    const start = new Date(options.time ?? '2025-05-14T10:00:00').getTime();
    await page.clock.install({ time: start - 60000 });
    await page.clock.pauseAt(start);
    await page.goto(`${this.server.url}/${pageFile}${options.query ?? ''}`);
    // Closing fails the test on any page error or console error (a policy
    // violation included) unless the test expects some.
    const close = async ({ allowProblems = false } = {}) => {
      await context.close();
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
