// The "Chat", "Sistema" and "Informazioni" tabs: the persona with its
// character counter, the interface language, start at login (which does not
// go through the save queue), text recognition, and the facts and links of
// the program.

import {
  openLicenses,
  openProjectPage,
  openWelcome,
  pickText as t,
  setAutostart,
} from '../shared/ipc.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { description, group, note, uniqueId } from './frame.js';
import { characterCount } from './rules.js';

export const PERSONA_MAX = 4000;

// ---- chat -----------------------------------------------------------------

export function buildChat(frame) {
  const id = uniqueId('persona');
  const area = makeElement('textarea', { id, class: 'persona', rows: '12', spellcheck: true });
  area.value = frame.work.personality || frame.view.default_personality || '';
  const counter = makeElement('span', { class: 'counter', 'aria-live': 'off' });
  // Characters are code points: the limit is checked here, since the
  // element's own maxlength counts UTF-16 units.
  const follow = () => {
    const count = characterCount(area.value);
    if (count > PERSONA_MAX) {
      const at = area.selectionStart;
      area.value = [...area.value].slice(0, PERSONA_MAX).join('');
      area.setSelectionRange(Math.min(at, area.value.length), Math.min(at, area.value.length));
    }
    counter.textContent = t(`${characterCount(area.value)} / ${PERSONA_MAX} caratteri`, `${characterCount(area.value)} / ${PERSONA_MAX} characters`);
  };
  follow();
  frame.typedField(area, (text) => {
    frame.work.personality = text;
  }, follow);
  // The cut happens before the text reaches the working copy.
  area.addEventListener('input', follow, { capture: true });

  const reset = makeElement('button', { type: 'button', class: 'small' }, t('Ripristina', 'Reset'));
  reset.addEventListener('click', async () => {
    const persona = frame.view.default_personality ?? '';
    if (area.value === persona) return;
    const yes = await frame.confirm({
      title: t('Ripristinare la personalità di partenza?', 'Put back the original personality?'),
      sentences: [t('Il testo che hai scritto qui viene sostituito.', 'The text you wrote here will be replaced.')],
      confirm: t('Ripristina', 'Reset'),
    });
    if (!yes) return;
    area.value = persona;
    frame.work.personality = persona;
    follow();
    frame.queueSave();
  });

  return {
    content: [group(t('Personalità', 'Personality'),
      makeElement('label', { for: id, class: 'row-label' }, t('Come parla la ketta', 'How the kessa talks')),
      description(t('Istruzioni per il modello: tono, lunghezza delle risposte, cosa evitare. Vale dalla prossima domanda.',
        'Instructions for the model: tone, length of the answers, what to avoid. It applies from the next question.')),
      area,
      makeElement('div', { class: 'persona-foot' }, counter, reset))],
  };
}

// ---- system ---------------------------------------------------------------

function languageGroup(frame) {
  const system = frame.view.system_language === 'it' ? 'italiano' : 'English';
  const choice = frame.choiceRow({
    label: t("Lingua dell'interfaccia", 'Interface language'),
    description: t('Automatica: quella del sistema. Le cartelle già create dal riordino non cambiano nome.',
      "Automatic: the system's one. Folders already created by tidy-ups don't change name."),
    options: [['auto', t(`Automatica (${system})`, `Automatic (${system})`)], ['it', 'Italiano'], ['en', 'English']],
    get: () => frame.work.language ?? 'auto',
    set: (value) => {
      frame.work.language = value;
    },
  });
  return group(t('Lingua', 'Language'), choice.row);
}

function startupGroup(frame) {
  const status = frame.view.autostart ?? { available: false, enabled: false, blocked: null };
  const title = t('Avvio', 'Startup');
  if (!status.available) {
    return group(title, note('info', t('Nella versione portatile Brivo non si avvia da sola: lascerebbe tracce su questo computer.',
      "In the portable version Brivo doesn't start on its own: it would leave traces on this computer.")));
  }
  const blocked = typeof status.blocked === 'string' && !status.enabled;
  const message = makeElement('div', { class: 'autostart-message' });
  const { row: element } = frame.switchRow({
    label: t('Avvia Brivo con il computer', 'Start Brivo with the computer'),
    description: t('La ketta compare quando accedi. La voce si vede anche tra le applicazioni d\'avvio automatico delle impostazioni di sistema.',
      'The kessa appears when you log in. The item also shows among the startup applications in the system settings.'),
    checked: Boolean(status.enabled),
    disabled: blocked,
    onChange: async (input) => {
      const wanted = input.checked;
      message.replaceChildren();
      input.disabled = true;
      try {
        const answer = await setAutostart(wanted);
        frame.setStatus('ok', answer?.enabled
          ? t('Avvio con il computer acceso.', 'Start with the computer on.')
          : t('Avvio con il computer spento.', 'Start with the computer off.'));
        if (Boolean(answer?.enabled) !== wanted) input.checked = !wanted;
      } catch (failure) {
        message.replaceChildren(makeElement('div', { class: 'note warn', role: 'alert' },
          outside(errorText(failure, t('Operazione non riuscita.', 'The operation failed.')))));
        input.checked = !wanted;
      } finally {
        input.disabled = false;
        input.focus();
      }
    },
  });
  return group(title, element, message,
    blocked ? note('info', outside(status.blocked)) : null);
}

function ocrGroup(frame) {
  const ocr = frame.view.ocr ?? { available: false, missing: [] };
  const { row: element } = frame.switchRow({
    label: t('Leggi i PDF scansionati', 'Read scanned PDFs'),
    description: t('Se un PDF non ha testo, Brivo lo legge dall\'immagine delle prime pagine con il riconoscimento del testo del sistema. Resta tutto su questo computer.',
      'If a PDF has no text, Brivo reads it from the image of the first pages with the system\'s text recognition. Everything stays on this computer.'),
    get: () => frame.work.ocr_enabled,
    set: (on) => {
      frame.work.ocr_enabled = on;
    },
    checked: Boolean(ocr.available) && frame.work.ocr_enabled !== false,
    disabled: !ocr.available,
  });
  const missing = Array.isArray(ocr.missing) ? ocr.missing : [];
  return group(t('Documenti scansionati', 'Scanned documents'), element,
    !ocr.available
      ? note('warn', t('Questo sistema non ha il riconoscimento del testo: i PDF scansionati restano da verificare.',
        'This system has no text recognition: scanned PDFs stay to check.'))
      : null,
    ocr.available && missing.length
      ? note('info', t(`Lingua non installata per il riconoscimento del testo: ${missing.join(', ')}. Intanto vengono usate le altre.`,
        `Language not installed for text recognition: ${missing.join(', ')}. Meanwhile the others are used.`))
      : null);
}

export function buildSystem(frame) {
  return { content: [languageGroup(frame), startupGroup(frame), ocrGroup(frame)] };
}

// ---- about ----------------------------------------------------------------

// A button whose command either succeeds (the status paragraph empties) or
// fails (its text, or the fallback, shows there).
function linkButton(label, run, fallback, status) {
  const button = makeElement('button', { type: 'button' }, label);
  button.addEventListener('click', async () => {
    try {
      await run();
      status.replaceChildren();
    } catch (failure) {
      status.replaceChildren(outside(errorText(failure, fallback)));
    }
  });
  return button;
}

export function buildAbout(frame) {
  const { view } = frame;
  const welcomeStatus = makeElement('p', { class: 'link-status danger' });
  const webStatus = makeElement('p', { class: 'link-status danger' });
  const licenseStatus = makeElement('p', { class: 'link-status danger' });
  const fact = (name, ...value) => makeElement('div', { class: 'fact' }, makeElement('dt', {}, name), makeElement('dd', {}, ...value));
  return {
    content: [
      group(t('Benvenuto e intelligenza artificiale', 'Welcome and artificial intelligence'),
        description(t('Le risposte della ketta le genera un\'intelligenza artificiale che lavora su questo computer: possono contenere errori. Nel benvenuto trovi cosa fa la ketta, come tratta i tuoi dati e la scelta del modello.',
          "The kessa's answers are generated by an artificial intelligence that runs on this computer: they may contain mistakes. The welcome shows what the kessa does, how it handles your data and the model choice.")),
        makeElement('div', { class: 'actions' },
          linkButton(t('Rivedi il benvenuto', 'Show the welcome again'), openWelcome,
            t('Impossibile aprire il benvenuto.', "Can't open the welcome."), welcomeStatus)),
        welcomeStatus),
      group(t('Versione e dati', 'Version and data'),
        makeElement('dl', { class: 'facts' },
          fact(t('Versione', 'Version'), outside(view.version)),
          fact(t('Tipo', 'Type'), view.portable
            ? t('Portatile: tutto resta nella cartella di Brivo', "Portable: everything stays in Brivo's folder")
            : t('Installata', 'Installed')),
          fact(t('Cartella dei dati', 'Data folder'), outside(view.data_dir, { class: 'mono selectable' })),
          fact(t('Archivio', 'Archive'), view.db_available
            ? t('Disponibile', 'Available')
            : t('Non disponibile: storico e scadenze spenti', 'Not available: history and reminders off')))),
      group(t('Rete e aggiornamenti', 'Network and updates'),
        note('info', t("L'unico traffico di rete è il download del modello.", 'The only network traffic is the model download.')),
        note('info', t('Aggiornamenti manuali: le nuove versioni si scaricano dalla pagina delle versioni su GitHub.',
          'Manual updates: new versions are downloaded from the releases page on GitHub.')),
        makeElement('div', { class: 'actions' },
          linkButton(t('Nuove versioni', 'New versions'), () => openProjectPage('releases'),
            t('Impossibile aprire il browser.', "Can't open the browser."), webStatus),
          linkButton(t('Sito di Brivo', 'Brivo website'), () => openProjectPage('site'),
            t('Impossibile aprire il browser.', "Can't open the browser."), webStatus)),
        webStatus),
      group(t('Licenze', 'Licenses'),
        makeElement('div', { class: 'actions' },
          linkButton(t('Licenze', 'Licenses'), openLicenses, t('Impossibile aprire le licenze.', "Can't open the licenses."), licenseStatus)),
        licenseStatus),
    ],
  };
}
