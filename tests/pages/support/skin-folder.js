// Reads a skin folder the way the program's load_skin command does and gives
// the same JSON shape: {manifest, files}. Throws with load_skin's failure
// texts, so a test fails on exactly what would make the program refuse it.

import fs from 'node:fs';
import path from 'node:path';

const MAX_FILES = 64;
const MAX_BYTES = 524288;

export function readSkinFolder(folder) {
  let text;
  try {
    text = fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8');
  } catch (error) {
    throw new Error(`manifest: ${error.message}`);
  }
  let manifest;
  try {
    manifest = JSON.parse(text);
  } catch (error) {
    throw new Error(`manifest non valido: ${error.message}`);
  }
  if (typeof manifest !== 'object' || manifest === null || Array.isArray(manifest) || !Array.isArray(manifest.files)) {
    throw new Error('manifest senza "files"');
  }
  if (manifest.files.length > MAX_FILES) throw new Error(`troppi file nel manifest (${manifest.files.length})`);
  const files = {};
  for (const name of manifest.files) {
    const plain = typeof name === 'string' && name !== '.' && name !== '..' && !name.includes('/') && name.length > 0;
    const lower = typeof name === 'string' ? name.toLowerCase() : '';
    if (!plain || Buffer.byteLength(lower) < 4 || !lower.endsWith('.svg')) {
      throw new Error(`nome di file non valido: ${JSON.stringify(name)}`);
    }
    const file = path.join(folder, name);
    const stat = fs.statSync(file);
    if (!stat.isFile() || stat.size > MAX_BYTES) throw new Error(`${name}: non è un file regolare entro 512 KB`);
    files[name] = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(file));
  }
  return { manifest, files };
}

// The animation lengths load_skin records for the engine: positive, finite,
// at most 60000 ms, rounded.
export function skinDurations(manifest, animNames) {
  const durations = {};
  const animations = manifest.animations ?? {};
  for (const [name, animation] of Object.entries(animations)) {
    if (!animNames.includes(name)) continue;
    const duration = animation?.duration;
    if (typeof duration === 'number' && Number.isFinite(duration) && duration > 0 && duration <= 60000) {
      durations[name] = Math.round(duration);
    }
  }
  return durations;
}
