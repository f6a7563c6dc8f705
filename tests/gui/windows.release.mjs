// The portable Windows release as a player gets it: the archive that scripts/build-windows.sh
// makes (scripts/make-windows-zip.py, here over this build's quorix.exe), unpacked into a
// folder whose path has accents and spaces, and its quorix.exe started from there under Wine
// in browser mode with no data folder given. The program must serve the pages of its own
// folder, load the speech library that lies beside it, and keep the player's files in the
// unpacked folder. Run by the Windows stage; every wait is generous (Wine on two loaded cores).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {eventually, launchBrowser, logTexts, openPanel, request, startProgram} from './harness.mjs';
import {packRelease as pack, ROOT, unpackRelease} from './release_archive.mjs';

const VOSK_DIR = path.join(ROOT, 'third_party', 'vosk', 'win-x86_64');

let work;
let archive;
let folder;  // the unpacked QUORIX folder
let program;

// Every file under `dir`, as sorted relative paths with forward slashes.
function filesUnder(dir) {
  return fs.readdirSync(dir, {recursive: true, withFileTypes: true})
      .filter((e) => e.isFile())
      .map(
          (e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name))
                     .split(path.sep)
                     .join('/'))
      .sort();
}

function call(method, args = []) {
  return request(program, '/api/call', {
    method: 'POST',
    body: JSON.stringify({method, args}),
    headers: {'X-Quorix-Token': program.token, 'Content-Type': 'application/json'}
  });
}

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorix-release-'));
  archive = path.join(work, 'quorix-windows-x64.zip');
  pack(archive);
  folder = unpackRelease(archive, path.join(work, 'Jeux vidéo', 'Hélène à bord'));
});
after(async () => {
  await program?.stop();
  fs.rmSync(work, {recursive: true, force: true});
});

test(
    'the archive holds the program, the speech library, the pages, the notes and the read-me',
    () => {
      const copies = new Map([
        ['quorix.exe', process.env.QUORIX_PROGRAM],
        ['patch_maj.txt', path.join(ROOT, 'patch_maj.txt')],
      ]);
      for (const dll
               of ['libvosk.dll', 'libgcc_s_seh-1.dll', 'libstdc++-6.dll', 'libwinpthread-1.dll'])
        copies.set(dll, path.join(VOSK_DIR, dll));
      for (const page of filesUnder(path.join(ROOT, 'gui')))
        copies.set('gui/' + page, path.join(ROOT, 'gui', page));
      assert.deepEqual(filesUnder(folder), [...copies.keys(), 'LISEZMOI.txt'].sort());
      for (const [name, source] of copies) {
        assert.ok(
            fs.readFileSync(path.join(folder, name)).equals(fs.readFileSync(source)),
            `${name} differs from ${source}`);
      }
      // For Notepad: a byte-order mark and CR LF line ends, the text itself unchanged.
      const readme = fs.readFileSync(path.join(folder, 'LISEZMOI.txt'));
      assert.ok(
          readme.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), 'no byte-order mark');
      const text = readme.subarray(3).toString('utf8');
      assert.doesNotMatch(text, /[^\r]\n/, 'a line ends without CR');
      assert.equal(
          text.replaceAll('\r\n', '\n'),
          fs.readFileSync(path.join(ROOT, 'scripts/windows-release/LISEZMOI.txt'), 'utf8'));
    });

test('the program is a windowed one: no console opens beside the panel', () => {
  // The PE header's subsystem field: 2 for a windowed program, 3 for a console one.
  const exe = fs.readFileSync(path.join(folder, 'quorix.exe'));
  const pe = exe.readUInt32LE(0x3c);
  assert.equal(exe.toString('latin1', pe, pe + 4), 'PE\0\0');
  assert.equal(exe.readUInt16LE(pe + 24), 0x20b, 'not a 64-bit image');
  assert.equal(exe.readUInt16LE(pe + 24 + 68), 2);
});

test('the same inputs make the same archive, byte for byte', () => {
  const again = path.join(work, 'again.zip');
  pack(again);
  assert.ok(fs.readFileSync(again).equals(fs.readFileSync(archive)));
});

test(
    'started from the unpacked folder, it serves its own pages and keeps the data there',
    async () => {
      // The shipped page marked, to tell it from the source tree's that a build tree falls back on.
      const marker = '<!-- copie décompressée -->';
      fs.appendFileSync(path.join(folder, 'gui', 'index.html'), '\n' + marker + '\n');
      program = await startProgram({
        baseDir: folder,
        program: path.join(folder, 'quorix.exe'),
        env: {QUORIX_BASE_DIR: undefined},
      });

      const page = await request(program, '/t/' + program.token + '/');
      assert.equal(page.status, 200);
      assert.ok(page.body.includes(marker), 'the page is not the unpacked folder\'s');

      // The first start writes the default command list, and a setting is saved, in that folder.
      await eventually(
          () => fs.existsSync(path.join(folder, 'commands.json')),
          {timeout: 120000, what: 'commands.json in the unpacked folder'});
      const set = await call('set_listen_mode', ['push_to_talk']);
      assert.equal(set.status, 200);
      await eventually(
          () => program.readJson('audio_config.json').listen_mode === 'push_to_talk',
          {timeout: 120000, what: 'the listening mode saved in the unpacked folder'});

      // The notes are the shipped file beside the program.
      const notes = JSON.parse((await call('get_patch_notes')).body);
      assert.equal(
          notes.value,
          fs.readFileSync(path.join(ROOT, 'patch_maj.txt'), 'utf8').replace(/^\uFEFF/, '').trim());

      // The start-up check finds libvosk.dll and its DLLs beside the program.
      const browser = await launchBrowser();
      try {
        const panel = await openPanel(browser, program);
        const ended = (t) => t.startsWith('Dépendances ') || /dépendance\(s\) manquante/.test(t);
        await eventually(
            async () => (await logTexts(panel)).some(ended),
            {timeout: 120000, what: 'the end of the start-up check'});
        const lines = await logTexts(panel);
        assert.ok(lines.includes('Vérification : Vosk (reconnaissance vocale)'), lines.join('\n'));
        assert.ok(!lines.some((t) => t.startsWith('Indisponible : Vosk')), lines.join('\n'));
        assert.deepEqual(panel.problems, []);
      } finally {
        await browser.close();
      }
    });
