// The history of the latest tidy-ups with undo of the most recent one and
// clearing, and the amounts read from tidied documents per year and sender.
// Both load independently; the page never retries by itself. An undo or a
// clear keeps its button disabled until the history has been loaded again.
//
// The window hears no events, so while the history is shown (its tab selected,
// the page visible) it asks once a second for the history's state, a revision
// that moves with every change plus whether work on files runs, and reads the
// list and the amounts again when that moved. While work runs the undo button
// waits, as the tray's item does. A message that says why nothing was done
// because work was running goes once the state it was said in has passed.

import {
  clearHistory,
  formatCents,
  getHistoryState,
  listAmounts,
  listOperations,
  pageLanguage,
  pickText as t,
  undoLast,
} from '../shared/ipc.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { categoryIcons } from '../shared/icons.js';
import { description, group } from './frame.js';
import { undoIcon } from './icons.js';
import { filesWord, historyTitle, shortPath, stoppedMoveNote, undoFirstLine, whenText } from './rules.js';

export const HISTORY_LIMIT = 50;
export const AMOUNTS_LIMIT = 100;
export const FOLLOW_MS = 1000;

const firstNotUndone = (operations) => operations.find((operation) => !operation.undone);
const sameState = (a, b) => Boolean(a && b) && a.revision === b.revision && a.working === b.working;

function undoReport(report, portable) {
  const kept = report?.kept ?? [];
  const renamed = report?.renamed ?? [];
  return makeElement('div', { class: `report ${kept.length ? 'warn' : 'ok'}` },
    makeElement('p', {}, undoFirstLine(pageLanguage, report, portable)),
    renamed.length ? makeElement('p', {}, t('Tornati con un altro nome, perché il loro era già occupato:',
      'Came back with a different name, because theirs was already taken:')) : null,
    renamed.length ? makeElement('ul', {}, ...renamed.map(([former, now]) =>
      makeElement('li', {}, makeElement('strong', {}, outside(former)), ' → ', outside(now)))) : null,
    kept.length ? makeElement('p', {}, t('Lasciati dove sono:', 'Left where they are:')) : null,
    kept.length ? makeElement('ul', {}, ...kept.map((issue) =>
      makeElement('li', {}, makeElement('strong', {}, outside(issue?.name)), ' — ', outside(issue?.reason)))) : null);
}

export function buildHistoryGroup(frame) {
  const list = makeElement('ul', { class: 'history', 'aria-label': t('Riordini recenti', 'Recent tidy-ups') });
  const message = makeElement('div', { class: 'message', 'aria-live': 'polite', hidden: true });
  const clearButton = makeElement('button', { type: 'button', class: 'danger-outline' },
    t('Cancella storico e indice…', 'Clear history and index…'));
  let amounts = null;
  // The history's state the list was last read for; the state reads begun; a
  // message that holds only while the state stays {state}, as read by read {after}.
  let seen = null;
  let reads = 0;
  let held = null;
  let undoing = false;
  let started = false;
  let following = false;
  let looking = false;
  let timer = null;

  const say = (kind, ...children) => {
    held = null;
    message.className = `message ${kind}`;
    message.replaceChildren(...children);
    message.hidden = false;
  };
  const unsay = () => {
    held = null;
    message.className = 'message';
    message.replaceChildren();
    message.hidden = true;
  };

  async function readState() {
    reads += 1;
    const read = { read: reads, state: null };
    try {
      const state = await getHistoryState();
      if (state && typeof state === 'object') read.state = state;
    } catch {
      // The list is still read when asked for; only following stops.
    }
    return read;
  }
  const holdFor = (read) => {
    if (read.state) held = { state: read.state, after: read.read };
  };

  function historyRow(operation, undoable) {
    const files = operation.files;
    const short = shortPath(operation.dest_dir);
    const stopped = stoppedMoveNote(pageLanguage, operation);
    const tag = operation.undone
      ? makeElement('span', { class: 'tag' }, t('Annullato', 'Undone'))
      : operation.other_machine ? makeElement('span', { class: 'tag' }, t('Su un altro computer', 'On another computer'))
        : stopped ? makeElement('span', { class: 'tag warn' }, t('Interrotto', 'Interrupted')) : null;
    let button = null;
    if (undoable) {
      button = makeElement('button', {
        type: 'button', class: 'small undo',
        'aria-label': t(`Annulla il riordino di ${files} file in ${short}`, `Undo the tidy-up of ${files} ${filesWord('en', files)} in ${short}`),
        disabled: Boolean(operation.other_machine) || undoing || Boolean(seen?.working),
        title: operation.other_machine
          ? t('Eseguito su un altro computer: da qui non si può annullare.', "Done on another computer: it can't be undone from here.")
          : null,
      }, undoIcon(), t('Annulla…', 'Undo…'));
      button.addEventListener('click', () => undo(operation, button));
    }
    return makeElement('li', { class: operation.undone ? 'op undone' : 'op', 'data-id': String(operation.id) },
      makeElement('span', { class: 'op-icon' }, categoryIcons[operation.category]?.() ?? null),
      makeElement('div', { class: 'op-text' },
        makeElement('div', { class: 'op-title' }, makeElement('span', {}, historyTitle(pageLanguage, operation)), tag),
        makeElement('div', { class: 'op-sub ellipsis', title: String(operation.dest_dir ?? '') },
          whenText(pageLanguage, operation.created_at), ' · ', outside(operation.dest_dir)),
        stopped ? makeElement('div', { class: 'op-note' }, stopped) : null),
      button);
  }

  // Loads run one after another; one asked for during another runs after it.
  let loading = null;
  let again = false;
  function load() {
    if (loading) {
      again = true;
      return loading;
    }
    loading = (async () => {
      do {
        again = false;
        await loadOnce();
      } while (again);
      loading = null;
    })();
    return loading;
  }

  // The state first, then the list: a change in between shows at the next look.
  async function refresh(read = null) {
    const now = read ?? await readState();
    if (now.state) seen = now.state;
    await load();
  }

  // One look at the history's state: the list is read again when it moved, and a
  // held message goes once a later reading finds another state.
  async function look() {
    const read = await readState();
    if (!read.state) return;
    if (held && read.read > held.after && !sameState(read.state, held.state)) unsay();
    if (sameState(read.state, seen)) return;
    await refresh(read);
  }

  function schedule() {
    clearTimeout(timer);
    timer = null;
    if (following && started && frame.view.db_available && !document.hidden) timer = setTimeout(tick, FOLLOW_MS);
  }

  async function tick() {
    clearTimeout(timer);
    timer = null;
    // A look already under way schedules the next one.
    if (looking) return;
    looking = true;
    try {
      if (!document.hidden && !frame.dialogIsOpen() && frame.view.db_available) await look();
    } finally {
      looking = false;
    }
    schedule();
  }

  function follow() {
    following = true;
    if (started) tick();
  }

  function stopFollowing() {
    following = false;
    clearTimeout(timer);
    timer = null;
  }

  async function start() {
    await refresh();
    started = true;
    schedule();
  }

  async function loadOnce() {
    amounts?.load();
    if (!frame.view.db_available) {
      list.replaceChildren();
      clearButton.hidden = true;
      say('note info', t("L'archivio non è disponibile: storico, annullamento e duplicati sono spenti. Il riordino funziona lo stesso.",
        "The archive isn't available: history, undo and duplicates are off. Tidying up still works."));
      return;
    }
    clearButton.hidden = false;
    list.classList.add('busy');
    list.setAttribute('aria-busy', 'true');
    try {
      const rows = await listOperations(HISTORY_LIMIT);
      const operations = Array.isArray(rows) ? rows : [];
      const undoable = firstNotUndone(operations);
      const focused = list.contains(document.activeElement) ? document.activeElement.closest('li')?.dataset.id : null;
      list.replaceChildren(...(operations.length
        ? operations.map((operation) => historyRow(operation, operation === undoable))
        : [makeElement('li', { class: 'muted' }, t('Nessun riordino ancora.', 'No tidy-ups yet.'))]));
      clearButton.disabled = operations.length === 0;
      // Drawn again by a change made elsewhere: the focus stays on the same row's button.
      const button = focused ? list.querySelector(`li[data-id="${CSS.escape(focused)}"] button`) : null;
      if (button && !button.disabled) button.focus();
    } catch (failure) {
      list.replaceChildren(makeElement('li', { class: 'danger' },
        outside(errorText(failure, t('Impossibile leggere lo storico.', "Can't read the history.")))));
    } finally {
      list.classList.remove('busy');
      list.removeAttribute('aria-busy');
    }
  }

  // A tidy-up still under way grows after the list was read (a move one is on
  // record as a copy until its move phase): undo only what the question said.
  async function stillAsAsked(asked) {
    const rows = await listOperations(HISTORY_LIMIT);
    const now = Array.isArray(rows) ? firstNotUndone(rows) : undefined;
    return now?.id === asked.id && now.files === asked.files && now.kind === asked.kind && now.dest_dir === asked.dest_dir;
  }

  async function undo(operation, button) {
    const files = operation.files;
    const short = shortPath(operation.dest_dir);
    const sentences = operation.kind === 'move'
      ? [t('I file tornano dove erano, dopo il controllo che siano ancora gli stessi.', "The files go back where they were, after a check that they're still the same."),
        t("Un file modificato dopo lo spostamento resta dov'è.", 'A file changed after the move stays where it is.')]
      : [frame.view.portable
        ? t('Le copie vengono eliminate, gli originali restano dove sono.', 'The copies get deleted, the originals stay where they are.')
        : t('Le copie vanno nel Cestino, gli originali restano dove sono.', 'The copies go to the Trash, the originals stay where they are.'),
      t('Vengono tolte solo le copie identiche agli originali: una copia modificata resta.', 'Only copies identical to the originals are removed: a changed copy stays.')];
    const yes = await frame.confirm({
      title: t(`Annullare il riordino di ${files} file in ${short}?`, `Undo the tidy-up of ${files} ${filesWord('en', files)} in ${short}?`),
      sentences,
      confirm: t('Annulla riordino', 'Undo tidy-up'),
    });
    if (!yes) return;
    button.disabled = true;
    undoing = true;
    say('', t('Annullamento del riordino…', 'Undoing the tidy-up…'));
    let after = null;
    try {
      if (await stillAsAsked(operation)) {
        const report = await undoLast(operation.id);
        say('', undoReport(report, frame.view.portable));
      } else {
        say('note info', t('Nel frattempo è cambiato qualcosa: non ho annullato niente.', "Something changed in the meantime: I didn't undo anything."));
      }
    } catch (failure) {
      say('danger', outside(errorText(failure, t('Annullamento non riuscito.', "Couldn't undo the tidy-up."))));
      // Refused while a tidy-up was still under way: said until it ends.
      after = await readState();
      if (after.state?.working) holdFor(after);
    }
    undoing = false;
    await refresh(after);
  }

  clearButton.addEventListener('click', async () => {
    const yes = await frame.confirm({
      title: t('Cancellare storico e indice?', 'Clear history and index?'),
      sentences: [
        t("L'elenco dei riordini e l'indice dei documenti vengono cancellati. I file riordinati restano dove sono.",
          'The list of tidy-ups and the document index are cleared. The tidied files stay where they are.'),
        t('Dopo non potrai più annullare i riordini fatti finora, e i duplicati non verranno più riconosciuti.',
          "Afterwards you won't be able to undo the tidy-ups done so far, and duplicates won't be recognized anymore."),
      ],
      confirm: t('Cancella storico', 'Clear history'),
      danger: true,
    });
    if (!yes) return;
    clearButton.disabled = true;
    const before = await readState();
    let after = null;
    try {
      await clearHistory();
      say('', t('Storico e indice cancellati. I file sono rimasti dove stavano.', 'History and index cleared. The files stayed where they were.'));
    } catch (failure) {
      say('danger', outside(errorText(failure, t('Impossibile cancellare lo storico.', "Couldn't clear the history."))));
      // Refused while work ran: said until that work ends. Work that ended while
      // the refusal came back makes it go at the next look.
      after = await readState();
      if (after.state?.working) holdFor(after);
      else if (before.state?.working) holdFor(before);
    }
    await refresh(after);
  });

  const element = group(t('Storico', 'History'),
    description(t('Gli ultimi riordini. Si può annullare solo il più recente: le copie vengono tolte solo se identiche agli originali.',
      'The latest tidy-ups. Only the most recent can be undone: the copies are removed only if they are identical to the originals.')),
    list, message, makeElement('div', { class: 'actions' }, clearButton));
  return { element, start, follow, stopFollowing, setAmounts: (box) => { amounts = box; } };
}

export function buildAmountsGroup(frame) {
  const box = makeElement('div', { class: 'amounts', 'aria-live': 'polite' });

  function table(rows) {
    const head = makeElement('tr', {},
      makeElement('th', { scope: 'col' }, t('Anno', 'Year')),
      makeElement('th', { scope: 'col' }, t('Mittente', 'Sender')),
      makeElement('th', { scope: 'col', class: 'num' }, t('Documenti', 'Documents')),
      makeElement('th', { scope: 'col', class: 'num' }, t('Totale', 'Total')));
    return makeElement('table', {},
      makeElement('caption', { class: 'sr-only' }, t('Importi per anno e mittente', 'Amounts by year and sender')),
      makeElement('thead', {}, head),
      makeElement('tbody', {}, ...rows.map((amount) => makeElement('tr', {},
        makeElement('td', {}, amount.year ? outside(amount.year) : t('Senza data', 'No date')),
        makeElement('td', { class: 'sender' }, amount.sender ? outside(amount.sender) : t('Senza mittente', 'No sender')),
        makeElement('td', { class: 'num' }, String(amount.count)),
        makeElement('td', { class: 'num' }, formatCents(amount.total_cents))))));
  }

  async function load() {
    if (!frame.view.db_available) {
      box.replaceChildren();
      return;
    }
    try {
      const rows = await listAmounts(AMOUNTS_LIMIT);
      box.replaceChildren(Array.isArray(rows) && rows.length
        ? table(rows)
        : makeElement('p', { class: 'muted' }, t('Nessun importo ancora: vengono letti dai documenti riordinati da adesso in poi.',
          'No amounts yet: they are read from documents tidied up from now on.')));
    } catch (failure) {
      box.replaceChildren(makeElement('p', { class: 'danger' },
        outside(errorText(failure, t('Impossibile leggere gli importi.', "Can't read the amounts.")))));
    }
  }

  const element = group(t('Importi per anno e mittente', 'Amounts by year and sender'),
    description(t('Totali delle fatture e delle ricevute riordinate, letti dal modello e controllati nell\'anteprima: nel dubbio guarda il documento.',
      'Totals of the tidied invoices and receipts, read by the model and checked in the preview: when in doubt, look at the document.')),
    box);
  return { element, load };
}
