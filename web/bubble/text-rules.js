// How the bubble lays out and types its text. Pure functions.

const NON_BREAKING_HYPHEN = '\u2011';
const ZERO_WIDTH_SPACE = '\u200b';

// A file name: a run without white space, guillemets, quotes or apostrophes
// that ends in a known extension at a word boundary.
const FILE_NAME = /[^\s«»“”„"'‘’]+\.(?:pdf|docx|txt|md|png|jpg|jpeg|heic|tif|tiff|bmp)\b/giu;
const DATE = /(\d{4})-(\d{2})-(\d{2})/g;

// Long file names wrap after underscores but never inside a date.
export function adjustFileNames(text) {
  return String(text).replace(FILE_NAME, (name) =>
    name
      .replace(DATE, `$1${NON_BREAKING_HYPHEN}$2${NON_BREAKING_HYPHEN}$3`)
      .replaceAll('_', `_${ZERO_WIDTH_SPACE}`));
}

// Milliseconds per character: about 900 ms for the whole text, between 7
// and 28 ms per character.
export function typingDelay(characterCount) {
  return Math.min(28, Math.max(7, 900 / characterCount));
}

// How many characters show after `elapsed` milliseconds.
export function typedCount(elapsed, delay, total) {
  return Math.min(total, Math.floor(elapsed / delay) + 1);
}

// The step plan of the automatic scroll through a final chat answer.
export function scrollPlan(overflow, visibleHeight, lineHeight, ttlMs) {
  if (overflow <= 1) return null;
  const line = Number.isFinite(lineHeight) ? lineHeight : 17;
  const step = Math.max(line, visibleHeight - line);
  const steps = Math.ceil(overflow / step);
  return { step, steps, interval: ttlMs / (steps + 1) };
}
