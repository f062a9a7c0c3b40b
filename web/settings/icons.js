// The settings page's own drawings: one per tab and the history's undo arrow,
// in the shared icon style.

import { svgIcon } from '../shared/icons.js';

const DRAWINGS = {
  sort: [['path', { d: 'M4 6h16M4 12h10M4 18h5' }]],
  eye: [
    ['path', { d: 'M2 12s3.5-6.5 10-6.5S22 12 22 12s-3.5 6.5-10 6.5S2 12 2 12z' }],
    ['circle', { cx: 12, cy: 12, r: 3 }],
  ],
  magnifier: [['circle', { cx: 10.5, cy: 10.5, r: 6 }], ['path', { d: 'M15 15l5.5 5.5' }]],
  paw: [
    ['ellipse', { cx: 12, cy: 16, rx: 4.5, ry: 3.5 }],
    ['circle', { cx: 6, cy: 10.5, r: 1.8 }],
    ['circle', { cx: 9.5, cy: 6.5, r: 1.8 }],
    ['circle', { cx: 14.5, cy: 6.5, r: 1.8 }],
    ['circle', { cx: 18, cy: 10.5, r: 1.8 }],
  ],
  timer: [['circle', { cx: 12, cy: 13.5, r: 7.5 }], ['path', { d: 'M12 13.5V9.5M10 2.5h4M18.5 6.5l1.5-1.5' }]],
  cup: [['path', { d: 'M4 9h13v5a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5zM17 10.5h1.5a2.5 2.5 0 0 1 0 5H17M8 3.5v2.5M12 3.5v2.5' }]],
  chat: [['path', { d: 'M4 5.5h16v10H10l-4.5 3.5v-3.5H4z' }]],
  chip: [
    ['rect', { x: 7, y: 7, width: 10, height: 10, rx: 1.5 }],
    ['path', { d: 'M10 3v4M14 3v4M10 17v4M14 17v4M3 10h4M3 14h4M17 10h4M17 14h4' }],
  ],
  gear: [
    ['circle', { cx: 12, cy: 12, r: 3 }],
    ['path', { d: 'M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1' }],
  ],
  info: [['circle', { cx: 12, cy: 12, r: 9 }], ['path', { d: 'M12 11v6M12 7.5v.5' }]],
  undo: [['path', { d: 'M9 7L4.5 11.5 9 16M5 11.5h9.5a5 5 0 0 1 0 10H11' }]],
};

export const tabIcons = {
  tidy: () => svgIcon(DRAWINGS.sort, 18),
  watch: () => svgIcon(DRAWINGS.eye, 18),
  search: () => svgIcon(DRAWINGS.magnifier, 18),
  kessa: () => svgIcon(DRAWINGS.paw, 18),
  focus: () => svgIcon(DRAWINGS.timer, 18),
  pause: () => svgIcon(DRAWINGS.cup, 18),
  chat: () => svgIcon(DRAWINGS.chat, 18),
  model: () => svgIcon(DRAWINGS.chip, 18),
  system: () => svgIcon(DRAWINGS.gear, 18),
  about: () => svgIcon(DRAWINGS.info, 18),
};

export const undoIcon = () => svgIcon(DRAWINGS.undo, 16);
