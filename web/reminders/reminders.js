// The reminders page: what is due from today on and in the last 30 days, the
// form that adds a reminder, the calendar export, and the notes. Every change
// goes to the archive at once through a command and is followed by a refresh;
// the page keeps nothing of its own beyond the snapshot of what it shows.
//
// The window may not listen to events, so the page reads its data again
// whenever the window gets the focus. A refresh whose answers equal the last
// ones leaves the page untouched (focus and scroll position included).

import {
  addNote,
  addReminder,
  deleteNote,
  deleteReminder,
  exportRemindersIcs,
  listNotes,
  listReminders,
  openDocument,
  pageLanguage,
  pickText as t,
  revealDocument,
  watchLanguage,
} from '../shared/ipc.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { dayKey, dayWord, snapshotOf, sortRecent, sortUpcoming } from './rules.js';
import { noteRow, reminderRow } from './rows.js';

const app = document.getElementById('app');
if (!app) throw new Error('Radice #app mancante');
document.title = t('Scadenze – Brivo', 'Reminders – Brivo');

const NOTES_LIMIT = 200;
const FAILED = t('Operazione non riuscita.', 'The operation failed.');

const state = {
  archive: true,
  hasUpcoming: false,
  snapshot: null,
  adding: false,
  savingNote: false,
  exporting: false,
};

const today = () => dayKey(new Date());
const failureText = (failure) => errorText(failure, FAILED);

// ---- building blocks ------------------------------------------------------

function button(label, attributes, onClick) {
  const element = makeElement('button', { type: 'button', ...attributes }, label);
  if (onClick) element.addEventListener('click', onClick);
  return element;
}

// A status line: hidden while empty; `parts` are constant texts and
// {outside} pieces.
function statusLine() {
  return makeElement('p', { class: 'status', role: 'status', hidden: true });
}

function show(line, kind, ...parts) {
  line.replaceChildren(...parts.map((part) => (typeof part === 'string' ? part : outside(part.outside))));
  line.className = `status ${kind}`;
  line.hidden = false;
}
const showError = (line, failure) => show(line, 'error', { outside: failureText(failure) });

function section(id, title, ...children) {
  const heading = makeElement('h2', { id: `${id}-title` }, title);
  return { heading, element: makeElement('section', { id, 'aria-labelledby': `${id}-title` }, heading, ...children) };
}

// ---- the page -------------------------------------------------------------

const exportButton = button(t('Esporta nel calendario', 'Export to calendar'), { class: 'export' }, exportCalendar);
const header = makeElement('header', {},
  makeElement('div', { class: 'title-row' }, makeElement('h1', {}, t('Scadenze', 'Reminders')), exportButton),
  makeElement('p', { class: 'hint' }, t(
    'La ketta le ricorda il giorno prima e il giorno stesso, quando Brivo è aperta. «Esporta nel calendario» salva le scadenze da oggi in poi.',
    'The kessa reminds you the day before and on the day, while Brivo is open. “Export to calendar” saves the reminders from today on.')));

const noArchive = makeElement('p', { class: 'no-archive', role: 'alert', hidden: true }, t(
  "L'archivio non è disponibile: le scadenze non si possono leggere né salvare.",
  "The archive isn't available: reminders can't be read or saved."));

const description = makeElement('input', {
  type: 'text', id: 'reminder-text', required: true, maxlength: '200', autocomplete: 'off',
  placeholder: t('Es. pagare la TARI', 'E.g. renew the car insurance'),
});
const dateField = makeElement('input', { type: 'date', id: 'reminder-date', required: true });
const timeField = makeElement('input', { type: 'time', id: 'reminder-time' });
const addButton = makeElement('button', { type: 'submit', class: 'primary' }, t('Aggiungi', 'Add'));
const label = (field, text) => makeElement('label', { for: field.id }, text);
const addForm = makeElement('form', { class: 'add' },
  makeElement('div', { class: 'field' }, label(description, t('Descrizione', 'Description')), description),
  makeElement('div', { class: 'field-row' },
    makeElement('div', { class: 'field' }, label(dateField, t('Data', 'Date')), dateField),
    makeElement('div', { class: 'field' }, label(timeField, t('Ora (facoltativa)', 'Time (optional)')), timeField),
    addButton));
const addBox = makeElement('details', { class: 'add-box' },
  makeElement('summary', {}, t('Aggiungi una scadenza', 'Add a reminder')), addForm);

const reminderStatus = statusLine();

const upcomingEmpty = makeElement('p', { class: 'empty' }, t('Nessuna scadenza in arrivo.', 'No upcoming reminders.'));
const upcomingList = makeElement('ul', { class: 'list' });
const upcoming = section('upcoming', t('Prossime', 'Upcoming'), upcomingEmpty, upcomingList);

const recentEmpty = makeElement('p', { class: 'empty' },
  t('Nessuna scadenza negli ultimi 30 giorni.', 'No reminders in the last 30 days.'));
const recentList = makeElement('ul', { class: 'list' });
const recent = section('recent', t('Ultimi 30 giorni', 'Last 30 days'), recentEmpty, recentList);

const noteBox = makeElement('textarea', {
  id: 'note-text', rows: '2', required: true, maxlength: '1000',
  placeholder: t('Es. codice del cancello 6914', 'E.g. gate code 6914'), 'aria-label': t('Nuova nota', 'New note'),
});
const noteButton = makeElement('button', { type: 'submit', class: 'primary' }, t('Salva nota', 'Save note'));
const noteForm = makeElement('form', { class: 'note-form' }, noteBox, noteButton);
const noteStatus = statusLine();
const notesEmpty = makeElement('p', { class: 'empty' }, t(
  'Nessuna nota. Scrivine una qui o nella chat con «nota: …».',
  'No notes. Write one here or in the chat with “note: …”.'));
const notesList = makeElement('ul', { class: 'list notes' });
const notes = section('notes', t('Note', 'Notes'),
  makeElement('p', { class: 'hint' }, t(
    "Restano solo qui, in chiaro nell'archivio di Brivo (nella versione portatile, sulla chiavetta). La ketta le ritrova quando le chiedi di cercare.",
    "They stay only here, in plain text in Brivo's archive (in the portable version, on the USB drive). The kessa finds them when you ask her to search.")),
  noteForm, noteStatus, notesEmpty, notesList);

const dialogTitle = makeElement('h2', { id: 'confirm-title' });
const dialogText = makeElement('p', { class: 'confirm-text', id: 'confirm-text' });
const dialogNo = button('No', { class: 'no' });
const dialogYes = button(t('Elimina', 'Delete'), { class: 'danger' });
const dialog = makeElement('dialog', { class: 'confirm', 'aria-labelledby': 'confirm-title', 'aria-describedby': 'confirm-text' },
  dialogTitle, dialogText, makeElement('div', { class: 'buttons' }, dialogNo, dialogYes));

app.replaceChildren(makeElement('main', { class: 'column' },
  header, noArchive, addBox, reminderStatus, upcoming.element, recent.element, notes.element), dialog);

// ---- enabling -------------------------------------------------------------

function applyEnabling() {
  const off = !state.archive;
  for (const field of [description, dateField, timeField, noteBox]) field.disabled = off;
  addButton.disabled = off || state.adding;
  noteButton.disabled = off || state.savingNote;
  const exportPossible = state.archive && state.hasUpcoming;
  exportButton.disabled = !exportPossible || state.exporting;
  exportButton.title = exportPossible
    ? t('Salva un file .ics con le scadenze da oggi in poi', 'Save an .ics file with the reminders from today on')
    : t('Non ci sono scadenze da oggi in poi da esportare', 'There are no reminders from today on to export');
  noArchive.hidden = state.archive;
}

// ---- drawing --------------------------------------------------------------

const rowActions = {
  open: (row) => documentAction(openDocument, row),
  reveal: (row) => documentAction(revealDocument, row),
  remove: (row, past) => confirmDeleteReminder(row, past),
};

function draw(view, noteRows, day) {
  state.archive = view.db_available !== false;
  const soon = sortUpcoming(view.upcoming);
  const past = sortRecent(view.recent);
  state.hasUpcoming = soon.length > 0;
  upcomingList.replaceChildren(...soon.map((row) => reminderRow(row, day, false, rowActions)));
  recentList.replaceChildren(...past.map((row) => reminderRow(row, day, true, rowActions)));
  notesList.replaceChildren(...noteRows.map((note) => noteRow(note, day, confirmDeleteNote)));
  upcomingEmpty.hidden = !state.archive || soon.length > 0;
  recentEmpty.hidden = !state.archive || past.length > 0;
  notesEmpty.hidden = !state.archive || noteRows.length > 0;
  applyEnabling();
}

// Runs `work` with its button off (`flag` names it in the state); a failure
// shows its text in `line`. The button comes back as the archive allows.
async function whileBusy(flag, line, work) {
  state[flag] = true;
  applyEnabling();
  try {
    await work();
  } catch (failure) {
    showError(line, failure);
  } finally {
    state[flag] = false;
    applyEnabling();
  }
}

// ---- refresh --------------------------------------------------------------

async function readAndDraw() {
  const [reminders, noteAnswer] = await Promise.allSettled([listReminders(), listNotes(NOTES_LIMIT)]);
  const day = today();
  if (reminders.status === 'rejected') {
    showError(reminderStatus, reminders.reason);
    return;
  }
  const view = reminders.value ?? {};
  let noteRows = noteAnswer.value;
  if (noteAnswer.status === 'rejected') {
    showError(reminderStatus, noteAnswer.reason);
    // Without an archive the notes cannot be read either; the reminders half
    // still shows the no-archive state.
    if (view.db_available !== false) return;
    noteRows = [];
  }
  const snapshot = snapshotOf(day, view, noteRows);
  if (snapshot === state.snapshot) return;
  state.snapshot = snapshot;
  draw(view, Array.isArray(noteRows) ? noteRows : [], day);
}

// At most one refresh runs. One asked for meanwhile waits for it and then runs
// once more, so the lists it draws were read after whatever change asked for
// it; every request made during a run shares that one further run.
let running = null;
let following = null;
function refresh() {
  if (!running) {
    running = readAndDraw().catch((error) => console.error('refresh', error)).finally(() => {
      running = null;
    });
    return running;
  }
  following ??= running.then(() => {
    following = null;
    return refresh();
  });
  return following;
}

// ---- adding ---------------------------------------------------------------

async function addFromForm() {
  const date = dateField.value;
  const text = description.value.trim();
  if (!date || !text) {
    show(reminderStatus, 'error', t('Servono una data e una descrizione.', 'A date and a description are needed.'));
    (text ? dateField : description).focus();
    return;
  }
  await whileBusy('adding', reminderStatus, async () => {
    await addReminder(date, timeField.value || null, text);
    description.value = '';
    dateField.value = '';
    timeField.value = '';
    show(reminderStatus, 'ok', t('Aggiunta: ', 'Added: '), { outside: text }, `, ${dayWord(pageLanguage, date, today())}.`);
    await refresh();
    description.focus();
  });
}

addForm.addEventListener('submit', (event) => {
  event.preventDefault();
  addFromForm();
});
addBox.addEventListener('toggle', () => {
  if (addBox.open) description.focus();
});

// ---- notes ----------------------------------------------------------------

async function saveNote() {
  const text = noteBox.value.trim();
  if (!text) {
    show(noteStatus, 'error', t('Scrivi il testo della nota.', 'Write the text of the note.'));
    noteBox.focus();
    return;
  }
  await whileBusy('savingNote', noteStatus, async () => {
    await addNote(text);
    noteBox.value = '';
    show(noteStatus, 'ok', t('Nota salvata.', 'Note saved.'));
    await refresh();
    noteBox.focus();
  });
}

noteForm.addEventListener('submit', (event) => {
  event.preventDefault();
  saveNote();
});
// Ctrl+Enter (Cmd+Enter) saves without the form's own check of the box.
noteBox.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey) || event.isComposing) return;
  event.preventDefault();
  if (!noteButton.disabled) saveNote();
});

// Scrolls the notes half to the top of the view and puts the focus in the
// note box; the tray's notes item calls it on an open window.
function showNotes() {
  notes.element.scrollIntoView({ block: 'start' });
  if (!noteBox.disabled) noteBox.focus({ preventScroll: true });
}
globalThis.__kessaNotes = showNotes;

// ---- documents and export ---------------------------------------------------

async function documentAction(command, row) {
  try {
    await command(row.document_id);
  } catch (failure) {
    showError(reminderStatus, failure);
  }
}

function exportCalendar() {
  return whileBusy('exporting', reminderStatus, async () => {
    const path = await exportRemindersIcs();
    show(reminderStatus, 'ok', t('Salvate le scadenze da oggi in poi in ', 'Saved the reminders from today on in '),
      { outside: path }, t('. Aprilo con Calendario o Outlook per importarle.', '. Open it with Calendar or Outlook to import them.'));
  });
}

// ---- deleting -------------------------------------------------------------

let waiting = null;

function ask(title, before, text, after, action) {
  dialogTitle.textContent = title;
  dialogText.replaceChildren(before, outside(text), after);
  waiting = action;
  dialog.showModal();
  dialogNo.focus();
}

// "No", Escape and any other way of closing drop the waiting action.
dialog.addEventListener('close', () => {
  waiting = null;
});
dialogNo.addEventListener('click', () => dialog.close());
dialogYes.addEventListener('click', () => {
  const action = waiting;
  waiting = null;
  dialog.close();
  action?.();
});

// After a deletion: the last button of the row now at the position (the last
// row when the list got shorter), or the section's heading when it is empty.
function focusAfterDelete(list, heading, position) {
  const rows = [...list.children];
  if (!rows.length) {
    heading.tabIndex = -1;
    heading.focus();
    return;
  }
  const buttons = rows[Math.min(position, rows.length - 1)].querySelectorAll('button');
  buttons[buttons.length - 1]?.focus();
}

async function deleteThen(list, heading, id, command, line, done) {
  const position = [...list.children].findIndex((item) => item.dataset.id === String(id));
  try {
    await command(id);
    done();
  } catch (failure) {
    showError(line, failure);
  }
  await refresh();
  focusAfterDelete(list, heading, Math.max(position, 0));
}

function confirmDeleteReminder(row, past) {
  const text = String(row.text ?? '');
  const { list, heading } = past ? { list: recentList, heading: recent.heading } : { list: upcomingList, heading: upcoming.heading };
  ask(t('Eliminare la scadenza?', 'Delete the reminder?'), t('«', '“'), text, t('» non verrà più ricordata.', '” won\'t be reminded anymore.'),
    () => deleteThen(list, heading, row.id, deleteReminder, reminderStatus,
      () => show(reminderStatus, 'ok', t('Eliminata: ', 'Deleted: '), { outside: text }, '.')));
}

function confirmDeleteNote(note) {
  ask(t('Eliminare la nota?', 'Delete the note?'), t('«', '“'), String(note.text ?? ''),
    t('» verrà eliminata davvero.', '” will be deleted for good.'),
    () => deleteThen(notesList, notes.heading, note.id, deleteNote, noteStatus,
      () => show(noteStatus, 'ok', t('Nota eliminata.', 'Note deleted.'))));
}

// ---- start ----------------------------------------------------------------

applyEnabling();
window.addEventListener('focus', () => refresh());
watchLanguage();
await refresh();
if (location.hash === '#note') showNotes();
