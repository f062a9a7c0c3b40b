// The "Concentrazione" and "Pausa e scorciatoia" tabs: the focus timer's
// minutes, the active break, and the chat shortcut with its capture field.
// The capture field reads physical key codes, so a combination means the same
// keys whatever the keyboard layout.

import { pageLanguage, pickText as t } from '../shared/ipc.js';
import { makeElement, outside } from '../shared/dom.js';
import { group, note, row, smallButton, uniqueId } from './frame.js';
import { DEFAULT_SHORTCUT, capturedShortcut, shortcutDisplay } from './rules.js';
import { unavailableNote } from './watch-search.js';

export function buildFocus(frame) {
  if (!frame.work.focus) return { content: [unavailableNote()] };
  const focus = () => frame.work.focus;
  return {
    content: [
      group(t('Durata', 'Duration'),
        frame.minutesRow({
          key: 'focus.minutes', label: t('Minuti di lavoro', 'Work minutes'),
          description: t('Durante il lavoro la ketta legge accanto a te, non passeggia e non fa avvisi.',
            "During work the kessa reads next to you, doesn't wander about and makes no announcements."),
          min: 1, max: 180, what: ['i minuti di lavoro', 'the work minutes'],
          get: () => focus().minutes, set: (value) => { focus().minutes = value; },
        }),
        frame.minutesRow({
          key: 'focus.break_minutes', label: t('Minuti di pausa', 'Break minutes'),
          description: t('Alla fine del lavoro la ketta propone la pausa; alla fine della pausa chiede se ripartire.',
            'At the end of work the kessa suggests the break; at the end of the break she asks whether to start again.'),
          min: 1, max: 60, what: ['i minuti di pausa', 'the break minutes'],
          get: () => focus().break_minutes, set: (value) => { focus().break_minutes = value; },
        })),
      group(t('Come si usa', 'How to use it'),
        note('info', t('Si avvia dal menu della ketta o dall\'icona di Brivo nell\'area di notifica («Concentrazione»), oppure dalla chat: «concentrazione 40 minuti». I minuti detti in chat valgono solo per quella volta.',
          'Start it from the kessa\'s menu or from the Brivo icon in the notification area (“Focus”), or from the chat: “focus 40 minutes”. Minutes said in the chat only count that once.')),
        note('info', t('Si ferma dalla stessa voce del menu («Interrompi concentrazione») o in chat: «ferma il timer». Le scadenze aspettano la pausa; chiudere Brivo ferma il timer.',
          'Stop it from the same menu item (“Stop focus”) or in the chat: “stop the timer”. Reminders wait for the break; closing Brivo stops the timer.'))),
    ],
  };
}

function shortcutGroup(frame) {
  const shortcut = () => frame.work.shortcut;
  const errorArea = makeElement('div', { class: 'shortcut-error', 'aria-live': 'polite' });
  const refreshError = () => {
    const text = frame.view.shortcut_error;
    errorArea.replaceChildren(typeof text === 'string' ? note('warn', outside(text)) : '');
  };

  const id = uniqueId('keys');
  const field = makeElement('input', { type: 'text', id, class: 'capture', readonly: true, autocomplete: 'off', spellcheck: false });
  const shown = () => shortcutDisplay(pageLanguage, shortcut().keys);
  field.value = shown();
  const reset = smallButton(t('Ripristina', 'Reset'), {});

  const enableCapture = () => {
    const on = Boolean(shortcut().enabled);
    field.disabled = !on;
    reset.disabled = !on;
  };

  // Stores a combination and saves it; a failed save brings the previous one back.
  async function store(keys) {
    const previous = shortcut().keys;
    shortcut().keys = keys;
    field.value = shown();
    const ok = await frame.queueSave();
    if (!ok) {
      shortcut().keys = previous;
      field.value = shown();
    }
    refreshError();
  }

  field.addEventListener('focus', () => {
    field.value = t('Premi la combinazione…', 'Press the combination…');
  });
  field.addEventListener('blur', () => {
    field.value = shown();
  });
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') return;
    event.preventDefault();
    if (event.key === 'Escape') {
      field.blur();
      return;
    }
    const keys = capturedShortcut(event);
    if (!keys) return;
    field.blur();
    store(keys);
  });
  reset.addEventListener('click', () => store(DEFAULT_SHORTCUT));

  const enabled = frame.switchRow({
    label: t('Scorciatoia per la chat', 'Chat shortcut'),
    description: t('Apre la chat della ketta da qualunque programma; la stessa combinazione la richiude.',
      "Opens the kessa's chat from any program; the same combination closes it."),
    get: () => shortcut().enabled,
    set: (on) => {
      shortcut().enabled = on;
    },
    after: () => {
      enableCapture();
      refreshError();
    },
  });
  enableCapture();
  refreshError();

  return group(t('Scorciatoia', 'Shortcut'),
    enabled.row,
    row(t('Combinazione', 'Combination'),
      t('Clicca nel campo e premi i tasti insieme: Ctrl, Alt o Super e una lettera.',
        'Click in the field and press the keys together: Ctrl, Alt or Super and a letter.'),
      makeElement('span', { class: 'capture-control' }, field, reset), { forId: id }),
    errorArea,
    frame.view.portable ? note('info', t('Nella versione portatile la scorciatoia vale finché Brivo è aperta e non lascia niente su questo computer.',
      'In the portable version the shortcut works while Brivo is open and leaves nothing on this computer.')) : null);
}

export function buildPause(frame) {
  if (!frame.work.pause || !frame.work.shortcut) return { content: [unavailableNote()] };
  const pause = () => frame.work.pause;
  const pauseSwitch = frame.switchRow({
    label: t('Ricordami di fare una pausa', 'Remind me to take a break'),
    description: t('Dopo un po\' di uso continuo del computer la ketta si stiracchia e ti propone due minuti di pausa. «Più tardi» la rimanda di 15 minuti; tre minuti lontano da mouse e tastiera azzerano il conto. Tace con Non disturbare, a schermo intero e durante la concentrazione.',
      'After a while of continuous computer use the kessa stretches and suggests a two-minute break. “Later” postpones it by 15 minutes; three minutes away from mouse and keyboard reset the count. Silent with Do not disturb, in full screen and during focus.'),
    get: () => pause().enabled,
    set: (on) => {
      pause().enabled = on;
    },
  });
  return {
    content: [
      group(t('Pausa attiva', 'Active break'),
        pauseSwitch.row,
        frame.minutesRow({
          key: 'pause.minutes', label: t('Dopo quanti minuti', 'After how many minutes'),
          description: t('Minuti di uso continuo, da 15 a 180.', 'Minutes of continuous use, from 15 to 180.'),
          min: 15, max: 180, what: ['i minuti della pausa attiva', 'the active break minutes'],
          get: () => pause().minutes, set: (value) => { pause().minutes = value; },
        })),
      shortcutGroup(frame),
    ],
  };
}
