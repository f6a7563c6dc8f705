// The overlay page, switched on from the panel and opened as a second page: replayed state,
// move mode and native drag, locked mode, long texts, error reports.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {eventually, launchBrowser, logTexts, openPage, openPanel, showSection, startProgram} from './harness.mjs';

let program;
let browser;
let panel;
let overlay;

before(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  panel = await openPanel(browser, program);
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const background = () => overlay.evaluate(() => getComputedStyle(document.body).backgroundColor);

test(
    'switched on from the panel, the overlay page gets the state and opens in move mode',
    async () => {
      await showSection(panel, 'system');
      await panel.click('label.switch:has(#ov-enabled)');
      await eventually(
          () => program.readJson('overlay_config.json').enabled === true,
          {what: 'enabled in overlay_config.json'});

      overlay = await openPage(
          browser, program, {page: 'overlay.html', viewport: {width: 260, height: 225}});
      // No saved position: move mode, opaque, with its drag handle.
      await overlay.waitForSelector('body.edit', {timeout: 60000});
      assert.equal(await background(), 'rgb(10, 14, 20)');
      assert.equal(await overlay.isVisible('#ov-drag'), true);
      assert.equal(await overlay.getAttribute('#ov-listening', 'data-on'), 'false');
      await eventually(
          async () => (await panel.evaluate(() => Q.api.overlay_get_state())).shown === true,
          {what: 'overlay on'});
      await eventually(
          async () => panel.isChecked('#ov-edit'), {what: 'the panel shows move mode'});
    });

test('in move mode each press starts one native drag', async () => {
  const drags = () => overlay.sentCalls.filter((m) => m === 'overlay_start_native_drag');
  const before = drags().length;
  await overlay.mouse.move(120, 120);
  await overlay.mouse.down();
  await overlay.mouse.move(140, 130);
  await overlay.dispatchEvent('body', 'mousedown', {button: 0});  // a second down while held
  await overlay.mouse.up();
  await overlay.mouse.down();
  await overlay.mouse.up();
  await eventually(() => drags().length - before >= 2, {what: 'two drags'});
  await overlay.evaluate(() => window.quorix.api.overlay_get_state());  // later calls are seen
  assert.equal(drags().length - before, 2);
  // A browser page cannot be dragged as a window: each refused drag is one line of the
  // controller's in the panel's journal, and the overlay page adds none of its own.
  const refusals = async () => (await logTexts(panel))
                                   .filter((t) => t.startsWith('[Erreur overlay] Glisser natif impossible : '));
  await eventually(async () => (await refusals()).length >= 2, {what: 'the two refusals logged'});
  await overlay.evaluate(() => window.quorix.api.overlay_get_state());  // both answers are in
  assert.deepEqual(await refusals(), [
    '[Erreur overlay] Glisser natif impossible : une page de navigateur ne peut pas être déplacée comme une fenêtre',
    '[Erreur overlay] Glisser natif impossible : une page de navigateur ne peut pas être déplacée comme une fenêtre',
  ]);
  assert.deepEqual((await logTexts(panel)).filter((t) => t.startsWith('[Erreur overlay JS]')), []);
});

test('a script error during a drag reaches the panel\'s journal', async () => {
  await overlay.mouse.down();
  await overlay.evaluate(() => setTimeout(() => {
                           throw new Error('panne de test');
                         }, 0));
  await eventually(
      async () =>
          (await logTexts(panel))
              .some((t) => t.startsWith('[Erreur overlay JS]') && t.includes('panne de test')),
      {what: 'the report in the panel'});
  await overlay.mouse.up();
});

test('the six items show pushed values and long texts are cut by the page', async () => {
  await overlay.evaluate(() => {
    overlaySetMic(true);
    overlaySetListening(true);
    overlaySetPhrase('mode quantique');
    overlaySetAi('prêt · llama3.2');
    overlaySetZone('Port Olisar');
    overlaySetLastCommand(
        'une commande au nom vraiment beaucoup trop long pour l\'overlay (ctrl+shift+f12)');
  });
  assert.equal(await overlay.getAttribute('#ov-mic', 'data-on'), 'true');
  assert.equal(await overlay.innerText('#ov-listening .ov-flag-text'), 'Écoute active');
  assert.equal(await overlay.innerText('#ov-phrase'), '« mode quantique »');
  assert.equal(await overlay.innerText('#ov-ai'), 'prêt · llama3.2');
  assert.equal(await overlay.innerText('#ov-zone'), 'Port Olisar');
  const cut = await overlay.$eval('#ov-command', (n) => ({
                                                   overflow: n.scrollWidth > n.clientWidth,
                                                   style: getComputedStyle(n).textOverflow,
                                                   title: n.title
                                                 }));
  assert.deepEqual(cut, {
    overflow: true,
    style: 'ellipsis',
    title: 'une commande au nom vraiment beaucoup trop long pour l\'overlay (ctrl+shift+f12)'
  });
  // The page never grows past the window.
  assert.ok(await overlay.evaluate(() => document.documentElement.scrollHeight <= 225));
});

test(
    'locking from the panel recreates the overlay: transparent page, listening replayed',
    async () => {
      await panel.click('label.switch:has(#ov-edit)');
      await overlay.waitForSelector('body.locked', {timeout: 60000});
      assert.equal(await background(), 'rgba(0, 0, 0, 0)');
      assert.equal(await overlay.isVisible('#ov-drag'), false);
      // The replay of the new window sets listening from the program (not engaged).
      await eventually(
          async () => (await overlay.getAttribute('#ov-listening', 'data-on')) === 'false',
          {what: 'listening replayed'});
      assert.equal(await overlay.innerText('#ov-listening .ov-flag-text'), 'Écoute arrêtée');
      // Locked: a press starts no drag.
      const drags = () => overlay.sentCalls.filter((m) => m === 'overlay_start_native_drag');
      const before = drags().length;
      await overlay.mouse.down();
      await overlay.mouse.up();
      await overlay.evaluate(
          () => window.quorix.api.overlay_get_state());  // a call after the press, so the press's
                                                         // call would have been seen
      assert.equal(drags().length - before, 0);
      assert.deepEqual(overlay.problems.filter((p) => !p.includes('panne de test')), []);
    });

test('switched off from the panel, overlay_config.json says so', async () => {
  await panel.click('label.switch:has(#ov-enabled)');
  await eventually(
      () => program.readJson('overlay_config.json').enabled === false, {what: 'disabled'});
  assert.equal(await panel.isChecked('#ov-enabled'), false);
});
