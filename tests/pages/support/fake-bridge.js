// A scripted stand-in for window.__BRIVO_SHELL__, installed before any page
// script. It records every command with its argument keys, answers per test
// (a value, an error text, or a deferred answer the test settles later),
// delivers events and the webview's drag-and-drop notifications, and records
// the window facilities the page uses.

// Runs inside the page: must not close over anything.
function installFakeBridge(config) {
  const fake = {
    calls: [],
    listens: [],
    shellCalls: [],
    answers: config.answers || {},
    listeners: {},
    dropHandlers: [],
    deferred: {},
  };
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  function record(cmd, args) {
    fake.calls.push({ cmd, keys: Object.keys(args || {}), args: copy(args || {}) });
  }
  function answer(cmd) {
    const spec = fake.answers[cmd];
    if (!spec) return Promise.reject(`fake bridge: no answer for ${cmd}`);
    if (Object.hasOwn(spec, 'error')) return Promise.reject(spec.error);
    if (spec.defer) {
      return new Promise((resolve, reject) => {
        (fake.deferred[cmd] ||= []).push({ resolve, reject });
      });
    }
    return Promise.resolve(copy(spec.value));
  }
  fake.emit = (event, payload) => {
    const handlers = [...(fake.listeners[event] || [])];
    for (const handler of handlers) handler(copy(payload));
    return handlers.length;
  };
  fake.settle = (cmd, outcome) => {
    const waiting = (fake.deferred[cmd] || []).shift();
    if (!waiting) return false;
    if (Object.hasOwn(outcome, 'error')) waiting.reject(outcome.error);
    else waiting.resolve(copy(outcome.value));
    return true;
  };
  fake.drop = (event) => {
    for (const handler of fake.dropHandlers) handler(copy(event));
    return fake.dropHandlers.length;
  };
  window.__fakeBridge = fake;
  window.__BRIVO_SHELL__ = {
    invoke(cmd, args) {
      record(cmd, args);
      return answer(cmd);
    },
    listen(event, handler) {
      fake.listens.push(event);
      (fake.listeners[event] ||= []).push(handler);
      return Promise.resolve(() => {
        fake.listeners[event] = fake.listeners[event].filter((h) => h !== handler);
      });
    },
    log(level, message, location) {
      record('log', { level, message, location });
      return Promise.resolve(null);
    },
    window: {
      startDragging() {
        fake.shellCalls.push({ name: 'startDragging' });
        return Promise.resolve();
      },
      setIgnoreCursorEvents(ignore) {
        fake.shellCalls.push({ name: 'setIgnoreCursorEvents', value: ignore });
        return Promise.resolve();
      },
    },
    webview: {
      onDragDropEvent(handler) {
        fake.dropHandlers.push(handler);
        return Promise.resolve(() => {});
      },
    },
  };
}

// The node side of the fake bridge for one page.
export class FakeBridge {
  constructor(page) {
    this.page = page;
  }

  // Gives the bridge and the init script that installs it (dispose it to
  // leave the page's next document without it).
  static async install(page, answers) {
    const script = await page.addInitScript(installFakeBridge, { answers });
    return { bridge: new FakeBridge(page), script };
  }

  // Every command call, in order: {cmd, keys, args}.
  calls(cmd) {
    return this.page.evaluate((name) => window.__fakeBridge.calls.filter((c) => !name || c.cmd === name), cmd ?? null);
  }

  async inputs() {
    const calls = await this.calls('kessa_input');
    return calls.map((call) => (call.args.data === null ? call.args.kind : `${call.args.kind}:${call.args.data}`));
  }

  listens() {
    return this.page.evaluate(() => window.__fakeBridge.listens);
  }

  shellCalls() {
    return this.page.evaluate(() => window.__fakeBridge.shellCalls);
  }

  emit(event, payload) {
    return this.page.evaluate(([name, data]) => window.__fakeBridge.emit(name, data), [event, payload]);
  }

  answer(cmd, spec) {
    return this.page.evaluate(([name, value]) => {
      window.__fakeBridge.answers[name] = value;
    }, [cmd, spec]);
  }

  settle(cmd, outcome) {
    return this.page.evaluate(([name, value]) => window.__fakeBridge.settle(name, value), [cmd, outcome]);
  }

  drop(event) {
    return this.page.evaluate((data) => window.__fakeBridge.drop(data), event);
  }

  clearCalls() {
    return this.page.evaluate(() => {
      window.__fakeBridge.calls.length = 0;
      window.__fakeBridge.shellCalls.length = 0;
    });
  }
}
