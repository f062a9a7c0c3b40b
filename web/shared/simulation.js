// The in-page stand-in for the shell when a page is opened in a plain
// browser during development: commands are answered from sample data, events
// are dispatched inside the page (chat events also between pages of the same
// browser over the "brivo-mock" channel), and `kessaDebug` lets a developer
// drive the pages by hand. It is never loaded inside the program.

const CHANNEL = 'brivo-mock';
const SHARED_EVENTS = new Set(['kessa://chat-delta', 'kessa://chat-done', 'kessa://chat-results', 'kessa://say']);

// A tiny stand-in skin: a round body, a head with two eyes, enough to see
// the rig move.
const circle = (cx, cy, r, fill) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160"><circle cx="${cx}" cy="${cy}" r="${r}" fill="${fill}"/></svg>`;
const SAMPLE_SKIN = {
  manifest: {
    version: 'prova',
    files: ['body.svg', 'head.svg', 'eyes.svg', 'eyes_closed.svg'],
    bones: [
      { id: 'root', parent: null, pivot: [80, 150] },
      { id: 'head', parent: 'root', pivot: [110, 100], z: 1 },
    ],
    parts: [
      { id: 'body', file: 'body.svg', bone: 'root' },
      { id: 'head', file: 'head.svg', bone: 'head' },
      { id: 'eyes', file: 'eyes.svg', bone: 'head', z: 1, group: 'eyes', default: true },
      { id: 'eyes_closed', file: 'eyes_closed.svg', bone: 'head', z: 1, group: 'eyes' },
    ],
    blink: { from: 'eyes', to: 'eyes_closed' },
    animations: {
      idle: { blink: true, duration: 2400, bones: { root: [{ transform: 'scaleY(1)' }, { transform: 'scaleY(0.97)' }, { transform: 'scaleY(1)' }] } },
      walk: { speed_px_s: 70, duration: 500, bones: { root: [{ transform: 'translateY(0px)' }, { transform: 'translateY(-4px)' }, { transform: 'translateY(0px)' }] } },
      sleep: { show: ['eyes_closed'], duration: 3000, bones: { root: [{ transform: 'scaleY(0.95)' }, { transform: 'scaleY(0.9)' }, { transform: 'scaleY(0.95)' }] } },
      jump: { loop: false, duration: 1100, bones: { root: [{ transform: 'translateY(0px)' }, { transform: 'translateY(-30px)' }, { transform: 'translateY(0px)' }] } },
    },
  },
  files: {
    'body.svg': circle(80, 120, 36, '#e8642c'),
    'head.svg': circle(110, 96, 26, '#f08a5d'),
    'eyes.svg': circle(118, 92, 4, '#3b2618'),
    'eyes_closed.svg': '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160"><path d="M113 93h10" stroke="#3b2618" stroke-width="2"/></svg>',
  },
};

export function createSimulation() {
  const listeners = new Map();
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(CHANNEL) : null;
  let pendingAsk = null;
  let nextAskId = 1;
  let chatId = 0;

  function dispatch(event, payload) {
    for (const handler of listeners.get(event) ?? []) {
      try {
        handler(payload);
      } catch (error) {
        console.error(event, error);
      }
    }
  }

  function emit(event, payload, share = true) {
    dispatch(event, payload);
    if (share && channel && SHARED_EVENTS.has(event)) channel.postMessage({ event, payload });
  }

  channel?.addEventListener('message', (message) => dispatch(message.data?.event, message.data?.payload));

  const answers = {
    load_skin: () => structuredClone(SAMPLE_SKIN),
    get_kessa_state: () => ({
      anim: 'idle', facing: 'right', outfit: null, seasonal: true, clip: { left: 0, right: 0 }, today_override: null,
    }),
    kessa_input: (args) => {
      console.info('kessa_input', args.kind, args.data);
      return null;
    },
    drop_files: (args) => {
      console.info('drop_files', args.paths);
      return null;
    },
    bubble_hold: () => null,
    get_pending_ask: () => pendingAsk,
    answer_ask: (args) => {
      if (!pendingAsk || pendingAsk.id !== args.id) throw 'Questa domanda non è più aperta.';
      pendingAsk = null;
      setTimeout(() => emit('kessa://ask-close', { id: args.id }), 0);
      return null;
    },
    get_pending_batch: () => globalThis.parent?.kessaPress?.batch ?? null,
    // The chat answers every request with one sample sentence, streamed to the
    // bubble, and attaches any dropped file as a one-page document.
    chat_send: (args) => {
      const id = ++chatId;
      const text = `Ho ricevuto: «${String(args.text)}»`;
      setTimeout(() => emit('kessa://chat-delta', { id, delta: text }), 300);
      setTimeout(() => emit('kessa://chat-done', { id, text, error: null, copy: null }), 600);
      return id;
    },
    chat_attach: (args) => ({
      name: String(args.path).split('/').pop(), pages: 1, chars: 0, truncated: false, image_text: null,
    }),
    chat_close: () => null,
    chat_cancel: () => null,
    chat_detach: () => null,
    chat_resize: () => null,
    chat_open_hit: () => null,
    chat_reveal_hit: () => null,
    chat_undo_hit: () => null,
  };

  const debug = {
    emit,
    anim: (anim, facing = 'right', speed = null) => emit('kessa://anim', { anim, facing, speed_px_s: speed }),
    say: (text, mood = 'info', ttl = 4000, progress = null) => emit('kessa://say', { text, mood, ttl_ms: ttl, progress }),
    hide: () => emit('kessa://bubble-hide', null),
    // Cards for the latest chat request: hits as [kind, id, title, detail, date].
    chatResults: (hits, searching = false, note = null) => emit('kessa://chat-results', {
      id: chatId,
      hits: hits.map(([kind, id, title, detail = '', date = null]) => ({ kind, id, title, detail, date })),
      searching,
      note,
    }),
    chatDone: (text, copy = null, error = null) => emit('kessa://chat-done', { id: chatId, text, error, copy }),
    ask: (text, actions = [{ id: 'yes', label: 'Sì' }, { id: 'no', label: 'No' }]) => {
      pendingAsk = { id: nextAskId++, text, actions };
      emit('kessa://ask', pendingAsk);
      return pendingAsk.id;
    },
  };
  globalThis.kessaDebug = debug;

  return {
    invoke(cmd, args) {
      const answer = answers[cmd];
      if (!answer) return Promise.reject(`Comando non disponibile nel browser: ${cmd}`);
      try {
        return Promise.resolve(answer(args ?? {}));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event)?.delete(handler));
    },
    log(level, message, location) {
      console.info(`[${location}] ${message}`);
      return Promise.resolve(null);
    },
    startDragging: () => Promise.resolve(),
    setIgnoreCursorEvents: () => Promise.resolve(),
    onDragDropEvent: () => Promise.resolve(() => {}),
  };
}
