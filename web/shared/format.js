// Number, money, size and date formatting for both interface languages.
// Pure functions taking the language explicitly; ipc.js binds them to the
// page's language.

import { localeFor } from './language.js';

// Italian CLDR data leaves four-digit numbers ungrouped ("1234,56"); amounts
// are always grouped, so grouping is forced.
function groupedTwoDecimals(language, value) {
  return new Intl.NumberFormat(localeFor(language), {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
    useGrouping: 'always',
  }).format(value);
}

export function formatCentsIn(language, cents) {
  const whole = Math.round(Number(cents));
  const safe = Number.isFinite(whole) ? whole : 0;
  const sign = safe < 0 ? '-' : '';
  const number = groupedTwoDecimals(language, Math.abs(safe) / 100);
  return language === 'en' ? `${sign}€${number}` : `${sign}${number} €`;
}

export function formatGigabytesIn(language, bytes) {
  const tenths = Math.round((Number(bytes) / 2 ** 30) * 10);
  const t = Number.isFinite(tenths) ? tenths : 0;
  if (t % 10 === 0) return `${t / 10} GB`;
  const separator = language === 'en' ? '.' : ',';
  return `${Math.trunc(t / 10)}${separator}${Math.abs(t % 10)} GB`;
}

export function formatNumberIn(language, value, decimals = 0) {
  return new Intl.NumberFormat(localeFor(language), {
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  }).format(Number(value));
}

// Accepts a Date, a time value or a "YYYY-MM-DD" text (read as a local day,
// not as UTC midnight, so the day never shifts).
export function toDate(value) {
  if (value instanceof Date) return value;
  if (typeof value === 'string') {
    const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
    if (day) return new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
  }
  return new Date(value);
}

export function formatDateIn(language, value, long = false, now = new Date()) {
  const date = toDate(value);
  if (Number.isNaN(date.getTime())) return '';
  const options = { day: 'numeric', month: long ? 'long' : 'short' };
  if (long || date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return new Intl.DateTimeFormat(localeFor(language), options).format(date);
}
