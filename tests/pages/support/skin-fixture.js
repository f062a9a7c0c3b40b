// A small skin made for the page tests: every feature the pet page reads
// (groups, scene parts, blink, poof, outfits, a season, one-shots, a walk
// speed) on a five-bone rig. One part carries a script that must never run.

const svg = (body) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 160">${body}</svg>`;

export const TRAP_SVG = svg(
  '<script>window.parent.__pwned = true; window.__pwned = true;</script>'
  + '<circle cx="80" cy="110" r="40" fill="#e8642c" onload="window.__pwned = true"/>',
);

export function testSkinFiles() {
  return {
    'body.svg': TRAP_SVG,
    'head.svg': svg('<circle cx="110" cy="96" r="26" fill="#f08a5d"/>'),
    'eyes_open.svg': svg('<circle cx="118" cy="92" r="4" fill="#3b2618"/>'),
    'eyes_closed.svg': svg('<path d="M113 93h10" stroke="#3b2618"/>'),
    'mark.svg': svg('<text x="120" y="50">?</text>'),
    'tail.svg': svg('<path d="M40 120q-20-10-25-30" stroke="#c9481a"/>'),
    'cloud.svg': svg('<circle cx="80" cy="100" r="50" fill="#fff"/>'),
    'tie.svg': svg('<path d="M80 110l5 20h-10z" fill="#3b2618"/>'),
    'hat.svg': svg('<path d="M95 70h30l-15-25z" fill="#c42b1c"/>'),
  };
}

const wave = (bone, a, b) => ({ [bone]: [{ transform: a }, { transform: b }, { transform: a }] });

export function testManifest() {
  return {
    version: 'test-1',
    files: Object.keys(testSkinFiles()),
    size: 160,
    walk_speed_px_s: 70,
    bones: [
      { id: 'root', parent: null, pivot: [80, 160] },
      { id: 'body', parent: 'root', pivot: [80, 130], z: 1 },
      { id: 'tail', parent: 'root', pivot: [45, 125], z: 0 },
      { id: 'head', parent: 'body', pivot: [110, 110], z: 2 },
      { id: 'poof', parent: 'root', pivot: [80, 100], z: 9 },
    ],
    parts: [
      { id: 'body', file: 'body.svg', bone: 'body' },
      { id: 'head', file: 'head.svg', bone: 'head' },
      { id: 'eyes_open', file: 'eyes_open.svg', bone: 'head', z: 1, group: 'eyes', default: true },
      { id: 'eyes_closed', file: 'eyes_closed.svg', bone: 'head', z: 1, group: 'eyes' },
      { id: 'mark', file: 'mark.svg', bone: 'head', z: 3, group: 'marks' },
      { id: 'tail', file: 'tail.svg', bone: 'tail' },
      { id: 'cloud', file: 'cloud.svg', bone: 'poof' },
    ],
    blink: { from: 'eyes_open', to: 'eyes_closed' },
    poof: { bones: ['poof'], duration: 500 },
    outfits: { lavoro: [{ file: 'tie.svg', bone: 'body', z: 3 }] },
    seasonal: { inverno: { from: '12-01', to: '01-06', items: [{ file: 'hat.svg', bone: 'head', z: 4 }] } },
    animations: {
      idle: { duration: 2000, blink: true, bones: wave('body', 'translateY(0px)', 'translateY(-2px)') },
      sit: { duration: 2000, blink: true, bones: wave('body', 'translateY(4px)', 'translateY(5px)') },
      walk: {
        duration: 600,
        speed_px_s: 70,
        bones: { ...wave('body', 'translateY(0px)', 'translateY(-3px)'), ...wave('tail', 'rotate(0deg)', 'rotate(10deg)') },
      },
      sleep: { duration: 3000, show: ['eyes_closed'], bones: wave('body', 'scaleY(0.95)', 'scaleY(0.9)') },
      curious: { duration: 1000, show: ['mark'], blend_ms: 300, bones: wave('head', 'rotate(0deg)', 'rotate(-8deg)') },
      confused: { duration: 1000, show: ['mark'], bones: wave('head', 'rotate(5deg)', 'rotate(-5deg)') },
      jump: { loop: false, duration: 400, blend_ms: 100, bones: wave('root', 'translateY(0px)', 'translateY(-30px)') },
      dig: { loop: false, duration: 300, iterations: 2, hide_outfit: true, bones: wave('body', 'rotate(0deg)', 'rotate(15deg)') },
    },
  };
}

export function testSkin() {
  return { manifest: testManifest(), files: testSkinFiles() };
}

export const TEST_STATE = {
  anim: 'idle',
  facing: 'right',
  outfit: null,
  seasonal: true,
  clip: { left: 0, right: 0 },
  today_override: null,
};
