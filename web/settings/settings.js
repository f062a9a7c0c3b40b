// The settings page: loads the settings view, builds all ten panels at once
// behind a vertical tab list, and wires the window's focus and visibility to
// the frame's outside refresh and flush. Panels are built once; later views
// change what the sections read, never the controls on screen.
//
// The shell's close handler calls window.__kessaFlush() and waits on its
// promise (for a while) before the window goes away, so a typed edit made just
// before closing is saved.

import { getSettings, pickText as t, watchLanguage } from '../shared/ipc.js';
import { errorText, makeElement } from '../shared/dom.js';
import { uiIcons } from '../shared/icons.js';
import { createFrame } from './frame.js';
import { tabIcons } from './icons.js';
import { buildTidy } from './tidy.js';
import { buildWatch, buildSearch } from './watch-search.js';
import { buildKessa } from './kessa.js';
import { buildFocus, buildPause } from './focus-pause.js';
import { buildModel } from './model.js';
import { buildAbout, buildChat, buildSystem } from './system.js';

const app = document.getElementById('app');
if (!app) throw new Error('Radice #app mancante');
document.title = t('Impostazioni – Brivo', 'Settings – Brivo');
// The window may not listen to events: this fails quietly, and a language
// chosen here shows when the window is opened again.
watchLanguage();

let frame = null;
window.__kessaFlush = () => (frame ? frame.flush() : Promise.resolve(null));

const TABS = [
  ['tidy', 'Riordino e destinazioni', 'Tidying and destinations', buildTidy],
  ['watch', 'Cartella sorvegliata', 'Watched folder', buildWatch],
  ['search', 'Cerca nel computer', 'Search this computer', buildSearch],
  ['kessa', 'Ketta', 'Kessa', buildKessa],
  ['focus', 'Concentrazione', 'Focus', buildFocus],
  ['pause', 'Pausa e scorciatoia', 'Break and shortcut', buildPause],
  ['chat', 'Chat', 'Chat', buildChat],
  ['model', 'Modello', 'Model', buildModel],
  ['system', 'Sistema', 'System', buildSystem],
  ['about', 'Informazioni', 'About', buildAbout],
];

async function load() {
  frame = null;
  app.replaceChildren(makeElement('p', { class: 'loading', 'aria-busy': 'true' }, t('Caricamento…', 'Loading…')));
  let view;
  try {
    view = await getSettings();
  } catch (failure) {
    showUnavailable(failure);
    return;
  }
  build(view);
}

function showUnavailable(failure) {
  const retry = makeElement('button', { type: 'button', class: 'primary' }, t('Riprova', 'Try again'));
  retry.addEventListener('click', load);
  app.replaceChildren(makeElement('div', { class: 'unavailable' },
    makeElement('h1', {}, t('Impostazioni non disponibili', 'Settings not available')),
    makeElement('p', { role: 'alert' }, makeElement('bdi', { dir: 'auto' },
      errorText(failure, t('Impossibile leggere le impostazioni.', "Can't read the settings.")))),
    retry));
  retry.focus();
}

function build(view) {
  frame = createFrame(view);
  const built = TABS.map(([key, italian, english, builder]) => {
    const label = t(italian, english);
    const section = builder(frame) ?? {};
    const tab = makeElement('button', {
      type: 'button', role: 'tab', id: `tab-${key}`, 'aria-controls': `panel-${key}`,
      'aria-selected': 'false', tabindex: '-1', 'data-tab': key,
    }, tabIcons[key](), makeElement('span', { class: 'tab-label', 'data-label': label }, makeElement('span', {}, label)));
    const panel = makeElement('div', {
      role: 'tabpanel', id: `panel-${key}`, 'aria-labelledby': `tab-${key}`, class: 'panel', hidden: true,
    }, makeElement('h2', {}, label), ...(section.content ?? []));
    return { key, tab, panel, section };
  });

  const portableTag = view.portable ? makeElement('span', { class: 'tag' }, t('Portatile', 'Portable')) : null;
  const tabList = makeElement('div', {
    role: 'tablist', 'aria-orientation': 'vertical', 'aria-label': t('Sezioni', 'Sections'), class: 'tabs',
  }, ...built.map((entry) => entry.tab));
  const content = makeElement('div', { class: 'content' }, ...built.map((entry) => entry.panel));
  const layout = makeElement('div', { class: 'layout' },
    makeElement('nav', { class: 'side' },
      makeElement('div', { class: 'brand' }, uiIcons.mark(), makeElement('h1', {}, t('Impostazioni', 'Settings')), portableTag),
      tabList),
    makeElement('main', { class: 'main' }, content, makeElement('div', { class: 'bottom' }, frame.statusLine)));
  app.replaceChildren(layout, frame.dialog);

  let selected = null;
  const select = (entry, { focus = false } = {}) => {
    if (selected && selected !== entry) selected.section.onHide?.();
    for (const other of built) {
      const on = other === entry;
      other.tab.setAttribute('aria-selected', String(on));
      other.tab.tabIndex = on ? 0 : -1;
      other.panel.hidden = !on;
    }
    selected = entry;
    content.scrollTop = 0;
    if (focus) entry.tab.focus();
    entry.section.onShow?.();
  };
  frame.shownTab = () => selected?.key;

  for (const entry of built) {
    // A click selects without moving the focus.
    entry.tab.addEventListener('mousedown', (event) => event.preventDefault());
    entry.tab.addEventListener('click', () => select(entry));
  }
  tabList.addEventListener('keydown', (event) => {
    const at = built.findIndex((entry) => entry.tab === event.target);
    if (at < 0) return;
    const last = built.length - 1;
    const to = { ArrowDown: at === last ? 0 : at + 1, ArrowUp: at === 0 ? last : at - 1, Home: 0, End: last }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    select(built[to], { focus: true });
  });

  select(built[0]);
  for (const entry of built) entry.section.afterBuild?.();
  visibleHandlers = built.map((entry) => () => {
    if (entry === selected) entry.section.onVisible?.();
  });
}

let visibleHandlers = [];

window.addEventListener('focus', () => frame?.outsideRefresh());
window.addEventListener('blur', () => frame?.flush());
window.addEventListener('pagehide', () => frame?.flush());
window.addEventListener('beforeunload', () => frame?.flush());
document.addEventListener('visibilitychange', () => {
  if (!frame) return;
  if (document.visibilityState === 'hidden') {
    frame.flush();
    return;
  }
  frame.outsideRefresh();
  for (const handler of visibleHandlers) handler();
});

load();
