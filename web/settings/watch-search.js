// The "Cartella sorvegliata" and "Cerca nel computer" tabs: the watched
// folder with its switch and file types, and the extra search folders with
// their switch and the search limits in force.

import { pageLocale, pickText as t } from '../shared/ipc.js';
import { makeElement, outside } from '../shared/dom.js';
import { uiIcons } from '../shared/icons.js';
import { description, group, note, row, smallButton, uniqueId } from './frame.js';

export const MAX_SEARCH_FOLDERS = 10;
const EXTENSIONS = [
  ['pdf', 'PDF', 'PDF'],
  ['docx', 'Word (.docx)', 'Word (.docx)'],
  ['txt', 'Testo (.txt)', 'Text (.txt)'],
  ['md', 'Markdown (.md)', 'Markdown (.md)'],
];

export const unavailableNote = () =>
  note('warn', t('Questa parte delle impostazioni non è disponibile.', "This part of the settings isn't available."));

// ---- watched folder -------------------------------------------------------

function fileTypes(frame) {
  const first = t('Almeno un tipo.', 'At least one type.');
  const hint = description(first);
  const boxes = EXTENSIONS.map(([ext, italian, english]) => {
    const input = makeElement('input', { type: 'checkbox', value: ext });
    input.checked = (frame.work.watch.extensions ?? []).includes(ext);
    return { ext, input, label: makeElement('label', { class: 'check' }, input, t(italian, english)) };
  });
  for (const { input } of boxes) {
    input.addEventListener('change', () => {
      const ticked = boxes.filter((box) => box.input.checked).map((box) => box.ext);
      if (!ticked.length) {
        input.checked = true;
        hint.textContent = t('Serve almeno un tipo di file.', 'At least one file type is needed.');
        hint.classList.add('danger');
        return;
      }
      hint.textContent = first;
      hint.classList.remove('danger');
      frame.work.watch.extensions = ticked;
      frame.queueSave();
    });
  }
  return makeElement('fieldset', { class: 'types' },
    makeElement('legend', {}, t('Tipi di file', 'File types')),
    makeElement('div', { class: 'checks' }, ...boxes.map((box) => box.label)),
    hint);
}

export function buildWatch(frame) {
  const { view } = frame;
  const db = Boolean(view.db_available);
  const watchSwitch = frame.switchRow({
    label: t('Guarda una cartella', 'Watch a folder'),
    description: t('Quando arriva un file nuovo la ketta chiede se riordinarlo.', 'When a new file arrives the kessa asks whether to tidy it up.'),
    get: () => frame.work.watch.enabled,
    set: (on) => {
      frame.work.watch.enabled = on;
    },
    checked: Boolean(frame.work.watch.enabled) && db,
    disabled: !db,
  });
  frame.outsideRefreshList.push(() => {
    watchSwitch.input.checked = Boolean(frame.work.watch.enabled) && Boolean(frame.view.db_available);
  });

  const id = uniqueId('watch-folder');
  const folder = makeElement('input', {
    type: 'text', id, class: 'path', spellcheck: false, autocomplete: 'off',
    placeholder: view.downloads_dir ?? t('Download', 'Downloads'),
  });
  folder.value = frame.work.watch.folder ?? '';
  frame.typedField(folder, (text) => {
    frame.work.watch.folder = text.trim() || null;
  });
  const folderText = view.can_pick_folder
    ? t('Vuoto: la cartella Download.', 'Empty: the Downloads folder.')
    : t('Vuoto: la cartella Download. Scrivi il percorso completo: viene controllato al salvataggio.',
      "Empty: the Downloads folder. Type the full path: it's checked when saving.");
  const folderRow = row(t('Cartella', 'Folder'), folderText,
    makeElement('div', { class: 'path-field' }, folder,
      frame.browseButton(folder, ['la cartella da guardare', 'the folder to watch'])), { forId: id });

  return {
    content: [group(t('Cosa guardare', 'What to watch'),
      watchSwitch.row,
      folderRow,
      fileTypes(frame),
      db ? null : note('warn', t("L'archivio non è disponibile: la cartella sorvegliata resta spenta finché non torna.",
        "The archive isn't available: the watched folder stays off until it's back.")),
      note('info', t('La ketta non riordina mai da sola: ogni volta chiede, e si ricorda la risposta. Per ricordarsela serve l\'archivio.',
        'The kessa never tidies up on her own: she asks every time, and remembers the answer. Remembering it needs the archive.')),
      view.portable ? note('info', t('Nella versione portatile i nomi dei file arrivati in questa cartella vengono salvati sulla chiavetta. Nella cartella non viene scritto niente.',
        'In the portable version the names of the files arriving in this folder are saved on the USB drive. Nothing is written in the folder.')) : null)],
  };
}

// ---- search ---------------------------------------------------------------

// Grouped by thousands even where the locale leaves four digits alone.
const grouped = (value) => new Intl.NumberFormat(pageLocale, { useGrouping: 'always' }).format(Number(value));

function limitsGroup(limits) {
  const entry = (name, value) => makeElement('div', { class: 'fact' },
    makeElement('dt', {}, name), makeElement('dd', {}, value));
  return group(t('Limiti', 'Limits'),
    makeElement('dl', { class: 'limits', 'aria-label': t('Limiti della ricerca', 'Search limits') },
      entry(t('Cartelle dentro cartelle', 'Folders inside folders'),
        t(`fino a ${limits.max_depth} livelli`, `up to ${limits.max_depth} levels`)),
      entry(t('File guardati per ricerca', 'Files looked at per search'),
        t(`al massimo ${grouped(limits.max_files)}`, `${grouped(limits.max_files)} at most`)),
      entry(t('Tempo per ricerca', 'Time per search'),
        t(`al massimo ${limits.max_seconds} secondi`, `${limits.max_seconds} seconds at most`)),
      entry(t('Risultati mostrati', 'Results shown'),
        t(`al massimo ${limits.max_results}`, `${limits.max_results} at most`)),
      entry(t('Testi letti per ricerca', 'Texts read per search'),
        t(`al massimo ${limits.content_max_files} file, fino a ${limits.content_max_mb} MB l'uno`,
          `${limits.content_max_files} files at most, up to ${limits.content_max_mb} MB each`))),
    description(t('Al raggiungimento di un limite la ricerca si ferma e lo segnala: aggiungi una parola o indica una cartella più precisa. Si cambiano solo nel file config.json.',
      'When a limit is reached the search stops and says so: add a word or point to a more specific folder. They can only be changed in the config.json file.')));
}

function foldersGroup(frame) {
  const { view } = frame;
  const search = frame.work.search;
  const list = makeElement('ul', { class: 'folders', 'aria-label': t('Cartelle in più', 'Extra folders') });
  const id = uniqueId('search-add');
  const field = makeElement('input', {
    type: 'text', id, class: 'path', spellcheck: false, autocomplete: 'off',
    placeholder: view.portable
      ? t('Cartella sulla chiavetta o percorso completo', 'Folder on the USB drive or full path')
      : t('Percorso completo della cartella', 'Full path of the folder'),
  });
  const addButton = makeElement('button', { type: 'button' }, t('Aggiungi', 'Add'));
  const status = makeElement('p', { class: 'folder-status', 'aria-live': 'polite' });
  const say = (kind, text) => {
    status.className = `folder-status ${kind}`;
    status.textContent = text;
  };
  const full = () => search.roots.length >= MAX_SEARCH_FOLDERS;

  function draw() {
    list.replaceChildren(...(search.roots.length
      ? search.roots.map((path) => {
        const remove = smallButton(t('Togli', 'Remove'), { 'aria-label': t(`Togli la cartella ${path}`, `Remove the folder ${path}`) },
          () => removeFolder(path));
        return makeElement('li', {}, uiIcons.folder(), outside(path, { class: 'ellipsis', title: path }), remove);
      })
      : [makeElement('li', { class: 'muted' }, t('Nessuna cartella in più.', 'No extra folders.'))]));
    field.disabled = full();
    addButton.disabled = full();
  }

  async function addFolder() {
    const text = field.value.trim();
    if (!text) return say('danger', t('Scrivi il percorso di una cartella.', 'Type the path of a folder.'));
    if (search.roots.includes(text)) return say('danger', t('Questa cartella c\'è già.', 'This folder is already there.'));
    if (full()) return say('danger', t(`Al massimo ${MAX_SEARCH_FOLDERS} cartelle in più.`, `${MAX_SEARCH_FOLDERS} extra folders at most.`));
    addButton.disabled = true;
    const previous = [...search.roots];
    search.roots = [...previous, text];
    if (await frame.queueSave()) {
      field.value = '';
      say('ok', t('Cartella aggiunta.', 'Folder added.'));
    } else {
      search.roots = previous;
      say('danger', t('Cartella non aggiunta: il motivo è scritto in basso.', 'Folder not added: the reason is shown at the bottom.'));
    }
    draw();
  }

  async function removeFolder(path) {
    const previous = [...search.roots];
    search.roots = previous.filter((entry) => entry !== path);
    if (await frame.queueSave()) say('ok', t('Cartella tolta.', 'Folder removed.'));
    else {
      search.roots = previous;
      say('danger', t('Cartella non tolta: il motivo è scritto in basso.', 'Folder not removed: the reason is shown at the bottom.'));
    }
    draw();
    field.focus();
  }

  addButton.addEventListener('click', addFolder);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      addFolder();
    }
  });
  draw();

  const max = MAX_SEARCH_FOLDERS;
  return group(t('Dove cercare', 'Where to search'),
    description(t('Sempre nelle cartelle Scrivania, Documenti e Download. Qui puoi aggiungerne altre.',
      'Always in the Desktop, Documents and Downloads folders. You can add more here.')),
    list,
    makeElement('label', { for: id, class: 'row-label' }, t('Aggiungi una cartella', 'Add a folder')),
    makeElement('div', { class: 'path-field' }, field,
      frame.browseButton(field, ['una cartella in cui cercare', 'a folder to search in'], addFolder), addButton),
    description(view.portable
      ? t(`Fino a ${max} cartelle. Un percorso relativo sta sulla chiavetta; uno completo vale solo su questo PC.`,
        `Up to ${max} folders. A relative path is on the USB drive; a full one only works on this PC.`)
      : t(`Fino a ${max} cartelle, sul disco di questo computer.`, `Up to ${max} folders, on this computer's disk.`)),
    status);
}

export function buildSearch(frame) {
  if (!frame.work.search) return { content: [unavailableNote()] };
  const { view } = frame;
  const readSwitch = frame.switchRow({
    label: t('Leggi anche il contenuto', 'Read the contents too'),
    description: t('Se dai nomi escono meno di 5 file, i PDF, i Word e i file di testo più recenti vengono aperti al momento per cercare le parole dentro. Il testo letto non viene salvato.',
      "If the names find fewer than 5 files, the most recent PDFs, Word and text files are opened right then to look for the words inside. The text read isn't saved."),
    get: () => frame.work.search.read_contents,
    set: (on) => {
      frame.work.search.read_contents = on;
    },
  });
  return {
    content: [
      foldersGroup(frame),
      group(t('Come cercare', 'How to search'), readSwitch.row,
        note('info', t('La ricerca parte solo quando lo chiedi in chat, per esempio «trova il contratto Ferlani nel computer». Resta tutto su questo computer: né i nomi dei file né il loro contenuto vengono salvati, e niente viene inviato in rete.',
          'Search runs only when you ask in the chat, for example “find the Ferlani contract on the computer”. Everything stays on this computer: neither file names nor their contents are saved, and nothing is sent over the network.')),
        note('info', t('Sono escluse le cartelle nascoste e di sistema. Dalla chat puoi interrompere la ricerca.',
          'Hidden and system folders are skipped. You can stop the search from the chat.')),
        view.portable ? note('info', t('Nella versione portatile la ricerca legge le cartelle di questo PC senza scriverci niente.',
          'In the portable version the search reads the folders of this PC without writing anything in them.')) : null),
      view.search_limits ? limitsGroup(view.search_limits) : null,
    ],
  };
}
