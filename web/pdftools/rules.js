// The PDF tools page's decisions, free of the page: which entries a tab can use,
// when the action button is enabled, the description under an entry, and how
// new files join a tab's list.

export const TABS = ['merge', 'images', 'extract'];

// An entry without a problem whose kind suits the tab.
export function isUsable(entry, tab) {
  if (!entry || entry.problem) return false;
  if (tab === 'merge') return entry.kind === 'pdf' || entry.kind === 'image';
  if (tab === 'images') return entry.kind === 'image';
  return entry.kind === 'pdf';
}

export function canRun(tab, entries, pagesText, busy) {
  if (busy) return false;
  const usable = entries.filter((entry) => isUsable(entry, tab));
  if (tab === 'merge') return usable.length >= 2 || usable.some((entry) => entry.kind === 'image');
  if (tab === 'images') return usable.length >= 1;
  return usable.length === 1 && String(pagesText ?? '').trim() !== '';
}

// "N pagine" / "1 pagina" with "?" for a count that is not a number.
export function pagesWord(pages, t) {
  if (pages === 1) return t('1 pagina', '1 page');
  const count = Number.isInteger(pages) && pages >= 0 ? String(pages) : '?';
  return t(`${count} pagine`, `${count} pages`);
}

// The problem without the leading "name: ", its first letter capitalised.
export function problemText(entry) {
  let text = String(entry.problem ?? '');
  const prefix = `${entry.name}: `;
  if (text.startsWith(prefix)) text = text.slice(prefix.length);
  return text ? text[0].toLocaleUpperCase() + text.slice(1) : text;
}

export function entryDescription(entry, tab, t) {
  if (entry.problem) return problemText(entry);
  if (entry.kind === 'image') return tab === 'extract' ? t('Qui serve un PDF.', 'A PDF is needed here.') : t('Immagine', 'Image');
  if (entry.kind === 'pdf') return tab === 'images' ? t('Qui servono immagini.', 'Images are needed here.') : pagesWord(entry.pages, t);
  return '';
}

// Natural order for the page's language: numbers by value, case and accents ignored.
export function sortPaths(paths, language) {
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: 'base' });
  const name = (path) => String(path).split('/').filter(Boolean).pop() ?? String(path);
  return [...paths].sort((a, b) => collator.compare(name(a), name(b)) || collator.compare(a, b));
}

// The tab's list after inspected entries arrive: the extract tab keeps only the
// last one; the others append the entries whose path is not listed yet.
export function addEntries(tab, list, inspected) {
  if (inspected.length === 0) return list;
  if (tab === 'extract') return [inspected[inspected.length - 1]];
  const known = new Set(list.map((entry) => entry.path));
  const next = [...list];
  for (const entry of inspected) {
    if (known.has(entry.path)) continue;
    known.add(entry.path);
    next.push(entry);
  }
  return next;
}
