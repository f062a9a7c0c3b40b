// The program's icon for the desktop's application menu: the kessa's head (the
// "head" bone and the bones under it: ears, eyes, mouth) from the shipped skin's
// idle pose at rest, as the tray icon shows it, centred in a square with a small
// margin and drawn by chromium at each size into
// resources/desktop/hicolor/<size>x<size>/apps/brivo.png.
//
//   node tools/skin/icons.mjs              (from the repository root; needs chromium
//                                           and tests/pages/node_modules)
import fs from 'node:fs';
import path from 'node:path';
import { root, RIG, withRig } from './rig.mjs';

const SIZES = [48, 128, 256];
const MARGIN = 0.04;  // of the square's side, on each side

// The box (in rig units) of what the head draws, from a large picture of it.
const headBox = async ({ draw, page }) => {
  const size = RIG * 8;
  const png = await draw({ under: 'head', x: 0, y: 0, side: RIG, size });
  const box = await page.evaluate(async ({ data, size }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = size;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, size, size).data;
    let left = size, top = size, right = -1, bottom = -1;
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        if (pixels[(y * size + x) * 4 + 3] === 0) continue;
        left = Math.min(left, x); right = Math.max(right, x);
        top = Math.min(top, y); bottom = Math.max(bottom, y);
      }
    }
    return { left, top, right: right + 1, bottom: bottom + 1 };
  }, { data: png.toString('base64'), size });
  const unit = size / RIG;
  return { left: box.left / unit, top: box.top / unit, right: box.right / unit, bottom: box.bottom / unit };
};

await withRig(async (rig) => {
  const box = await headBox(rig);
  const inner = Math.max(box.right - box.left, box.bottom - box.top);
  const side = inner / (1 - 2 * MARGIN);
  const x = (box.left + box.right) / 2 - side / 2;
  const y = (box.top + box.bottom) / 2 - side / 2;
  for (const size of SIZES) {
    const png = await rig.draw({ under: 'head', x, y, side, size });
    const out = path.join(root, `resources/desktop/hicolor/${size}x${size}/apps/brivo.png`);
    fs.mkdirSync(path.dirname(out), { recursive: true });
    fs.writeFileSync(out, png);
    console.log(`${out}: ${png.length} bytes`);
  }
});
