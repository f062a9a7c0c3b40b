// A test page: records what reaches it (events, drops, mouse presses) in
// window.__probe, where the e2e tests read it through the test probe.
const shell = window.__BRIVO_SHELL__;
const probe = { events: [], drops: [], clicks: 0, listenError: null, dropError: null, ready: false };
window.__probe = probe;

document.addEventListener('mousedown', () => { probe.clicks += 1; });

async function subscribe() {
  try {
    await shell.listen('kessa://test', (payload) => probe.events.push(payload));
  } catch (error) {
    probe.listenError = String(error);
  }
  try {
    await shell.webview.onDragDropEvent((event) => {
      probe.drops.push({ type: event.type, paths: event.paths ?? null, position: event.position ?? null });
    });
  } catch (error) {
    probe.dropError = String(error);
  }
  probe.ready = true;
}

subscribe();
