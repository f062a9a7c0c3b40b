// The reminders page's rules without any page around them: day labels of
// reminders and notes, the order of both lists and the snapshot that tells an
// unchanged answer from a new one. Every function takes the language ("it" or
// "en") and today's date explicitly, so node's test runner checks them as
// they are.
//
// Days are local calendar days written "YYYY-MM-DD"; arithmetic goes through
// local dates, never through UTC midnights, so a day never shifts.

import { localeFor } from '../shared/language.js';

const pick = (language, italian, english) => (language === 'en' ? english : italian);

const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/u;

// The local date of a "YYYY-MM-DD" text, or null when the text is not one
// (a month 13 or a 30 February included).
export function parseDay(text) {
  const match = DAY_PATTERN.exec(String(text ?? ''));
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

const pad = (number, width = 2) => String(number).padStart(width, '0');

// "YYYY-MM-DD" of a local date.
export function dayKey(date) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The day `offset` days after `day` ("YYYY-MM-DD" in, "YYYY-MM-DD" out).
export function shiftDay(day, offset) {
  const date = parseDay(day);
  date.setDate(date.getDate() + offset);
  return dayKey(date);
}

function capitalised(text, language) {
  if (!text) return text;
  const [first, ...rest] = text;
  return first.toLocaleUpperCase(localeFor(language)) + rest.join('');
}

function formatted(language, date, options) {
  return new Intl.DateTimeFormat(localeFor(language), options).format(date);
}

// The label of a reminder's day: Oggi, Domani, Ieri, else a short weekday,
// the day and a short month in the current year ("Gio 5 mar"), else the day,
// a short month and the year; a text that is not a day stays as written.
export function dayLabel(language, dueDate, today) {
  const date = parseDay(dueDate);
  if (!date) return String(dueDate ?? '');
  if (dueDate === today) return pick(language, 'Oggi', 'Today');
  if (dueDate === shiftDay(today, 1)) return pick(language, 'Domani', 'Tomorrow');
  if (dueDate === shiftDay(today, -1)) return pick(language, 'Ieri', 'Yesterday');
  const sameYear = date.getFullYear() === parseDay(today).getFullYear();
  const options = sameYear
    ? { weekday: 'short', day: 'numeric', month: 'short' }
    : { day: 'numeric', month: 'short', year: 'numeric' };
  return capitalised(formatted(language, date, options), language);
}

// The day as the add confirmation names it: "oggi", "domani", "gio 5 mar".
export function dayWord(language, dueDate, today) {
  return dayLabel(language, dueDate, today).toLocaleLowerCase(localeFor(language));
}

// The label of a note's date, from the first ten characters of created_at:
// Oggi, Ieri, else the day and a short month (with the year when it is not
// the current one); a text that is not a date is shown whole.
export function noteDateLabel(language, createdAt, today) {
  const text = String(createdAt ?? '');
  const day = text.slice(0, 10);
  const date = parseDay(day);
  if (!date) return text;
  if (day === today) return pick(language, 'Oggi', 'Today');
  if (day === shiftDay(today, -1)) return pick(language, 'Ieri', 'Yesterday');
  const sameYear = date.getFullYear() === parseDay(today).getFullYear();
  const options = sameYear ? { day: 'numeric', month: 'short' } : { day: 'numeric', month: 'short', year: 'numeric' };
  return formatted(language, date, options);
}

// Ascending by day, then time (a reminder without time first), then id.
function compareRows(a, b) {
  const days = String(a.due_date).localeCompare(String(b.due_date), 'en');
  if (days) return days;
  const aTime = a.due_time ?? null;
  const bTime = b.due_time ?? null;
  if (aTime !== bTime) {
    if (aTime === null) return -1;
    if (bTime === null) return 1;
    const times = String(aTime).localeCompare(String(bTime), 'en');
    if (times) return times;
  }
  return Number(a.id) - Number(b.id);
}

export const sortUpcoming = (rows) => [...(rows ?? [])].sort(compareRows);
export const sortRecent = (rows) => [...(rows ?? [])].sort((a, b) => compareRows(b, a));

// Everything that decides what the page shows, as one text: two equal
// snapshots draw the same page.
export function snapshotOf(today, view, notes) {
  return JSON.stringify([today, view ?? null, notes ?? null]);
}

// How a reminder row's day is marked: "today", "tomorrow" or none.
export function dayMark(dueDate, today) {
  if (dueDate === today) return 'today';
  if (dueDate === shiftDay(today, 1)) return 'tomorrow';
  return null;
}
