// The pet page: draws the pet from the installed skin, plays what the pet
// engine asks for, and reports the user's gestures and finished one-shots
// back. The engine decides; this page renders.

import {
  dropFiles,
  getKessaState,
  insideShell,
  kessaInput,
  loadSkin,
  onAnim,
  onClip,
  onLook,
  onOutfit,
  onSeasonal,
  onSound,
  onVisible,
  pageLog,
  pickText,
} from '../shared/ipc.js';
import { onDragDropEvent, startDragging } from '../shared/bridge.js';
import { errorText } from '../shared/dom.js';
import { playSound, unlockAudio } from '../shared/sounds.js';
import { validateSkin } from './skin.js';
import { buildRig } from './rig.js';
import { createBlinker } from './blink.js';
import { installGestures } from './gestures.js';
import { BUILTIN_ONE_SHOTS, clipSide, headRotation, lookAngle, playRate, stageScale } from './motion.js';
import { monthDay, msToNextMidnight, seasonFor } from './season.js';

const DONE_FALLBACK_MS = 1500;
const CONFUSED_MS = 2500;

const app = document.getElementById('app');
const stage = document.getElementById('stage');

const state = {
  requested: 'idle',
  base: 'idle',
  baseSpeed: null,
  doneReported: false,
  override: null,
  facing: 'right',
  lookAt: null,
  scale: 1,
  clip: { left: 0, right: 0 },
  engineHidden: false,
  seasonalEnabled: true,
  outfit: null,
  season: null,
  skinError: null,
  stateError: null,
};
const heard = { anim: false, outfit: false, seasonal: false, clip: false };

let rig = null;
let blinker = null;
let overrideTimer = null;
let renderTimer = null;
let swapTimer = null;
let lastDiagnostics = null;

function send(kind, data = null) {
  kessaInput(kind, data).catch((error) => console.debug('kessa_input non disponibile', error));
}

const unavailable = () => pickText('Ketta non disponibile', 'Kessa not available');

function showError(error) {
  const message = errorText(error, '') || unavailable();
  stage.querySelector('.kessa-error')?.remove();
  const box = document.createElement('div');
  box.className = 'kessa-error';
  box.textContent = message;
  stage.append(box);
}

// ---- which animation is shown ---------------------------------------------

function isOneShot(name) {
  if (rig && rig.has(name)) return !rig.loops(name);
  return BUILTIN_ONE_SHOTS.has(name);
}

function paused() {
  return state.engineHidden || document.visibilityState !== 'visible';
}

function reportDone(name) {
  if (name !== state.requested || !isOneShot(name) || state.doneReported) return;
  state.doneReported = true;
  send('anim_done', name);
  clearTimeout(renderTimer);
  renderTimer = setTimeout(render, DONE_FALLBACK_MS);
}

function shownName() {
  return rig?.current ?? null;
}

function updateLook() {
  if (!rig) return;
  rig.setHeadRotation(headRotation(lookAngle(state.lookAt, state.facing, shownName())));
}

function render() {
  const oneShotPending = isOneShot(state.requested) && !state.doneReported;
  if (oneShotPending && (state.override || !rig || !rig.has(state.requested) || paused())) {
    reportDone(state.requested);
  }
  if (rig) {
    let started;
    if (state.override) {
      started = rig.play(state.override, 1);
    } else {
      const name = isOneShot(state.requested) && state.doneReported ? state.base : state.requested;
      const animation = rig.animation(name);
      const rate = animation && animation.loop ? playRate(state.baseSpeed, animation.speed ?? NaN) : 1;
      started = rig.play(name, rate);
    }
    // A running animation that only changes its rate keeps its blink timing.
    if (started) blinker.schedule();
  }
  updateLook();
}

function applyAnim(name, facing, speed) {
  state.facing = facing === 'left' ? 'left' : 'right';
  rig?.setFacing(state.facing);
  state.requested = typeof name === 'string' ? name : 'idle';
  state.doneReported = false;
  if (!isOneShot(state.requested)) {
    state.base = state.requested;
    state.baseSpeed = typeof speed === 'number' ? speed : null;
  }
  render();
}

function setOverride(name, forMs = 0) {
  clearTimeout(overrideTimer);
  if (isOneShot(state.requested) && !state.doneReported) reportDone(state.requested);
  state.override = name;
  if (forMs > 0) overrideTimer = setTimeout(clearOverride, forMs);
  render();
}

function clearOverride() {
  clearTimeout(overrideTimer);
  if (state.override === null) return;
  state.override = null;
  render();
}

// ---- outfits and seasons --------------------------------------------------

function accessoriesNow() {
  if (!rig) return [];
  if (state.outfit) return rig.skin.outfits.get(state.outfit) ?? [];
  return state.season ? state.season.items : [];
}

function redrawAccessories(withPoof) {
  if (!rig) return;
  clearTimeout(swapTimer);
  const swap = () => rig.setAccessories(accessoriesNow());
  if (withPoof && rig.hasPoof && !rig.paused && !rig.hidesOutfit()) {
    const duration = rig.playPoof();
    swapTimer = setTimeout(swap, duration * 0.4);
  } else {
    swap();
  }
}

function setOutfit(outfit, withPoof) {
  state.outfit = typeof outfit === 'string' ? outfit : null;
  redrawAccessories(withPoof);
}

let midnightTimer = null;
function chooseSeason(withPoof) {
  clearTimeout(midnightTimer);
  const now = new Date();
  midnightTimer = setTimeout(() => chooseSeason(true), msToNextMidnight(now));
  if (!rig) return;
  const season = state.seasonalEnabled ? seasonFor(rig.skin.seasons, monthDay(now)) : null;
  if (season === state.season) return;
  state.season = season;
  if (!state.outfit) redrawAccessories(withPoof);
}

// ---- stage, clip, pause ---------------------------------------------------

function applyScale() {
  state.scale = stageScale(window.innerHeight);
  app.style.width = `${160 * state.scale}px`;
  app.style.height = `${200 * state.scale}px`;
  stage.style.top = `${40 * state.scale}px`;
  stage.style.transform = `scale(${state.scale})`;
  applyClip();
  drawParts();
}

// Parts are rasterised for the stage's device scale, only while the page shows;
// the first time also while it is hidden, so the pose is ready when the window shows.
function drawParts() {
  if (!rig || (paused() && rig.drawnPixels > 0)) return;
  rig.drawAt(rig.size * state.scale * (window.devicePixelRatio || 1))
    .catch((error) => console.warn('parti della ketta non disegnate', error));
}

function watchDeviceScale() {
  const query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
  query.addEventListener('change', () => {
    drawParts();
    watchDeviceScale();
  }, { once: true });
}

function applyClip() {
  const size = rig ? rig.size : 160;
  const left = clipSide(state.clip.left, size);
  const right = clipSide(state.clip.right, size);
  stage.style.left = left === 0 ? '0px' : `${-left * state.scale}px`;
  rig?.setClip(left, right);
}

function applyPause(trigger) {
  if (rig) {
    rig.setPaused(paused());
    if (paused()) blinker.stop();
    else blinker.schedule();
    drawParts();
  }
  // A hidden page keeps no timer: the day's season is looked at again when it shows.
  if (paused()) clearTimeout(midnightTimer);
  else chooseSeason(true);
  writeDiagnostics(trigger);
}

function diagnosticsStatus() {
  let status = state.skinError ? `skin assente (${state.skinError})` : 'skin caricata';
  if (state.stateError) status += `, stato non disponibile (${state.stateError})`;
  status += `, visibilityState ${document.visibilityState}`;
  status += state.engineHidden ? ', nascosta dal motore' : ', mostrata dal motore';
  status += `, rig in pausa ${rig ? String(rig.paused) : '-'}`;
  return status;
}

function writeDiagnostics(trigger) {
  const status = diagnosticsStatus();
  if (status === lastDiagnostics) return;
  lastDiagnostics = status;
  let frames = 0;
  let counting = true;
  const count = () => {
    if (!counting) return;
    frames += 1;
    requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  setTimeout(() => {
    counting = false;
    pageLog(`ketta (${trigger}): ${status}, fotogrammi nel secondo dopo ${frames}`);
  }, 1000);
}

// ---- file drop --------------------------------------------------------------

function onDrop(event) {
  const drop = event && typeof event.payload === 'object' && event.payload ? event.payload : event;
  switch (drop?.type) {
    case 'enter':
    case 'over':
      if (state.override !== 'curious') setOverride('curious');
      break;
    case 'leave':
      clearOverride();
      break;
    case 'drop': {
      clearOverride();
      const paths = Array.isArray(drop.paths) ? drop.paths : [];
      if (paths.length === 0) break;
      dropFiles(paths).catch((error) => {
        console.error('drop_files', error);
        setOverride('confused', CONFUSED_MS);
      });
      break;
    }
    default:
      break;
  }
}

// ---- start ------------------------------------------------------------------

async function loadRig() {
  try {
    const skin = validateSkin(await loadSkin());
    rig = buildRig(stage, skin, { onOneShotDone: (name) => { if (!state.override) reportDone(name); } });
    blinker = createBlinker(rig, () => !paused() && rig.current !== 'sleep' && rig.animation(rig.current)?.blink === true);
    rig.setFacing(state.facing);
  } catch (error) {
    state.skinError = errorText(error, '') || unavailable();
    showError(error);
  }
}

async function applySavedState() {
  try {
    const saved = await getKessaState();
    if (!heard.anim) applyAnim(saved.anim, saved.facing, null);
    if (!heard.outfit) setOutfit(saved.outfit, false);
    if (!heard.seasonal) state.seasonalEnabled = saved.seasonal !== false;
    if (!heard.clip && saved.clip) {
      state.clip = { left: saved.clip.left, right: saved.clip.right };
      applyClip();
    }
  } catch (error) {
    state.stateError = errorText(error, 'errore sconosciuto');
    console.warn('Stato ketta non disponibile', error);
    pageLog(`ketta: stato non disponibile (${state.stateError})`);
    render();
  }
}

async function start() {
  await loadRig();
  await onAnim((event) => {
    heard.anim = true;
    applyAnim(event?.anim, event?.facing, event?.speed_px_s);
  });
  await onLook((event) => {
    state.lookAt = event?.at ?? null;
    updateLook();
  });
  await onOutfit((event) => {
    heard.outfit = true;
    setOutfit(event?.outfit, true);
  });
  await onSeasonal((event) => {
    heard.seasonal = true;
    state.seasonalEnabled = event?.enabled === true;
    chooseSeason(true);
  });
  applyScale();
  window.addEventListener('resize', applyScale);
  watchDeviceScale();
  await onClip((event) => {
    heard.clip = true;
    state.clip = { left: event?.left, right: event?.right };
    applyClip();
  });
  await onSound((event) => playSound(event?.name, event?.volume));
  await applySavedState();
  chooseSeason(false);
  // The shell shows the pet's window once this page listens for the pet's
  // visibility: only when the first pose is drawn.
  if (rig) await rig.firstDrawn;
  document.addEventListener('visibilitychange', () => applyPause('visibilitychange'));
  await onVisible((event) => {
    state.engineHidden = event?.visible === false;
    applyPause('kessa://visible');
  });
  applyPause('avvio');
  installGestures(app, {
    send,
    scale: () => state.scale,
    onPress: unlockAudio,
    startDrag: () => {
      if (insideShell) startDragging().catch((error) => console.error('startDragging', error));
    },
  });
  if (insideShell) await onDragDropEvent(onDrop);
}

start().catch((error) => showError(error));
