// The PDF tools page: merge PDFs and images, make a PDF from images, extract
// pages. Files arrive by drop or picker, are inspected by the native side and
// listed per tab; the job's result can be opened, shown in its folder or undone.
// Every text from outside (names, problems, sentences) goes in as a text node.

import {
  pageLanguage,
  pdfCanPick,
  pdfCombine,
  pdfExtract,
  pdfInspect,
  pdfPick,
  pdfShow,
  pdfUndo,
  pickText as t,
  watchLanguage,
} from '../shared/ipc.js';
import { insideShell, onDragDropEvent } from '../shared/bridge.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { svgIcon, uiIcons } from '../shared/icons.js';
import { TABS, addEntries, canRun, entryDescription, isUsable, pagesWord, sortPaths } from './rules.js';

const app = document.getElementById('app');
if (!app) throw new Error('Radice #app mancante');
document.title = t('Strumenti PDF – Brivo', 'PDF tools – Brivo');

const TAB_TEXTS = {
  merge: {
    label: t('Unisci', 'Merge'),
    desc: t('PDF e immagini in un PDF solo, nell’ordine dell’elenco.', 'PDFs and images in a single PDF, in the order of the list.'),
    action: t('Unisci in un PDF', 'Merge into one PDF'),
  },
  images: {
    label: t('Da immagini', 'From images'),
    desc: t('Una pagina A4 per immagine (PNG o JPEG), adattata e centrata.', 'One A4 page per image (PNG or JPEG), fitted and centred.'),
    action: t('Crea il PDF', 'Make the PDF'),
  },
  extract: {
    label: t('Estrai pagine', 'Extract pages'),
    desc: t('Le pagine scelte di un PDF in un PDF nuovo.', 'The chosen pages of a PDF in a new PDF.'),
    action: t('Estrai le pagine', 'Extract the pages'),
  },
};

const ICONS = {
  image: [['rect', { x: 3, y: 5, width: 18, height: 14, rx: 2 }], ['path', { d: 'M3 16l5-5 4 4 3-3 6 6' }]],
  up: [['path', { d: 'M12 19V5M6 11l6-6 6 6' }]],
  down: [['path', { d: 'M12 5v14M6 13l6 6 6-6' }]],
  download: [['path', { d: 'M12 4v11M7 10l5 5 5-5M5 20h14' }]],
};

const state = { tab: 'merge', lists: { merge: [], images: [], extract: [] }, busy: false, pages: '', canPick: true };

const button = (label, attributes, onClick) => {
  const element = makeElement('button', { type: 'button', ...attributes }, label);
  if (onClick) element.addEventListener('click', onClick);
  return element;
};

// ---- the page ---------------------------------------------------------------

const header = makeElement('header', { class: 'title' },
  makeElement('span', { class: 'mark' }, uiIcons.mark()), makeElement('h1', {}, t('Strumenti PDF', 'PDF tools')));

const tabButtons = TABS.map((id) => {
  const tab = button(TAB_TEXTS[id].label, { role: 'tab', id: `tab-${id}`, 'aria-controls': 'work' }, () => selectTab(id));
  tab.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
    event.preventDefault();
    const step = event.key === 'ArrowRight' ? 1 : TABS.length - 1;
    const next = TABS[(TABS.indexOf(state.tab) + step) % TABS.length];
    selectTab(next);
    tabButtons[TABS.indexOf(next)].focus();
  });
  return tab;
});
const tabBar = makeElement('div', { class: 'tabbar', role: 'tablist', 'aria-label': t('Cosa fare', 'What to do') }, ...tabButtons);

const description = makeElement('p', { class: 'desc' });
const chooseButton = button('', { class: 'choose' }, choose);
const dropText = makeElement('span', {}, t('Trascina qui i file, oppure', 'Drag the files here, or'));
const dropZone = makeElement('div', { class: 'dropzone' }, svgIcon(ICONS.download, 20), dropText, chooseButton);
const fileList = makeElement('ul', { class: 'files', 'aria-label': t('File scelti', 'Chosen files'), hidden: true });
const pagesDesc = makeElement('p', { class: 'desc', id: 'pages-desc' });
const pagesField = makeElement('input', {
  type: 'text', class: 'pages-field', id: 'pages', inputmode: 'numeric', spellcheck: 'false', autocomplete: 'off',
  autocapitalize: 'off', 'aria-describedby': 'pages-desc', placeholder: t('2-5 oppure 1,3,6', '2-5 or 1,3,6'),
});
pagesField.addEventListener('input', () => {
  state.pages = pagesField.value;
  draw();
});
pagesField.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && !actionButton.disabled) run();
});
const pagesRow = makeElement('div', { class: 'row pages-row' },
  makeElement('div', { class: 'row-text' },
    makeElement('label', { class: 'row-label', for: 'pages' }, t('Pagine da tenere', 'Pages to keep')), pagesDesc),
  makeElement('div', { class: 'row-control' }, pagesField));
const actionButton = button('', { class: 'primary action' }, run);
const clearButton = button(t('Svuota', 'Clear'), { class: 'clear' }, clearList);
const message = makeElement('div', { class: 'message', 'aria-live': 'polite', hidden: true });

const work = makeElement('section', { class: 'group', id: 'work', role: 'tabpanel', 'aria-labelledby': 'work-title' },
  makeElement('h3', { id: 'work-title' }, t('File', 'Files')), description, dropZone, fileList, pagesRow,
  makeElement('div', { class: 'buttons' }, actionButton, clearButton), message);
const footer = makeElement('p', { class: 'footer' }, t(
  'Il PDF nuovo nasce accanto al primo file, con un nome nuovo: gli originali restano come sono. I PDF protetti da password si saltano.',
  'The new PDF is created next to the first file, with a new name: the originals stay as they are. Password-protected PDFs are skipped.'));
app.replaceChildren(makeElement('main', {}, header, tabBar, work, footer));

// ---- drawing ------------------------------------------------------------------

function entryRow(entry, index, list) {
  const usable = isUsable(entry, state.tab);
  const icon = entry.kind === 'image' ? svgIcon(ICONS.image, 18) : uiIcons.file();
  const buttons = [];
  if (state.tab !== 'extract') {
    for (const [which, label, drawing, delta] of [['up', t('Sposta su', 'Move up'), ICONS.up, -1], ['down', t('Sposta giù', 'Move down'), ICONS.down, 1]]) {
      const target = index + delta;
      const move = button(svgIcon(drawing, 16), {
        class: `small move-${which}`, 'aria-label': `${label}: ${entry.name}`, title: label,
        disabled: target < 0 || target >= list.length,
      }, () => moveEntry(index, delta, which));
      buttons.push(move);
    }
  }
  buttons.push(button(uiIcons.close(), {
    class: 'small remove', 'aria-label': t(`Togli dall'elenco: ${entry.name}`, `Remove from the list: ${entry.name}`),
    title: t('Togli', 'Remove'),
  }, () => removeEntry(index)));
  return makeElement('li', { class: usable ? 'entry' : 'entry unusable', 'data-path': entry.path }, icon,
    makeElement('div', { class: 'entry-text' },
      makeElement('span', { class: 'entry-name', title: entry.name }, outside(entry.name)),
      makeElement('p', { class: 'desc' }, outside(entryDescription(entry, state.tab, t)))),
    ...buttons);
}

function draw() {
  const tab = state.tab;
  const list = state.lists[tab];
  tabButtons.forEach((element, k) => {
    const selected = TABS[k] === tab;
    element.setAttribute('aria-selected', String(selected));
    element.tabIndex = selected ? 0 : -1;
  });
  description.textContent = TAB_TEXTS[tab].desc;
  chooseButton.textContent = tab === 'extract' ? t('Scegli il PDF…', 'Choose the PDF…') : t('Scegli file…', 'Choose files…');
  chooseButton.hidden = !state.canPick;
  dropText.textContent = state.canPick ? t('Trascina qui i file, oppure', 'Drag the files here, or') : t('Trascina qui i file', 'Drag the files here');
  actionButton.textContent = state.busy ? t('Un attimo…', 'One moment…') : TAB_TEXTS[tab].action;
  actionButton.disabled = !canRun(tab, list, state.pages, state.busy);
  fileList.replaceChildren(...list.map((entry, k) => entryRow(entry, k, list)));
  fileList.hidden = list.length === 0;
  pagesRow.hidden = tab !== 'extract';
  const withCount = tab === 'extract' && list[0] && Number.isInteger(list[0].pages);
  pagesDesc.textContent = withCount
    ? t(`Il PDF ha ${pagesWord(list[0].pages, t)}. Scrivi per esempio 2-5 oppure 1,3,6.`, `The PDF has ${pagesWord(list[0].pages, t)}. Write for example 2-5 or 1,3,6.`)
    : t('Scrivi per esempio 2-5 oppure 1,3,6.', 'Write for example 2-5 or 1,3,6.');
  clearButton.hidden = list.length === 0 || tab === 'extract';
}

function clearMessage() {
  message.replaceChildren();
  message.hidden = true;
  message.removeAttribute('role');
}

function warn(text) {
  message.replaceChildren(makeElement('p', { class: 'note warn' }, outside(text)));
  message.setAttribute('role', 'alert');
  message.hidden = false;
}

// ---- actions --------------------------------------------------------------------

function selectTab(id) {
  state.tab = id;
  clearMessage();
  draw();
}

function moveEntry(index, delta, which) {
  const list = state.lists[state.tab];
  const target = index + delta;
  [list[index], list[target]] = [list[target], list[index]];
  draw();
  const row = fileList.children[target];
  const same = row?.querySelector(`.move-${which}`);
  const other = row?.querySelector(`.move-${which === 'up' ? 'down' : 'up'}`);
  (same && !same.disabled ? same : other && !other.disabled ? other : row?.querySelector('button'))?.focus();
}

function removeEntry(index) {
  state.lists[state.tab].splice(index, 1);
  draw();
  actionButton.focus();
}

function clearList() {
  state.lists[state.tab] = [];
  clearMessage();
  draw();
  chooseButton.focus();
}

async function addPaths(paths) {
  if (!Array.isArray(paths) || paths.length === 0) return;
  clearMessage();
  const tab = state.tab;
  try {
    const inspected = await pdfInspect(sortPaths(paths, pageLanguage));
    state.lists[tab] = addEntries(tab, state.lists[tab], Array.isArray(inspected) ? inspected : []);
    if (tab === 'extract') {
      state.pages = '';
      pagesField.value = '';
    }
    draw();
  } catch (failure) {
    draw();
    warn(errorText(failure, t('Impossibile leggere questi file.', "These files can't be read.")));
  }
}

async function choose() {
  try {
    await addPaths(await pdfPick(state.tab));
  } catch (failure) {
    warn(errorText(failure, t('Impossibile aprire la scelta dei file.', "Couldn't open the file picker.")));
  }
}

async function run() {
  const tab = state.tab;
  const usable = state.lists[tab].filter((entry) => isUsable(entry, tab));
  state.busy = true;
  draw();
  message.replaceChildren(makeElement('p', { class: 'note' }, t('Creazione del PDF…', 'Creating the PDF…')));
  message.removeAttribute('role');
  message.hidden = false;
  try {
    const result = tab === 'extract' && usable.length > 0
      ? await pdfExtract(usable[0].path, pagesField.value)
      : await pdfCombine(usable.map((entry) => entry.path));
    showResult(result);
  } catch (failure) {
    warn(errorText(failure, t('Impossibile creare il PDF.', "Couldn't create the PDF.")));
  } finally {
    state.busy = false;
    draw();
  }
}

function showResult(result) {
  const skipped = Array.isArray(result?.skipped) ? result.skipped : [];
  const status = makeElement('p', { class: 'status', role: 'status' });
  const openButton = button(t('Apri', 'Open'), { class: 'primary open' });
  const revealButton = button(t('Mostra nella cartella', 'Show in folder'), { class: 'reveal' });
  const undoButton = button(t('Annulla', 'Undo'), { class: 'undo' });
  const buttons = [openButton, revealButton, undoButton];
  const act = (element, call) => element.addEventListener('click', async () => {
    element.disabled = true;
    try {
      const answer = await call();
      status.replaceChildren(...(typeof answer === 'string' && answer ? [outside(answer)] : []));
      if (element === undoButton) buttons.forEach((b) => { b.disabled = true; });
      else element.disabled = false;
    } catch (failure) {
      status.replaceChildren(outside(errorText(failure, t('Operazione non riuscita.', 'The operation failed.'))));
      element.disabled = false;
    }
  });
  act(openButton, () => pdfShow(result.path, false));
  act(revealButton, () => pdfShow(result.path, true));
  act(undoButton, () => pdfUndo(result.path));
  const parts = [makeElement('div', { class: 'done' }, uiIcons.check(),
    makeElement('p', {}, makeElement('strong', {}, outside(result?.name)), makeElement('br'),
      `${pagesWord(result?.pages, t)}${t(', nella cartella ', ', in the folder ')}`, outside(result?.folder), '.'))];
  if (skipped.length > 0) {
    parts.push(makeElement('p', {}, t('Lasciati fuori:', 'Left out:')),
      makeElement('ul', { class: 'skipped', 'aria-label': t('Lasciati fuori', 'Left out') },
        ...skipped.map((issue) => makeElement('li', {}, outside(issue?.name), ': ', outside(issue?.reason)))));
  }
  parts.push(makeElement('div', { class: 'buttons' }, ...buttons), status);
  message.replaceChildren(makeElement('div', { class: 'result note' }, ...parts));
  message.removeAttribute('role');
  message.hidden = false;
  openButton.focus();
}

// ---- start ------------------------------------------------------------------------

function onDrop(event) {
  const drop = event && typeof event.payload === 'object' && event.payload ? event.payload : event;
  switch (drop?.type) {
    case 'enter':
    case 'over':
      dropZone.classList.add('over');
      break;
    case 'leave':
      dropZone.classList.remove('over');
      break;
    case 'drop':
      dropZone.classList.remove('over');
      addPaths(Array.isArray(drop.paths) ? drop.paths : []);
      break;
    default:
      break;
  }
}

async function start() {
  await watchLanguage();
  draw();
  try {
    state.canPick = (await pdfCanPick()) !== false;
  } catch (failure) {
    console.error('pdf_can_pick', failure);
  }
  draw();
  if (insideShell) {
    try {
      await onDragDropEvent(onDrop);
    } catch {
      warn(t('Impossibile ricevere i file trascinati: usa «Scegli file…» o riapri la finestra.',
        "Couldn't receive the dragged files: use “Choose files…” or reopen the window."));
    }
  }
  window.__readyForTests = true;
}

start().catch((error) => console.error(error));
