// Which seasonal accessories the pet wears today. Days are "MM-DD" texts and
// are compared as texts, which orders them like the calendar.

export function monthDay(date) {
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${month}-${day}`;
}

// A range with from <= to holds from..to; otherwise it wraps over the year's
// end and holds every day >= from or <= to.
export function seasonHolds(season, day) {
  if (season.from <= season.to) return day >= season.from && day <= season.to;
  return day >= season.from || day <= season.to;
}

// The first season in manifest order whose range holds the day, or null.
export function seasonFor(seasons, day) {
  return seasons.find((season) => seasonHolds(season, day)) ?? null;
}

// Milliseconds to the next local midnight, never less than one second.
export function msToNextMidnight(now) {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return Math.max(1000, next.getTime() - now.getTime());
}
