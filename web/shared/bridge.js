// The one door to the native side. Every other module reaches the shell
// through these functions; which implementation stands behind them is decided
// once, at load (see mode.js).

import { decideMode, SHELL_GLOBAL } from './mode.js';
import { fallbackLanguage } from './language.js';

export const mode = decideMode(globalThis.location?.protocol, globalThis[SHELL_GLOBAL]);
export const insideShell = mode === 'shell';

const MISSING_BRIDGE_LOG = 'ponte __BRIVO_SHELL__ assente: la pagina non può parlare con Brivo';

function shellBackend(shell) {
  return {
    invoke: (cmd, args) => shell.invoke(cmd, args),
    listen: (event, handler) => shell.listen(event, handler),
    log: (level, message, location) => shell.log(level, message, location),
    startDragging: () => shell.window.startDragging(),
    setIgnoreCursorEvents: (ignore) => shell.window.setIgnoreCursorEvents(ignore),
    onDragDropEvent: (handler) => shell.webview.onDragDropEvent(handler),
  };
}

// Inside the program without a bridge: every call fails loudly, with a
// sentence the page can show.
function missingBackend() {
  console.error(MISSING_BRIDGE_LOG);
  const english = fallbackLanguage(globalThis.location?.search, globalThis.navigator?.language) === 'en';
  const sentence = english
    ? 'This window cannot reach Brivo: restart Brivo.'
    : 'Questa finestra non riesce a parlare con Brivo: riavvia Brivo.';
  const fail = () => Promise.reject(sentence);
  return {
    invoke: fail,
    listen: fail,
    log: fail,
    startDragging: fail,
    setIgnoreCursorEvents: fail,
    onDragDropEvent: fail,
  };
}

async function chooseBackend() {
  if (mode === 'shell') return shellBackend(globalThis[SHELL_GLOBAL]);
  if (mode === 'missing') return missingBackend();
  const { createSimulation } = await import('./simulation.js');
  return createSimulation();
}

const backend = await chooseBackend();

// Every call goes through a promise, so a bridge that throws synchronously
// still reaches the caller as a rejection.
function call(name, ...args) {
  try {
    return Promise.resolve(backend[name](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export const invoke = (cmd, args = {}) => call('invoke', cmd, args);
export const listen = (event, handler) => call('listen', event, handler);
export const shellLog = (level, message, location) => call('log', level, message, location);
export const startDragging = () => call('startDragging');
export const setIgnoreCursorEvents = (ignore) => call('setIgnoreCursorEvents', ignore);
export const onDragDropEvent = (handler) => call('onDragDropEvent', handler);
