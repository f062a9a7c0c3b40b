// Line icons drawn in a 24-unit box with the current text colour. Each entry
// of categoryIcons and uiIcons makes a fresh element (a node lives in one
// place only).

const SVG_NS = 'http://www.w3.org/2000/svg';

function shape([tag, attributes]) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
}

// drawing: a list of [tag, attributes] pairs.
export function svgIcon(drawing, size = 20, extra = {}) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  const attributes = {
    class: 'ico',
    width: size,
    height: size,
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': 1.8,
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
    focusable: 'false',
    ...extra,
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, String(value));
  for (const part of drawing) svg.append(shape(part));
  return svg;
}

const DRAWINGS = {
  briefcase: [
    ['rect', { x: 3, y: 7, width: 18, height: 13, rx: 2 }],
    ['path', { d: 'M9 7V5a2 2 0 0 1 2-2h2a2 2 0 0 1 2 2v2M3 13h18' }],
  ],
  suitcase: [
    ['rect', { x: 5, y: 7, width: 14, height: 13, rx: 2 }],
    ['path', { d: 'M9 7V4h6v3M9 11v5M15 11v5M8 20v1.5M16 20v1.5' }],
  ],
  book: [
    ['path', { d: 'M12 6c-2-1.5-5-2-9-2v14c4 0 7 .5 9 2 2-1.5 5-2 9-2V4c-4 0-7 .5-9 2z' }],
    ['path', { d: 'M12 6v14' }],
  ],
  receipt: [
    ['path', { d: 'M6 3h12v17l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5L6 20z' }],
    ['path', { d: 'M9 8h6M9 12h6M9 16h3' }],
  ],
  person: [
    ['circle', { cx: 12, cy: 8, r: 4 }],
    ['path', { d: 'M4 21c1-4 4-6 8-6s7 2 8 6' }],
  ],
  folder: [['path', { d: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z' }]],
  file: [
    ['path', { d: 'M6 3h8l4 4v14H6z' }],
    ['path', { d: 'M14 3v4h4' }],
  ],
  arrowRight: [['path', { d: 'M5 12h14M13 6l6 6-6 6' }]],
  chevronDown: [['path', { d: 'M6 9l6 6 6-6' }]],
  close: [['path', { d: 'M6 6l12 12M18 6L6 18' }]],
  warn: [
    ['path', { d: 'M12 3l10 18H2z' }],
    ['path', { d: 'M12 10v5M12 18v.01' }],
  ],
  clock: [
    ['circle', { cx: 12, cy: 12, r: 9 }],
    ['path', { d: 'M12 7v5l3 2' }],
  ],
  check: [['path', { d: 'M5 12.5l4.5 4.5L19 7' }]],
  skip: [
    ['circle', { cx: 12, cy: 12, r: 9 }],
    ['path', { d: 'M5.6 5.6l12.8 12.8' }],
  ],
  bigCheck: [
    ['circle', { cx: 12, cy: 12, r: 10 }],
    ['path', { d: 'M7.5 12.5l3 3 6-6.5' }],
  ],
  bigWarn: [
    ['circle', { cx: 12, cy: 12, r: 10 }],
    ['path', { d: 'M12 7v6M12 16.5v.01' }],
  ],
};

// The program's mark: one stroked outline of a small round creature with two
// ears, in its own 20-unit box.
const MARK = [['path', { d: 'M4 17c-1.5-3-1-7 1-9l-1-5 4 3c1.3-.4 2.7-.4 4 0l4-3-1 5c2 2 2.5 6 1 9z' }]];

export const categoryIcons = {
  lavoro: () => svgIcon(DRAWINGS.briefcase, 20),
  viaggio: () => svgIcon(DRAWINGS.suitcase, 20),
  scuola: () => svgIcon(DRAWINGS.book, 20),
  fatture: () => svgIcon(DRAWINGS.receipt, 20),
  personale: () => svgIcon(DRAWINGS.person, 20),
  altro: () => svgIcon(DRAWINGS.folder, 20),
};

export const uiIcons = {
  folder: () => svgIcon(DRAWINGS.folder, 16),
  file: () => svgIcon(DRAWINGS.file, 16),
  arrowRight: () => svgIcon(DRAWINGS.arrowRight, 16),
  chevronDown: () => svgIcon(DRAWINGS.chevronDown, 16, { 'data-chevron': '' }),
  close: () => svgIcon(DRAWINGS.close, 18),
  warn: () => svgIcon(DRAWINGS.warn, 16),
  clock: () => svgIcon(DRAWINGS.clock, 14),
  check: () => svgIcon(DRAWINGS.check, 16, { 'stroke-width': 2.4 }),
  skip: () => svgIcon(DRAWINGS.skip, 16),
  mark: () => svgIcon(MARK, 20, { viewBox: '0 0 20 20', 'stroke-width': 2 }),
  bigCheck: () => svgIcon(DRAWINGS.bigCheck, 44),
  bigWarn: () => svgIcon(DRAWINGS.bigWarn, 44),
};
