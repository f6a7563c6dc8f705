// The portable Windows release as scripts/build-windows.sh packs it (scripts/make-windows-zip.py),
// here over the test build's quorix.exe (QUORIX_PROGRAM), and unpacked as a player would.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const PACK = path.join(ROOT, 'scripts', 'make-windows-zip.py');
const PYTHON = process.env.QUORIX_PYTHON3 || 'python3';

export function packRelease(out) {
  execFileSync(
      PYTHON, [PACK, '--program', process.env.QUORIX_PROGRAM, '--out', out],
      {stdio: ['ignore', 'pipe', 'pipe']});
}

// Unpacks `archive` into `place` (made if missing); gives the QUORIX folder it holds.
export function unpackRelease(archive, place) {
  fs.mkdirSync(place, {recursive: true});
  execFileSync(PYTHON, ['-m', 'zipfile', '-e', archive, place]);
  return path.join(place, 'QUORIX');
}
