// The system section as a player meets it on a fresh start: the version and its notes, the
// update check of a build without an update server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {eventually, logTexts, showSection, withPanel} from './harness.mjs';

let program;
let browser;
let page;

withPanel((shared) => ({program, browser, page} = shared));

// The version the notes beside the program name: what the build took as its own.
function notesVersion() {
  const notes = fs.readFileSync(
      path.join(path.dirname(fs.realpathSync(process.env.QUORIX_PROGRAM)), 'patch_maj.txt'),
      'utf8');
  return /^v(\d+\.\d+(?:\.\d+)?)/m.exec(notes)[1];
}

test('the footer shows the built version and the notes beside the program', async () => {
  const version = notesVersion();
  assert.equal(version, process.env.QUORIX_VERSION);
  assert.equal(await page.textContent('#version-btn'), 'v' + version);
  await showSection(page, 'system');
  assert.equal(await page.textContent('#app-version'), 'v' + version);
  await page.click('#notes-btn');
  const notes = await page.waitForSelector('.qx-modal pre.notes');
  assert.match(await notes.textContent(), new RegExp('^v' + version.replace(/\./g, '\\.') + ' '));
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qx-modal', {state: 'detached'});
});

test('an update check that cannot happen says so, never "up to date"', async () => {
  await showSection(page, 'system');
  await page.click('#update-check');
  await eventually(async () => (await page.textContent('#update-result')) !== '',
                   {what: 'the update result'});
  assert.equal(
      await page.textContent('#update-result'), 'Vérification des mises à jour non configurée.');
  assert.equal(await page.getAttribute('#update-result', 'data-state'), 'unchecked');
  // The journal's line is pushed on the event stream, the result answered on the call's
  // socket: either may come first.
  await eventually(async () => (await logTexts(page))
                                   .some((l) => l.startsWith('[Info] Vérification des mises à jour non configurée')),
                   {what: 'the journal line of the check'});
});

test('without the server tool the assistant shows the steps to install it, not a button', async () => {
  await showSection(page, 'assistant');
  await page.waitForSelector('#ai-install-steps', {state: 'visible'});
  assert.equal(await page.isVisible('#ai-install'), false);
  const steps = await page.$$eval('#ai-install-steps-list li', (n) => n.map((x) => x.textContent));
  assert.equal(steps.length, 3);
  assert.match(steps[0], /^Installe Ollama pour Linux en suivant les instructions de https:\/\//);
  assert.match(steps[2], /Revérifier/);
});

test('the reset offers no server uninstall where it would do nothing', async () => {
  await showSection(page, 'system');
  await page.click('#reset-btn');
  await page.waitForSelector('.qx-modal');
  assert.equal(await page.locator('#reset-ollama').count(), 0);
  assert.match(await page.textContent('.qx-modal'), /Commandes, profils, réglages/);
  await page.getByRole('button', {name: 'Annuler'}).click();
  await page.waitForSelector('.qx-modal', {state: 'detached'});
  assert.equal(fs.existsSync(program.file('commands.json')), true);
});

test('Game.log can be pointed to by typing it or browsing to its folder, and is followed', async () => {
  await showSection(page, 'system');
  // Where a launcher the search does not know put the game.
  const live = path.join(program.baseDir, 'jeux', 'StarCitizen', 'LIVE');
  fs.mkdirSync(live, {recursive: true});
  const log = path.join(live, 'Game.log');

  // Typed, before the game has made it: kept, with a warning.
  await page.fill('#gl-path', log);
  await page.click('#gl-path-save');
  await eventually(async () => (await page.getAttribute('#gl-path-note', 'data-warn')) === 'true',
                   {what: 'the missing-file warning'});
  assert.equal(program.readJson('ai_config.json').game_log_path, log);

  // Browsed to: the browser host takes a typed folder, which stands for the log inside it.
  fs.writeFileSync(log, '<2024-01-01T00:00:00.000Z> début\n');
  await page.fill('#gl-path', '');
  await page.click('#gl-path-browse');
  const input = page.locator('.qx-modal[data-dialog-kind=folder] input');
  await input.fill(live);
  await input.press('Enter');
  await eventually(async () => (await page.inputValue('#gl-path')) === log, {what: 'the log'});
  assert.equal(await page.getAttribute('#gl-path-note', 'data-warn'), 'false');

  // Followed from there once the watcher is on.
  await page.click('label.switch:has(#gl-enabled)');
  await eventually(async () => (await logTexts(page)).includes('Surveillance de ' + log),
                   {what: 'the watcher on the chosen log'});
  await page.click('label.switch:has(#gl-enabled)');
  await eventually(() => program.readJson('ai_config.json').game_log_enabled === false,
                   {what: 'the watcher off again'});
});
