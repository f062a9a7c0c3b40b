// The rows of the reminders page: one reminder (its day, text, origin and
// buttons) and one note. A row is built from its record and today's date
// alone; the page hands in what the buttons do.
//
// Outside texts (reminder and note texts, document names) enter only as text
// nodes in bidi-isolated elements (`outside`), never as markup.

import { pageLanguage, pickText as t } from '../shared/ipc.js';
import { makeElement, outside } from '../shared/dom.js';
import { dayLabel, dayMark, noteDateLabel } from './rules.js';

function originNodes(row) {
  if (row.origin === 'document') {
    if (row.document_name !== null && row.document_name !== undefined) {
      return [t('Dal documento ', 'From the document '), outside(row.document_name)];
    }
    return [t('Da un documento riordinato', 'From a tidied document')];
  }
  if (row.origin === 'chat') return [t('Dalla chat', 'From the chat')];
  return [t('Aggiunta a mano', 'Added by hand')];
}

function button(label, attributes, onClick) {
  const element = makeElement('button', { type: 'button', ...attributes }, label);
  element.addEventListener('click', onClick);
  return element;
}

// `actions`: { open(row), reveal(row), remove(row, past) }.
export function reminderRow(row, today, past, actions) {
  const mark = past ? null : dayMark(row.due_date, today);
  const hasDocument = row.document_id !== null && row.document_id !== undefined;
  const text = String(row.text ?? '');
  const buttons = [];
  if (hasDocument) {
    buttons.push(button(t('Apri', 'Open'), {
      class: 'quiet open', title: t('Apri il documento', 'Open the document'),
      'aria-label': t(`Apri il documento della scadenza ${text}`, `Open the document of the reminder ${text}`),
    }, () => actions.open(row)));
    buttons.push(button(t('Mostra', 'Show'), {
      class: 'quiet reveal', title: t('Mostra il documento nella sua cartella', 'Show the document in its folder'),
      'aria-label': t(`Mostra nella cartella il documento della scadenza ${text}`, `Show in its folder the document of the reminder ${text}`),
    }, () => actions.reveal(row)));
  }
  buttons.push(button(t('Elimina', 'Delete'), {
    class: 'quiet delete', 'aria-label': t(`Elimina la scadenza ${text}`, `Delete the reminder ${text}`),
  }, () => actions.remove(row, past)));

  const classes = ['row', mark, past ? 'past' : null].filter(Boolean).join(' ');
  return makeElement('li', { class: classes, 'data-id': String(row.id) },
    makeElement('div', { class: 'day' },
      makeElement('b', { class: 'label' }, outside(dayLabel(pageLanguage, row.due_date, today))),
      row.due_time ? makeElement('span', { class: 'time' }, outside(row.due_time)) : null),
    makeElement('div', { class: 'body' },
      outside(text, { class: 'text' }),
      makeElement('span', { class: 'origin' }, originNodes(row))),
    makeElement('div', { class: 'actions' }, buttons));
}

export function noteRow(note, today, remove) {
  const text = String(note.text ?? '');
  return makeElement('li', { class: 'row note', 'data-id': String(note.id) },
    makeElement('div', { class: 'body' },
      outside(text, { class: 'text' }),
      makeElement('span', { class: 'origin' }, outside(noteDateLabel(pageLanguage, note.created_at, today)))),
    makeElement('div', { class: 'actions' },
      button(t('Elimina', 'Delete'), {
        class: 'quiet delete', 'aria-label': t(`Elimina la nota ${text}`, `Delete the note ${text}`),
      }, () => remove(note))));
}
