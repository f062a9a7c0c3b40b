// The shipped skin's rig at rest, for the scripts that draw still pictures of the
// kessa (picture.mjs, icons.mjs): the skin read from resources/files/skin, a
// headless chromium, and the rig built in a page as the pet page builds it.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/pages/package.json'));
const { chromium } = require('playwright-core');

export const RIG = 160;

export function readSkin() {
  const skin = path.join(root, 'resources/files/skin');
  const manifest = JSON.parse(fs.readFileSync(path.join(skin, 'manifest.json'), 'utf8'));
  const files = Object.fromEntries(manifest.files.map((file) => [file, fs.readFileSync(path.join(skin, file), 'utf8')]));
  return { manifest, files };
}

// Runs in the page. Bones nest as the manifest says; parts show as the idle
// animation shows them. Only the bones under `view.under` when given (a bone
// id); the square of the rig (x, y, side, in rig units) drawn at `view.size` pixels.
const build = (manifest, files, rig, view) => {
  const url = (file) => 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(files[file]);
  const stage = document.getElementById('stage');
  stage.style.cssText = `position:absolute;left:0;top:0;width:${rig}px;height:${rig}px;transform-origin:0 0;`
    + `transform:scale(${view.size / view.side}) translate(${-view.x}px, ${-view.y}px)`;
  const insert = (parent, element, z) => {
    element.dataset.z = z;
    const next = [...parent.children].find((child) => Number(child.dataset.z) > z);
    parent.insertBefore(element, next || null);
  };
  const bones = {};
  const kept = new Set();
  for (const bone of manifest.bones) {
    if (!view.under || bone.id === view.under || kept.has(bone.parent)) kept.add(bone.id);
  }
  for (const bone of manifest.bones) {
    const element = document.createElement('div');
    element.style.cssText = `position:absolute;inset:0;transform-origin:${bone.pivot[0]}px ${bone.pivot[1]}px`;
    if (bone.parent === null || !bones[bone.parent]) stage.appendChild(element);
    else insert(bones[bone.parent], element, bone.z || 0);
    element.dataset.z = bone.z || 0;
    bones[bone.id] = element;
  }
  const idle = manifest.animations.idle;
  const shown = new Set(Array.isArray(idle.show) ? idle.show : []);
  const listedGroups = new Set(manifest.parts.filter((part) => part.group && shown.has(part.id)).map((part) => part.group));
  for (const part of manifest.parts) {
    const visible = !part.group || shown.has(part.id) || (part.default && !listedGroups.has(part.group));
    if (!visible || !kept.has(part.bone)) continue;
    const image = document.createElement('img');
    image.src = url(part.file);
    image.style.cssText = `position:absolute;left:0;top:0;width:${rig}px;height:${rig}px`;
    insert(bones[part.bone], image, part.z || 0);
  }
  const poof = manifest.poof ? (manifest.poof.bones || [manifest.poof.bone]) : [];
  for (const id of poof) bones[id].style.opacity = 0;
  return Promise.all([...stage.querySelectorAll('img')].map((image) => image.decode()));
};

// Opens chromium; `draw(view)` answers a PNG of the rig seen through `view`, and
// `page` is left for other questions about the rig just drawn.
export async function withRig(work) {
  const { manifest, files } = readSkin();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const page = await browser.newPage();
    const draw = async (view) => {
      await page.setViewportSize({ width: view.size, height: view.size });
      await page.setContent('<!doctype html><html><body style="margin:0;background:transparent"><div id="stage"></div></body></html>');
      await page.evaluate(`(${build.toString()})(${JSON.stringify(manifest)}, ${JSON.stringify(files)}, ${RIG}, ${JSON.stringify(view)})`);
      return page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: view.size, height: view.size } });
    };
    return await work({ draw, page });
  } finally {
    await browser.close();
  }
}
