// The preview page: the one place where a tidy-up is confirmed. It reads the
// pending batch, lets the user change category, folder, names, amounts and
// deadlines, include files tidied before, and confirms or cancels. Every edit
// lives in the edits record below and reaches the program only through the
// BatchEdit that confirm_batch receives.
//
// The window may not listen to events: the page learns everything by calling
// commands. Only the row that changed is rebuilt, so the other rows keep their
// fields, focus and scroll position.

import {
  cancelBatch,
  confirmBatch,
  getPendingBatch,
  pageLanguage,
  pickText as t,
  previewDestination,
  reclassifyItem,
  watchLanguage,
} from '../shared/ipc.js';
import { startDragging } from '../shared/bridge.js';
import { debounce, errorText, makeElement } from '../shared/dom.js';
import { categoryIcons, uiIcons } from '../shared/icons.js';
import { buildRow, issueList, messageNodes, outside, textField } from './rows.js';
import {
  FOLDER_LIMIT,
  amountOf,
  buildBatchEdit,
  cutChars,
  charCount,
  batchCounts,
  duplicateBadge,
  duplicateSentence,
  freshEdits,
  splitDestination,
  splitName,
  summaryText,
  todayText,
  validate,
} from './rules.js';
import { doneView } from './done.js';
import { CATEGORIES } from '../shared/categories.js';

const app = document.getElementById('app');
if (!app) throw new Error('Radice #app mancante');
document.title = t('Brivo – anteprima', 'Brivo – preview');

const DESTINATION_DELAY_MS = 250;

const onMac = /Mac/u.test(globalThis.navigator?.userAgent ?? '');
const CONFIRM_KEYS = onMac
  ? { shown: '⌘↵', announced: 'Meta+Enter' }
  : { shown: t('Ctrl+Invio', 'Ctrl+Enter'), announced: 'Control+Enter' };
const ESCAPE_KEYS = { shown: 'Esc', announced: 'Escape' };

const state = {
  screen: 'loading',
  busy: false,
  batch: null,
  edits: null,
  validation: null,
  destinationRequest: 0,
};

// Elements of the screen on display (the edit screen fills most of them).
let view = {};

const now = () => new Date();
const isTextField = (element) =>
  element instanceof HTMLInputElement && element.type === 'text' || element instanceof HTMLTextAreaElement;

// ---- the card -------------------------------------------------------------

function withShortcut(button, label, keys) {
  button.title = `${label} (${keys.shown})`;
  button.setAttribute('aria-keyshortcuts', keys.announced);
  return button;
}

function button(label, attributes, onClick, keys = null) {
  const element = makeElement('button', { type: 'button', ...attributes }, label);
  element.addEventListener('click', onClick);
  if (keys) withShortcut(element, label, keys);
  return element;
}

function header(title, subtitle, withClose) {
  const close = withClose
    ? button(uiIcons.close(), { class: 'icon close', 'aria-label': t('Annulla e chiudi (Esc)', 'Cancel and close (Esc)') }, cancel)
    : null;
  if (close) close.title = t('Annulla e chiudi (Esc)', 'Cancel and close (Esc)');
  const head = makeElement('header', { class: 'head' },
    makeElement('span', { class: 'mark' }, uiIcons.mark()),
    makeElement('div', { class: 'titles' },
      makeElement('h1', { id: 'preview-title' }, title),
      makeElement('p', { class: 'subtitle' }, subtitle)),
    close);
  // The whole header moves the window, except its close button.
  head.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    event.preventDefault();
    startDragging().catch((error) => console.warn('startDragging', error));
  });
  return { head, close };
}

// Replaces the card with a new screen; every screen change ends the busy state.
function showScreen(screen, { title, subtitle, withClose = false, body = [], footer = null, busy = false }) {
  state.screen = screen;
  state.busy = false;
  const { head, close } = header(title, subtitle, withClose);
  const scroller = makeElement('div', { class: 'body' }, body);
  const card = makeElement('div', {
    class: `card screen-${screen}`, role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'preview-title',
    'aria-busy': busy ? 'true' : null, tabindex: '-1',
  }, head, scroller, footer);
  app.replaceChildren(card);
  view = { card, close, body: scroller };
  return view;
}

function focusCard() {
  view.card?.focus({ preventScroll: true });
}

// ---- loading and the simple screens -----------------------------------------

function showLoading() {
  showScreen('loading', {
    title: t("Preparazione dell'anteprima", 'Preparing the preview'),
    subtitle: t('Caricamento…', 'Loading…'),
    busy: true,
    body: makeElement('div', { class: 'placeholder' },
      makeElement('div', { class: 'shimmer' }), makeElement('div', { class: 'shimmer' }), makeElement('div', { class: 'shimmer short' })),
  });
}

async function load() {
  showLoading();
  let batch;
  try {
    batch = await getPendingBatch();
  } catch (failure) {
    showError(errorText(failure, t('Impossibile caricare il riordino.', 'Could not load the tidy-up.')));
    return;
  }
  if (!batch) {
    showEmpty();
    return;
  }
  state.batch = batch;
  state.edits = freshEdits(batch);
  showEdit();
}

function primary(label, onClick, keys = null) {
  return button(label, { class: 'primary' }, onClick, keys);
}

function showEmpty() {
  const close = primary(t('Chiudi', 'Close'), cancel, ESCAPE_KEYS);
  showScreen('empty', {
    title: t('Nessun riordino in attesa', 'No tidy-up waiting'),
    subtitle: t('Nessun file da elaborare', 'No files to process'),
    body: makeElement('div', { class: 'centre' },
      makeElement('p', {}, t('Trascina dei documenti sulla ketta per avviare un riordino.', 'Drag documents onto the kessa to start a tidy-up.')),
      close),
  });
  close.focus();
}

// `message`: a text from a command, or pieces (see rules.js).
function showError(message) {
  const retry = primary(t('Riprova', 'Try again'), load);
  showScreen('error', {
    title: t('Anteprima non disponibile', 'Preview not available'),
    subtitle: t('Si è verificato un errore', 'An error occurred'),
    withClose: true,
    body: makeElement('div', { class: 'centre' }, makeElement('p', { class: 'error-text', role: 'alert' },
      ...messageNodes(Array.isArray(message) ? message : [{ outside: message }])), retry),
  });
  retry.focus();
}

function showClosed() {
  showScreen('closed', {
    title: t('Anteprima chiusa', 'Preview closed'),
    subtitle: t('Nessun file è stato modificato', 'No files were changed'),
    body: makeElement('div', { class: 'centre' }, makeElement('p', {}, t('Puoi chiudere questa finestra.', 'You can close this window.'))),
  });
}

function showDone(report) {
  const close = primary(t('Chiudi', 'Close'), cancel, ESCAPE_KEYS);
  const done = doneView(report, close);
  showScreen('done', { title: done.title, subtitle: done.subtitle, body: done.body });
  close.focus();
}

// ---- the edit screen ----------------------------------------------------------

function subtitleText(batch) {
  const { ready, toCheck, tidied, twins, rejected, notRead } = batchCounts(batch);
  const parts = [
    t(`${ready} file ${ready === 1 ? 'pronto' : 'pronti'}`, `${ready} ${ready === 1 ? 'file' : 'files'} ready`),
    toCheck ? t(`${toCheck} da verificare`, `${toCheck} to check`) : '',
    tidied ? t(`${tidied} ${tidied === 1 ? 'già riordinato' : 'già riordinati'}`, `${tidied} already tidied`) : '',
    twins ? t(`${twins} ${twins === 1 ? 'doppione' : 'doppioni'}`, `${twins} ${twins === 1 ? 'duplicate' : 'duplicates'}`) : '',
    rejected ? t(`${rejected} non elaborabil${rejected === 1 ? 'e' : 'i'}`, `${rejected} can't be processed`) : '',
    notRead ? t(`${notRead} non letti`, `${notRead} not read`) : '',
  ];
  return parts.filter(Boolean).join(' · ');
}

function section(title, ...children) {
  return makeElement('section', {}, makeElement('h2', {}, ...[title].flat()), ...children);
}

function notReadNotice(count) {
  const what = count === 1 ? t('1 file non letto', '1 file not read') : t(`Altri ${count} file non letti`, `${count} other files not read`);
  return makeElement('p', { class: 'notice' }, makeElement('b', {}, t('Lettura interrotta.', 'Reading stopped.')),
    t(` ${what}: restano dove sono, senza modifiche. Per riordinarli, trascinali di nuovo sulla ketta.`,
      ` ${what}: they stay where they are, unchanged. To tidy them up, drag them onto the kessa again.`));
}

function categorySection() {
  const group = makeElement('div', { class: 'segments', role: 'radiogroup', 'aria-label': t('Categoria', 'Category') },
    CATEGORIES.map(([key, italian, english]) => {
      const chosen = state.edits.category === key;
      const segment = makeElement('button', {
        type: 'button', role: 'radio', class: chosen ? 'segment chosen' : 'segment', 'data-category': key,
        'aria-checked': chosen ? 'true' : 'false',
      }, categoryIcons[key](), makeElement('span', {}, t(italian, english)));
      segment.addEventListener('click', () => chooseCategory(key));
      return segment;
    }));
  view.segments = group;
  return section(t('Categoria', 'Category'), group);
}

function folderSection() {
  const input = textField({ id: 'folder', class: 'folder', 'data-field': 'folder' });
  input.value = state.edits.folder;
  limitChars(input, FOLDER_LIMIT);
  input.addEventListener('input', () => {
    state.edits.folder = input.value;
    revalidate();
    refreshDestination();
  });
  view.folder = input;
  view.destination = makeElement('p', { class: 'destination' });
  view.destinationMessage = makeElement('p', { class: 'destination-message', hidden: true });
  return makeElement('section', {},
    makeElement('h2', {}, makeElement('label', { for: 'folder' }, t('Nome della cartella', 'Folder name'))),
    input, view.destination, view.destinationMessage);
}

function filesSection() {
  const items = state.batch.items ?? [];
  view.rows = new Map();
  const list = makeElement('ul', { class: 'rows' }, items.map((item) => {
    const row = buildRow(item, rowContext());
    view.rows.set(item.id, row);
    return row;
  }));
  return section([t('File', 'Files'), ` (${items.length}) `,
    makeElement('span', { class: 'hint' }, t('nome attuale → nuovo nome', 'current name → new name'))], list);
}

function rejectedSection() {
  const rejected = state.batch.rejected ?? [];
  if (!rejected.length) return null;
  return section([t('Non elaborabili', 'Cannot be processed'), ` (${rejected.length})`], issueList(rejected));
}

function footer() {
  const { batch } = state;
  const move = Boolean(batch.move_files);
  const notice = move
    ? makeElement('p', { class: 'notice move', id: 'move-notice' },
      makeElement('b', {}, t('Sposta: gli originali verranno tolti dalla cartella di partenza.', 'Move: the originals will be removed from the source folder.')),
      t(' Ogni originale viene rimosso solo dopo la verifica della copia. Si può annullare dal menu della ketta.',
        " Each original is removed only after its copy has been verified. You can undo from the kessa's menu."),
      batch.cloud_warning ? makeElement('b', { class: 'cloud' }, outside(batch.cloud_warning)) : null)
    : null;
  view.status = makeElement('p', { class: 'status', role: 'status', 'aria-live': 'polite' });
  view.cancel = button(t('Annulla', 'Cancel'), { class: 'secondary' }, cancel, ESCAPE_KEYS);
  const label = move ? t('Sposta', 'Move') : t('Conferma', 'Confirm');
  view.confirm = button(label, { class: 'primary confirm', 'aria-describedby': move ? 'move-notice' : null }, confirm, CONFIRM_KEYS);
  view.confirmLabel = label;
  return makeElement('footer', { class: 'foot' }, notice,
    makeElement('div', { class: 'actions' }, view.status, view.cancel, view.confirm));
}

function showEdit() {
  const { batch } = state;
  const notRead = Number(batch.not_read) || 0;
  const parts = showScreen('edit', {
    title: t('Anteprima del riordino', 'Tidy-up preview'),
    subtitle: subtitleText(batch),
    withClose: true,
  });
  const foot = footer();
  parts.body.append(...[
    notRead > 0 ? notReadNotice(notRead) : null,
    categorySection(),
    folderSection(),
    filesSection(),
    rejectedSection(),
  ].filter(Boolean));
  parts.card.append(foot);
  showDestination();
  revalidate();
  focusCard();
}

// ---- rows -------------------------------------------------------------------

// Keeps a field to `limit` characters counted as code points (maxlength
// would count UTF-16 units and could split an emoji).
function limitChars(input, limit) {
  input.addEventListener('input', () => {
    if (charCount(input.value) > limit) input.value = cutChars(input.value, limit);
  }, { capture: true });
}

function rowContext() {
  const moment = now();
  return {
    edits: state.edits,
    busy: state.busy,
    now: moment,
    today: todayText(moment),
    limitChars,
    duplicateSentence: (item) => duplicateSentence(item.duplicate_of, pageLanguage, moment),
    duplicateBadge: (item) => duplicateBadge(item.duplicate_of, pageLanguage),
    onStem: (id, value) => {
      state.edits.stems.set(id, value);
      revalidate();
    },
    onAmount: (id, value) => {
      state.edits.amounts.set(id, value);
      revalidate();
    },
    onDeadline: (key, ticked) => {
      if (ticked) state.edits.droppedDeadlines.delete(key);
      else state.edits.droppedDeadlines.add(key);
      revalidate();
    },
    onInclude: include,
    onExclude: exclude,
  };
}

function itemById(id) {
  return (state.batch?.items ?? []).find((item) => item.id === id);
}

// Replaces one row and puts the focus on its name field or its button.
function rebuildRow(id, focus) {
  const old = view.rows?.get(id);
  const item = itemById(id);
  if (!old || !item || state.screen !== 'edit') return;
  const row = buildRow(item, rowContext());
  old.replaceWith(row);
  view.rows.set(id, row);
  revalidate();
  const target = focus === 'name' ? row.querySelector('input.stem') : row.querySelector('button[data-action]');
  target?.focus({ preventScroll: false });
}

async function include(id) {
  const { edits, batch } = state;
  if (state.busy || !batch || edits.rereading.has(id) || !edits.excluded.has(id)) return;
  const item = itemById(id);
  if (!item) return;
  if (item.status !== 'duplicate') {
    edits.excluded.delete(id);
    rebuildRow(id, 'name');
    refreshDestination();
    return;
  }
  const sentence = duplicateSentence(item.duplicate_of, pageLanguage, now());
  const badge = duplicateBadge(item.duplicate_of, pageLanguage);
  edits.rereading.add(id);
  rebuildRow(id, 'button');
  showStatus(t('Lettura del file in corso…', 'Reading the file…'), 'note');
  let fresh;
  try {
    fresh = await reclassifyItem(batch.id, id);
  } catch (failure) {
    if (state.batch !== batch || state.screen !== 'edit') return;
    edits.rereading.delete(id);
    rebuildRow(id, 'button');
    showStatus(errorText(failure, t('Impossibile leggere il file.', 'Could not read the file.')), 'error');
    return;
  }
  if (state.batch !== batch || state.screen !== 'edit') return;
  const index = batch.items.findIndex((entry) => entry.id === id);
  if (index >= 0 && fresh && typeof fresh === 'object') batch.items[index] = fresh;
  const replaced = batch.items[index];
  edits.stems.delete(id);
  edits.amounts.delete(id);
  edits.extensions.set(id, splitName(replaced.proposed_name).ext);
  edits.excluded.delete(id);
  edits.formerDuplicates.set(id, sentence);
  edits.formerBadges.set(id, badge);
  edits.rereading.delete(id);
  rebuildRow(id, 'name');
  refreshDestination();
}

function exclude(id) {
  if (state.busy || !state.edits.formerDuplicates.has(id)) return;
  state.edits.excluded.add(id);
  rebuildRow(id, 'button');
}

// ---- category, folder and destination ---------------------------------------

function chooseCategory(key) {
  if (state.busy || state.edits.category === key) return;
  state.edits.category = key;
  for (const segment of view.segments.querySelectorAll('.segment')) {
    const chosen = segment.dataset.category === key;
    segment.classList.toggle('chosen', chosen);
    segment.setAttribute('aria-checked', chosen ? 'true' : 'false');
  }
  revalidate();
  refreshDestination();
}

function showDestination(message = null, kind = null) {
  const { dir, warning } = state.edits.destination;
  const { parent, last } = splitDestination(dir);
  view.destination.classList.remove('pending');
  view.destination.removeAttribute('aria-busy');
  view.destination.title = dir;
  view.destination.replaceChildren(uiIcons.folder(), t('Destinazione: ', 'Destination: '),
    outside(parent, { class: 'parent' }), makeElement('b', {}, outside(last || '…', { class: 'last' })));
  const text = message ?? warning;
  view.destinationMessage.hidden = !text;
  view.destinationMessage.className = `destination-message ${message ? 'error-text' : 'warn-text'}`;
  view.destinationMessage.replaceChildren(...(text ? messageNodes(message ?? [{ outside: warning }]) : []));
}

const requestDestination = debounce(async () => {
  if (state.screen !== 'edit') return;
  const request = ++state.destinationRequest;
  const { batch, edits } = state;
  const folder = edits.folder.trim();
  if (!folder) {
    showDestination();
    return;
  }
  const stale = () => request !== state.destinationRequest || state.screen !== 'edit' || state.batch !== batch;
  try {
    const answer = await previewDestination(batch.id, edits.category, folder);
    if (stale()) return;
    edits.destination = { dir: String(answer?.dir ?? ''), warning: answer?.warning ?? null };
    showDestination();
  } catch (failure) {
    if (stale()) return;
    showDestination([t('Impossibile calcolare la destinazione: ', 'Cannot determine the destination: '),
      { outside: errorText(failure, t('errore sconosciuto', 'unknown error')) }], 'error');
  }
}, DESTINATION_DELAY_MS);

function refreshDestination() {
  view.destination?.classList.add('pending');
  view.destination?.setAttribute('aria-busy', 'true');
  requestDestination();
}

// ---- validation and the status line -------------------------------------------

function showStatus(message, kind) {
  if (!view.status) return;
  view.status.className = `status ${kind}`;
  view.status.replaceChildren(...messageNodes(message));
}

function revalidate() {
  if (state.screen !== 'edit') return;
  const { batch, edits } = state;
  const validation = validate(batch, edits, pageLanguage, todayText(now()));
  state.validation = validation;
  view.folder.setAttribute('aria-invalid', edits.folder.trim() ? 'false' : 'true');
  for (const [id, row] of view.rows) {
    const item = itemById(id);
    const stem = row.querySelector('input.stem');
    if (stem) stem.setAttribute('aria-invalid', stem.value.trim() ? 'false' : 'true');
    const amount = row.querySelector('input.amount');
    if (amount && item) amount.setAttribute('aria-invalid', String(amountOf(item, edits, pageLanguage).kind === 'invalid'));
  }
  if (validation.error) showStatus(validation.error, 'error');
  else if (validation.note) showStatus(validation.note, 'note');
  else showStatus(summaryText(validation.included, validation.kept, Boolean(batch.move_files), pageLanguage), 'summary');
  view.confirm.disabled = !validation.allowed || state.busy;
}

// ---- confirming and cancelling -------------------------------------------------

function setBusy(busy) {
  state.busy = busy;
  view.card.setAttribute('aria-busy', busy ? 'true' : 'false');
  for (const control of view.body.querySelectorAll('input, button')) {
    control.disabled = busy || control.dataset.fixed === 'true';
  }
  if (view.close) view.close.disabled = busy;
  view.cancel.disabled = busy;
  const move = Boolean(state.batch.move_files);
  view.confirm.replaceChildren(...(busy
    ? [makeElement('span', { class: 'spinner', 'aria-hidden': 'true' }), move ? t('Spostamento…', 'Moving…') : t('Copia in corso…', 'Copying…')]
    : [view.confirmLabel]));
  if (busy) {
    view.confirm.disabled = true;
    showStatus(move
      ? t('Spostamento dei file: ogni originale viene rimosso solo dopo la verifica della copia.', 'Moving the files: each original is removed only after its copy has been verified.')
      : t('Copia dei file in corso: gli originali non vengono modificati.', 'Copying the files: the originals are not modified.'), 'summary');
  }
}

async function confirm() {
  if (state.screen !== 'edit' || state.busy || !state.batch || !state.validation?.allowed) return;
  const { batch, edits } = state;
  const edit = buildBatchEdit(batch, edits, pageLanguage, todayText(now()));
  const focused = document.activeElement;
  setBusy(true);
  let report;
  try {
    report = await confirmBatch(edit);
  } catch (failure) {
    if (state.screen !== 'edit' || state.batch !== batch) return;
    setBusy(false);
    revalidate();
    const move = Boolean(batch.move_files);
    const fallback = move ? t('Spostamento dei file non riuscito.', 'Could not move the files.') : t('Copia dei file non riuscita.', 'Could not copy the files.');
    showStatus([{ outside: errorText(failure, fallback) }], 'error');
    const back = focused && focused !== document.body && view.card.contains(focused) ? focused : view.confirm;
    back.focus({ preventScroll: true });
    return;
  }
  showDone(report ?? {});
}

async function cancel() {
  if (state.busy || state.screen === 'closed') return;
  const from = state.screen;
  try {
    await cancelBatch();
  } catch (failure) {
    console.error('Annulla non riuscito', failure);
    const text = errorText(failure, t('errore sconosciuto', 'unknown error'));
    const message = [t('Impossibile chiudere: ', 'Cannot close: '), { outside: text }, t('. Riprova.', '. Try again.')];
    if (state.screen === 'edit') showStatus(message, 'error');
    else showError(message);
    return;
  }
  if (from === 'done' || state.screen === 'done') return;
  showClosed();
}

// ---- keyboard -------------------------------------------------------------------

document.addEventListener('keydown', (event) => {
  if (event.isComposing || event.keyCode === 229) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    if (isTextField(document.activeElement) && view.card?.contains(document.activeElement)) {
      focusCard();
      return;
    }
    cancel();
    return;
  }
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    if (state.screen !== 'edit') return;
    event.preventDefault();
    confirm();
  }
});

watchLanguage();
load();
