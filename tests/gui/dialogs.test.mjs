// The browser host's dialogs answered by the page: a typed folder, a download for export, an
// upload for import (after which the program closes itself).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {eventually, showSection, withPanel} from './harness.mjs';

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
  await page.waitForSelector('.toast-success >> text=Configuration exportée');
});

test('import uploads the chosen archive, restores it and closes the program', async () => {
  assert.ok(archive, 'the export test ran first');
  const exported = program.readJson('commands.json');
  // A change after the export, which the import must undo.
  await page.evaluate(() => Q.api.add_command('temporaire', 't'));
  assert.ok(program.readJson('commands.json').some((c) => c.phrase === 'temporaire'));

  await page.click('#import-btn');
  await page.locator('.qx-modal button[type=submit]').click();  // "Choisir l'archive…"
  const file = page.locator('.qx-modal[data-dialog-kind=open] input[type=file]');
  await file.waitFor({state: 'attached', timeout: 60000});
  await file.setInputFiles(archive);
  await page.waitForSelector('.qx-modal >> text=Import terminé', {timeout: 60000});
  assert.deepEqual(program.readJson('commands.json'), exported);
  await page.locator('.qx-modal button[type=submit]').click();  // "Fermer l'application"
  const end = await Promise.race(
      [program.exited, new Promise((r) => setTimeout(() => r('still running'), 10000))]);
  assert.deepEqual(end, {code: 0, signal: null});
  assert.equal(program.readJson('commands.json').some((c) => c.phrase === 'temporaire'), false);
});
