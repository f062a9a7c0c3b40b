// The page bridge, injected as a user script into the top frame before any page
// script. It defines window.__BRIVO_SHELL__, the only road from a page to the native
// side; the page module knows it runs inside the program by this object.
//
// Every call goes through the "brivo" script message handler with reply: the message
// is the JSON text {cmd, args}, the reply the JSON text {ok, value} or {ok, error}.
// Which window calls is known natively from the sending webview, so nothing here
// names a window. Events come back through window.__BRIVO_EVENT__, which the shell
// evaluates in the page.
#include "shell/internal/shell_state.h"

namespace brivo::shell::detail {
namespace {

constexpr const char* kBridge = R"JS((() => {
  'use strict';
  if (window.__BRIVO_SHELL__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.brivo;
  // Taken now, so that page code cannot swap the channel later.
  const post = channel ? channel.postMessage.bind(channel) : null;

  const call = (cmd, args) => {
    if (!post) return Promise.reject('Command ' + cmd + ' not available');
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  // Event handlers by event name; drag-and-drop handlers apart.
  const listeners = new Map();
  const dropHandlers = new Map();
  let nextId = 1;

  const report = (what, error) => {
    try { console.error(what, error); } catch (_) { /* no console */ }
  };

  // A handler is in place before the shell hears that the page listens: the shell
  // may send the event at once (a drop held while the page was loading).
  const listen = (event, handler) => {
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    const unlisten = () => {
      const set = listeners.get(name);
      if (set) set.delete(id);
    };
    return call('plugin:event|listen', { event: name }).then(() => () => {
      unlisten();
      call('plugin:event|unlisten', { event: name, id }).catch(() => {});
    }, (error) => {
      unlisten();
      throw error;
    });
  };

  const onDragDropEvent = (handler) => {
    const id = nextId++;
    dropHandlers.set(id, handler);
    return call('plugin:event|listen', { event: 'brivo://drag-drop' }).then(() => () => {
      dropHandlers.delete(id);
      call('plugin:event|unlisten', { event: 'brivo://drag-drop', id }).catch(() => {});
    }, (error) => {
      dropHandlers.delete(id);
      throw error;
    });
  };

  const dispatch = (name, payload) => {
    if (name === 'brivo://drag-drop') {
      // The handler reads {type, paths, position}; `payload` repeats it for readers
      // written against an event envelope.
      const drop = Object.assign({}, payload);
      drop.payload = payload;
      for (const handler of Array.from(dropHandlers.values())) {
        try { handler(drop); } catch (error) { report('drag-drop handler', error); }
      }
      return;
    }
    const set = listeners.get(name);
    if (!set) return;
    for (const handler of Array.from(set.values())) {
      try { handler(payload); } catch (error) { report(name, error); }
    }
  };

  Object.defineProperty(window, '__BRIVO_EVENT__', { value: dispatch, writable: false, configurable: false });
  Object.defineProperty(window, '__BRIVO_SHELL__', {
    value: Object.freeze({
      invoke: (cmd, args) => call(cmd, args),
      listen,
      window: Object.freeze({
        startDragging: () => call('plugin:window|start_dragging', {}),
        setIgnoreCursorEvents: (ignore) =>
          call('plugin:window|set_ignore_cursor_events', { ignore: Boolean(ignore) }),
      }),
      webview: Object.freeze({ onDragDropEvent }),
      log: (level, message, location) =>
        call('plugin:log|log', { level, message: String(message), location: location === undefined ? null : location }),
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace

const char* bridge_script() { return kBridge; }

}  // namespace brivo::shell::detail
