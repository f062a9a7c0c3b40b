// The welcome page's rules without any page around them: the fixed model
// table, durations and download estimates, the download's tenths, which model
// is chosen on step 3 and which buttons its footer holds. Every function takes
// the language ("it" or "en") explicitly where it makes a text, so node's test
// runner checks them as they are.

const pick = (language, italian, english) => (language === 'en' ? english : italian);

export const STEPS = 3;

// The memory each model needs as the page shows it, and its description.
const MODEL_FACTS = {
  'ministral-3b': {
    memory: '6 GB',
    it: 'Veloce e leggero: va bene per quasi tutti i computer, anche con 8 GB di memoria.',
    en: 'Fast and light: fine for almost any computer, even with 8 GB of memory.',
  },
  'ministral-8b': {
    memory: '16 GB',
    it: 'Più preciso: per computer con 16 GB di memoria e una scheda video.',
    en: 'More accurate: for computers with 16 GB of memory and a graphics card.',
  },
};

export function memoryNeed(id) {
  return (MODEL_FACTS[id] ?? MODEL_FACTS['ministral-3b']).memory;
}

export function modelDescription(language, id) {
  const facts = MODEL_FACTS[id];
  if (!facts) return pick(language, 'Modello del catalogo di Brivo.', 'Model from the Brivo catalog.');
  return pick(language, facts.it, facts.en);
}

// ---- durations and estimates ----------------------------------------------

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

// Seconds to move `bytes` at `megabits` Mbit/s.
export function downloadSeconds(bytes, megabits) {
  return (Number(bytes) * 8) / (megabits * 1000000);
}

// The bytes a model's download moves: what it still needs, else its size.
export function bytesToDownload(model) {
  return Number(model.needed_space) > 0 ? Number(model.needed_space) : Number(model.size);
}

export function estimates(language, model) {
  const bytes = bytesToDownload(model);
  return {
    t50: durationText(language, downloadSeconds(bytes, 50)),
    t10: durationText(language, downloadSeconds(bytes, 10)),
  };
}

// ---- the download ---------------------------------------------------------

export function tenthOf(download) {
  return Math.floor((Number(download.done) / Math.max(Number(download.total), 1)) * 10);
}

export function percentOf(download) {
  const total = Number(download.total);
  if (!(total > 0)) return 0;
  return Math.floor((Number(download.done) * 100) / total);
}

// The progress line: percentage with sizes, then the speed and the time left
// when known. `format` holds the page's formatGigabytes and formatNumber.
export function progressText(language, download, format) {
  const parts = [
    pick(language, '{pct}%: {done} di {total}', '{pct}%: {done} of {total}')
      .replace('{pct}', String(percentOf(download)))
      .replace('{done}', format.gigabytes(download.done))
      .replace('{total}', format.gigabytes(download.total)),
  ];
  if (download.speed_bps) parts.push(`${format.number(Number(download.speed_bps) / 1000000, 1)} MB/s`);
  if (download.eta_secs !== null && download.eta_secs !== undefined) {
    const left = durationText(language, Number(download.eta_secs));
    parts.push(pick(language, `ancora ${left}`, `${left} left`));
  }
  return parts.join(' · ');
}

// ---- the choice -----------------------------------------------------------

export function lowMemoryLock(report) {
  return Boolean(report.low_ram) && !report.allow_low_ram;
}

export function isSelectable(report, model) {
  return !model.blocked && !lowMemoryLock(report);
}

// The chosen model id: kept while selectable, else made again among the
// selectable models (the recommended one, else the active one, else the
// first); null when none is selectable.
export function chooseModel(report, chosenId) {
  const selectable = (report.models ?? []).filter((model) => isSelectable(report, model));
  if (selectable.some((model) => model.id === chosenId)) return chosenId;
  const again = selectable.find((model) => model.recommended) ?? selectable.find((model) => model.active) ?? selectable[0];
  return again ? again.id : null;
}

// The model of the running download, when it is one of the report's models.
export function downloadingModel(report) {
  if (!report.download) return null;
  return (report.models ?? []).find((model) => model.id === report.download.id) ?? null;
}

// Step 3's footer after "Indietro" and the spacer: { action, label, primary }
// items, where the action is "finish" or "start".
export function stepThreeButtons(language, report, chosenId, busy) {
  const finish = (label) => ({ action: 'finish', label, primary: true });
  if (downloadingModel(report)) return [finish(pick(language, 'Chiudi', 'Close'))];
  const chosen = (report.models ?? []).find((model) => model.id === chosenId) ?? null;
  if (report.custom_model || lowMemoryLock(report) || !chosen || (chosen.present && chosen.active))
    return [finish(pick(language, 'Inizia', 'Start'))];
  let label;
  if (busy) label = pick(language, 'Preparazione…', 'Getting ready…');
  else if (chosen.present) label = pick(language, 'Inizia', 'Start');
  else if (chosen.last_error) label = pick(language, 'Riprova', 'Try again');
  else label = pick(language, `Scarica ${chosen.label} e inizia`, `Download ${chosen.label} and start`);
  return [
    { action: 'finish', label: pick(language, 'Più tardi', 'Later'), primary: false },
    { action: 'start', label, primary: true },
  ];
}
