// The preview's rules without any page around them: names, amounts, dates,
// the folder name the program will make, validation and the edit sent back.
// Every function takes the language ("it" or "en") and, where the day matters,
// the present moment explicitly, so node's test runner checks them as they are.
//
// Character counts are code points, never UTF-16 units: an emoji at a cut
// stays whole.

import { formatDateIn } from '../shared/format.js';

const pick = (language, italian, english) => (language === 'en' ? english : italian);

export const FOLDER_LIMIT = 60;
export const STEM_LIMIT = 100;
export const AMOUNT_LIMIT = 16;
// The program cuts every cleaned name to this many UTF-8 bytes as well (a
// Linux name holds 255 bytes and needs room for "_n" and its copy's temporary
// form), so a folder of 60 four-byte characters loses its last one.
const NAME_MAX_BYTES = 237;
const MAX_CENTS = 100_000_000;

export const chars = (text) => [...String(text ?? '')];
export const charCount = (text) => chars(text).length;
export const cutChars = (text, limit) => chars(text).slice(0, limit).join('');

// ---- names ----------------------------------------------------------------

// At the last dot unless that dot is the first character: "scan.pdf" gives
// "scan" and ".pdf"; ".bashrc" and "nota" are all stem.
export function splitName(name) {
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  if (dot <= 0) return { stem: text, ext: '' };
  return { stem: text.slice(0, dot), ext: text.slice(dot) };
}

// The nine characters and the controls the program replaces in names.
const REPLACED_IN_NAMES = /[<>:"/\\|?*\u0000-\u001f]/u;
export const hasReplacedCharacter = (text) => REPLACED_IN_NAMES.test(String(text ?? ''));

// Replaced by a blank as well: deletes, C1 controls, zero-width and direction
// marks, embeddings, overrides, isolates and the byte order mark.
const INVISIBLE_IN_NAMES = /[\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]/gu;
const RESERVED_DEVICES = new Set(['CON', 'PRN', 'AUX', 'NUL', 'CONIN$', 'CONOUT$']);

function isReservedDevice(name) {
  const stem = name.split('.')[0].replace(/\p{White_Space}+$/u, '').toUpperCase();
  if (RESERVED_DEVICES.has(stem)) return true;
  return /^(?:COM|LPT)[0-9\u00b9\u00b2\u00b3]$/u.test(stem);
}

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// Step 6 of the folder rules: the first 60 characters, then no more bytes than
// the program keeps, then no dot or blank at the end.
function cutFolderName(text) {
  const kept = chars(text).slice(0, FOLDER_LIMIT);
  while (kept.length && utf8Length(kept.join('')) > NAME_MAX_BYTES) kept.pop();
  return kept.join('').replace(/[. ]+$/u, '');
}

// The name the program gives the folder for the typed text.
export function folderNameAsMade(text, language) {
  let name = String(text ?? '').normalize('NFC');
  name = name.replace(/[<>:"/\\|?*\u0000-\u001f]/gu, ' ').replace(INVISIBLE_IN_NAMES, ' ');
  name = name.replace(/\p{White_Space}+/gu, ' ');
  name = name.replace(/^[. ]+/u, '').replace(/[. ]+$/u, '');
  name = cutFolderName(name);
  if (!name) return pick(language, 'Documenti', 'Documents');
  if (isReservedDevice(name)) name = cutFolderName(`_${name}`);
  return name;
}

// ---- money ----------------------------------------------------------------

const ENGLISH_AMOUNT = /^(\d+|\d{1,3}(?:,\d{3})+)(?:\.(\d{1,2}))?$/u;
const ITALIAN_AMOUNT = /^(\d+|\d{1,3}(?:\.\d{3})+)(?:,(\d{1,2}))?$/u;

// { kind: 'none' } for an empty field, { kind: 'cents', cents } or
// { kind: 'invalid' }.
export function readAmount(text, language) {
  const bare = String(text ?? '').replace(/[\p{White_Space}€]/gu, '');
  if (!bare) return { kind: 'none' };
  let match = language === 'en' ? ENGLISH_AMOUNT.exec(bare) : null;
  if (!match && (language !== 'en' || bare.includes(','))) match = ITALIAN_AMOUNT.exec(bare);
  if (!match) return { kind: 'invalid' };
  const whole = match[1].replace(/[.,]/gu, '').replace(/^0+(?=\d)/u, '');
  // Anything with more than nine whole digits is far above the limit.
  if (whole.length > 9) return { kind: 'invalid' };
  const cents = Number(whole) * 100 + Number((match[2] ?? '').padEnd(2, '0'));
  if (cents < 1 || cents > MAX_CENTS) return { kind: 'invalid' };
  return { kind: 'cents', cents };
}

// Cents as the amount field shows them: grouped thousands, two decimals, no
// currency sign (9460 gives "94,60" in Italian, "94.60" in English).
export function writeAmount(cents, language) {
  const value = Math.round(Number(cents));
  const sign = value < 0 ? '-' : '';
  const absolute = Math.abs(value);
  const group = pick(language, '.', ',');
  const decimal = pick(language, ',', '.');
  const whole = String(Math.floor(absolute / 100)).replace(/\B(?=(\d{3})+(?!\d))/gu, group);
  return `${sign}${whole}${decimal}${String(absolute % 100).padStart(2, '0')}`;
}

const modelCents = (item) => {
  const cents = item?.analysis?.importo_centesimi;
  return typeof cents === 'number' && cents !== 0 ? cents : null;
};
export const hasModelAmount = (item) => modelCents(item) !== null;

// The amount text of an item: typed, else the model's amount, else empty.
export function amountText(item, typedAmounts, language) {
  if (typedAmounts.has(item.id)) return typedAmounts.get(item.id);
  const cents = modelCents(item);
  return cents === null ? '' : writeAmount(cents, language);
}

// ---- dates ----------------------------------------------------------------

// Exactly "YYYY-MM-DD" naming a real calendar day.
export function isValidDate(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/u.exec(String(text ?? ''));
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

const localDay = (text) => {
  const [year, month, day] = text.split('-').map(Number);
  return new Date(year, month - 1, day);
};

// Today's local date as "YYYY-MM-DD" (such texts compare in date order).
export function todayText(now) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${String(now.getFullYear()).padStart(4, '0')}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// Calendar days from today to a valid date; rounding absorbs the 23- and
// 25-hour days of a daylight-saving change.
export function relativeDays(dateText, now) {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((localDay(dateText).getTime() - midnight.getTime()) / 86_400_000);
}

export function relativeDayText(days, language) {
  if (days === 0) return pick(language, 'oggi', 'today');
  if (days === 1) return pick(language, 'domani', 'tomorrow');
  if (days === -1) return pick(language, 'ieri', 'yesterday');
  if (days > 1) return pick(language, `tra ${days} giorni`, `in ${days} days`);
  return pick(language, `scaduta da ${-days} giorni`, `${-days} days overdue`);
}

// 'upcoming' (today or later), 'past' or 'invalid'.
export function deadlineState(dateText, today) {
  if (!isValidDate(dateText)) return 'invalid';
  return dateText >= today ? 'upcoming' : 'past';
}

// The date of the duplicate sentence, from an "organized_at" timestamp: the
// short date the rest of the interface writes ("17 dic", "17 dic 2024").
export function duplicateDate(organizedAt, language, now) {
  const text = String(organizedAt ?? '');
  const day = cutChars(text, 10);
  if (!isValidDate(day)) return text;
  return formatDateIn(language, day, false, now);
}

// Sentences that carry outside text are lists of pieces: a plain string is
// the page's own text, { outside } a text that came from elsewhere and is
// shown in its own bidi-isolated element.
export const messageText = (message) =>
  (Array.isArray(message) ? message.map((piece) => (typeof piece === 'string' ? piece : piece.outside)).join('') : String(message ?? ''));

// A duplicate without an archived document is the twin of another file of this
// same drop: nothing of it was tidied yet.
const isTwin = (duplicateOf) => Boolean(duplicateOf) && (duplicateOf.document_id === null || duplicateOf.document_id === undefined);

export const duplicateBadge = (duplicateOf, language) =>
  (isTwin(duplicateOf) ? pick(language, 'Doppione', 'Duplicate') : pick(language, 'Già riordinato', 'Already tidied'));

// The count line's parts: each dropped file is counted once, so they add up to
// the drop (a file to check is not also ready).
export function batchCounts(batch) {
  const items = batch?.items ?? [];
  const duplicates = items.filter((item) => item.status === 'duplicate');
  const twins = duplicates.filter((item) => isTwin(item.duplicate_of)).length;
  const toCheck = items.filter((item) => item.status === 'no_text' || item.status === 'llm_failed').length;
  return {
    ready: items.length - duplicates.length - toCheck,
    toCheck,
    tidied: duplicates.length - twins,
    twins,
    rejected: (batch?.rejected ?? []).length,
    notRead: Number(batch?.not_read) || 0,
  };
}

export function duplicateSentence(duplicateOf, language, now) {
  if (!duplicateOf) return [pick(language, 'Già riordinato in precedenza.', 'Already tidied up before.')];
  if (isTwin(duplicateOf)) {
    return [pick(language, 'È uguale a un altro file di questo gruppo.', "It's the same as another file in this batch.")];
  }
  const where = { outside: String(duplicateOf.where_label ?? '') };
  if (duplicateOf.organized_at) {
    const date = duplicateDate(duplicateOf.organized_at, language, now);
    return [pick(language, `Già riordinato il ${date} in `, `Already tidied up on ${date} in `), where, '.'];
  }
  return [pick(language, 'Già riordinato in ', 'Already tidied up in '), where, '.'];
}

// ---- the edits --------------------------------------------------------------

// The edits record for a freshly read batch.
export function freshEdits(batch) {
  const items = batch.items ?? [];
  return {
    category: batch.category,
    folder: String(batch.folder_name ?? ''),
    stems: new Map(),
    extensions: new Map(items.map((item) => [item.id, splitName(item.proposed_name).ext])),
    excluded: new Set(items.filter((item) => item.status === 'duplicate').map((item) => item.id)),
    formerDuplicates: new Map(),
    formerBadges: new Map(),
    droppedDeadlines: new Set(),
    rereading: new Set(),
    amounts: new Map(),
    destination: { dir: String(batch.destination_dir ?? ''), warning: batch.destination_warning ?? null },
  };
}

export const deadlineKey = (itemId, index) => `${itemId}:${index}`;

// The stem the row shows: typed, else the proposed one (never longer than a
// name field holds).
export function stemOf(item, edits) {
  if (edits.stems.has(item.id)) return edits.stems.get(item.id);
  return cutChars(splitName(item.proposed_name).stem, STEM_LIMIT);
}

export function extensionOf(item, edits) {
  return edits.extensions.get(item.id) ?? splitName(item.proposed_name).ext;
}

export const includedItems = (batch, edits) => (batch?.items ?? []).filter((item) => !edits.excluded.has(item.id));

// An item's amount: 'none', cents, or 'invalid'; items without an analysis
// have none.
export function amountOf(item, edits, language) {
  if (!item.analysis) return { kind: 'none' };
  return readAmount(amountText(item, edits.amounts, language), language);
}

export function keptDeadlines(batch, edits, today) {
  const kept = [];
  for (const item of includedItems(batch, edits)) {
    (item.analysis?.scadenze ?? []).forEach((deadline, index) => {
      if (deadlineState(deadline?.data, today) !== 'upcoming') return;
      if (edits.droppedDeadlines.has(deadlineKey(item.id, index))) return;
      kept.push({ item_id: item.id, index });
    });
  }
  return kept;
}

export function buildBatchEdit(batch, edits, language, today) {
  return {
    batch_id: batch.id,
    category: edits.category,
    folder_name: edits.folder.trim(),
    items: includedItems(batch, edits).map((item) => {
      const amount = amountOf(item, edits, language);
      return {
        id: item.id,
        name: `${stemOf(item, edits).trim()}${extensionOf(item, edits)}`,
        amount_cents: amount.kind === 'cents' ? amount.cents : null,
      };
    }),
    deadlines: keptDeadlines(batch, edits, today),
  };
}

// ---- validation -------------------------------------------------------------

const REPLACED_SENTENCE = {
  it: 'I caratteri < > : " / \\ | ? * verranno sostituiti da uno spazio.',
  en: 'The characters < > : " / \\ | ? * will be replaced with a space.',
};

// { allowed, error, note, included, kept }: the first rule that applies
// decides (error and note are messages, see messageText); `included` and `kept` count what the summary speaks of.
export function validate(batch, edits, language, today) {
  const refuse = (error, note = null) => ({ allowed: false, error, note, included: 0, kept: 0 });
  if (!batch || !(batch.items ?? []).length) {
    return refuse(pick(language, "Non c'è nessun file da riordinare.", 'There are no files to tidy up.'));
  }
  const included = includedItems(batch, edits);
  if (!included.length) {
    return refuse(pick(language, 'Nessun file da riordinare: quelli già riordinati sono rimasti fuori.',
      'No files to tidy up: the ones already tidied stayed out.'));
  }
  if (edits.rereading.size) return refuse(null, pick(language, 'Lettura del file in corso…', 'Reading the file…'));
  const folder = edits.folder.trim();
  if (!folder) return refuse(pick(language, 'Inserisci il nome della cartella.', 'Enter a folder name.'));
  const badAmount = included.find((item) => amountOf(item, edits, language).kind === 'invalid');
  if (badAmount) {
    const name = { outside: String(badAmount.original_name ?? '') };
    return refuse(pick(language,
      ['Importo non valido per ', name, ': usa il formato 94,60 o 1.234,50.'],
      ['Invalid amount for ', name, ': use the format 94.60 or 1,234.50.']));
  }
  const stems = included.map((item) => stemOf(item, edits).trim());
  if (stems.some((stem) => !stem)) return refuse(pick(language, 'Un file è senza nome.', 'A file has no name.'));

  let note = null;
  const names = included.map((item, index) => `${stems[index]}${extensionOf(item, edits)}`.toLowerCase());
  const asMade = folderNameAsMade(folder, language);
  if (new Set(names).size !== names.length) {
    note = pick(language, 'Ci sono nomi uguali: verrà aggiunto un numero in fondo.',
      'Some names are the same: a number will be added at the end.');
  } else if (hasReplacedCharacter(folder) || stems.some(hasReplacedCharacter)) {
    note = REPLACED_SENTENCE[language === 'en' ? 'en' : 'it'];
  } else if (asMade !== folder) {
    const name = { outside: asMade };
    note = pick(language, ['La cartella si chiamerà «', name, '».'], ['The folder will be called “', name, '”.']);
  }
  return { allowed: true, error: null, note, included: included.length, kept: keptDeadlines(batch, edits, today).length };
}

const NBSP = '\u00a0';

export function summaryText(included, kept, moveFiles, language) {
  const files = included === 1 ? 'file' : 'files';
  let text;
  if (moveFiles) {
    text = pick(language,
      included === 1 ? 'Verrà spostato 1 file nella cartella.' : `Verranno spostati ${included} file nella cartella.`,
      `${included} ${files} will be moved to the folder.`);
  } else {
    text = pick(language,
      included === 1 ? "Verrà copiato 1 file; l'originale resta invariato." : `Verranno copiati ${included} file; gli originali restano invariati.`,
      `${included} ${files} will be copied; the originals stay unchanged.`);
  }
  if (kept > 0) {
    text += ' ' + pick(language,
      `${kept === 1 ? 'Verrà creato 1' : `Verranno creati ${kept}`}${NBSP}promemoria.`,
      `${kept}${NBSP}${kept === 1 ? 'reminder' : 'reminders'} will be created.`);
  }
  return text;
}

// The destination line's two parts, split at the last "/" only (a backslash
// is an ordinary character in a Linux name).
export function splitDestination(dir) {
  const text = String(dir ?? '');
  const slash = text.lastIndexOf('/');
  return { parent: text.slice(0, slash + 1), last: text.slice(slash + 1) };
}
