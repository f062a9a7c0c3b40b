// The speech bubble page: types what the pet says, shows progress for long
// work, streams the chat assistant's answers and fades out when its time is
// up. Said texts arrive as text nodes only: a file name holding markup stays
// text.

import { bubbleHold, onBubbleHide, onSay, pickText } from '../shared/ipc.js';
import { onChatDelta, onChatDone } from '../shared/chat-ipc.js';
import { setIgnoreCursorEvents } from '../shared/bridge.js';
import { adjustFileNames, scrollPlan, typedCount, typingDelay } from './text-rules.js';

const LEAVE_MS = 210;
const HIDE_AFTER_RELEASE_MS = 2500;

const bubble = document.querySelector('.bubble');
const screenReaderCopy = bubble.querySelector('.sr-only');
const textBox = bubble.querySelector('.text');
const shownSpan = bubble.querySelector('.shown');
const restSpan = bubble.querySelector('.rest');
const progress = bubble.querySelector('.progress');
const fill = bubble.querySelector('.fill');
const percent = bubble.querySelector('.pct');
const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

document.title = pickText('Brivo – fumetto', 'Brivo – bubble');

const state = {
  shown: false,
  displayed: '',
  lastSayMood: null,
  streamId: null,
  streamText: '',
  streamClosed: false,
  chat: false,
  scrollable: false,
  held: false,
  // The last chat request's end that no stream on display took: its say shows the
  // whole answer in chat mode.
  answer: null,
};
const timers = { hide: null, leave: null, typing: null, repaint: null, scroll: null };

const scrollBehavior = () => (reducedMotion.matches ? 'auto' : 'smooth');
const overflow = () => textBox.scrollHeight - textBox.clientHeight;

function setTopFade(on) {
  bubble.classList.toggle('fade-top', on);
}

function clickThrough(ignore) {
  setIgnoreCursorEvents(ignore).catch((error) => console.warn('click-through', error));
}

function setScrollable(on) {
  if (!on) state.held = false;
  if (on === state.scrollable) return;
  state.scrollable = on;
  bubble.classList.toggle('scrollable', on);
  clickThrough(!on);
}

// ---- text -------------------------------------------------------------------

function stopTyping() {
  cancelAnimationFrame(timers.typing);
  timers.typing = null;
}

function paintAll(text) {
  shownSpan.textContent = adjustFileNames(text);
  restSpan.textContent = '';
}

function showText(text, typed) {
  stopTyping();
  state.displayed = text;
  const characters = Array.from(adjustFileNames(text));
  if (!typed || reducedMotion.matches || characters.length === 0) {
    paintAll(text);
    return;
  }
  const delay = typingDelay(characters.length);
  const start = performance.now();
  shownSpan.textContent = '';
  restSpan.textContent = characters.join('');
  const frame = () => {
    const count = typedCount(performance.now() - start, delay, characters.length);
    shownSpan.textContent = characters.slice(0, count).join('');
    restSpan.textContent = characters.slice(count).join('');
    timers.typing = count < characters.length ? requestAnimationFrame(frame) : null;
  };
  timers.typing = requestAnimationFrame(frame);
}

function setMood(mood) {
  bubble.dataset.mood = typeof mood === 'string' ? mood : 'info';
}

function updateProgress(mood, fraction) {
  if (mood !== 'progress') return;
  if (typeof fraction !== 'number' || !Number.isFinite(fraction)) {
    progress.classList.add('indeterminate');
    progress.removeAttribute('aria-valuenow');
    fill.style.transform = '';
    percent.textContent = '';
    return;
  }
  const value = Math.min(1, Math.max(0, fraction));
  const whole = Math.round(value * 100);
  progress.classList.remove('indeterminate');
  progress.setAttribute('aria-valuenow', String(whole));
  fill.style.transform = `scaleX(${value})`;
  percent.textContent = `${whole}%`;
}

// ---- showing and hiding -----------------------------------------------------

function showBubble() {
  state.shown = true;
  bubble.classList.remove('leaving');
  bubble.classList.add('shown');
}

function pop() {
  if (reducedMotion.matches) return;
  bubble.classList.remove('pop');
  void bubble.offsetWidth;
  bubble.classList.add('pop');
}

function scheduleHide(ttl) {
  clearTimeout(timers.hide);
  timers.hide = setTimeout(hide, Math.max(0, ttl));
}

function stopAutoScroll() {
  clearInterval(timers.scroll);
  timers.scroll = null;
}

function cancelRepaint() {
  if (timers.repaint !== null) {
    cancelAnimationFrame(timers.repaint.frame);
    clearTimeout(timers.repaint.timer);
  }
  timers.repaint = null;
}

function takeStream(id) {
  stopAutoScroll();
  cancelRepaint();
  state.streamId = id;
  state.streamText = '';
  state.streamClosed = false;
}

function leaveChatMode() {
  takeStream(null);
  state.chat = false;
  bubble.classList.remove('chat');
  setTopFade(false);
  setScrollable(false);
}

function hide() {
  clearTimeout(timers.hide);
  stopAutoScroll();
  if (!state.shown) return;
  state.shown = false;
  bubble.classList.remove('shown', 'pop');
  bubble.classList.add('leaving');
  clearTimeout(timers.leave);
  timers.leave = setTimeout(() => {
    stopTyping();
    leaveChatMode();
    state.displayed = '';
    shownSpan.textContent = '';
    restSpan.textContent = '';
    screenReaderCopy.textContent = '';
    // The bar of unknown length slides for ever: not on a bubble that is gone.
    progress.classList.remove('indeterminate');
    bubble.classList.remove('leaving');
  }, LEAVE_MS);
}

// ---- chat streaming ---------------------------------------------------------

function paintStream() {
  timers.repaint = null;
  paintAll(state.streamText);
  state.displayed = state.streamText;
  setTopFade(overflow() > 1);
  textBox.scrollTo({ top: textBox.scrollHeight, behavior: scrollBehavior() });
}

// The next frame paints what arrived; the timer stands in for a frame that never
// comes (WebKitGTK gives a window it counts as covered, such as the bubble over the
// chat bar without a compositor, no animation frames at all).
function scheduleRepaint() {
  if (timers.repaint !== null) return;
  const paint = () => {
    cancelRepaint();
    paintStream();
  };
  timers.repaint = { frame: requestAnimationFrame(paint), timer: setTimeout(paint, 50) };
}

function startChatMode(id) {
  clearTimeout(timers.hide);
  clearTimeout(timers.leave);
  stopTyping();
  takeStream(id);
  state.displayed = '';
  setMood('info');
  bubble.classList.remove('pop');
  setTopFade(false);
  setScrollable(false);
  state.chat = true;
  bubble.classList.add('chat');
  shownSpan.textContent = '';
  restSpan.textContent = '';
  showBubble();
}

function startAutoScroll(ttl) {
  stopAutoScroll();
  const lineHeight = parseFloat(getComputedStyle(textBox).lineHeight);
  const plan = scrollPlan(overflow(), textBox.clientHeight, lineHeight, ttl);
  if (!plan) return;
  textBox.scrollTo({ top: 0, behavior: 'auto' });
  setTopFade(false);
  let taken = 0;
  timers.scroll = setInterval(() => {
    taken += 1;
    textBox.scrollTo({ top: Math.min(taken * plan.step, overflow()), behavior: scrollBehavior() });
    setTopFade(true);
    if (taken >= plan.steps) stopAutoScroll();
  }, plan.interval);
}

// The say that repeats a streamed answer is its final showing.
function finishStream(text, ttl) {
  state.streamClosed = true;
  screenReaderCopy.textContent = text;
  showBubble();
  if (ttl === null) return;
  scheduleHide(ttl);
  cancelRepaint();
  paintStream();
  startAutoScroll(ttl);
  setScrollable(overflow() > 1);
}

// A chat answer that did not stream (help, sums, dates, refusals) or a failure
// shows as a streamed answer does once it is done: in chat mode, not cut by lines,
// scrollable when it overflows, held while the pointer is over it.
function showWholeAnswer(id, text, mood, ttl) {
  startChatMode(id);
  setMood(mood);
  state.streamText = text;
  cancelRepaint();
  paintStream();
  finishStream(text, ttl);
}

// ---- events -----------------------------------------------------------------

function onSayEvent(payload) {
  const text = typeof payload?.text === 'string' ? payload.text : '';
  const ttl = typeof payload?.ttl_ms === 'number' && Number.isFinite(payload.ttl_ms) ? payload.ttl_ms : null;
  clearTimeout(timers.hide);
  clearTimeout(timers.leave);
  bubble.classList.remove('leaving');
  if (state.chat && state.streamText.trim() !== '' && text.trim() === state.streamText.trim()) {
    state.answer = null;
    finishStream(text, ttl);
    return;
  }
  const answer = state.answer;
  if (answer && text.trim() !== '' && text.trim() === answer.text.trim()) {
    state.answer = null;
    showWholeAnswer(answer.id, text, typeof payload?.mood === 'string' ? payload.mood : 'info', ttl);
    return;
  }
  if (state.chat) leaveChatMode();
  const mood = typeof payload?.mood === 'string' ? payload.mood : 'info';
  setMood(mood);
  updateProgress(mood, payload?.progress);
  const progressUpdate = mood === 'progress' && state.lastSayMood === 'progress';
  state.lastSayMood = mood;
  const changed = !(state.shown && text === state.displayed);
  if (changed) {
    showText(text, !progressUpdate);
    screenReaderCopy.textContent = text;
  }
  if (!state.shown) showBubble();
  else if (changed && !progressUpdate) pop();
  if (ttl !== null) scheduleHide(ttl);
}

function onDeltaEvent(payload) {
  const id = payload?.id ?? null;
  if (!state.chat || id !== state.streamId) startChatMode(id);
  else if (state.streamClosed) return;
  state.streamText += typeof payload?.delta === 'string' ? payload.delta : '';
  scheduleRepaint();
}

function onDoneEvent(payload) {
  const said = typeof payload?.error === 'string' ? payload.error : payload?.text;
  state.answer = typeof said === 'string' ? { id: payload?.id ?? null, text: said } : null;
  if (!state.chat || payload?.id !== state.streamId || state.streamClosed || payload?.error) return;
  if (typeof payload.text === 'string') state.streamText = payload.text;
  scheduleRepaint();
}

// ---- pointer: holding a scrollable answer ----------------------------------

bubble.addEventListener('pointerenter', () => {
  if (!state.scrollable || !state.shown || state.held) return;
  state.held = true;
  clearTimeout(timers.hide);
  stopAutoScroll();
  bubbleHold(true).catch(() => {});
});

bubble.addEventListener('pointerleave', () => {
  if (!state.held) return;
  state.held = false;
  bubbleHold(false).catch(() => {});
  clearTimeout(timers.hide);
  timers.hide = setTimeout(hide, HIDE_AFTER_RELEASE_MS);
});

bubble.addEventListener('animationend', (event) => {
  if (event.animationName === 'bubble-pop') bubble.classList.remove('pop');
});
textBox.addEventListener('wheel', stopAutoScroll, { passive: true });
textBox.addEventListener('scroll', () => {
  if (state.scrollable) setTopFade(textBox.scrollTop > 0);
});

async function start() {
  clickThrough(true);
  await onSay(onSayEvent);
  await onBubbleHide(hide);
  await onChatDelta(onDeltaEvent);
  await onChatDone(onDoneEvent);
}

start().catch((error) => console.error('fumetto', error));
