// The "Riordino e destinazioni" tab: the main folder, one destination
// template per category with a live example of the folder it gives, the
// placeholder bar, the move switch, and (history.js) the history with undo
// and the amounts.
//
// Each destination row counts its example checks: only the answer to the
// latest check of a row is shown.

import { pageLanguage, pickText as t, testDestination } from '../shared/ipc.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { categoryIcons, uiIcons } from '../shared/icons.js';
import { description, group, note, row, uniqueId } from './frame.js';
import { CATEGORIES } from '../shared/categories.js';
import { PLACEHOLDERS, folderToken } from './rules.js';
import { buildAmountsGroup, buildHistoryGroup } from './history.js';

export const EXAMPLE_DELAY_MS = 300;
const TEMPLATE_MAX = 260;

// Cuts a text to `max` characters (code points), for the templates' limit.
const cutTo = (text, max) => {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') : text;
};

function mainFolderRow(frame) {
  const { view, work } = frame;
  const id = uniqueId('root');
  const placeholder = view.default_destination
    ?? (view.portable ? t('Riordinati sulla chiavetta', 'Organized on the USB drive') : t('Scrivania', 'Desktop'));
  const input = makeElement('input', {
    type: 'text', id, class: 'path', spellcheck: false, autocomplete: 'off', placeholder,
  });
  input.value = work.destination_root ?? '';
  frame.typedField(input, (text) => {
    frame.work.destination_root = text.trim() || null;
  });
  const text = view.portable
    ? t('Vuoto: la cartella Riordinati sulla chiavetta. Le cartelle nuove si creano qui dentro, salvo le categorie con una destinazione propria.',
      'Empty: the Organized folder on the USB drive. New folders are created in here, except for categories with their own destination.')
    : t('Vuoto: la Scrivania. Le cartelle nuove si creano qui dentro, salvo le categorie con una destinazione propria.',
      'Empty: the Desktop. New folders are created in here, except for categories with their own destination.');
  const browse = frame.browseButton(input, ['la cartella principale', 'the main folder']);
  return row(t('Cartella principale', 'Main folder'), text,
    makeElement('div', { class: 'path-field' }, input, browse), { forId: id });
}

function destinationRow(frame, [key, italian, english], target) {
  const label = t(italian, english);
  const id = `dest-${key}`;
  const input = makeElement('input', {
    type: 'text', id, class: 'path', spellcheck: false, autocomplete: 'off', placeholder: folderToken(pageLanguage),
    'data-category': key,
  });
  input.value = frame.work.destinations?.[key] ?? '';
  const example = makeElement('p', { class: 'example', 'aria-live': 'polite' });
  let counter = 0;
  let timer = null;

  async function check() {
    const mine = ++counter;
    const template = input.value.trim() || folderToken(pageLanguage);
    let answer;
    let failed = false;
    let failure;
    try {
      answer = await testDestination(template, key);
    } catch (error) {
      failed = true;
      failure = error;
    }
    if (mine !== counter) return;
    if (failed) {
      input.classList.add('invalid');
      example.className = 'example danger';
      example.replaceChildren(uiIcons.warn(), outside(errorText(failure, t('Percorso non valido.', 'Invalid path.'))));
      return;
    }
    input.classList.remove('invalid');
    const warning = typeof answer?.warning === 'string' ? answer.warning : null;
    example.className = warning ? 'example warn' : 'example';
    example.replaceChildren(...[
      makeElement('span', { class: 'example-dir' }, uiIcons.folder(),
        makeElement('span', { class: 'sr-only' }, t('Esempio: ', 'Example: ')),
        outside(answer?.dir ?? '', { class: 'ellipsis', title: answer?.dir ?? '' })),
      warning ? makeElement('strong', { class: 'example-warning' }, outside(warning)) : null].filter(Boolean));
  }
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(check, EXAMPLE_DELAY_MS);
  };

  const write = () => {
    const text = cutTo(input.value, TEMPLATE_MAX);
    if (text !== input.value) input.value = text;
    const trimmed = text.trim();
    frame.work.destinations ||= {};
    if (trimmed) frame.work.destinations[key] = trimmed;
    else delete frame.work.destinations[key];
  };
  // The native side reads destinations in category order: keep that order.
  const ordered = () => {
    const current = frame.work.destinations || {};
    frame.work.destinations = Object.fromEntries(CATEGORIES.map(([k]) => k).filter((k) => k in current).map((k) => [k, current[k]]));
  };
  frame.typedField(input, () => {
    write();
    ordered();
  }, later);
  input.addEventListener('focus', () => target.set(input));
  frame.afterSave.push(check);

  const browse = frame.browseButton(input, [`la cartella per ${italian}`, `the folder for ${english}`]);
  const element = makeElement('div', { class: 'dest-row' },
    makeElement('label', { for: id, class: 'dest-label' }, categoryIcons[key](), makeElement('strong', {}, label)),
    makeElement('div', { class: 'path-field' }, input, browse),
    example);
  return { element, input, check };
}

// A click inserts the token into the destination field that last had the
// focus (the "Fatture" row's before any had it), as a keystroke would.
function placeholderBar(target) {
  const buttons = PLACEHOLDERS.map(([itToken, enToken, itMeaning, enMeaning]) => {
    const token = t(itToken, enToken);
    const meaning = t(itMeaning, enMeaning);
    const button = makeElement('button', {
      type: 'button', class: 'token', title: `${token}: ${meaning}`,
      'aria-label': t(`Inserisci ${token}, ${meaning}`, `Insert ${token}, ${meaning}`),
    }, token);
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      const field = target.get();
      const start = field.selectionStart ?? field.value.length;
      const end = field.selectionEnd ?? start;
      field.value = field.value.slice(0, start) + token + field.value.slice(end);
      const caret = start + token.length;
      field.focus();
      field.setSelectionRange(caret, caret);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    return button;
  });
  return makeElement('div', { class: 'tokens', role: 'group', 'aria-label': t('Inserisci un segnaposto', 'Insert a placeholder') },
    ...buttons);
}

// Turning moving on asks first and sets the confirmation flag, which travels
// with every save until one that sent moving on has succeeded.
async function moveChanged(frame, input) {
  const on = input.checked;
  if (on) {
    const yes = await frame.confirm({
      title: t('Spostare i file invece di copiarli?', 'Move files instead of copying them?'),
      sentences: [
        t('Gli originali verranno tolti dalla cartella di partenza. Potrai annullare dal menu della ketta.',
          "The originals will be removed from the source folder. You'll be able to undo from the kessa's menu."),
        t("Se i file stanno in OneDrive o iCloud Drive, spostandoli spariscono anche dal cloud: l'anteprima te lo ricorderà.",
          'If the files are in OneDrive or iCloud Drive, moving them also removes them from the cloud: the preview will remind you.'),
      ],
      confirm: t('Sposta i file', 'Move the files'),
      cancel: t('No, continua a copiare', 'No, keep copying'),
    });
    if (!yes) {
      input.checked = false;
      return;
    }
    frame.moveConfirmed = true;
  } else {
    frame.moveConfirmed = false;
  }
  const previous = frame.work.move_files;
  frame.work.move_files = on;
  await frame.saveReversibly(input, () => {
    frame.work.move_files = previous;
    frame.moveConfirmed = false;
    input.checked = Boolean(previous);
  });
}

function moveGroup(frame) {
  const { row: element } = frame.switchRow({
    label: t('Sposta invece di copiare', 'Move instead of copying'),
    description: t('Spento: i file vengono copiati e gli originali restano dove sono. Acceso: gli originali vengono tolti dalla cartella di partenza, solo dopo aver controllato la copia.',
      'Off: files are copied and the originals stay where they are. On: the originals are removed from the source folder, only after the copy has been checked.'),
    checked: Boolean(frame.work.move_files),
    onChange: (input) => moveChanged(frame, input),
  });
  return group(t('Copia o sposta', 'Copy or move'), element);
}

export function buildTidy(frame) {
  const rows = [];
  let lastFocused = null;
  const target = {
    set: (input) => {
      lastFocused = input;
    },
    get: () => lastFocused ?? rows.find((entry) => entry.input.dataset.category === 'fatture').input,
  };
  for (const category of CATEGORIES) rows.push(destinationRow(frame, category, target));

  const where = group(t('Dove finiscono i file', 'Where the files go'),
    mainFolderRow(frame),
    makeElement('div', { class: 'block' },
      makeElement('h4', {}, t('Destinazione per categoria', 'Destination per category')),
      description(t('Un percorso relativo sta dentro la cartella principale; uno completo (anche di rete, come /mnt/nas/cartella) va dove dici. Vuoto: una cartella col nome scelto nell\'anteprima.',
        'A relative path goes inside the main folder; a full one (network ones too, like /mnt/nas/folder) goes where you say. Empty: a folder with the name chosen in the preview.')),
      placeholderBar(target),
      ...rows.map((entry) => entry.element)),
    frame.view.portable
      ? note('info', t('Consigliati percorsi relativi: restano sulla chiavetta. Un percorso assoluto vale solo su questo PC.',
        'Relative paths are recommended: they stay on the USB drive. An absolute path only works on this PC.'))
      : null);

  const history = buildHistoryGroup(frame);
  const amounts = frame.view.db_available ? buildAmountsGroup(frame) : null;
  history.setAmounts(amounts);

  return {
    content: [where, moveGroup(frame), history.element, amounts?.element],
    afterBuild: () => {
      for (const entry of rows) entry.check();
      history.start();
    },
    onShow: history.follow,
    onVisible: history.follow,
    onHide: history.stopFollowing,
  };
}
