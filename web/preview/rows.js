// One file row of the preview: the full row of an item that takes part in the
// tidy-up (names, badge, details, amount, deadlines) or the reduced row of an
// excluded one. A row is built from the item and the edits record alone, so
// the page can rebuild one row without touching the others.
//
// Outside texts (names, analysis fields, reasons) go through `outside`: a text
// node in its own bidi-isolated element, never markup.

import { formatDate, pageLanguage, pickText as t } from '../shared/ipc.js';
import { makeElement, outside } from '../shared/dom.js';
import { uiIcons } from '../shared/icons.js';
import {
  AMOUNT_LIMIT,
  STEM_LIMIT,
  amountText,
  deadlineKey,
  deadlineState,
  extensionOf,
  hasModelAmount,
  isValidDate,
  messageText,
  relativeDayText,
  relativeDays,
  stemOf,
} from './rules.js';

export { outside };

// A message of pieces (see rules.js) as nodes.
export const messageNodes = (message) =>
  (Array.isArray(message) ? message : [String(message ?? '')]).map((piece) =>
    (typeof piece === 'string' ? piece : outside(piece.outside)));

// Files that could not be handled: the name in bold, the reason under it.
export function issueList(issues, label = null) {
  return makeElement('ul', { class: 'issues', 'aria-label': label },
    issues.map((issue) => makeElement('li', {},
      makeElement('b', {}, outside(issue?.name, { title: String(issue?.name ?? '') })),
      makeElement('span', { class: 'reason' }, outside(issue?.reason)))));
}

// Text fields of the page: no spelling help, and a name as its tooltip.
const fieldAttributes = { type: 'text', spellcheck: false, autocomplete: 'off', autocorrect: 'off', autocapitalize: 'off' };
export function textField(attributes) {
  return makeElement('input', { ...fieldAttributes, dir: 'auto', ...attributes });
}

function spinner() {
  return makeElement('span', { class: 'spinner', 'aria-hidden': 'true' });
}

function checkReason(item) {
  if (item.status === 'no_text') {
    if (item.ocr_error) {
      return [t('Lettura della scansione non riuscita: ', 'Could not read the scan: '), outside(item.ocr_error)];
    }
    return [t('Testo non leggibile (forse è una scansione)', 'No readable text (possibly a scan)')];
  }
  return [t('Analisi non riuscita', 'Analysis failed')];
}

function checkNote(item) {
  const prefix = String(item.proposed_name ?? '').startsWith('to_check_') ? 'to_check_' : 'da_verificare_';
  return makeElement('p', { class: 'row-note warn-text' },
    ...checkReason(item),
    t(': verifica il file manualmente. Avrà il prefisso ', ': check the file manually. It will have the prefix '),
    makeElement('code', {}, prefix), '.');
}

function firstLine(item, icon, badge) {
  return makeElement('div', { class: 'line first' },
    icon,
    outside(item.original_name, { class: 'original', title: String(item.original_name ?? '') }),
    badge);
}

function statusBadge(item) {
  if (item.status !== 'ok') {
    return makeElement('span', { class: 'badge warn' }, uiIcons.warn(), t('Da verificare', 'To check'));
  }
  if (item.ocr) {
    return makeElement('span', {
      class: 'badge muted',
      title: t("Testo letto dall'immagine della scansione: controlla nome e date.", 'Text read from the scanned image: check the name and dates.'),
    }, t('Letto dalla scansione', 'Read from the scan'));
  }
  return null;
}

function nameBox(item, ctx) {
  const ext = extensionOf(item, ctx.edits);
  const original = String(item.original_name ?? '');
  const label = ext
    ? t(`Nuovo nome per ${original}, estensione ${ext} fissa`, `New name for ${original}, extension ${ext} fixed`)
    : t(`Nuovo nome per ${original}`, `New name for ${original}`);
  const input = textField({ class: 'stem', 'data-field': 'stem', 'aria-label': label, disabled: ctx.busy });
  input.value = stemOf(item, ctx.edits);
  ctx.limitChars(input, STEM_LIMIT);
  input.addEventListener('input', () => ctx.onStem(item.id, input.value));
  return makeElement('div', { class: 'line second' },
    makeElement('span', { class: 'arrow' }, uiIcons.arrowRight()),
    makeElement('div', { class: 'name-box' }, input, ext ? outside(ext, { class: 'ext' }) : null));
}

function fact(label, value) {
  if (value === null || value === undefined || value === '') return null;
  return makeElement('span', { class: 'fact' }, `${label} `, makeElement('b', {}, outside(value)));
}

function amountEditor(item, ctx) {
  const id = `amount-${item.id}`;
  const input = textField({
    id, class: 'amount', 'data-field': 'amount', inputmode: 'decimal', placeholder: t('nessuno', 'none'), disabled: ctx.busy,
  });
  input.value = amountText(item, ctx.edits.amounts, pageLanguage);
  ctx.limitChars(input, AMOUNT_LIMIT);
  input.addEventListener('input', () => ctx.onAmount(item.id, input.value));
  const hint = hasModelAmount(item)
    ? t('rilevato automaticamente: verificalo sul documento', 'detected automatically: check it against the document')
    : t('inseriscilo per includerlo nelle spese', 'enter it to include it in spending');
  return makeElement('div', { class: 'amount-editor' },
    makeElement('label', { for: id }, t('Importo', 'Amount')),
    makeElement('span', { class: 'amount-field' }, input, makeElement('span', { class: 'euro' }, '€')),
    makeElement('span', { class: 'hint' }, hint));
}

function dueLine(date, today, now) {
  if (!isValidDate(date)) {
    return makeElement('span', { class: 'due' }, uiIcons.clock(),
      date ? outside(date) : t('data non valida', 'invalid date'));
  }
  const days = relativeDays(date, now);
  const lead = date < today ? t('Scaduta il', 'Was due') : t('Scade', 'Due');
  return makeElement('span', { class: days <= 7 ? 'due soon' : 'due' }, uiIcons.clock(),
    `${lead} ${formatDate(date)} · ${relativeDayText(days, pageLanguage)}`);
}

function deadlineRow(item, deadline, index, ctx) {
  const date = typeof deadline?.data === 'string' ? deadline.data : '';
  const state = deadlineState(date, ctx.today);
  const key = deadlineKey(item.id, index);
  const ticked = state === 'upcoming' && !ctx.edits.droppedDeadlines.has(key);
  const box = makeElement('input', {
    type: 'checkbox', 'data-field': 'deadline', 'data-fixed': state !== 'upcoming' ? 'true' : null,
    checked: ticked, disabled: state !== 'upcoming' || ctx.busy,
  });
  const description = deadline?.descrizione ? outside(deadline.descrizione, { class: 'what' }) : t('Scadenza', 'Deadline');
  const row = makeElement('label', { class: `deadline ${state}${ticked || state !== 'upcoming' ? '' : ' dropped'}` },
    box, dueLine(date, ctx.today, ctx.now), makeElement('span', { class: 'description' }, description),
    state === 'past' ? makeElement('span', { class: 'gone' }, t('· è già passata', '· already passed')) : null,
    state === 'invalid' ? makeElement('span', { class: 'gone' }, t('· data non valida', '· invalid date')) : null);
  box.addEventListener('change', () => {
    row.classList.toggle('dropped', !box.checked);
    ctx.onDeadline(key, box.checked);
  });
  return row;
}

function deadlinesBlock(item, ctx) {
  const deadlines = item.analysis?.scadenze ?? [];
  if (!deadlines.length) return null;
  return makeElement('fieldset', { class: 'deadlines' },
    makeElement('legend', {}, t('Scadenze trovate', 'Deadlines found'),
      makeElement('span', { class: 'hint' }, t(' · le scadenze selezionate diventano promemoria', ' · selected deadlines become reminders'))),
    deadlines.map((deadline, index) => deadlineRow(item, deadline, index, ctx)));
}

function detailsPanel(item, ctx, id) {
  const analysis = item.analysis;
  const date = analysis.data_documento;
  const keywords = (analysis.parole_chiave ?? []).filter((word) => word !== '');
  return makeElement('div', { class: 'details', id, hidden: true },
    analysis.riassunto ? makeElement('p', { class: 'summary' }, outside(analysis.riassunto)) : null,
    makeElement('div', { class: 'facts' },
      fact(t('Tipo', 'Type'), analysis.tipo),
      fact(t('Data', 'Date'), isValidDate(date) ? formatDate(date, true) : date),
      fact(t('Da', 'From'), analysis.mittente)),
    amountEditor(item, ctx),
    keywords.length
      ? makeElement('ul', { class: 'keywords', 'aria-label': t('Parole chiave', 'Keywords') },
        keywords.map((word) => makeElement('li', { title: String(word) }, outside(word))))
      : null);
}

function controls(item, ctx, detailsId) {
  const parts = [];
  if (item.analysis) {
    const toggle = makeElement('button', {
      type: 'button', class: 'link toggle', 'aria-expanded': 'false', 'aria-controls': detailsId, disabled: ctx.busy,
    }, t('Dettagli', 'Details'), uiIcons.chevronDown());
    toggle.addEventListener('click', () => {
      const panel = toggle.closest('.row').querySelector('.details');
      panel.hidden = !panel.hidden;
      toggle.setAttribute('aria-expanded', String(!panel.hidden));
    });
    parts.push(toggle);
  }
  const former = ctx.edits.formerDuplicates.get(item.id);
  if (former) {
    const exclude = makeElement('button', {
      type: 'button', class: 'small', 'data-action': 'exclude', disabled: ctx.busy,
      'aria-label': t(`Escludi ${item.original_name}`, `Exclude ${item.original_name}`),
    }, t('Escludi', 'Exclude'));
    exclude.addEventListener('click', () => ctx.onExclude(item.id));
    parts.push(makeElement('span', { class: 'tag muted', title: messageText(former) }, ...messageNodes(former)), exclude);
  }
  return parts.length ? makeElement('div', { class: 'line controls' }, parts) : null;
}

function includedRow(item, ctx) {
  const detailsId = `details-${item.id}`;
  return makeElement('li', { class: item.status === 'ok' ? 'row' : 'row check', 'data-item': String(item.id) },
    firstLine(item, uiIcons.file(), statusBadge(item)),
    nameBox(item, ctx),
    item.status !== 'ok' ? checkNote(item) : null,
    controls(item, ctx, detailsId),
    item.analysis ? detailsPanel(item, ctx, detailsId) : null,
    deadlinesBlock(item, ctx));
}

function excludedRow(item, ctx) {
  const former = ctx.edits.formerDuplicates.get(item.id);
  const badge = item.status === 'duplicate' ? ctx.duplicateBadge(item) : ctx.edits.formerBadges.get(item.id);
  const sentence = item.status === 'duplicate' ? ctx.duplicateSentence(item)
    : former ?? [t('Escluso: resta nella posizione attuale.', 'Excluded: it stays where it is.')];
  const reading = ctx.edits.rereading.has(item.id);
  const include = makeElement('button', {
    type: 'button', class: 'small', 'data-action': 'include', 'data-fixed': reading ? 'true' : null, disabled: reading || ctx.busy,
    'aria-label': t(`Riordina comunque ${item.original_name}`, `Tidy up ${item.original_name} anyway`),
  }, reading ? [spinner(), t('Lettura…', 'Reading…')] : t('Riordina comunque', 'Tidy up anyway'));
  include.addEventListener('click', () => ctx.onInclude(item.id));
  return makeElement('li', { class: 'row excluded', 'data-item': String(item.id) },
    firstLine(item, uiIcons.skip(), makeElement('span', { class: 'badge muted' },
      badge ?? t('Escluso', 'Excluded'))),
    makeElement('p', { class: 'sentence' }, ...messageNodes(sentence)),
    include);
}

// ctx: { edits, busy, today, now, limitChars, duplicateSentence, duplicateBadge, onStem,
// onAmount, onDeadline, onInclude, onExclude }.
export function buildRow(item, ctx) {
  return ctx.edits.excluded.has(item.id) ? excludedRow(item, ctx) : includedRow(item, ctx);
}
