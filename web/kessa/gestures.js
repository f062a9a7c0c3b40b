// Pointer gestures on the pet, turned into the inputs the pet engine
// understands: press, drag, click, double click, teasing, petting and the
// context menu. The page decides nothing here; it only reports.

import {
  ClickHistory,
  DOUBLE_CLICK_MS,
  StrokeDetector,
  movedBeyondDragThreshold,
} from './gesture-rules.js';

const PETTING_STILL_MS = 600;
const AIR_UNITS = 40;

// send(kind): reports one input. startDrag(): begins the native window drag.
// scale(): the stage scale. onPress(): any press, which lets sounds start.
export function installGestures(target, { send, startDrag, scale, onPress }) {
  const clicks = new ClickHistory();
  const strokes = new StrokeDetector();
  let press = null;
  let dragging = false;
  let doubleClickTimer = null;
  let stillTimer = null;
  let petting = false;

  const now = () => performance.now();

  function cancelDoubleClick() {
    clearTimeout(doubleClickTimer);
    doubleClickTimer = null;
  }

  function endPetting() {
    clearTimeout(stillTimer);
    stillTimer = null;
    if (petting) send('petting_end');
    petting = false;
    strokes.reset();
  }

  function click() {
    send('click');
    cancelDoubleClick();
    const kind = clicks.click(now());
    if (kind === 'tease') {
      send('tease');
    } else if (kind === 'double') {
      doubleClickTimer = setTimeout(() => {
        doubleClickTimer = null;
        send('double_click');
      }, DOUBLE_CLICK_MS);
    }
  }

  target.addEventListener('pointerdown', (event) => {
    onPress();
    if (event.button !== 0) return;
    endPetting();
    press = { x: event.screenX, y: event.screenY };
    dragging = false;
    send('pointer_down');
  });

  window.addEventListener('pointermove', (event) => {
    if (press && !dragging) {
      if (movedBeyondDragThreshold(press, { x: event.screenX, y: event.screenY })) {
        dragging = true;
        cancelDoubleClick();
        clicks.clear();
        send('drag_start');
        startDrag();
      }
      return;
    }
    if (dragging) {
      // The native drag swallows the release: a move with no button held
      // means it is over.
      if (event.buttons === 0) {
        dragging = false;
        press = null;
      }
      return;
    }
    if (event.buttons !== 0 || event.clientY < AIR_UNITS * scale()) return;
    if (!target.contains(event.target)) return;
    clearTimeout(stillTimer);
    stillTimer = setTimeout(endPetting, PETTING_STILL_MS);
    if (strokes.feed(event.clientX, now()) && !petting) {
      petting = true;
      send('petting_start');
    }
  });

  window.addEventListener('pointerup', () => {
    if (!press) return;
    const wasDragging = dragging;
    press = null;
    dragging = false;
    if (wasDragging) send('drag_end');
    else click();
  });

  window.addEventListener('pointercancel', () => {
    if (!press) return;
    press = null;
    dragging = false;
    send('drag_end');
  });

  target.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    send('context_menu');
  });
}
