// What the panel shows when the program's word and the page's own guesses cross: a status
// pushed before an answer, the mic test that listening takes over, an overlay whose page is
// not open yet.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {eventually, showSection, withPanel} from './harness.mjs';

let program;
let page;
withPanel((shared) => ({program, page} = shared));

test('a status the program pushed before the answer of start_listening stays', async () => {
  await showSection(page, 'listening');
  // A folder other than the default one: without a model there, the button offers the
  // download instead of starting.
  await page.fill('#model-path', program.file('mon-modele'));
  page.answerCall = (call) => call.method === 'start_listening' ? {ok: true} : undefined;
  // The push travels on the event stream, the answer on the call's socket: the push may come
  // first, as here, where it is run just before the answer is handed back.
  await page.evaluate(() => {
    const call = window.Q.call;
    window.Q.call = async (method, ...args) => {
      const answer = await call(method, ...args);
      if (method === 'start_listening')
        window.setStatus('error', 'Erreur', 'Échec de la création du modèle');
      return answer;
    };
  });
  await page.click('#listen-toggle');
  await eventually(async () => (await page.textContent('#status-label')) !== 'Arrêté',
                   {what: 'a status'});
  // Given the page's own guess a moment to overwrite it, as it used to.
  await page.waitForFunction(() => !document.querySelector('#listen-toggle').disabled);
  assert.equal(await page.textContent('#status-label'), 'Erreur');
  assert.equal(await page.textContent('#status-sub'), 'Échec de la création du modèle');
  assert.equal(await page.getAttribute('#listen-toggle', 'aria-pressed'), 'false');
  page.answerCall = () => undefined;
});

test('listening stops the mic test, and its button says so', async () => {
  await showSection(page, 'audio');
  page.answerCall = (call) =>
      ['start_mic_monitor', 'stop_mic_monitor'].includes(call.method) ? {ok: true} : undefined;
  await page.click('#monitor-toggle');
  await eventually(async () => (await page.textContent('#monitor-toggle')) === 'Arrêter le test',
                   {what: 'the test running'});
  // Listening starts (from the program's side, as a hotkey or another page would): the
  // program has stopped the test.
  await page.evaluate(() => window.setStatus('listening', 'Écoute en cours', 'Micro actif'));
  assert.equal(await page.textContent('#monitor-toggle'), 'Tester le micro');
  assert.equal(await page.getAttribute('#monitor-toggle', 'aria-pressed'), 'false');
  page.answerCall = () => undefined;
  await page.evaluate(() => window.setStatus('idle', 'Arrêté', 'Système en veille'));
});

test('the overlay switch stays on while its page is not open yet', async () => {
  await showSection(page, 'system');
  // The panel reads the state back a moment later. The page counts the answers of those reads
  // as they reach it: the switch is looked at once one has been drawn, not merely asked for
  // (calls answer in the order they finish, so a later call's answer proves nothing).
  await page.evaluate(() => {
    window.overlayReadsAnswered = 0;
    const call = window.Q.call;
    window.Q.call = async (method, ...args) => {
      const answer = await call(method, ...args);
      if (method === 'overlay_get_state') window.overlayReadsAnswered++;
      return answer;
    };
  });
  await page.click('label.switch:has(#ov-enabled)');
  await eventually(() => program.readJson('overlay_config.json').enabled === true,
                   {what: 'enabled in the file'});
  await eventually(() => page.evaluate(() => window.overlayReadsAnswered >= 1),
                   {what: 'the panel reading the overlay state back'});
  assert.equal(await page.isChecked('#ov-enabled'), true);
  const state = await page.evaluate(() => window.quorix.api.overlay_get_state());
  assert.deepEqual(state, {enabled: true, editMode: true, shown: false});
  await page.click('label.switch:has(#ov-enabled)');
  await eventually(() => program.readJson('overlay_config.json').enabled === false,
                   {what: 'disabled in the file'});
});
