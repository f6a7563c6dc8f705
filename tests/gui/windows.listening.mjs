// The voice chain of the Windows program as a player gets and uses it, under Wine: the portable
// release's archive is unpacked and its quorix.exe started from there with no data folder given
// (the player's files then live beside it), speech played into a
// private PulseAudio server's null sink reaches that quorix.exe through WASAPI (Wine's PulseAudio
// driver), libvosk.dll hears it with the tests' model loaded from a folder named "modèle", each
// command of the default list comes out once as the journal's "Reconnu" line, and its key is
// pressed with SendInput: key_watcher.exe, another Windows program with its own low-level
// keyboard hook, sees each key's scan code arrive as injected input, in the order spoken.
//
// Run by the Windows stage after the tests' model and the Linux libvosk's reference recordings
// are made; skipped with the reason when a piece is missing here. Every wait is generous: Wine
// on two loaded cores.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {
  eventually,
  launchBrowser,
  logTexts,
  openPanel,
  programSidePath,
  showSection,
  startProgram
} from './harness.mjs';
import {packRelease, unpackRelease} from './release_archive.mjs';
import {missingForSound, startSound, testModelDir} from './sound_and_screen.mjs';

// The default list's commands, by phrase: the position's set-1 scan code and extended flag
// that the game must receive for its key.
const KEYS = {
  'train d\'atterrissage': {key: 'n', sc: '31', ext: 0},
  'scanner': {key: 'v', sc: '2f', ext: 0},
  'poste combustion': {key: 'shift', sc: '2a', ext: 0},
  'mode quantique': {key: 'b', sc: '30', ext: 0},
  'bouclier': {key: 'insert', sc: '52', ext: 1},
};

const EMULATOR = process.env.QUORIX_EMULATOR || '';
const WATCHER = process.env.QUORIX_KEY_WATCHER || '';
const REFERENCE_DIR = process.env.QUORIX_VOSK_REFERENCE || '';

// The recordings the Linux libvosk heard as their phrase, each a command of the default list.
function spokenCommands() {
  const file = path.join(REFERENCE_DIR, 'reference.json');
  if (!REFERENCE_DIR || !fs.existsSync(file)) return [];
  return JSON.parse(fs.readFileSync(file, 'utf8'))
      .filter((r) => KEYS[r.phrase] && r.linux_texts.length === 1 &&
                  r.linux_texts[0] === r.phrase)
      .map((r) => ({phrase: r.phrase, wav: path.join(REFERENCE_DIR, r.wav), ...KEYS[r.phrase]}));
}

function whyMissing() {
  if (!EMULATOR) return 'programme Windows non émulé (QUORIX_EMULATOR)';
  const program = process.env.QUORIX_PROGRAM || '';
  if (!fs.existsSync(path.join(path.dirname(program), 'libvosk.dll')))
    return 'libvosk.dll absente (scripts/install-deps.sh)';
  if (!testModelDir()) return 'modèle vocal de test absent (scripts/make-test-model.sh)';
  if (!WATCHER || !fs.existsSync(WATCHER)) return 'key_watcher.exe absent';
  if (spokenCommands().length < 4) return 'enregistrements de référence absents (vosk_reference.py)';
  return missingForSound();
}

// key_watcher.exe under Wine: its lines, and its end when its standard input closes.
async function startWatcher(dir) {
  const file = path.join(dir, 'events.txt');
  const proc = spawn(EMULATOR, [WATCHER, programSidePath(file), '-'],
                     {stdio: ['pipe', 'ignore', 'ignore']});
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const lines = () => {
    if (!fs.existsSync(file)) return [];
    const text = fs.readFileSync(file, 'utf8').replaceAll('\r', '');
    return text.split('\n').slice(0, -1);  // a last line without its end is being written
  };
  await eventually(() => lines().includes('ready'), {timeout: 120000, what: 'key_watcher ready'});
  return {
    lines,
    async stop() {
      proc.stdin.end();
      const t = setTimeout(() => proc.kill('SIGKILL'), 30000);
      await exited;
      clearTimeout(t);
    },
  };
}

const HEARD = /^Reconnu : « (.+) »(?: \(confiance \d+ %\))? → (.+)$/;

async function heardLines(page) {
  return (await logTexts(page)).map((t) => HEARD.exec(t)).filter(Boolean).map((m) => ({
    heard: m[1],
    outcome: m[2]
  }));
}

// eventually(), with what was there when it gave up: the journal, or the hook's lines.
async function waitShowing(fn, what, shown) {
  try {
    return await eventually(fn, {timeout: 120000, what});
  } catch (error) {
    throw new Error(error.message + '; ' + (await shown()));
  }
}

const missing = whyMissing();
let dir;
let sound;
let watcher;
let program;
let browser;

before(async () => {
  if (missing) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorix-win-listen-'));
  // The model where a French player keeps it: a folder whose name is outside ASCII.
  fs.cpSync(testModelDir(), path.join(dir, 'modèle'), {recursive: true});
  // Its own sink's name: the Windows audio tests' server may run beside it in the same prefix.
  sound = await startSound({sink: 'quorix_listening_sink'});
  watcher = await startWatcher(dir);
  const archive = path.join(dir, 'quorix-windows-x64.zip');
  packRelease(archive);
  const folder = unpackRelease(archive, path.join(dir, 'Jeux vidéo'));
  program = await startProgram({
    baseDir: folder,
    program: path.join(folder, 'quorix.exe'),
    env: {...sound.env, QUORIX_BASE_DIR: undefined},
    files: {'checklist.json': JSON.stringify({hidden: true})}
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
  await watcher?.stop();
  await sound?.stop();
  if (dir) fs.rmSync(dir, {recursive: true, force: true});
});

test('spoken commands are heard by quorix.exe and their keys reach another program\'s hook',
     {skip: missing || false}, async () => {
       const page = await openPanel(browser, program);
       await showSection(page, 'listening');
       await page.fill('#model-path', programSidePath(path.join(dir, 'modèle')));
       // The level pushes of the listening stream, counted: the stream opens once the model has
       // loaded, and speech played before its first block would lose its start.
       await page.evaluate(() => {
         const shown = Q.onMicLevel;
         window.levelPushes = 0;
         Q.onMicLevel = (level) => {
           window.levelPushes++;
           if (shown) shown(level);
         };
       });
       await page.click('#listen-toggle');
       await eventually(async () => (await logTexts(page)).some((t) => t.startsWith('Modèle chargé')),
                        {timeout: 180000, what: 'the model loaded'});
       await eventually(() => page.evaluate(() => window.levelPushes > 0),
                        {timeout: 120000, what: 'the microphone\'s first block'});

       const commands = spokenCommands();
       let seen = watcher.lines().length;
       for (const [i, c] of commands.entries()) {
         await sound.play(c.wav);
         const journal = async () => 'journal: ' + (await logTexts(page)).join(' | ');
         const line = await waitShowing(async () => (await heardLines(page))[i],
                                        `the journal line of « ${c.phrase} »`, journal);
         assert.equal(line.heard, c.phrase);
         assert.ok(line.outcome.startsWith(c.phrase + ' ['), line.outcome);
         assert.ok(line.outcome.endsWith('(100 %)'), line.outcome);
         // The key goes down and up again, as a keyboard's would, after the previous one.
         const down = `key down sc=${c.sc} ext=${c.ext} inj=1`;
         const up = `key up sc=${c.sc} ext=${c.ext} inj=1`;
         await waitShowing(() => {
           const fresh = watcher.lines().slice(seen);
           const at = fresh.findIndex((l) => l.startsWith(down));
           if (at < 0) return false;
           const release = fresh.slice(at + 1).findIndex((l) => l.startsWith(up));
           if (release < 0) return false;
           seen += at + 1 + release + 1;
           return true;
         }, `the key ${c.key} of « ${c.phrase} » at the hook`,
                           async () => 'hook: ' + watcher.lines().slice(seen).join(' | '));
       }
       // One line per utterance, nothing heard twice.
       assert.deepEqual((await heardLines(page)).map((l) => l.heard), commands.map((c) => c.phrase));
       await page.click('#listen-toggle');
       assert.deepEqual(page.problems, []);
     });
