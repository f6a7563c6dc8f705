// Every section at the two reference window sizes, kept as artefacts; the layout must fit
// the window (no sideways scrolling) and the scripts must not complain.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {ARTIFACTS_DIR, launchBrowser, openPage, openPanel, screenshot, showSection, startProgram} from './harness.mjs';

const SIZES = [
  {width: 860, height: 640},
  {width: 1920, height: 1080},
];
const SECTIONS =
    ['commands', 'listening', 'audio', 'profiles', 'assistant', 'speech', 'system', 'journal'];

let program;
let browser;

before(async () => {
  program = await startProgram();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

for (const size of SIZES) {
  test(`every section fits a ${size.width}x${size.height} window`, async () => {
    const page = await openPanel(browser, program, {viewport: size});
    await page.evaluate(() => {
      appendLog('Modèle chargé. Écoute en cours... (micro : défaut)', 'success');
      appendLog('Reconnu : « train d\'atterrissage »', 'info');
      setStatus('listening', 'Écoute en cours', 'Micro actif');
      micLevelUpdate(2400);
      aiUserMessage('Quelle est la station la plus proche ?');
      aiReceiveMessage('Port Olisar est à 12 000 km, commandant.');
    });
    for (const s of SECTIONS) {
      await showSection(page, s);
      const overflow = await page.evaluate(() => {
        const c = document.querySelector('.content');
        return {
          page: document.documentElement.scrollWidth - window.innerWidth,
          content: c.scrollWidth - c.clientWidth
        };
      });
      assert.ok(
          overflow.page <= 0 && overflow.content <= 0,
          `${s} overflows sideways at ${size.width}: ${JSON.stringify(overflow)}`);
      await screenshot(page, 'panel-' + s);
    }
    // A dialog, keyboard-usable: focus starts inside it and Escape closes it.
    await showSection(page, 'commands');
    await page.click('#cmd-add');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'f-phrase');
    await screenshot(page, 'panel-command-form');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.qx-modal', {state: 'detached'});
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });
}

test('the states a player meets on a fresh machine, kept as artefacts', async () => {
  const page = await openPanel(browser, program, {viewport: {width: 1280, height: 800}});
  // The update check of a build without a server, and a Game.log place the game has not made.
  await showSection(page, 'system');
  await page.click('#update-check');
  await page.waitForFunction(() => document.querySelector('#update-result').textContent !== '');
  await page.fill('#gl-path', program.file('jeux/StarCitizen/LIVE/Game.log'));
  await page.click('#gl-path-save');
  await page.waitForFunction(() => document.querySelector('#gl-path-note').dataset.warn === 'true');
  await screenshot(page, 'state-system');
  // The server's steps instead of a button, and a model fetch under way.
  await showSection(page, 'assistant');
  await page.waitForSelector('#ai-install-steps', {state: 'visible'});
  await page.evaluate(() => {
    aiPullProgress('pulling manifest');
    aiPullProgress('pulling dde5aa3fc5ff : 45 % (900 MB/2.0 GB)', 45);
  });
  await screenshot(page, 'state-assistant');
  // A mouse side button as the listen hotkey.
  await showSection(page, 'audio');
  await page.evaluate(() => Q.api.set_listen_mode('push_to_talk'));
  await page.evaluate(() => Q.api.set_listen_hotkey('mouse4'));
  await page.reload();
  await page.waitForFunction(() => document.body.classList.contains('ready'));
  await showSection(page, 'audio');
  await page.waitForFunction(() => /Souris/.test(document.querySelector('#hk-note').textContent));
  await screenshot(page, 'state-audio');
  await showSection(page, 'journal');
  await screenshot(page, 'state-journal');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('the overlay page in both modes', async () => {
  const page =
      await openPage(browser, program, {page: 'overlay.html', viewport: {width: 260, height: 225}});
  await page.evaluate(() => {
    overlaySetMic(true);
    overlaySetListening(true);
    overlaySetPhrase('train d\'atterrissage');
    overlaySetAi('prêt · llama3.2');
    overlaySetZone('Everus Harbor');
    overlaySetLastCommand('train d\'atterrissage (n)');
    overlaySetEditMode(true);
  });
  await screenshot(page, 'overlay-move');
  await page.evaluate(() => overlaySetEditMode(false));
  await screenshot(page, 'overlay-locked');
  assert.deepEqual(page.problems, []);
  console.log('screenshots in ' + ARTIFACTS_DIR);
});
