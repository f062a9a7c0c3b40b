// The "Ketta" tab: sleep and night hours, size, pace and the behaviour
// switches, do-not-disturb (also switched from the pet's menu and the tray,
// so the outside refresh re-sets it), sounds with the volume slider and its
// test, and the reminders' hours.

import { pickText as t } from '../shared/ipc.js';
import { makeElement } from '../shared/dom.js';
import { playSound } from '../shared/sounds.js';
import { group, note, row, uniqueId } from './frame.js';
import { unavailableNote } from './watch-search.js';

const SLEEP_WHAT = ['i minuti del sonno', 'the sleep minutes'];

function petSwitch(frame, key, label, text) {
  return frame.switchRow({
    label,
    description: text,
    get: () => frame.work.pet[key],
    set: (on) => {
      frame.work.pet[key] = on;
    },
  }).row;
}

function sleepGroup(frame) {
  const pet = () => frame.work.pet;
  const start = frame.timeField({
    key: 'pet.night_start', label: ['Inizio della notte', 'Night start'],
    get: () => pet().night_start, set: (value) => { pet().night_start = value; },
    attributes: { 'aria-label': t('Inizio della notte', 'Night start') },
  });
  const end = frame.timeField({
    key: 'pet.night_end', label: ['Fine della notte', 'Night end'],
    get: () => pet().night_end, set: (value) => { pet().night_end = value; },
    attributes: { 'aria-label': t('Fine della notte', 'Night end') },
  });
  return group(t('Sonno', 'Sleep'),
    frame.minutesRow({
      key: 'pet.sleep_idle_minutes', label: t('Si addormenta dopo', 'Falls asleep after'),
      description: t('Minuti senza usare il computer. 0: non si addormenta mai.', 'Minutes without using the computer. 0: never falls asleep.'),
      min: 0, max: 720, what: SLEEP_WHAT,
      get: () => pet().sleep_idle_minutes, set: (value) => { pet().sleep_idle_minutes = value; },
    }),
    row(t('Di notte dorme', 'Sleeps at night'), t('Orari uguali: nessuna fascia notturna.', 'Same times: no night time.'),
      makeElement('span', { class: 'times' }, t('dalle', 'from'), ' ', start, ' ', t('alle', 'to'), ' ', end)));
}

function behaviourGroup(frame) {
  const pet = () => frame.work.pet;
  const size = frame.choiceRow({
    label: t('Dimensione', 'Size'),
    description: t('Quanto spazio occupa sullo schermo. Cambia subito.', 'How much space she takes on the screen. Changes right away.'),
    options: [['piccola', t('Piccola', 'Small')], ['normale', t('Normale', 'Normal')], ['grande', t('Grande', 'Large')]],
    get: () => pet().size, set: (value) => { pet().size = value; },
  });
  const pace = frame.choiceRow({
    label: t('Ritmo', 'Pace'),
    description: t('Vivace: trotta e gioca più spesso. Calma: si muove poco e riposa a lungo.', 'Lively: trots and plays more often. Calm: moves little and rests a lot.'),
    options: [['calma', t('Calma', 'Calm')], ['normale', t('Normale', 'Normal')], ['vivace', t('Vivace', 'Lively')]],
    get: () => pet().activity, set: (value) => { pet().activity = value; },
  });
  const dnd = frame.switchRow({
    label: t('Non disturbare', 'Do not disturb'),
    description: t('La ketta non parla e non fa domande finché non lo spegni. Si cambia anche dal menu della ketta.',
      "The kessa doesn't talk or ask questions until you turn it off. It can also be changed from the kessa's menu."),
    get: () => frame.work.dnd,
    set: (on) => {
      frame.work.dnd = on;
    },
  });
  frame.outsideRefreshList.push(() => {
    dnd.input.checked = Boolean(frame.work.dnd);
  });
  return group(t('Comportamento', 'Behaviour'),
    size.row, pace.row,
    petSwitch(frame, 'tricks', t('Salti e capriole', 'Jumps and flips'),
      t('Quando è contenta ogni tanto salta, fa una capriola, si rincorre la coda o balza sul puntatore fermo.',
        'When she is happy she sometimes jumps, does a flip, chases her tail or pounces on the still pointer.')),
    petSwitch(frame, 'climb_windows', t('Cammina sulle finestre', 'Walks on windows'),
      t('Ogni tanto sale sul bordo della finestra in primo piano. Scende se cambi finestra e cade se la sposti o la chiudi.',
        'Now and then she climbs onto the edge of the window in front. She gets down if you switch windows and falls if you move or close it.')),
    petSwitch(frame, 'hide_edges', t('Si nasconde', 'Hides'),
      t('Ogni tanto si nasconde ai bordi dello schermo o dietro una finestra, e sbircia.',
        'Now and then she hides at the edges of the screen or behind a window, and peeks out.')),
    petSwitch(frame, 'seasonal', t('Vestiti di stagione', 'Seasonal outfits'),
      t("Cappello di Natale dall'8 dicembre al 6 gennaio, di paglia d'estate. Dopo un riordino vince il vestito del lavoro.",
        'A Christmas hat from 8 December to 6 January, a straw hat in summer. After a tidy-up the work outfit wins.')),
    dnd.row);
}

function soundGroup(frame) {
  const title = t('Suoni', 'Sounds');
  if (!frame.work.sound) return group(title, unavailableNote());
  const sound = () => frame.work.sound;
  const soundSwitch = frame.switchRow({
    label: t('Suoni', 'Sounds'),
    description: t('Brevi e discreti: riordino finito, errore, scadenza, domanda, carezza. Tacciono con Non disturbare, di notte, a schermo intero e durante la concentrazione.',
      'Short and discreet: tidy-up done, error, deadline, question, petting. Silent with Do not disturb, at night, in full screen and during focus.'),
    get: () => sound().enabled,
    set: (on) => {
      sound().enabled = on;
    },
  });
  const id = uniqueId('volume');
  const start = Math.round((Number(sound().volume) || 0) * 100);
  const slider = makeElement('input', { type: 'range', id, class: 'volume', min: '0', max: '100', step: '5' });
  slider.value = String(start);
  const readout = makeElement('output', { for: id, class: 'readout' }, `${slider.value}%`);
  const follow = () => {
    readout.textContent = `${slider.value}%`;
    slider.setAttribute('aria-valuetext', `${slider.value}%`);
  };
  follow();
  slider.addEventListener('input', follow);
  slider.addEventListener('change', () => {
    follow();
    sound().volume = Number(slider.value) / 100;
    frame.queueSave();
  });
  const test = makeElement('button', { type: 'button', class: 'small' }, t('Prova', 'Test'));
  test.addEventListener('click', () => playSound('done', Number(slider.value) / 100));
  return group(title,
    soundSwitch.row,
    row(t('Volume', 'Volume'), t('La prova suona anche con i suoni spenti.', 'The test plays even with sounds off.'),
      makeElement('span', { class: 'volume-control' }, slider, readout, test), { forId: id }));
}

function remindersGroup(frame) {
  const reminders = () => frame.work.reminders;
  const id = uniqueId('from');
  const from = frame.timeField({
    key: 'reminders.from_time', label: ['Avvisi dalle', 'Reminders from'],
    get: () => reminders().from_time, set: (value) => { reminders().from_time = value; },
    attributes: { id },
  });
  const brief = frame.switchRow({
    label: t('Briefing del mattino', 'Morning briefing'),
    description: t('Alla prima attività del giorno dice le scadenze di oggi e di domani; il lunedì anche quanti documenti ha riordinato la settimana prima. Parte dalle 07:00, o dall\'ora di «Avvisi dalle» se è più tardi.',
      "At the first activity of the day she says today's and tomorrow's deadlines; on Mondays also how many documents she tidied up the week before. It starts at 07:00, or at the “Reminders from” time if that's later."),
    get: () => reminders().morning_brief,
    set: (on) => {
      reminders().morning_brief = on;
    },
  });
  return group(t('Scadenze', 'Reminders'),
    row(t('Avvisi dalle', 'Reminders from'),
      t("Prima di quest'ora la ketta non ricorda le singole scadenze.", "Before this time the kessa doesn't announce single deadlines."),
      from, { forId: id }),
    brief.row,
    note('info', t('Le scadenze si ricordano solo con Brivo aperta: quelle perse si dicono al lancio successivo.',
      'Reminders are only announced while Brivo is open: missed ones are said at the next launch.')));
}

export function buildKessa(frame) {
  return { content: [sleepGroup(frame), behaviourGroup(frame), soundGroup(frame), remindersGroup(frame)] };
}
