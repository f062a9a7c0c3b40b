// The frame every settings section builds on: the working copy and its one
// save chain, the outside refresh, the page-side checks, the confirmation
// dialog, the status line and the common controls.
//
// Invariants:
// - Every control edits `work`; every save sends a deep copy of `work` as it
//   is when that save starts. A save's answer never replaces `work`.
// - Saves never overlap: each waits for the previous one, whatever its
//   outcome, and its caller learns its own outcome (true or false).
// - While `invalid` holds an entry no save reaches the native side.

import { getSettings, pickFolder, pickText as t, saveSettings } from '../shared/ipc.js';
import { errorText, makeElement, outside } from '../shared/dom.js';
import { uiIcons } from '../shared/icons.js';
import { isTime, minutesValue } from './rules.js';

export const TYPED_SAVE_DELAY_MS = 900;

const deepCopy = (value) => JSON.parse(JSON.stringify(value));

let nextId = 0;
export const uniqueId = (prefix) => `${prefix}-${++nextId}`;

// ---- layout helpers -------------------------------------------------------

export function group(title, ...children) {
  const id = uniqueId('group');
  return makeElement('section', { class: 'group', 'aria-labelledby': id },
    makeElement('h3', { id }, title), ...children);
}

// kind: "info" or "warn"; parts are constant texts or elements.
export const note = (kind, ...parts) => makeElement('div', { class: `note ${kind}` }, ...parts);

export const description = (text, attributes = {}) => makeElement('p', { class: 'desc', ...attributes }, text);

// A row: the label and its description on the left, the control on the right.
export function row(labelText, descriptionText, control, { forId, descriptionId } = {}) {
  const label = forId
    ? makeElement('label', { class: 'row-label', for: forId }, labelText)
    : makeElement('span', { class: 'row-label' }, labelText);
  const desc = descriptionText === null || descriptionText === undefined
    ? null
    : description(descriptionText, { id: descriptionId });
  return makeElement('div', { class: 'row' },
    makeElement('div', { class: 'row-text' }, label, desc),
    makeElement('div', { class: 'row-control' }, control));
}

export function smallButton(label, attributes, onClick) {
  const button = makeElement('button', { type: 'button', class: 'small', ...attributes }, label);
  if (onClick) button.addEventListener('click', onClick);
  return button;
}

// ---- the frame ------------------------------------------------------------

export function createFrame(view) {
  const frame = {
    view,
    work: deepCopy(view.values),
    baseline: deepCopy(view.values),
    moveConfirmed: false,
    invalid: new Map(),
    afterSave: [],
    outsideRefreshList: [],
  };

  // ---- status line ----
  const statusLine = makeElement('p', { class: 'status muted', role: 'status', 'aria-live': 'polite' },
    t('Le modifiche si salvano da sole.', 'Changes are saved automatically.'));
  frame.statusLine = statusLine;

  // kind: "muted", "busy", "ok" or "error"; an outside text enters as text.
  frame.setStatus = (kind, text) => {
    const icon = kind === 'ok' ? uiIcons.check() : kind === 'error' ? uiIcons.warn() : null;
    statusLine.className = `status ${kind}`;
    statusLine.replaceChildren(...[icon, outside(text)].filter(Boolean));
  };
  const notSaved = (reason) => frame.setStatus('error', t(`Non salvato: ${reason}`, `Not saved: ${reason}`));

  // ---- outside refresh ----
  // dnd and watch.enabled may change elsewhere while the page is open. A value
  // the page changed and has not saved yet wins; otherwise the outside one does.
  frame.outsideRefresh = async () => {
    let fresh;
    try {
      fresh = await getSettings();
    } catch {
      return;
    }
    const values = fresh?.values;
    if (!values || typeof values !== 'object') return;
    const { work, baseline } = frame;
    if (work.dnd === baseline.dnd) work.dnd = values.dnd;
    baseline.dnd = values.dnd;
    if (work.watch && baseline.watch && values.watch) {
      if (work.watch.enabled === baseline.watch.enabled) work.watch.enabled = values.watch.enabled;
      baseline.watch.enabled = values.watch.enabled;
    }
    for (const refresh of frame.outsideRefreshList) refresh();
  };

  // ---- the save chain ----
  async function runSave() {
    if (frame.invalid.size > 0) {
      notSaved(frame.invalid.values().next().value);
      return false;
    }
    frame.setStatus('busy', t('Salvataggio…', 'Saving…'));
    await frame.outsideRefresh();
    const values = deepCopy(frame.work);
    try {
      const answer = await saveSettings(values, frame.moveConfirmed);
      frame.view = answer;
      frame.baseline = deepCopy(answer.values);
      if (values.move_files) frame.moveConfirmed = false;
      frame.setStatus('ok', t('Salvato.', 'Saved.'));
      for (const action of frame.afterSave) {
        try {
          action();
        } catch (error) {
          console.warn('dopo il salvataggio', error);
        }
      }
      return true;
    } catch (failure) {
      notSaved(errorText(failure, t('errore sconosciuto', 'unknown error')));
      return false;
    }
  }

  // A save queued while another queued save has not started yet joins it:
  // that save sends the working copy as it is when it starts, so it carries
  // both edits, and both callers learn its outcome.
  let chain = Promise.resolve(true);
  let waiting = null;
  frame.queueSave = () => {
    if (waiting) return waiting;
    const save = chain.then(() => {
      waiting = null;
      return runSave();
    });
    waiting = save;
    chain = save;
    return save;
  };

  // ---- typed edits ----
  let pending = false;
  let timer = null;
  const stopTimer = () => {
    clearTimeout(timer);
    timer = null;
  };
  frame.typedEdit = () => {
    pending = true;
    stopTimer();
    timer = setTimeout(() => {
      timer = null;
      if (!pending) return;
      pending = false;
      frame.queueSave();
    }, TYPED_SAVE_DELAY_MS);
  };
  frame.commitTyped = () => {
    pending = false;
    stopTimer();
    return frame.queueSave();
  };
  // Queues the pending typed edit at once; settles once every save queued so
  // far has ended (the shell waits on it before the window goes away).
  frame.flush = () => {
    if (pending) frame.commitTyped();
    return chain.then(() => null, () => null);
  };

  // A text field whose keystrokes are typed edits; `write` puts the text into
  // the working copy.
  frame.typedField = (input, write, onKeystroke) => {
    input.addEventListener('input', () => {
      write(input.value);
      onKeystroke?.();
      frame.typedEdit();
    });
    input.addEventListener('change', () => frame.commitTyped());
  };

  // ---- reversible controls ----
  // The control waits for the save its change queued; a failed save puts the
  // control and the working copy back.
  frame.saveReversibly = async (control, restore) => {
    control.disabled = true;
    const ok = await frame.queueSave();
    control.disabled = false;
    control.focus();
    if (!ok) restore();
    return ok;
  };

  // `onChange` replaces the reversible save for a switch with its own handling.
  frame.switchRow = ({ label, description: text, get, set, disabled = false, checked, after, onChange }) => {
    const id = uniqueId('switch');
    const input = makeElement('input', {
      type: 'checkbox', role: 'switch', class: 'switch', id, disabled,
    });
    input.checked = checked ?? Boolean(get());
    input.addEventListener('change', onChange ? () => onChange(input) : async () => {
      const previous = get();
      set(input.checked);
      const ok = await frame.saveReversibly(input, () => {
        set(previous);
        input.checked = Boolean(previous);
      });
      after?.(ok);
    });
    return { row: row(label, text, input, { forId: id }), input };
  };

  frame.choiceRow = ({ label, description: text, options, get, set }) => {
    const id = uniqueId('choice');
    const select = makeElement('select', { id },
      ...options.map(([value, optionLabel]) => makeElement('option', { value }, optionLabel)));
    select.value = get();
    select.addEventListener('change', async () => {
      const previous = get();
      set(select.value);
      await frame.saveReversibly(select, () => {
        set(previous);
        select.value = previous;
      });
    });
    return { row: row(label, text, select, { forId: id }), select };
  };

  // ---- page-side checks ----
  frame.minutesRow = ({ key, label, description: text, min, max, what, get, set }) => {
    const id = uniqueId('minutes');
    const descId = uniqueId('desc');
    const input = makeElement('input', {
      type: 'number', id, class: 'minutes', step: '1', min: String(min), max: String(max),
      inputmode: 'numeric', 'aria-describedby': descId,
    });
    input.value = String(get());
    const element = row(label, text, input, { forId: id, descriptionId: descId });
    const desc = element.querySelector(`#${descId}`);
    input.addEventListener('change', () => {
      const value = minutesValue(input.value, min, max);
      if (value !== null) {
        set(value);
        frame.invalid.delete(key);
        input.classList.remove('invalid');
        input.removeAttribute('aria-invalid');
        desc.textContent = text;
        desc.classList.remove('danger');
      } else {
        input.classList.add('invalid');
        input.setAttribute('aria-invalid', 'true');
        desc.textContent = t(`Scrivi un numero di minuti da ${min} a ${max}.`, `Enter a number of minutes from ${min} to ${max}.`);
        desc.classList.add('danger');
        frame.invalid.set(key, t(`${what[0]} vanno da ${min} a ${max}.`, `${what[1]} go from ${min} to ${max}.`));
      }
      frame.queueSave();
    });
    return element;
  };

  frame.timeField = ({ key, label, get, set, attributes = {} }) => {
    const input = makeElement('input', { type: 'time', required: true, class: 'time', ...attributes });
    input.value = get() ?? '';
    input.addEventListener('change', () => {
      if (isTime(input.value)) {
        set(input.value);
        frame.invalid.delete(key);
        input.classList.remove('invalid');
        input.removeAttribute('aria-invalid');
      } else {
        input.classList.add('invalid');
        input.setAttribute('aria-invalid', 'true');
        frame.invalid.set(key, t(`${label[0]}: scrivi un orario.`, `${label[1]}: enter a time.`));
      }
      frame.queueSave();
    });
    return input;
  };

  // ---- "Sfoglia…" ----
  // Only where the native folder dialog may be used. A chosen folder acts as
  // typed and committed unless the caller takes it (`onPicked`).
  frame.browseButton = (field, what, onPicked) => {
    if (!frame.view.can_pick_folder) return null;
    const button = makeElement('button', {
      type: 'button', class: 'browse', 'aria-label': t(`Sfoglia: scegli ${what[0]}`, `Browse: choose ${what[1]}`),
    }, t('Sfoglia…', 'Browse…'));
    button.addEventListener('click', async () => {
      button.disabled = true;
      try {
        const path = await pickFolder();
        if (typeof path === 'string') {
          field.value = path;
          if (onPicked) onPicked(path);
          else {
            field.dispatchEvent(new Event('input', { bubbles: true }));
            field.dispatchEvent(new Event('change', { bubbles: true }));
          }
        }
      } catch (failure) {
        frame.setStatus('error', errorText(failure, t('Impossibile aprire la scelta della cartella.', "Can't open the folder picker.")));
      } finally {
        button.disabled = false;
        field.focus();
      }
    });
    return button;
  };

  // ---- confirmation dialog ----
  const dialogTitle = makeElement('h2', { id: 'confirm-title' });
  const dialogText = makeElement('div', { class: 'confirm-text', id: 'confirm-text' });
  const cancelButton = makeElement('button', { type: 'button', class: 'cancel' });
  const confirmButton = makeElement('button', { type: 'button' });
  const dialog = makeElement('dialog', { class: 'confirm', 'aria-labelledby': 'confirm-title', 'aria-describedby': 'confirm-text' },
    dialogTitle, dialogText, makeElement('div', { class: 'buttons' }, cancelButton, confirmButton));
  frame.dialog = dialog;
  let answer = null;
  cancelButton.addEventListener('click', () => dialog.close('no'));
  confirmButton.addEventListener('click', () => dialog.close('yes'));

  frame.dialogIsOpen = () => dialog.open;

  // Resolves true only when the confirm button closed the dialog.
  frame.confirm = ({ title, sentences = [], confirm, cancel = 'No', danger = false }) => {
    const remembered = document.activeElement;
    dialogTitle.textContent = title;
    dialogText.replaceChildren(...sentences.map((sentence) => makeElement('p', {}, sentence)));
    cancelButton.textContent = cancel;
    confirmButton.textContent = confirm;
    confirmButton.className = danger ? 'danger' : 'primary';
    dialog.returnValue = '';
    return new Promise((resolve) => {
      answer = resolve;
      dialog.addEventListener('close', () => {
        answer = null;
        if (remembered && typeof remembered.focus === 'function') remembered.focus();
        resolve(dialog.returnValue === 'yes');
      }, { once: true });
      dialog.showModal();
      cancelButton.focus();
    });
  };
  // Escape answers no, like the cancel button.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    if (answer) dialog.close('no');
  });

  return frame;
}
