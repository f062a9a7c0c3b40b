// The "Modello" tab: what this computer offers the model, the advice, the
// low-memory override and the two downloadable models with their state.
//
// A report is drawn in full only when its render key changes; while a
// download runs, a poll whose key is unchanged touches just the progress bar
// and its text, so focus and the screen reader's place stay put. Polls run
// once a second while a download runs, the page is visible and this tab is
// shown, and never while the confirmation dialog is open.

import {
  deleteModel,
  formatGigabytes,
  getHardware,
  pageLanguage,
  pickText as t,
  setModel,
} from '../shared/ipc.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { group, note } from './frame.js';
import { downloadTenth, progressText, renderKey } from './rules.js';

export const POLL_MS = 1000;
const FAT32_LIMIT = 4294967295;

export function buildModel(frame) {
  const body = makeElement('div', { class: 'model-body' });
  const message = makeElement('div', { class: 'model-message' });
  const announcer = makeElement('div', { class: 'sr-only', 'aria-live': 'polite', 'data-role': 'announcer' });
  const gb = formatGigabytes;

  let lastKey = '';
  let live = null;
  let timer = null;
  let lastTenth = -1;
  let lastDownloadId = null;
  let modelsHeading = null;

  const clearPoll = () => {
    clearTimeout(timer);
    timer = null;
  };
  const schedule = () => {
    clearPoll();
    timer = setTimeout(refresh, POLL_MS);
  };
  const announce = (text) => {
    announcer.textContent = text;
  };

  const checking = () => body.replaceChildren(makeElement('p', { class: 'muted', 'aria-busy': 'true' },
    t('Verifica del computer…', 'Checking the computer…')));
  checking();

  async function refresh() {
    clearPoll();
    if (frame.dialogIsOpen()) {
      schedule();
      return;
    }
    let report;
    try {
      report = await getHardware();
    } catch (failure) {
      lastKey = '';
      live = null;
      clearPoll();
      body.replaceChildren(note('warn', outside(errorText(failure, t('Impossibile leggere memoria e modelli.', "Can't read memory and models.")))));
      return;
    }
    draw(report);
  }

  // ---- drawing ----
  const where = (report) => (report.portable ? t('sulla chiavetta', 'on the USB drive') : t('sul disco', 'on the disk'));
  const lowRamLock = (report) => Boolean(report.low_ram) && !report.allow_low_ram;
  const shortOfSpace = (report, model) =>
    !model.present && report.free_space !== null && report.free_space !== undefined && report.free_space < model.needed_space;

  function computerGroup(report) {
    const { mem = {} } = report;
    const fact = (name, ...value) => makeElement('div', { class: 'fact' }, makeElement('dt', {}, name), makeElement('dd', {}, ...value));
    const memory = mem.total_ram > 0
      ? t(`${gb(mem.total_ram)} (libera ora ${gb(mem.available_ram)})`, `${gb(mem.total_ram)} (${gb(mem.available_ram)} free now)`)
      : t('Non rilevabile: per prudenza si usa il modello piccolo.', "Can't be detected: to be safe the small model is used.");
    let card;
    if (report.portable) {
      card = [t('Non usata nella versione portatile: il modello lavora con il processore.', 'Not used in the portable version: the model works with the processor.')];
    } else if (!mem.gpu) {
      card = [t("Nessuna scheda video abbastanza potente: il modello lavora con il processore, un po' più lentamente.",
        'No graphics card powerful enough: the model works with the processor, a little more slowly.')];
    } else {
      const name = outside(mem.gpu.name);
      const tail = mem.gpu.unified ? t(', memoria condivisa', ', shared memory') : t(`, ${gb(mem.gpu.vram)} dedicati`, `, ${gb(mem.gpu.vram)} dedicated`);
      card = [name, tail];
      if (report.gpu_off) {
        card.push(t(". Non in uso: con il modello non ha funzionato (o è spenta in config.json), quindi il modello lavora con il processore.",
          ". Not in use: it didn't work with the model (or it's turned off in config.json), so the model works with the processor."));
      }
    }
    const hasFree = report.free_space !== null && report.free_space !== undefined;
    const reason = report.reason ? outside(report.reason) : t('nessuno, si usa il modello piccolo.', 'none, the small model is used.');
    let lowRam = null;
    if (report.low_ram) {
      const current = Boolean(report.allow_low_ram);
      lowRam = frame.switchRow({
        label: t('Usa il modello lo stesso', 'Use the model anyway'),
        description: t('Con così poca memoria il computer può diventare molto lento mentre la ketta legge o risponde.',
          'With so little memory the computer can become very slow while the kessa reads or answers.'),
        get: () => frame.work.allow_low_ram ?? current,
        set: (on) => {
          frame.work.allow_low_ram = on;
        },
        checked: current,
        after: (ok) => {
          if (ok) refresh();
        },
      });
      lowRam.input.dataset.action = 'low-ram';
    }
    return group(t('Questo computer', 'This computer'),
      makeElement('dl', { class: 'facts' },
        fact(t('Memoria', 'Memory'), memory),
        fact(t('Scheda video', 'Graphics card'), ...card),
        report.portable && report.file_system ? fact(t('Chiavetta', 'USB drive'), outside(String(report.file_system).toUpperCase())) : null,
        hasFree ? fact(report.portable ? t('Spazio libero sulla chiavetta', 'Free space on the USB drive') : t('Spazio libero per i modelli', 'Free space for the models'),
          gb(report.free_space)) : null),
      makeElement('p', { class: 'advice' }, t('Consiglio: ', 'Advice: '), reason),
      lowRam?.row,
      report.custom_model ? note('info', t("Il modello di config.json non è tra questi: resta finché non ne scegli uno.",
        "The model in config.json isn't one of these: it stays until you choose one.")) : null);
  }

  function actionButton(model, action, label, name, onClick) {
    const button = makeElement('button', { type: 'button', class: 'small', 'data-action': `${model.id}:${action}`, 'aria-label': name }, label);
    button.addEventListener('click', () => onClick(button));
    return button;
  }

  function modelRow(report, model) {
    const downloading = report.download?.id === model.id;
    const label = String(model.label ?? '');
    const tag = (text) => makeElement('span', { class: 'tag' }, makeElement('span', { class: 'sr-only' }, ', '), text);
    const lines = [];
    const blocked = typeof model.blocked === 'string';
    if (blocked) lines.push(makeElement('p', {}, outside(model.blocked)));
    else if (lowRamLock(report) && !model.active) {
      lines.push(makeElement('p', {}, t('Per sceglierlo, prima accendi “Usa il modello lo stesso” qui sopra.', 'To choose it, first turn on “Use the model anyway” above.')));
    }
    let progress = null;
    if (downloading) {
      const d = report.download;
      const text = makeElement('p', { class: 'progress-text' }, progressText(pageLanguage, d));
      const bar = makeElement('progress', { max: String(d.total || 1), value: String(d.done || 0), 'aria-label': t(`Download di ${label}`, `Download of ${label}`) });
      progress = { text, bar };
      lines.push(text, bar);
    } else if (!model.present && model.partial > 0) {
      lines.push(makeElement('p', {}, t(`Download interrotto: ${gb(model.partial)} già ${where(report)}. Scegliendolo riprende da lì.`,
        `Download interrupted: ${gb(model.partial)} already saved ${where(report)}. Choose it again to resume from there.`)));
    }
    const short = shortOfSpace(report, model);
    if (!downloading && !model.present && !blocked && short) {
      lines.push(makeElement('p', {}, t(`Servono ${gb(model.needed_space)} liberi ${where(report)}, ce ne sono ${gb(report.free_space)}: libera spazio per scaricarlo.`,
        `You need ${gb(model.needed_space)} free ${where(report)}; only ${gb(report.free_space)} is available. Free up some space to download it.`)));
    }
    if (typeof model.last_error === 'string' && !downloading) {
      lines.push(note('warn', t('Ultimo download non riuscito: ', 'Last download failed: '), outside(model.last_error)));
    }

    const buttons = [];
    if (!model.active && !blocked && !downloading && !lowRamLock(report) && (model.present || !short)) {
      buttons.push(model.present
        ? actionButton(model, 'use', t('Usa questo', 'Use this one'), t(`Usa ${label}`, `Use ${label}`), (b) => run(b, () => setModel(model.id)))
        : actionButton(model, 'use', t('Scarica e usa…', 'Download and use…'), t(`Scarica e usa ${label}`, `Download and use ${label}`),
          (b) => askDownload(b, report, model)));
    }
    if (downloading && !model.active) {
      buttons.push(actionButton(model, 'cancel', t('Annulla download…', 'Cancel download…'),
        t(`Annulla il download di ${label}`, `Cancel the download of ${label}`), (b) => askThen(b, model, {
          title: t(`Annullare il download di ${label}?`, `Cancel the download of ${label}?`),
          sentences: [t('Viene tolta anche la parte già scaricata. Resta il modello attuale.', 'The part already downloaded is removed too. The current model stays.')],
          confirm: t('Annulla download', 'Cancel download'),
        })));
    } else if (!downloading && !model.present && model.partial > 0) {
      buttons.push(actionButton(model, 'partial', t('Elimina download incompleto…', 'Delete incomplete download…'),
        t(`Elimina il download incompleto di ${label}`, `Delete the incomplete download of ${label}`), (b) => askThen(b, model, {
          title: t(`Eliminare il download incompleto di ${label}?`, `Delete the incomplete download of ${label}?`),
          sentences: [t(`Libera ${gb(model.partial)}. Se lo sceglierai, il download riparte da capo.`, `It frees ${gb(model.partial)}. If you choose it, it starts over.`)],
          confirm: t('Elimina', 'Delete'),
        })));
    }
    if (model.present && !model.active) {
      buttons.push(actionButton(model, 'delete', t('Elimina…', 'Delete…'), t(`Elimina ${label}`, `Delete ${label}`), (b) => askThen(b, model, {
        title: t(`Eliminare ${label}?`, `Delete ${label}?`),
        sentences: [t(`Libera ${gb(model.size)}. Se servirà di nuovo, andrà riscaricato.`, `It frees ${gb(model.size)}. If you need it again, it will have to be downloaded again.`)],
        confirm: t('Elimina', 'Delete'),
      })));
    }

    const element = makeElement('li', { class: model.active ? 'model active' : 'model', 'data-model': String(model.id) },
      makeElement('div', { class: 'model-title' }, makeElement('strong', {}, outside(label)),
        model.active ? tag(t('In uso', 'In use')) : null,
        model.recommended ? tag(t('Consigliato', 'Recommended')) : null,
        model.present && !model.active ? tag(t('Scaricato', 'Downloaded')) : null),
      makeElement('p', { class: 'desc' }, t(`${gb(model.size)} · licenza `, `${gb(model.size)} · `), outside(model.license), t('', ' license')),
      ...lines,
      buttons.length ? makeElement('div', { class: 'actions' }, ...buttons) : null);
    return { element, progress };
  }

  function modelsGroup(report) {
    let progress = null;
    const rows = (report.models ?? []).map((model) => {
      const drawn = modelRow(report, model);
      if (drawn.progress) progress = drawn.progress;
      return drawn.element;
    });
    const element = group(t('Modelli', 'Models'), message, makeElement('ul', { class: 'models' }, ...rows),
      note('info', t("I modelli si scaricano da Hugging Face: è l'unico traffico di rete di Brivo.", "Models are downloaded from Hugging Face: it's Brivo's only network traffic.")));
    modelsHeading = element.querySelector('h3');
    return { element, progress };
  }

  function placeFocus(focusKey) {
    const enabled = [...body.querySelectorAll('[data-action]')].filter((element) => !element.disabled);
    const model = `${focusKey.split(':')[0]}:`;
    const target = enabled.find((element) => element.dataset.action === focusKey)
      ?? enabled.find((element) => element.dataset.action.startsWith(model));
    if (target) {
      target.focus();
      return;
    }
    modelsHeading.tabIndex = -1;
    modelsHeading.focus();
  }

  function draw(report, focusKey = null) {
    const key = renderKey(report);
    if (key === lastKey && live && report.download) {
      live.bar.max = report.download.total || 1;
      live.bar.value = report.download.done || 0;
      live.text.textContent = progressText(pageLanguage, report.download);
    } else {
      if (!focusKey && body.contains(document.activeElement)) focusKey = document.activeElement.dataset.action ?? 'other';
      const models = modelsGroup(report);
      body.replaceChildren(computerGroup(report), models.element);
      live = models.progress;
      lastKey = key;
      if (focusKey) placeFocus(focusKey);
    }

    if (report.download) {
      const tenth = downloadTenth(report.download);
      if (tenth !== lastTenth) {
        announce(`Download: ${tenth * 10}%`);
        lastTenth = tenth;
      }
    } else if (lastDownloadId !== null) {
      const model = (report.models ?? []).find((entry) => entry.id === lastDownloadId);
      const label = String(model?.label ?? '');
      if (model && typeof model.last_error === 'string') announce(t(`Download di ${label} non riuscito.`, `Download of ${label} failed.`));
      else if (model?.present) announce(t(`Download di ${label} finito.`, `Download of ${label} finished.`));
      else announce(t('Download fermato.', 'Download stopped.'));
      lastTenth = -1;
    }
    lastDownloadId = report.download?.id ?? null;

    clearPoll();
    if (report.download && document.visibilityState === 'visible' && frame.shownTab?.() === 'model') schedule();
  }

  // ---- actions ----
  async function run(button, command) {
    message.replaceChildren();
    const key = button.dataset.action;
    button.disabled = true;
    try {
      draw(await command(), key);
    } catch (failure) {
      message.replaceChildren(makeElement('div', { class: 'note warn', role: 'alert' },
        outside(errorText(failure, t('Operazione non riuscita.', 'The operation failed.')))));
      button.disabled = false;
      button.focus();
    }
  }

  async function askThen(button, model, question) {
    if (await frame.confirm({ ...question, danger: true })) run(button, () => deleteModel(model.id));
  }

  async function askDownload(button, report, model) {
    const already = model.partial > 0 ? t(`, di cui ${gb(model.partial)} già scaricati`, `, ${gb(model.partial)} of it already downloaded`) : '';
    const hasFree = report.free_space !== null && report.free_space !== undefined;
    const free = hasFree ? t(`: ce ne sono ${gb(report.free_space)}`, `; ${gb(report.free_space)} is available`) : '';
    const need = t(`. Servono ${gb(model.needed_space)} liberi ${where(report)}${free}.`, `. You need ${gb(model.needed_space)} free ${where(report)}${free}.`);
    const sentences = [
      t(`Sono ${gb(model.size)} da Hugging Face${already}${need}`, `It's ${gb(model.size)} from Hugging Face${already}${need}`),
      t("Con una connessione normale ci vuole da qualche minuto a un'ora. Finché non è pronto e verificato resta in uso quello attuale: puoi continuare a usare Brivo.",
        "With a normal connection it takes from a few minutes to an hour. Until it's ready and verified the current one stays in use: you can keep using Brivo."),
    ];
    if (report.portable && !report.file_system && model.size > FAT32_LIMIT) {
      sentences.push(t('Tipo di chiavetta non rilevabile: se è in FAT32 un file così grande non ci sta e il download si fermerà a 4 GB.',
        "Can't detect the type of USB drive: if it's FAT32 such a large file won't fit and the download will stop at 4 GB."));
    }
    sentences.push(t('Poi potrai eliminare quello vecchio per liberare spazio.', 'Then you can delete the old one to free up space.'));
    const yes = await frame.confirm({
      title: t(`Scaricare ${String(model.label ?? '')}?`, `Download ${String(model.label ?? '')}?`),
      sentences,
      confirm: t('Scarica', 'Download'),
    });
    if (yes) run(button, () => setModel(model.id));
  }

  return {
    content: [body, announcer],
    onShow: refresh,
    onHide: clearPoll,
    onVisible: refresh,
  };
}
