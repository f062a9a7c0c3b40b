// The chat bar: a one-line input beside the pet, with a results panel that
// grows above it. Requests go to the native side; their answers stream into
// the pet's bubble while this page shows the typing dots, the result cards,
// the searching row, the assistant's note, the attached document and the
// texts to copy, and reports the height it needs.
//
// Every text that comes from outside (card titles and details, notes, names,
// image text, ready text, failure texts) enters the page as a text node or an
// attribute value through makeElement or textContent, never as markup; titles
// and names sit in their own <bdi> so a right-to-left name cannot move the
// separators and dates beside it.

import { pageLanguage, pickText, watchLanguage } from '../shared/ipc.js';
import {
  chatAttach, chatCancel, chatClose, chatDetach, chatOpenHit, chatResize, chatRevealHit, chatSend, chatUndoHit,
  onChatDone, onChatResults,
} from '../shared/chat-ipc.js';
import { onDragDropEvent } from '../shared/bridge.js';
import { errorText, makeElement } from '../shared/dom.js';
import { uiIcons } from '../shared/icons.js';
import {
  ALERT_MS, ATTACH_GRACE_MS, BAR_HEIGHT, COPIED_MS, INPUT_MAX_LENGTH,
  acceptsResults, attachmentSummary, autoCloseDelay, autoCloseWaits, cardDatePart, createRequestIds, detailLine,
  doneArrived, neededHeight, readingText, sendAnswered, sendFailed, sendStarted,
} from './chat-rules.js';

const app = document.getElementById('app');
if (!app) throw new Error('Radice #app mancante');
document.title = 'Brivo – chat';

const TEXT = {
  placeholder: pickText('Scrivi una richiesta (prova «aiuto»)', 'Type a request (“help” for examples)'),
  askDocument: pickText('Fai una domanda sul documento…', 'Ask a question about the document…'),
  dropHere: pickText("Lascia qui il documento o l'immagine", 'Drop the document or image here'),
  stillReading: pickText('Sto ancora leggendo il documento di prima.', "I'm still reading the previous document."),
  oneAtATime: pickText('Ne leggo uno alla volta: ho preso il primo.', 'I read one at a time: I took the first.'),
  copyFailed: pickText('Copia non riuscita: seleziona il testo e copialo a mano.',
    "Couldn't copy: select the text and copy it manually."),
  copy: pickText('Copia', 'Copy'),
  copied: pickText('Copiato', 'Copied'),
  textCopied: pickText('Testo copiato.', 'Text copied.'),
  noteDeleted: pickText('Nota eliminata.', 'Note deleted.'),
  reminderDeleted: pickText('Scadenza eliminata.', 'Reminder deleted.'),
};

const CHIPS = [
  [pickText('Riassumi', 'Summarize'), pickText('Riassumi il documento', 'Summarize the document')],
  [pickText('Traduci in inglese', 'Translate into English'), pickText('Traducilo in inglese', 'Translate it into English')],
  [pickText('Che scadenze ci sono?', 'Any deadlines?'),
    pickText('Che scadenze ci sono nel documento?', 'What are the deadlines in the document?')],
];

const failureText = (error) => errorText(error, String(error));

// ---- state -------------------------------------------------------------------

const ids = createRequestIds();
const state = {
  lastSent: '',
  requestTyping: false,
  attached: false,
  attaching: false,
  graceUntil: 0,
  reading: '',
  dragging: false,
  reportedHeight: BAR_HEIGHT,
};
const cards = new Map();
const timers = { autoClose: null, alert: null };

// ---- building ----------------------------------------------------------------

// A press on these buttons leaves the focus where it is (in the input).
function keepFocus(button) {
  button.addEventListener('mousedown', (event) => event.preventDefault());
  return button;
}

function focusInput() {
  input.focus({ preventScroll: true });
}

function nothingFocused() {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement;
}

// A button that runs a command: disabled while the action runs, its failure
// shown as an alert, the focus back in the input when the button went away.
function commandButton(attributes, content, action) {
  const button = keepFocus(makeElement('button', { type: 'button', ...attributes }, content));
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    button.disabled = true;
    try {
      await action(button);
    } catch (error) {
      showAlert(failureText(error));
    } finally {
      button.disabled = false;
      if (!button.isConnected || nothingFocused()) focusInput();
    }
  });
  return button;
}

const input = makeElement('input', {
  type: 'text',
  class: 'input',
  spellcheck: true,
  autocomplete: 'off',
  enterkeyhint: 'send',
  maxlength: INPUT_MAX_LENGTH,
  'aria-label': pickText('Messaggio per la ketta', 'Message for the kessa'),
  placeholder: TEXT.placeholder,
});
const dots = makeElement('span', { class: 'typing', 'aria-hidden': 'true', hidden: true },
  makeElement('span', { class: 'dot' }), makeElement('span', { class: 'dot' }), makeElement('span', { class: 'dot' }));
const closeButton = keepFocus(makeElement('button', {
  type: 'button',
  class: 'close',
  'aria-label': pickText('Chiudi la chat', 'Close the chat'),
  title: pickText('Chiudi (Esc)', 'Close (Esc)'),
}, uiIcons.close()));
const status = makeElement('span', { class: 'sr-only', role: 'status', 'aria-live': 'polite' });
const bar = makeElement('div', { class: 'bar' }, input, dots, closeButton, status);

// The attachment block.
const attachName = makeElement('bdi', { class: 'attach-name' });
const attachSummary = makeElement('span', { class: 'attach-summary' });
const removeButton = keepFocus(makeElement('button', {
  type: 'button',
  class: 'remove',
  'aria-label': pickText('Togli il documento', 'Remove the document'),
  title: pickText('Togli il documento', 'Remove the document'),
}, uiIcons.close()));
const chips = CHIPS.map(([label, message]) =>
  commandButton({ class: 'chip', 'data-message': message }, label, () => sendText(message)));
const attachmentBlock = makeElement('div', { class: 'attachment block', hidden: true },
  makeElement('div', { class: 'attach-head' },
    makeElement('span', { class: 'attach-icon' }, uiIcons.file()),
    makeElement('div', { class: 'attach-meta' }, makeElement('div', { class: 'attach-line' }, attachName), attachSummary),
    removeButton),
  makeElement('div', { class: 'chips' }, chips));

const cardList = makeElement('ul', { class: 'cards block', hidden: true });

const stopButton = keepFocus(makeElement('button', { type: 'button', class: 'link stop' }, pickText('Interrompi', 'Stop')));
const searchingRow = makeElement('div', { class: 'searching block', hidden: true },
  makeElement('span', { class: 'spinner', 'aria-hidden': 'true' }),
  makeElement('span', { class: 'searching-text' }, pickText('Cerco nelle cartelle…', 'Searching the folders…')),
  stopButton);

const noteLine = makeElement('p', { class: 'note block', hidden: true });

function makeCopyBox(name, title, remark) {
  const titleId = `${name}-title`;
  const text = makeElement('div', { class: 'box-text', tabindex: 0, role: 'region', 'aria-labelledby': titleId });
  const box = makeElement('div', { class: `copybox ${name} block`, hidden: true },
    makeElement('div', { class: 'box-head' },
      makeElement('span', { class: 'box-title', id: titleId }, title),
      commandButton({ class: 'link copy' }, TEXT.copy, (button) => copyBox(text, button))),
    text,
    remark ? makeElement('p', { class: 'ai-note' }, remark) : null);
  return { box, text };
}
const imageBox = makeCopyBox('image-text', pickText("Testo letto dall'immagine", 'Text read from the image'));
const readyBox = makeCopyBox('ready-text', pickText('Testo pronto', 'Ready text'),
  pickText('Testo generato con IA: rileggilo prima di usarlo.', 'AI-generated text: read it through before using it.'));

const alertLine = makeElement('p', { class: 'alert block', role: 'alert', hidden: true });

const blocks = [attachmentBlock, cardList, searchingRow, noteLine, imageBox.box, readyBox.box, alertLine];
const panel = makeElement('section', {
  class: 'panel',
  'aria-label': pickText('Risultati della ketta', "The kessa's results"),
  hidden: true,
}, blocks);

app.replaceChildren(panel, makeElement('div', { class: 'bar-area' }, bar));

// ---- height ------------------------------------------------------------------

function reportHeight() {
  panel.hidden = blocks.every((block) => block.hidden);
  const height = neededHeight(panel.hidden, panel.getBoundingClientRect().height);
  if (height === state.reportedHeight) return;
  state.reportedHeight = height;
  chatResize(height).catch(() => {});
}

function setShown(block, shown) {
  block.hidden = !shown;
  reportHeight();
}

// ---- status, alert, typing, placeholder ---------------------------------------

function announce(text) {
  status.textContent = String(text ?? '');
}

function showAlert(text) {
  alertLine.textContent = String(text ?? '');
  clearTimeout(timers.alert);
  timers.alert = setTimeout(() => setShown(alertLine, false), ALERT_MS);
  setShown(alertLine, true);
}

// The dots show exactly while a request or an attach runs.
function typingNow() {
  return state.requestTyping || state.attaching;
}

function updateDots() {
  dots.hidden = !typingNow();
}

function setRequestTyping(on) {
  state.requestTyping = on;
  updateDots();
}

function updatePlaceholder() {
  if (state.dragging) input.placeholder = TEXT.dropHere;
  else if (state.attaching) input.placeholder = state.reading;
  else input.placeholder = state.attached ? TEXT.askDocument : TEXT.placeholder;
}

// ---- sending and recall --------------------------------------------------------

function clearResults() {
  cards.clear();
  cardList.replaceChildren();
  cardList.hidden = true;
  searchingRow.hidden = true;
  noteLine.hidden = true;
  readyBox.box.hidden = true;
  readyBox.text.textContent = '';
  reportHeight();
}

async function sendText(raw) {
  const text = String(raw).trim();
  if (!text) return;
  state.lastSent = text;
  sendStarted(ids);
  clearResults();
  setRequestTyping(true);
  try {
    const id = Number(await chatSend(text));
    if (sendAnswered(ids, id)) setRequestTyping(false);
  } catch (error) {
    sendFailed(ids);
    setRequestTyping(false);
    showAlert(failureText(error));
  }
}

function recall() {
  if (!state.lastSent || input.value === state.lastSent) return false;
  input.value = state.lastSent;
  const end = input.value.length;
  input.setSelectionRange(end, end);
  return true;
}

// An input method composing a character owns these keys (WebKit reports 229).
const composing = (event) => event.isComposing || event.keyCode === 229;

input.addEventListener('keydown', (event) => {
  if (composing(event)) return;
  if (event.key === 'Enter') {
    event.preventDefault();
    const text = input.value;
    input.value = '';
    sendText(text);
  } else if (event.key === 'ArrowUp') {
    if (recall()) event.preventDefault();
  }
});

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || composing(event)) return;
  event.preventDefault();
  closeBar();
});

// ---- cards ---------------------------------------------------------------------

const cardKey = (hit) => `${hit.kind}:${hit.id}`;
const textOf = (value) => (typeof value === 'string' ? value : '');

function detailContent(detail, datePart) {
  if (!detail) return datePart;
  return [makeElement('bdi', {}, detail), datePart ? ` · ${datePart}` : ''];
}

function makeCard(hit) {
  const { kind, id } = hit;
  const title = textOf(hit.title);
  const detail = textOf(hit.detail);
  const datePart = cardDatePart(pageLanguage, kind, hit.date);
  const line = detailLine(detail, datePart);
  const detailElement = makeElement('div', { class: 'card-detail', title: line, hidden: line === '' },
    detailContent(detail, datePart));
  const actions = makeElement('div', { class: 'card-actions' });
  const card = makeElement('li', { class: 'card', 'data-kind': String(kind) },
    makeElement('div', { class: 'card-title', title }, makeElement('bdi', {}, title)),
    detailElement,
    actions);

  if (kind === 'document' || kind === 'file') {
    actions.append(
      commandButton({ class: 'link', 'aria-label': pickText(`Apri ${title}`, `Open ${title}`) },
        pickText('Apri', 'Open'), () => chatOpenHit(kind, id)),
      commandButton({ class: 'link', 'aria-label': pickText(`Mostra ${title} nella cartella`, `Show ${title} in its folder`) },
        pickText('Mostra nella cartella', 'Show in folder'), () => chatRevealHit(kind, id)));
  } else if (kind === 'note' || kind === 'reminder') {
    actions.append(commandButton({ class: 'link', 'aria-label': pickText(`Annulla: ${title}`, `Undo: ${title}`) },
      pickText('Annulla', 'Undo'), async () => {
        await chatUndoHit(kind, id);
        const done = kind === 'note' ? TEXT.noteDeleted : TEXT.reminderDeleted;
        card.classList.add('undone');
        actions.remove();
        detailElement.textContent = done;
        detailElement.title = done;
        detailElement.hidden = false;
        announce(done);
        focusInput();
        reportHeight();
      }));
  }
  if (!actions.childElementCount) actions.remove();
  return card;
}

function onResults(payload) {
  const id = Number(payload?.id);
  if (!acceptsResults(ids, id)) return;
  const focused = document.activeElement;
  const hits = Array.isArray(payload.hits) ? payload.hits.filter((hit) => hit && typeof hit === 'object') : [];
  const wanted = [];
  const keys = new Set();
  for (const hit of hits) {
    const key = cardKey(hit);
    if (keys.has(key)) continue;
    keys.add(key);
    if (!cards.has(key)) cards.set(key, makeCard(hit));
    wanted.push(cards.get(key));
  }
  for (const [key, card] of cards) {
    if (keys.has(key)) continue;
    card.remove();
    cards.delete(key);
  }
  // Only cards out of place move, so a focused card usually stays put.
  wanted.forEach((card, index) => {
    const there = cardList.children[index] ?? null;
    if (there !== card) cardList.insertBefore(card, there);
  });
  if (focused && focused !== document.activeElement && focused.isConnected) focused.focus({ preventScroll: true });

  cardList.hidden = wanted.length === 0;
  searchingRow.hidden = payload.searching !== true;
  const note = typeof payload.note === 'string' ? payload.note : null;
  noteLine.textContent = note ?? '';
  noteLine.hidden = note === null;
  reportHeight();
}

// ---- done event and Stop ---------------------------------------------------------

function onDone(payload) {
  const id = Number(payload?.id);
  if (!Number.isFinite(id)) return;
  const { stopTyping, accepted } = doneArrived(ids, id);
  if (stopTyping) setRequestTyping(false);
  if (!accepted) return;
  searchingRow.hidden = true;
  if (typeof payload.copy === 'string') showBox(readyBox, payload.copy);
  reportHeight();
  announce(typeof payload.error === 'string' ? payload.error : textOf(payload.text));
}

stopButton.addEventListener('click', () => {
  chatCancel().catch((error) => showAlert(failureText(error)));
});

// ---- copy boxes ------------------------------------------------------------------

function showBox({ box, text }, content) {
  text.textContent = String(content);
  box.hidden = false;
  text.scrollTop = 0;
  reportHeight();
}

// The fallback when the clipboard refuses: a hidden read-only text area,
// selected and copied with the browser's copy command.
function copyThroughTextArea(text) {
  const previous = document.activeElement;
  const area = makeElement('textarea', { class: 'copy-area', readonly: true, tabindex: -1, 'aria-hidden': 'true' });
  area.value = text;
  document.body.append(area);
  let copied = false;
  try {
    area.focus({ preventScroll: true });
    area.select();
    copied = document.execCommand('copy') === true;
  } catch {
    copied = false;
  }
  area.remove();
  if (previous && previous.isConnected && previous !== document.body) previous.focus({ preventScroll: true });
  return copied;
}

async function writeClipboard(text) {
  try {
    if (typeof navigator.clipboard?.writeText !== 'function') throw new Error('clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyThroughTextArea(text);
  }
}

async function copyBox(textElement, button) {
  if (!(await writeClipboard(textElement.textContent))) throw TEXT.copyFailed;
  button.textContent = TEXT.copied;
  clearTimeout(button.copiedTimer);
  button.copiedTimer = setTimeout(() => { button.textContent = TEXT.copy; }, COPIED_MS);
  announce(TEXT.textCopied);
}

// ---- attaching ---------------------------------------------------------------------

function setDragging(on) {
  state.dragging = on;
  bar.classList.toggle('dropping', on);
  updatePlaceholder();
}

function showAttachment(attachment) {
  const name = textOf(attachment?.name);
  state.attached = true;
  attachName.textContent = name;
  attachName.parentElement.title = name;
  attachSummary.textContent = attachmentSummary(pageLanguage, attachment);
  attachmentBlock.hidden = false;
  const imageText = attachment?.image_text;
  if (imageText !== null && imageText !== undefined) showBox(imageBox, imageText);
  else imageBox.box.hidden = true;
  reportHeight();
}

async function attach(paths) {
  if (paths.length === 0) return;
  if (state.attaching) {
    showAlert(TEXT.stillReading);
    return;
  }
  const path = String(paths[0]);
  state.attaching = true;
  state.graceUntil = Date.now() + ATTACH_GRACE_MS;
  updateDots();
  state.reading = readingText(pageLanguage, path);
  updatePlaceholder();
  announce(state.reading);
  try {
    const attachment = await chatAttach(path);
    state.graceUntil = Date.now() + ATTACH_GRACE_MS;
    showAttachment(attachment);
    if (paths.length > 1) showAlert(TEXT.oneAtATime);
    const name = textOf(attachment?.name);
    const fromImage = attachment?.image_text !== null && attachment?.image_text !== undefined;
    announce(fromImage ? pickText(`Testo letto da ${name}`, `Text read from ${name}`)
      : pickText(`Documento pronto: ${name}`, `Document ready: ${name}`));
    focusInput();
  } catch (error) {
    showAlert(failureText(error));
  } finally {
    state.attaching = false;
    state.reading = '';
    updatePlaceholder();
    updateDots();
  }
}

function onDragDrop(event) {
  const drop = event && typeof event.payload === 'object' && event.payload ? event.payload : event;
  switch (drop?.type) {
    case 'enter':
    case 'over':
      setDragging(true);
      break;
    case 'leave':
      setDragging(false);
      break;
    case 'drop':
      setDragging(false);
      attach(Array.isArray(drop.paths) ? drop.paths.filter((path) => typeof path === 'string' && path) : []);
      break;
    default:
      break;
  }
}

removeButton.addEventListener('click', () => {
  state.attached = false;
  attachmentBlock.hidden = true;
  imageBox.box.hidden = true;
  updatePlaceholder();
  reportHeight();
  if (nothingFocused()) focusInput();
  chatDetach().catch((error) => showAlert(failureText(error)));
});

// ---- closing -------------------------------------------------------------------------

function stopAutoClose() {
  clearTimeout(timers.autoClose);
  timers.autoClose = null;
}

function closeBar() {
  stopAutoClose();
  chatClose().catch((error) => showAlert(failureText(error)));
}

function startAutoClose() {
  stopAutoClose();
  const delay = autoCloseDelay({ answered: ids.current > 0, attached: state.attached });
  timers.autoClose = setTimeout(() => {
    timers.autoClose = null;
    const waits = autoCloseWaits({
      typing: typingNow(), attaching: state.attaching, now: Date.now(), graceUntil: state.graceUntil,
    });
    if (waits) startAutoClose();
    else closeBar();
  }, delay);
}

closeButton.addEventListener('click', closeBar);

window.addEventListener('blur', (event) => {
  if (event.target === window) startAutoClose();
});
window.addEventListener('focus', (event) => {
  if (event.target !== window) return;
  stopAutoClose();
  focusInput();
});

// ---- start -----------------------------------------------------------------------------

async function start() {
  new ResizeObserver(() => reportHeight()).observe(panel);
  await onChatResults(onResults);
  await onChatDone(onDone);
  await onDragDropEvent(onDragDrop);
  await watchLanguage();
  focusInput();
  if (!document.hasFocus()) startAutoClose();
  // The panel is empty: the bar alone.
  chatResize(BAR_HEIGHT).catch(() => {});
}

start().catch((error) => console.error('chat', error));
