// The ask page: one question from the program with its answer buttons. The
// page only shows the question, sends the chosen action once, and shows the
// time left; the ask facility closes the question and the window.

import { answerAsk, getPendingAsk, onAsk, onAskClose, pickText } from '../shared/ipc.js';
import { makeElement } from '../shared/dom.js';

const CANCEL_ACTIONS = ['no', 'stop'];

const app = document.getElementById('app');
document.title = pickText('Brivo – domanda', 'Brivo – question');

let question = null;
let answering = false;

const buttons = () => [...app.querySelectorAll('.actions button')];

function cancelAction(actions) {
  for (const id of CANCEL_ACTIONS) if (actions.some((action) => action.id === id)) return id;
  return null;
}

function placeFocus() {
  if (!question || !document.hasFocus()) return;
  const active = document.activeElement;
  if (active && active !== document.body) return;
  const all = buttons();
  const cancel = cancelAction(question.actions);
  const target = all.find((button) => button.dataset.action === cancel) ?? all[all.length - 1];
  target?.focus();
}

function answer(action) {
  if (!question || answering) return;
  const asked = question;
  answering = true;
  for (const button of buttons()) button.disabled = true;
  answerAsk(asked.id, action).catch((error) => {
    console.error('answer_ask', error);
    if (question !== asked) return;
    answering = false;
    for (const button of buttons()) button.disabled = false;
  });
}

function show(next) {
  if (!next || typeof next !== 'object') return;
  if (question && next.id === question.id) return;
  question = {
    id: next.id,
    text: typeof next.text === 'string' ? next.text : '',
    actions: Array.isArray(next.actions) ? next.actions : [],
  };
  answering = false;
  const textId = `ask-text-${String(question.id).replace(/[^A-Za-z0-9_-]/g, '')}`;
  const actionButtons = question.actions.map((action, index) => {
    const button = makeElement(
      'button',
      { type: 'button', class: index === 0 ? 'primary' : '', 'data-action': String(action.id) },
      String(action.label ?? ''),
    );
    button.addEventListener('click', () => answer(action.id));
    return button;
  });
  const card = makeElement(
    'div',
    { class: 'card', role: 'alertdialog', 'aria-labelledby': textId },
    makeElement('p', { id: textId }, question.text),
    makeElement('div', { class: 'actions' }, actionButtons),
    makeElement('div', { class: 'timer' }),
  );
  app.replaceChildren(card);
  placeFocus();
}

function close(payload) {
  if (!question || payload?.id !== question.id) return;
  question = null;
  answering = false;
  app.replaceChildren();
}

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || event.isComposing || !question) return;
  const cancel = cancelAction(question.actions);
  if (cancel === null) return;
  event.preventDefault();
  answer(cancel);
});

window.addEventListener('focus', placeFocus);

async function start() {
  await onAsk(show);
  await onAskClose(close);
  try {
    show(await getPendingAsk());
  } catch (error) {
    console.error('get_pending_ask', error);
  }
}

start().catch((error) => console.error('domanda', error));
