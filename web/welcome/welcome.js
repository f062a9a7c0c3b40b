// The welcome page: three steps that say what Brivo does, how it treats the
// user's data and that a local AI is at work, then help pick and download the
// language model that fits this computer, with the download shown live.
//
// Each draw replaces the step in place; the focus goes to the title when the
// step changed, else back to the element that had it (by id), else to the
// footer's primary button. On step 3 the hardware report is read again every
// second while a download runs and the page is visible; a poll that finds the
// drawn download still running only updates its bar and text.

import {
  finishWelcome,
  formatGigabytes,
  formatNumber,
  getHardware,
  pageLanguage,
  pickText as t,
  setModel,
  watchLanguage,
} from '../shared/ipc.js';
import { errorText, makeElement } from '../shared/dom.js';
import { PET_PICTURE } from './pet-picture.js';
import {
  STEPS,
  chooseModel,
  downloadingModel,
  estimates,
  isSelectable,
  lowMemoryLock,
  memoryNeed,
  modelDescription,
  progressText,
  stepThreeButtons,
  tenthOf,
} from './rules.js';

const app = document.getElementById('app');
if (!app) throw new Error('Radice #app mancante');
document.title = t('Benvenuto – Brivo', 'Welcome – Brivo');

const POLL_MS = 1000;
const SAVE_FAILED = t('Impossibile salvare la scelta: riprova.', 'Can’t save your choice: please try again.');
const READ_FAILED = t('Impossibile leggere memoria e spazio di questo computer.',
  'Can’t read this computer’s memory and disk space.');

const state = {
  step: 1,
  report: null,
  chosen: null,
  busy: false,
  error: null,
  finishedId: null,  // the model whose download this page saw finish
  live: null,        // { id, bar, text, retry } of the drawn download
  pollTimer: null,
  lastTenth: -1,
};

const format = { gigabytes: formatGigabytes, number: formatNumber };
const readyText = (model, verified) => (verified
  ? t(`${model.label} è scaricato, verificato e pronto.`, `${model.label} is downloaded, verified and ready.`)
  : t(`${model.label} è pronto.`, `${model.label} is ready.`));

// The announcement area stays across draws, so a redraw never cuts what it says.
const announcer = makeElement('div', { class: 'sr-only', 'aria-live': 'polite', 'aria-atomic': 'true' });
function announce(text) {
  announcer.textContent = '';
  announcer.textContent = text;
}
function announceTenth(download) {
  const tenth = tenthOf(download);
  if (tenth === state.lastTenth) return;
  state.lastTenth = tenth;
  announce(`${tenth * 10}%`);
}

// ---- building blocks ------------------------------------------------------

function button(label, { id, primary = false, onClick }) {
  const element = makeElement('button', {
    type: 'button', id, class: primary ? 'primary' : null, disabled: state.busy,
  }, label);
  element.addEventListener('click', onClick);
  return element;
}
const spacer = () => makeElement('span', { class: 'spacer', 'aria-hidden': 'true' });

function note(kind, parts, { alert = false, label } = {}) {
  return makeElement('div', { class: `note ${kind}`, role: alert ? 'alert' : null, ...label }, ...parts);
}

function card(...children) {
  return makeElement('section', { class: 'card' }, ...children);
}

function frame(title, body, footer) {
  const heading = makeElement('h1', { id: 'step-title', tabindex: '-1' }, title);
  const header = makeElement('header', { class: 'head' },
    makeElement('img', { class: 'pet', src: PET_PICTURE, alt: '', width: '44', height: '44', 'aria-hidden': 'true' }),
    makeElement('div', { class: 'titles' },
      makeElement('p', { class: 'step-line' }, t(`Passo ${state.step} di ${STEPS}`, `Step ${state.step} of ${STEPS}`)),
      heading));
  return makeElement('div', { class: 'frame' },
    header,
    makeElement('main', { class: 'body' }, ...body),
    makeElement('footer', { class: 'foot' }, ...footer));
}

const backButton = (to) => button(t('Indietro', 'Back'), { id: 'back', onClick: () => goTo(to) });

// ---- steps ----------------------------------------------------------------

function stepOne() {
  const feature = (title, text) => card(makeElement('h2', {}, title), makeElement('p', { class: 'muted small' }, text));
  return frame(t('Benvenuto in Brivo', 'Welcome to Brivo'), [
    makeElement('p', { class: 'lead' }, t(
      'La ketta di Brivo resta sul desktop e ti aiuta con i documenti, senza inviarli da nessuna parte.',
      'The Brivo kessa stays on your desktop and helps with your documents, without sending them anywhere.')),
    feature(t('Riordino dei documenti', 'Document tidy-up'), t(
      'Trascina PDF, Word o testi sulla ketta: Brivo li legge, propone nome e cartella e attende la tua conferma. Ogni riordino si può annullare.',
      'Drag PDFs, Word files or text files onto the kessa: Brivo reads them, suggests a name and a folder and waits for your OK. Every tidy-up can be undone.')),
    feature('Chat', t(
      'Fai doppio clic sulla ketta e chiedi: «dov’è la bolletta della luce?», «ricordami l’assicurazione il 20», «scrivi una mail per spostare l’appuntamento».',
      'Double-click the kessa and ask: “where is the electricity bill?”, “remind me about the insurance on the 20th”, “write an email to move the appointment”.')),
    feature(t('Scadenze e note', 'Reminders and notes'), t(
      'Le scadenze trovate nei documenti e quelle che aggiungi tu vengono ricordate al momento giusto.',
      'Deadlines found in documents and the ones you add are announced at the right time.')),
    feature(t('Strumenti per i PDF', 'PDF tools'), t(
      'Unione di PDF, PDF dalle foto e lettura del testo dei documenti scansionati.',
      'Merge PDFs, turn photos into a PDF and read the text of scanned documents.')),
  ], [spacer(), button(t('Avanti', 'Next'), { id: 'next', primary: true, onClick: () => goTo(2) })]);
}

function stepTwo() {
  const portable = Boolean(state.report?.portable);
  const aiHeading = makeElement('h2', { id: 'ai-note-title' },
    t('Stai usando un’intelligenza artificiale', 'You are using artificial intelligence'));
  return frame(t('Privacy e intelligenza artificiale', 'Privacy and artificial intelligence'), [
    makeElement('section', { class: 'card accent', role: 'note', 'aria-labelledby': 'ai-note-title' },
      aiHeading,
      makeElement('p', {}, t(
        'Brivo usa un modello linguistico che lavora sul tuo computer. Risposte, nomi proposti e importi letti possono contenere errori: controllali prima di usarli.',
        'Brivo uses a language model that runs on your computer. Answers, suggested names and amounts it reads may contain mistakes: check them before you rely on them.')),
      makeElement('p', { class: 'muted small' }, t(
        'I testi generati sono segnati «Testo generato con IA».', 'Generated texts are marked “AI-generated text”.'))),
    card(
      makeElement('h2', {}, t('Tutto resta su questo computer', 'Everything stays on this computer')),
      makeElement('p', {}, portable
        ? t('Documenti, archivio, chat e note restano sulla chiavetta. Brivo non ha account, pubblicità né statistiche d’uso.',
          'Documents, archive, chat and notes stay on the USB drive. Brivo has no accounts, no ads and no usage statistics.')
        : t('Documenti, archivio, chat e note restano qui. Brivo non ha account, pubblicità né statistiche d’uso.',
          'Documents, archive, chat and notes stay here. Brivo has no accounts, no ads and no usage statistics.')),
      makeElement('p', { class: 'muted small' }, t(
        'L’unica connessione a internet è lo scaricamento del modello da Hugging Face, una volta sola.',
        'The only internet connection is downloading the model from Hugging Face, once.'))),
  ], [backButton(1), spacer(),
    button(t('Ho capito, avanti', 'Got it, next'), { id: 'next', primary: true, onClick: () => goTo(3) })]);
}

function verdict(ok) {
  return [' · ', makeElement('strong', { class: ok ? 'ok' : 'bad' }, ok ? t('va bene', 'fine') : t('non basta', 'not enough'))];
}

function requirements(report, chosen) {
  const fact = (name, ...value) => [makeElement('dt', {}, name), makeElement('dd', {}, ...value)];
  const total = Number(report.mem?.total_ram ?? 0);
  const memory = total > 0
    ? [t(`serve almeno ${memoryNeed(chosen?.id)}, qui ${formatGigabytes(total)}`,
      `at least ${memoryNeed(chosen?.id)} needed, ${formatGigabytes(total)} here`),
    ...verdict(!lowMemoryLock(report) && !chosen?.blocked)]
    : [t('non rilevabile', 'not available')];
  const facts = [...fact(t('Memoria', 'Memory'), ...memory)];
  if (chosen && !chosen.present && Number(chosen.needed_space) > 0) {
    const needed = formatGigabytes(chosen.needed_space);
    const space = report.free_space === null || report.free_space === undefined
      ? [t(`servono ${needed}`, `${needed} needed`)]
      : [t(`servono ${needed}, qui ${formatGigabytes(report.free_space)}`, `${needed} needed, ${formatGigabytes(report.free_space)} here`),
        ...verdict(Number(report.free_space) >= Number(chosen.needed_space))];
    facts.push(...fact(t('Spazio libero', 'Free space'), ...space));
  }
  facts.push(...fact(t('Sistema', 'System'), t('Linux con X11 (Debian 12 o successiva)', 'Linux with X11 (Debian 12 or later)')));
  return card(makeElement('h2', {}, t('Requisiti', 'Requirements')), makeElement('dl', { class: 'facts' }, ...facts));
}

function liveProgress(model, download) {
  const bar = makeElement('progress', {
    max: String(Math.max(Number(download.total), 0)), value: String(Number(download.done)),
    'aria-label': t(`Download di ${model.label}`, `Download of ${model.label}`),
  });
  const text = makeElement('p', { class: 'muted progress-text' }, progressText(pageLanguage, download, format));
  const retry = note('warn', [t(
    'Connessione interrotta: il download riprende a breve, senza perdere la parte già scaricata.',
    'The connection dropped: the download resumes shortly, without losing the part already downloaded.')]);
  retry.hidden = !download.retrying;
  state.live = { id: download.id, bar, text, retry };
  return card(makeElement('h2', {}, model.label), bar, text, retry,
    makeElement('p', { class: 'muted small' }, t(
      'Puoi chiudere questa finestra e usare il computer: Brivo ti avvisa al termine.',
      'You can close this window and use your computer: Brivo will let you know when it’s done.')));
}

function updateLive(download) {
  const { bar, text, retry } = state.live;
  bar.max = Math.max(Number(download.total), 0);
  bar.value = Number(download.done);
  text.textContent = progressText(pageLanguage, download, format);
  retry.hidden = !download.retrying;
}

function choice(report) {
  const cards = report.models.map((model) => {
    const selectable = isSelectable(report, model);
    const chosen = model.id === state.chosen;
    const radio = makeElement('input', {
      type: 'radio', name: 'model', id: `model-${model.id}`, value: model.id,
      checked: chosen, disabled: !selectable || state.busy,
    });
    radio.addEventListener('change', () => {
      state.chosen = model.id;
      draw(false);
    });
    const size = formatGigabytes(model.size);
    const { t50, t10 } = estimates(pageLanguage, model);
    const tags = [];
    if (model.recommended) tags.push(makeElement('span', { class: 'tag' }, t('Consigliato per questo computer', 'Recommended for this computer')));
    if (model.present) tags.push(makeElement('span', { class: 'tag' }, t('Già scaricato', 'Already downloaded')));
    const text = makeElement('span', { class: 'choice-text' },
      makeElement('span', { class: 'choice-title' }, makeElement('strong', {}, model.label), ...tags),
      makeElement('span', { class: 'muted small' }, modelDescription(pageLanguage, model.id)),
      makeElement('span', { class: 'muted small' }, model.present
        ? t(`${size}, già su questo computer.`, `${size}, already on this computer.`)
        : t(`${size} da scaricare: ${t50} con una connessione da 50 Mbit/s, ${t10} a 10 Mbit/s.`,
          `${size} to download: ${t50} on a 50 Mbit/s connection, ${t10} at 10 Mbit/s.`)),
      typeof model.blocked === 'string' ? makeElement('strong', { class: 'blocked' }, model.blocked) : null);
    const classes = ['choice', chosen ? 'chosen' : '', radio.disabled ? 'dimmed' : ''].filter(Boolean).join(' ');
    return makeElement('label', { class: classes, for: radio.id }, radio, text);
  });
  return makeElement('fieldset', { class: 'models' },
    makeElement('legend', {}, t('Scegli il modello', 'Choose the model')), ...cards);
}

function stepThree() {
  const title = t('Il modello linguistico', 'The language model');
  const report = state.report;
  state.live = null;
  if (!report) {
    return frame(title, [makeElement('p', { class: 'muted', 'aria-busy': 'true' },
      state.error ?? t('Verifica dei requisiti…', 'Checking the requirements…'))], [backButton(2)]);
  }
  state.chosen = chooseModel(report, state.chosen);
  const chosen = report.models.find((model) => model.id === state.chosen) ?? null;
  const locked = lowMemoryLock(report);
  const body = [makeElement('p', { class: 'lead' }, report.portable
    ? t('Per capire i documenti Brivo usa un modello linguistico che lavora qui, anche senza internet. Non è nella cartella di Brivo, così resta leggera: si scarica una volta sulla chiavetta, si verifica e poi resta lì. Se il download si interrompe, riprende da dove era arrivato.',
      'To understand documents Brivo uses a language model that runs here, even offline. It isn’t in the Brivo folder, which keeps it small: it is downloaded once to the USB drive, verified and then stays there. If the download is interrupted, it resumes where it left off.')
    : t('Per capire i documenti Brivo usa un modello linguistico che lavora qui, anche senza internet. Non è nell’installazione, così resta leggera: si scarica una volta, si verifica e poi resta su questo computer. Se il download si interrompe, riprende da dove era arrivato.',
      'To understand documents Brivo uses a language model that runs here, even offline. It isn’t in the installer, which keeps it small: it is downloaded once, verified and then stays on this computer. If the download is interrupted, it resumes where it left off.'))];
  if (locked) {
    body.push(note('warn', [report.reason
      ? t(`${report.reason} Puoi provarlo lo stesso da Impostazioni, Modello.`, `${report.reason} You can try it anyway from Settings, Model.`)
      : t('Con così poca memoria il modello rallenterebbe troppo il computer: il riordino resta spento. Puoi provarlo lo stesso da Impostazioni, Modello.',
        'With this little memory the model would slow the computer down too much: tidying up stays off. You can try it anyway from Settings, Model.')]));
  } else if (report.custom_model) {
    body.push(note('info', [t('È in uso un modello scelto a mano in config.json: non verrà cambiato.',
      'A model chosen by hand in config.json is in use: it won’t be changed.')]));
  }
  body.push(requirements(report, chosen));
  const downloading = downloadingModel(report);
  if (downloading) {
    body.push(liveProgress(downloading, report.download));
  } else if (!report.custom_model && !locked) {
    body.push(choice(report));
    if (chosen?.last_error) {
      body.push(note('warn', [t(`Il download non è riuscito: ${chosen.last_error}`, `The download didn’t work: ${chosen.last_error}`)], { alert: true }));
    }
    if (chosen?.present && chosen.active) body.push(note('success', [readyText(chosen, state.finishedId === chosen.id)]));
  }
  if (state.error) body.push(note('warn', [state.error], { alert: true }));

  const footer = [backButton(2), spacer()];
  for (const item of stepThreeButtons(pageLanguage, report, state.chosen, state.busy)) {
    const onClick = item.action === 'start' ? startModel : finish;
    footer.push(button(item.label, { id: item.action === 'start' ? 'start' : (item.primary ? 'finish' : 'later'), primary: item.primary, onClick }));
  }
  return frame(title, body, footer);
}

// ---- drawing --------------------------------------------------------------

// The title takes the focus on each step so that a screen reader reads it out;
// its ring shows only while the user works the keyboard. Engines count a focus
// given by a script before any input as a keyboard one, so the page keeps the
// mode itself: keyboard from a key press until the next pointer press.
function noteInput(byKeyboard) {
  document.documentElement.classList.toggle('keyboard', byKeyboard);
}
addEventListener('keydown', (event) => {
  if (!event.altKey && !event.ctrlKey && !event.metaKey) noteInput(true);
}, true);
addEventListener('pointerdown', () => noteInput(false), true);

let current = null;

function draw(stepChanged) {
  const focusedId = document.activeElement && document.activeElement !== document.body ? document.activeElement.id : '';
  const next = state.step === 1 ? stepOne() : state.step === 2 ? stepTwo() : stepThree();
  if (current) current.replaceWith(next);
  else app.prepend(next);
  current = next;
  if (stepChanged) {
    document.getElementById('step-title')?.focus();
  } else if (focusedId) {
    const again = document.getElementById(focusedId);
    const target = again ?? current.querySelector('.foot button.primary');
    target?.focus();
  }
  // Off step 3 this only clears a poll still pending from it.
  schedulePoll();
}

function goTo(step) {
  state.step = step;
  state.error = null;
  draw(true);
}

// ---- the report -----------------------------------------------------------

function schedulePoll() {
  clearTimeout(state.pollTimer);
  state.pollTimer = null;
  if (state.step === 3 && state.report?.download && !document.hidden) state.pollTimer = setTimeout(poll, POLL_MS);
}

async function poll() {
  state.pollTimer = null;
  const noted = state.report?.download?.id ?? null;
  try {
    const answer = await getHardware();
    state.report = answer;
    const download = answer.download;
    if (download && state.live && state.live.id === download.id && state.live.bar.isConnected
        && state.step === 3 && !state.busy) {
      updateLive(download);
      announceTenth(download);
      schedulePoll();
      return;
    }
    if (download) {
      announceTenth(download);
    } else if (noted) {
      const finished = answer.models.find((model) => model.id === noted);
      if (finished?.present) {
        state.chosen = noted;
        state.finishedId = noted;
        announce(readyText(finished, true));
      }
    }
  } catch (failure) {
    state.error = errorText(failure, READ_FAILED);
  }
  if (state.step === 3 && !state.busy) draw(false);
  else schedulePoll();
}

async function startModel() {
  const id = state.chosen;
  state.busy = true;
  state.error = null;
  draw(false);
  try {
    state.report = await setModel(id);
    try {
      await finishWelcome(false);
    } catch (failure) {
      console.warn('finish_welcome', failure);
    }
  } catch (failure) {
    state.error = errorText(failure, SAVE_FAILED);
  }
  state.busy = false;
  draw(false);
  schedulePoll();
}

async function finish() {
  state.busy = true;
  draw(false);
  try {
    await finishWelcome(true);
  } catch (failure) {
    state.busy = false;
    state.error = errorText(failure, SAVE_FAILED);
    draw(false);
  }
}

// ---- start ----------------------------------------------------------------

app.append(announcer);
watchLanguage();
document.addEventListener('visibilitychange', () => {
  if (!document.hidden) schedulePoll();
});
draw(true);
poll();
