// Opening the settings page against the fake bridge, and reading it the way
// the tests compare: the status line, a switch, the calls sent.

import { until } from './browser.js';
import { amount, hardware, operation, settingsView } from './settings-data.js';

// The settings window's size (src/shell/app_windows.cpp).
export const VIEWPORT = { width: 720, height: 560 };

export function defaultAnswers(language = 'it') {
  return {
    get_ui_language: { value: language },
    get_settings: { value: settingsView() },
    save_settings: { value: settingsView() },
    test_destination: { value: { dir: '/home/anna/Scrivania/Riordinati/Fatture/2025', warning: null } },
    pick_folder: { value: null },
    list_operations: { value: [operation(3), operation(2, { undone: true })] },
    get_history_state: { value: { revision: 1, working: false } },
    undo_last: { value: { restored: [], renamed: [], removed: ['a.pdf', 'b.pdf'], kept: [] } },
    clear_history: { value: null },
    list_amounts: { value: [amount('2025', 'Enel', 123456, 3)] },
    get_hardware: { value: hardware() },
    set_model: { value: hardware() },
    delete_model: { value: hardware() },
    set_autostart: { value: { available: true, enabled: true, blocked: null } },
    open_welcome: { value: null },
    open_project_page: { value: null },
    open_licenses: { value: null },
  };
}

// Opens the page and waits until it is built and its first loads have
// answered. Options: language, tab (selected after load), and the harness's.
export async function openSettings(harness, answers = {}, options = {}) {
  const opened = await harness.open('settings.html', { ...defaultAnswers(options.language), ...answers },
    { viewport: VIEWPORT, ...options });
  const { page } = opened;
  if (options.wait !== false) {
    await until(page, () => document.querySelector('.layout'), null, { what: 'page built' });
    await settle(page);
  }
  if (options.tab) await selectTab(page, options.tab);
  return opened;
}

// Lets the page's promise chains run: the fake bridge answers at once, the
// clock stands still.
export async function settle(page) {
  for (let i = 0; i < 5; i += 1) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

export async function selectTab(page, key) {
  await page.locator(`#tab-${key}`).click();
  await settle(page);
}

export const status = (page) => page.evaluate(() => {
  const line = document.querySelector('.status');
  return `${line.className.replace('status ', '')}: ${line.textContent}`;
});

export const waitStatus = (page, text) =>
  until(page, (want) => document.querySelector('.status').textContent === want, text, { what: `status "${text}"` });

export const checked = (page, selector) => page.locator(selector).evaluate((input) => ({ on: input.checked, disabled: input.disabled }));

// The switch whose row is labelled `label`.
export const switchFor = (page, label) =>
  page.locator('.row', { has: page.locator('.row-label', { hasText: label }) }).locator('input.switch');

export async function calls(bridge, cmd) {
  return bridge.calls(cmd);
}

export async function savedValues(bridge) {
  return (await bridge.calls('save_settings')).map((call) => call.args.values);
}
