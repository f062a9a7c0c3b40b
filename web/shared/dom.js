// Element helpers. Outside texts (file names, notes, model answers, senders)
// only ever enter the page as text nodes or attribute values through
// makeElement; htmlToElement is for constant markup written in our own code.

// Attributes written as text even when false, because "false" means
// something for them.
const TEXT_ATTRIBUTES = new Set(['spellcheck', 'draggable', 'contenteditable']);

// What makeElement does with one attribute: { skip }, { className },
// { empty } (a boolean attribute switched on) or { text }.
export function attributeRule(name, value) {
  if (value === undefined || value === null) return { skip: true };
  if (name.startsWith('aria-') || TEXT_ATTRIBUTES.has(name)) return { text: String(value) };
  if (value === false) return { skip: true };
  if (name === 'class') return { className: String(value) };
  if (value === true) return { empty: true };
  return { text: String(value) };
}

function appendChild(element, child) {
  if (child === undefined || child === null || child === false || child === '') return;
  if (Array.isArray(child)) {
    for (const inner of child) appendChild(element, inner);
    return;
  }
  if (typeof child === 'string' || typeof child === 'number') {
    element.append(document.createTextNode(String(child)));
    return;
  }
  element.append(child);
}

// An outside text as a text node in its own bidi-isolated element, so a
// right-to-left name cannot reorder the sentence around it.
export const outside = (text, attributes = {}) => makeElement('bdi', { dir: 'auto', ...attributes }, String(text ?? ''));

export function makeElement(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    const rule = attributeRule(name, value);
    if (rule.skip) continue;
    if (rule.className !== undefined) element.className = rule.className;
    else if (rule.empty) element.setAttribute(name, '');
    else element.setAttribute(name, rule.text);
  }
  for (const child of children) appendChild(element, child);
  return element;
}

// Constant markup only: never pass a text that came from outside.
export function htmlToElement(fragment) {
  const template = document.createElement('template');
  template.innerHTML = String(fragment).trim();
  return template.content.firstElementChild;
}

export function errorText(failure, fallback) {
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure.message === 'string') return failure.message;
  return fallback;
}

export function debounce(fn, delayMs) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn(...args);
    }, delayMs);
  };
}
