// The settings page's rules without any page around them: field checks,
// history titles and times, the undo report's first line, durations and
// download progress, the model section's render key, and how a shortcut is
// shown and captured. Every function takes the language ("it" or "en") and,
// where it matters, the current date explicitly, so node's test runner checks
// them as they are.

import { CATEGORIES } from '../shared/categories.js';
import { formatDateIn, formatGigabytesIn, formatNumberIn } from '../shared/format.js';

const pick = (language, italian, english) => (language === 'en' ? english : italian);

// ---- categories and placeholders ------------------------------------------


export function categoryLabel(language, key) {
  const found = CATEGORIES.find(([k]) => k === key);
  return found ? pick(language, found[1], found[2]) : String(key ?? '');
}

export const PLACEHOLDERS = [
  ['{cartella}', '{folder}', "il nome scelto nell'anteprima", 'the name chosen in the preview'],
  ['{anno}', '{year}', "l'anno del documento", "the document's year"],
  ['{mese}', '{month}', 'il mese, da 01 a 12', 'the month, 01 to 12'],
  ['{categoria}', '{category}', 'il nome della categoria', 'the name of the category'],
];

export const folderToken = (language) => pick(language, '{cartella}', '{folder}');

// ---- field checks ---------------------------------------------------------

// A minutes field's committed text: its whole number when it is one within
// [min, max], else null (empty, fractional and out-of-range texts alike).
export function minutesValue(text, min, max) {
  const trimmed = String(text ?? '').trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= min && value <= max ? value : null;
}

// A time field's committed text is valid in the form "HH:MM" only.
export const isTime = (text) => /^[0-9]{2}:[0-9]{2}$/.test(String(text ?? ''));

// Characters as the user counts them: code points, not UTF-16 units.
export const characterCount = (text) => [...String(text ?? '')].length;

// ---- history --------------------------------------------------------------

export function historyTitle(language, row) {
  const one = row.files === 1;
  const label = categoryLabel(language, row.category);
  if (language === 'en') {
    const kind = row.kind === 'move' ? 'Moved' : 'Copied';
    return `${kind} ${row.files} ${one ? 'file' : 'files'} · ${label}`;
  }
  const kind = row.kind === 'move' ? (one ? 'Spostato' : 'Spostati') : (one ? 'Copiato' : 'Copiati');
  return `${kind} ${row.files} file · ${label}`;
}

// What a history row adds for a move stopped while it copied: it is on record
// as a copy of the files placed and every original is still where it was. Null
// for any other row, and once it is undone.
export function stoppedMoveNote(language, row) {
  const planned = row?.stopped_move?.planned;
  if (row?.undone || !Number.isInteger(planned)) return null;
  return pick(language,
    `Spostamento di ${planned} file interrotto durante la copia: gli originali sono ancora tutti dov'erano. `
      + 'Per finirlo, annulla questo riordino e riordina di nuovo i file.',
    `Move of ${planned} ${planned === 1 ? 'file' : 'files'} interrupted during the copy: the originals are all still `
      + 'where they were. To finish it, undo this tidy-up and tidy up the files again.');
}

const DATE_PATTERN = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/;

function localDay(text) {
  const match = DATE_PATTERN.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

const sameDay = (a, b) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// {when} of a history row: today, yesterday or a short date, then the time;
// a created_at that is not a local date and time stays as it is.
export function whenText(language, createdAt, now = new Date()) {
  const text = String(createdAt ?? '');
  const date = localDay(text.slice(0, 10));
  const time = text.slice(11, 16);
  if (!date || !/^[0-9]{2}:[0-9]{2}$/.test(time)) return text;
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(date, now)) return pick(language, `oggi ${time}`, `today ${time}`);
  if (sameDay(date, yesterday)) return pick(language, `ieri ${time}`, `yesterday ${time}`);
  return `${formatDateIn(language, date, false, now)} ${time}`;
}

// {short}: the last two parts of a folder, split at either slash.
export function shortPath(dir) {
  const text = String(dir ?? '');
  const parts = text.split(/[/\\]/).filter((part) => part !== '');
  return parts.length ? parts.slice(-2).join('/') : text;
}

export const filesWord = (language, files) => (language === 'en' && files !== 1 ? 'files' : 'file');

// The first line of an undo report.
export function undoFirstLine(language, report, portable) {
  const removed = report?.removed?.length ?? 0;
  const restored = report?.restored?.length ?? 0;
  const parts = [];
  if (removed > 0) {
    if (portable) {
      parts.push(removed === 1
        ? pick(language, '1 copia eliminata', '1 copy deleted')
        : pick(language, `${removed} copie eliminate`, `${removed} copies deleted`));
    } else {
      parts.push(removed === 1
        ? pick(language, '1 copia nel Cestino', '1 copy in the Trash')
        : pick(language, `${removed} copie nel Cestino`, `${removed} copies in the Trash`));
    }
  }
  if (restored > 0) {
    parts.push(restored === 1
      ? pick(language, '1 file rimesso al suo posto', '1 file put back where it was')
      : pick(language, `${restored} file rimessi al loro posto`, `${restored} files put back where they were`));
  }
  if (!parts.length) return pick(language, 'Nessun file rimosso.', 'Nothing was removed.');
  return pick(language, `Fatto: ${parts.join(', ')}.`, `Done: ${parts.join(', ')}.`);
}

// ---- model download -------------------------------------------------------

// A duration of s seconds, in words.
export function durationText(language, seconds) {
  if (seconds < 90) return pick(language, 'meno di due minuti', 'less than two minutes');
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return pick(language, `circa ${minutes} minuti`, `about ${minutes} minutes`);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  const hoursText = hours === 1 ? pick(language, 'un’ora', 'an hour') : pick(language, `${hours} ore`, `${hours} hours`);
  if (rest < 5) return pick(language, `circa ${hoursText}`, `about ${hoursText}`);
  return pick(language, `circa ${hoursText} e ${rest} minuti`, `about ${hoursText} and ${rest} minutes`);
}

export function progressText(language, download) {
  const done = Number(download?.done) || 0;
  const total = Number(download?.total) || 0;
  const pct = total > 0 ? Math.floor((done * 100) / total) : 0;
  let tail = '';
  if (download?.retrying) {
    tail = pick(language,
      ' Connessione interrotta: il download riprende a breve da dove era arrivato.',
      ' The connection dropped: the download resumes shortly from where it got to.');
  } else if (download?.speed_bps) {
    const speed = formatNumberIn(language, download.speed_bps / 1000000, 1);
    tail = pick(language, ` Velocità: ${speed} MB/s.`, ` Speed: ${speed} MB/s.`);
    if (download.eta_secs !== null && download.eta_secs !== undefined) {
      const left = durationText(language, download.eta_secs);
      tail += pick(language, ` Tempo rimasto: ${left}.`, ` Time left: ${left}.`);
    }
  }
  const doneText = formatGigabytesIn(language, done);
  const totalText = formatGigabytesIn(language, total);
  return pick(language,
    `${pct}%: ${doneText} di ${totalText}.${tail} Intanto puoi usare Brivo come sempre.`,
    `${pct}%: ${doneText} of ${totalText}.${tail} Meanwhile you can use Brivo as usual.`);
}

// The tenth of a download announced to screen readers.
export const downloadTenth = (download) =>
  Math.floor(((Number(download?.done) || 0) / Math.max(Number(download?.total) || 0, 1)) * 10);

// What decides whether the model section is drawn again: the report without
// what moves during a download (progress, speed, time, retrying, free memory
// and the downloading model's space figures).
export function renderKey(report) {
  const copy = JSON.parse(JSON.stringify(report ?? null));
  if (!copy || typeof copy !== 'object') return JSON.stringify(copy);
  if (copy.mem && typeof copy.mem === 'object') copy.mem.available_ram = 0;
  if (copy.download) {
    const { id, total } = copy.download;
    copy.free_space = 0;
    copy.download = { id, total };
    for (const model of copy.models ?? []) {
      if (model.id === id) {
        model.partial = 0;
        model.needed_space = 0;
      }
    }
  }
  return JSON.stringify(copy);
}

// ---- shortcut -------------------------------------------------------------

export const DEFAULT_SHORTCUT = 'Ctrl+Alt+F';

// A stored combination as the user reads it. Linux keyboards call the keys
// Alt and Super, which are also the stored names.
export function shortcutDisplay(language, keys) {
  const shown = {
    Shift: pick(language, 'Maiusc', 'Shift'),
    Space: pick(language, 'Spazio', 'Space'),
  };
  return String(keys ?? '').split('+').map((part) => shown[part] ?? part).join('+');
}

function keyName(code) {
  const text = String(code ?? '');
  let match = /^Key([A-Z])$/.exec(text);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(text);
  if (match) return match[1];
  if (/^F([1-9]|1[0-2])$/.test(text)) return text;
  if (text === 'Space') return 'Space';
  return null;
}

// The stored text of a key press in the capture field, or null when the
// press is ignored (an unknown key, or no Ctrl, Alt or Super held).
export function capturedShortcut(press) {
  const key = keyName(press?.code);
  if (!key) return null;
  if (!press.ctrlKey && !press.altKey && !press.metaKey) return null;
  const parts = [];
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  if (press.metaKey) parts.push('Super');
  parts.push(key);
  return parts.join('+');
}
