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
