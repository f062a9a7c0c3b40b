// Contact sheet of the skin: node preview.mjs out.png spec...   spec = anim[:frames][:outfit|season]
import fs from 'node:fs';
import { chromium } from '/work/main/tests/pages/node_modules/playwright-core/index.mjs';
const dir = '/work/main/resources/files/skin';
const manifest = JSON.parse(fs.readFileSync(`${dir}/manifest.json`, 'utf8'));
const files = {};
for (const f of manifest.files) files[f] = fs.readFileSync(`${dir}/${f}`, 'utf8');
const [outPng, ...specs] = process.argv.slice(2);
const scale = Number(process.env.SCALE || 1);
const html = `<!doctype html><html><head><style>
body{margin:0;background:#fff;font:11px sans-serif}
.row{display:flex;align-items:flex-end;gap:4px;margin:2px}
.lab{width:70px}
.cell{width:${160*scale}px;height:${200*scale}px;position:relative;background:#eef3f8;border-bottom:2px solid #8a9;overflow:hidden}
.stage{position:absolute;left:0;top:${40*scale}px;width:160px;height:160px;transform:scale(${scale});transform-origin:0 0;overflow:visible}
.rig{position:relative;width:160px;height:160px}
.bone{position:absolute;inset:0}
.bone img{position:absolute;left:0;top:0;width:160px;height:160px}
.t{position:absolute;left:2px;top:1px;color:#567}
</style></head><body><div id="root"></div></body></html>`;
const script = (manifest, files, specs) => {
  const anims = [];
  const url = (f) => 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(files[f]);
  const addSorted = (parent, el, z) => {
    el.dataset.z = z;
    const next = [...parent.children].find((c) => Number(c.dataset.z) > z);
    parent.insertBefore(el, next || null);
  };
  const build = (animName, t, extra, mirror) => {
    const a = manifest.animations[animName];
    const rig = document.createElement('div'); rig.className = 'rig';
    const bones = {};
    for (const b of manifest.bones) {
      const el = document.createElement('div'); el.className = 'bone'; el.dataset.bone = b.id;
      el.style.transformOrigin = `${b.pivot[0]}px ${b.pivot[1]}px`;
      if (b.parent === null) rig.appendChild(el); else addSorted(bones[b.parent], el, b.z || 0);
      el.dataset.z = b.z || 0;
      bones[b.id] = el;
    }
    if (mirror) bones[manifest.bones[0].id].style.scale = '-1 1';
    const show = new Set(Array.isArray(a.show) ? a.show : []);
    const groupsListed = new Set(manifest.parts.filter((p) => p.group && show.has(p.id)).map((p) => p.group));
    for (const p of manifest.parts) {
      const img = document.createElement('img'); img.src = url(p.file); img.dataset.part = p.id;
      let vis = !p.group || show.has(p.id) || (p.default && !groupsListed.has(p.group));
      img.style.opacity = vis ? 1 : 0;
      addSorted(bones[p.bone], img, p.z || 0);
    }
    const poofBones = manifest.poof ? (manifest.poof.bones || [manifest.poof.bone]) : [];
    for (const id of poofBones) bones[id].style.opacity = 0;
    let accs = [];
    if (extra && manifest.outfits && manifest.outfits[extra]) accs = manifest.outfits[extra];
    else if (extra && manifest.seasonal && manifest.seasonal[extra]) accs = manifest.seasonal[extra].items;
    for (const acc of accs) {
      const img = document.createElement('img'); img.src = url(acc.file); img.dataset.accessory = acc.file;
      if (a.hide_outfit) img.style.opacity = 0;
      addSorted(bones[acc.bone], img, acc.z || 0);
    }
    if (extra === 'poof') {
      for (const id of poofBones) { bones[id].style.opacity = 1; bones[id].style.transform = 'scale(1.05)'; }
    }
    const loop = a.loop === true || (a.loop === undefined && a.iterations === undefined);
    const iters = loop ? Infinity : Math.min(100, Math.max(1, a.iterations || 1));
    const adur = Math.max(16, a.duration || 1000);
    for (const [bone, tr] of Object.entries(a.bones || {})) {
      const frames = Array.isArray(tr) ? tr : tr.frames;
      const dur = Array.isArray(tr) ? adur : Math.max(16, tr.duration || adur);
      const an = bones[bone].animate(frames, { duration: dur, iterations: iters, iterationStart: (tr.iterationStart || 0), fill: 'both' });
      an.pause(); an.currentTime = t;
    }
    return rig;
  };
  const root = document.getElementById('root');
  for (const spec of specs) {
    const [name, nStr, extra, mir] = spec.split(':');
    const a = manifest.animations[name];
    const loop = a.loop === true || (a.loop === undefined && a.iterations === undefined);
    let total = Math.max(16, a.duration || 1000);
    for (const tr of Object.values(a.bones || {})) if (!Array.isArray(tr) && tr.duration && !loop) total = Math.max(total, tr.duration);
    const n = Number(nStr || 6);
    const row = document.createElement('div'); row.className = 'row';
    const lab = document.createElement('div'); lab.className = 'lab'; lab.textContent = name + (extra ? ' ' + extra : ''); row.appendChild(lab);
    for (let i = 0; i < n; i++) {
      const t = n === 1 ? 0 : (loop ? total * i / n : total * i / (n - 1));
      const cell = document.createElement('div'); cell.className = 'cell';
      const st = document.createElement('div'); st.className = 'stage';
      st.appendChild(build(name, t, extra, mir === 'm'));
      cell.appendChild(st);
      const tl = document.createElement('div'); tl.className = 't'; tl.textContent = Math.round(t); cell.appendChild(tl);
      row.appendChild(cell);
    }
    root.appendChild(row);
  }
};
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1400, height: 300 } });
const errors = [];
page.on('pageerror', (e) => errors.push(String(e)));
page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text()); });
await page.setContent(html);
await page.evaluate(`(${script.toString()})(${JSON.stringify(manifest)}, ${JSON.stringify(files)}, ${JSON.stringify(specs)})`);
await page.waitForTimeout(300);
await page.screenshot({ path: outPng, fullPage: true });
if (errors.length) console.log(errors.join('\n'));
await browser.close();
