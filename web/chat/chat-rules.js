// The chat bar's rules that need no page: the height the window must have,
// the texts built from a card or an attachment, when the bar may close by
// itself, and which request events still count. Pure functions taking the
// language explicitly, so node's test runner checks them.

import { formatDateIn } from '../shared/format.js';

export const BAR_HEIGHT = 56;
// Space between the panel and the bar.
export const PANEL_GAP = 6;
export const PANEL_MAX_HEIGHT = 314;
export const INPUT_MAX_LENGTH = 6000;
export const ALERT_MS = 6000;
export const COPIED_MS = 1500;
export const ATTACH_GRACE_MS = 60000;
export const AUTO_CLOSE_MS = 20000;
export const AUTO_CLOSE_FIRST_MS = 60000;

const pick = (language, italian, english) => (language === 'en' ? english : italian);

// The height the page asks for: the bar alone, or the panel (rounded up to a
// whole pixel) above it.
export function neededHeight(panelHidden, panelHeight) {
  if (panelHidden) return BAR_HEIGHT;
  return Math.ceil(panelHeight) + PANEL_GAP + BAR_HEIGHT;
}

// The leading "YYYY-MM-DD" of a card's date when it names a real day, else null.
export function leadingDay(date) {
  if (typeof date !== 'string') return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const check = new Date(year, month - 1, day);
  if (check.getFullYear() !== year || check.getMonth() !== month - 1 || check.getDate() !== day) return null;
  return match[0];
}

// The date part of a card's detail line: none for reminders, the day in the
// short form, and "modified on" for files found on the computer.
export function cardDatePart(language, kind, date, now = new Date()) {
  if (kind === 'reminder') return '';
  const day = leadingDay(date);
  if (day === null) return '';
  const written = formatDateIn(language, day, false, now);
  if (kind === 'file') return pick(language, `modificato il ${written}`, `modified on ${written}`);
  return written;
}

// The detail line: the detail and the date part, leaving out empty parts.
export function detailLine(detail, datePart) {
  return [typeof detail === 'string' ? detail : '', datePart].filter((part) => part !== '').join(' · ');
}

const IMAGE_NAME = /\.(?:png|jpe?g|bmp|tiff?|heic|heif)$/i;

export function isImageName(name) {
  return IMAGE_NAME.test(String(name ?? ''));
}

// What the placeholder says while a dropped file is being read.
export function readingText(language, name) {
  return isImageName(name)
    ? pick(language, "Leggo il testo dell'immagine…", 'Reading the text in the image…')
    : pick(language, 'Leggo il documento…', 'Reading the document…');
}

// The muted line under an attachment's name.
export function attachmentSummary(language, attachment) {
  const fromImage = attachment?.image_text !== null && attachment?.image_text !== undefined;
  let summary;
  if (fromImage) {
    summary = pick(language, "testo dall'immagine", 'text from the image');
  } else {
    const pages = Number(attachment?.pages) || 0;
    summary = pages === 1
      ? pick(language, '1 pagina', '1 page')
      : pick(language, `${pages} pagine`, `${pages} pages`);
  }
  if (attachment?.truncated === true) summary += pick(language, " · lungo, leggo l'inizio", ' · long, reading the start');
  return summary;
}

// How long the bar waits, after losing the focus, before it closes itself:
// longer while the user has not asked anything yet.
export function autoCloseDelay({ answered, attached }) {
  return answered || attached ? AUTO_CLOSE_MS : AUTO_CLOSE_FIRST_MS;
}

// Whether the auto-close timer, on firing, must wait another round instead.
export function autoCloseWaits({ typing, attaching, now, graceUntil }) {
  return typing || attaching || now < graceUntil;
}

// ---- request ids -------------------------------------------------------------
//
// Ids only grow. `current` is the latest id that chat_send answered,
// `lowestAccepted` filters events of superseded requests, `highestFinished` is
// the largest id of a done event, and `pending` counts chat_send calls not
// answered yet (while one is out, the latest request's id is not known).

export function createRequestIds() {
  return { current: 0, highestFinished: 0, lowestAccepted: 0, pending: 0 };
}

export function sendStarted(ids) {
  ids.lowestAccepted = ids.current + 1;
  ids.pending += 1;
}

// chat_send answered with `id`: whether the typing indicator stops now (the
// done event came first). An answer overtaken by a later one changes nothing.
export function sendAnswered(ids, id) {
  ids.pending = Math.max(0, ids.pending - 1);
  if (id > ids.current) ids.current = id;
  if (id > ids.lowestAccepted) ids.lowestAccepted = id;
  return ids.pending === 0 && ids.highestFinished >= ids.current;
}

export function sendFailed(ids) {
  ids.pending = Math.max(0, ids.pending - 1);
}

export function acceptsResults(ids, id) {
  return id >= ids.lowestAccepted;
}

// A done event: whether it stops the typing indicator and whether the rest of
// it (ready text, announcement) applies. While a chat_send is out, a done
// event of the request already answered is an old one and leaves the
// indicator to the newer request.
export function doneArrived(ids, id) {
  if (id > ids.highestFinished) ids.highestFinished = id;
  const latest = ids.pending > 0 ? id > ids.current : id >= ids.current;
  return { stopTyping: latest, accepted: id >= ids.lowestAccepted };
}
