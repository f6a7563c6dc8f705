// The browser host's dialogs answered by the page: a typed folder, a download for export, an
// upload for import (after which the program closes itself).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';

import {eventually, logTexts, recordToasts, settleWithin, showSection, withPanel} from './harness.mjs';

let program;
let browser;
let page;
let archive;

withPanel((shared) => ({program, browser, page} = shared));

test('browse_model takes a typed folder; cancelling keeps the current one', async () => {
  await showSection(page, 'listening');
  const before = await page.inputValue('#model-path');
  await page.click('#model-browse');
  const input = page.locator('.qx-modal[data-dialog-kind=folder] input');
  await input.fill('/srv/modeles/vosk-fr');
  await input.press('Enter');
  await eventually(
      async () => (await page.inputValue('#model-path')) === '/srv/modeles/vosk-fr',
      {what: 'the chosen folder'});

  await page.click('#model-browse');
  await page.locator('.qx-modal[data-dialog-kind=folder] input').press('Escape');
  await page.waitForSelector('.qx-modal', {state: 'detached'});
  // The call resolves with null; the field keeps the folder chosen before.
  await page.waitForFunction(() => !document.querySelector('#model-browse').disabled);
  assert.equal(await page.inputValue('#model-path'), '/srv/modeles/vosk-fr');
  assert.notEqual(before, '/srv/modeles/vosk-fr');
});

test('export with all profiles downloads a ZIP archive with the configuration', async () => {
  await showSection(page, 'system');
  await page.check('#export-all');
  const toasts = await recordToasts(page);
  const [download] = await Promise.all(
      [page.waitForEvent('download', {timeout: 60000}), page.click('#export-btn')]);
  assert.match(download.suggestedFilename(), /^quorix_config_profils_\d{8}_\d{6}\.zip$/);
  archive = path.join(program.baseDir, 'test-export.zip');
  await download.saveAs(archive);
  const bytes = fs.readFileSync(archive);
  assert.equal(bytes.subarray(0, 2).toString('latin1'), 'PK');
  const names = bytes.toString('latin1');
  assert.ok(names.includes('commands.json'));
  assert.ok(names.includes('profiles/'));
  // The player is told the name of the download, never the host's temporary folder.
  const {text: toast} = await eventually(
      async () => (await toasts()).find(
          (t) => t.kind === 'success' && t.text.startsWith('Configuration exportée')),
      {what: 'the export\'s toast'});
  assert.match(toast, /le téléchargement « quorix_config_profils_\d{8}_\d{6}\.zip » de ton navigateur/);
  assert.ok(!toast.includes(os.tmpdir()), toast);
  const line = await eventually(
      async () => (await logTexts(page)).find((t) => t.startsWith('Configuration exportée')),
      {what: 'the export line in the journal'});
  assert.ok(!line.includes(os.tmpdir()), line);
});

test('a damaged archive is one journal line, the program\'s, and the answer a toast', async () => {
  await showSection(page, 'system');
  const damaged = path.join(program.baseDir, 'abime.zip');
  fs.writeFileSync(damaged, 'ceci n\'est pas une archive');
  const toasts = await recordToasts(page);
  const before = (await logTexts(page)).length;
  await page.click('#import-btn');
  const file = page.locator('.qx-modal[data-dialog-kind=open] input[type=file]');
  await file.waitFor({state: 'attached', timeout: 60000});
  await file.setInputFiles(damaged);
  // The answer's text, shown as a toast of its own.
  const {text: reason} = await eventually(
      async () => (await toasts()).find((t) => t.kind === 'error' && !t.text.startsWith('[Erreur]')),
      {what: 'the answer\'s toast'});
  await page.waitForFunction(() => !document.querySelector('#import-btn').disabled);
  const added = await eventually(async () => {
    const lines = (await logTexts(page)).slice(before);
    return lines.length ? lines : null;
  }, {what: 'the journal line'});
  assert.deepEqual(added, ['[Erreur] Import de la configuration : ' + reason]);
});

test('import uploads the chosen archive, restores it and closes the program', async () => {
  assert.ok(archive, 'the export test ran first');
  const exported = program.readJson('commands.json');
  // A change after the export, which the import must undo.
  await page.evaluate(() => Q.api.add_command('temporaire', 't'));
  assert.ok(program.readJson('commands.json').some((c) => c.phrase === 'temporaire'));

  // One click opens the archive's choice; the card says beforehand that QUORIX closes after.
  assert.match(await page.innerText('#section-system'), /QUORIX se ferme ensuite/);
  await page.click('#import-btn');
  const file = page.locator('.qx-modal[data-dialog-kind=open] input[type=file]');
  await file.waitFor({state: 'attached', timeout: 60000});
  await file.setInputFiles(archive);
  const done = page.locator('.qx-modal', {hasText: 'Configuration importée'});
  await done.waitFor({timeout: 60000});
  assert.match(await done.innerText(), /QUORIX doit redémarrer .* relance-le ensuite/);
  assert.deepEqual(program.readJson('commands.json'), exported);
  await done.getByRole('button', {name: 'Fermer QUORIX maintenant'}).click();
  // The exit itself is what is checked, not its speed: a sanitized program on a loaded machine
  // takes its time to write its files and end its threads.
  const end = await settleWithin(program.exited, 120000, 'still running');
  assert.deepEqual(end, {code: 0, signal: null});
  assert.equal(program.readJson('commands.json').some((c) => c.phrase === 'temporaire'), false);
  // The page that stays says what happened and what to do.
  assert.match(await page.innerText('.closed-screen'), /QUORIX est fermé.*relance QUORIX/s);
});
