// Profiles and settings changed from the panel, checked in the program's files.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {eventually, logTexts, settleWithin, showSection, withPanel} from './harness.mjs';

let program;
let browser;
let page;

withPanel((shared) => ({program, browser, page} = shared));

const profileNames = () =>
    page.$$eval('#profile-list .profile-name', (n) => n.map((x) => x.textContent));
const activeName = () => page.$eval('#top-profile', (s) => s.options[s.selectedIndex]?.textContent);
const audio = () => program.readJson('audio_config.json');
const ai = () => program.readJson('ai_config.json');

async function fillPrompt(text) {
  const input = page.locator('.qx-modal input.input');
  await input.fill(text);
  await input.press('Enter');
  await page.waitForSelector('.qx-modal', {state: 'detached'});
}

test('profiles are created (empty or as a copy), renamed, switched and deleted', async () => {
  await showSection(page, 'profiles');
  const defaultId = program.readJson('profiles_config.json').active;

  // A copy of the current profile keeps its commands and becomes the active one.
  await page.fill('#profile-name', 'Combat');
  await page.check('#profile-dup');
  await page.click('#profile-create button[type=submit]');
  await eventually(async () => (await activeName()) === 'Combat', {what: 'Combat active'});
  const combatId = program.readJson('profiles_config.json').active;
  assert.notEqual(combatId, defaultId);
  assert.equal(program.readJson(`profiles/${combatId}.json`).commands.length, 5);
  assert.equal(await page.locator('#cmd-list .cmd-row').count(), 5);

  // An empty profile has no commands; the panel shows an empty list.
  await page.fill('#profile-name', 'Minage');
  await page.click('#profile-create button[type=submit]');
  await eventually(async () => (await activeName()) === 'Minage', {what: 'Minage active'});
  assert.deepEqual(program.readJson('commands.json'), []);
  assert.equal(await page.locator('#cmd-list .cmd-row').count(), 0);

  // An empty name is refused by the form itself.
  await page.fill('#profile-name', '   ');
  await page.click('#profile-create button[type=submit]');
  assert.ok(await page.locator('#profile-name.invalid').count());

  // Rename.
  await page.getByRole('button', {name: 'Renommer le profil Minage'}).click();
  await fillPrompt('Minage lourd');
  await eventually(
      async () => (await profileNames()).includes('Minage lourd'), {what: 'the renamed profile'});
  const minageId = program.readJson('profiles_config.json').active;
  assert.equal(program.readJson(`profiles/${minageId}.json`).name, 'Minage lourd');

  // Switch from the top bar, then from the list.
  await page.selectOption('#top-profile', combatId);
  await eventually(
      () => program.readJson('profiles_config.json').active === combatId,
      {what: 'switch to Combat'});
  await eventually(
      async () => (await page.locator('#cmd-list .cmd-row').count()) === 5,
      {what: 'Combat\'s commands drawn'});
  await page.getByRole('button', {name: 'Activer le profil Minage lourd'}).click();
  await eventually(
      () => program.readJson('profiles_config.json').active === minageId,
      {what: 'switch to Minage lourd'});

  // Deleting the active profile leaves another one active, with its commands.
  await page.getByRole('button', {name: 'Supprimer le profil Minage lourd'}).click();
  await page.locator('.qx-modal button[type=submit]').click();
  await eventually(
      async () => !(await profileNames()).includes('Minage lourd'), {what: 'Minage lourd deleted'});
  assert.equal(fs.existsSync(program.file(`profiles/${minageId}.json`)), false);
  const nowActive = program.readJson('profiles_config.json').active;
  assert.ok([defaultId, combatId].includes(nowActive));
  assert.equal(
      await page.locator('#cmd-list .cmd-row').count(), program.readJson('commands.json').length);
});

test('a switch made outside the page redraws the list and the selector', async () => {
  const {active, profiles} = await page.evaluate(() => Q.api.profiles_list());
  const other = profiles.find((p) => p.id !== active);
  await page.evaluate(
      ([p]) => window.profileSwitchedExternally(p.name, p.id, [{type: 'title', text: 'Externe'}]),
      [other]);
  assert.equal(await activeName(), other.name);
  assert.deepEqual(
      await page.$$eval('#cmd-list .cmd-title-text', (n) => n.map((x) => x.textContent)),
      ['Externe']);
});

test('microphone, listening mode, hotkeys and layout are stored in audio_config.json', async () => {
  await showSection(page, 'audio');
  // Sliders: the value in force comes back from the program (gain clamped to 0.1..3).
  await page.locator('#audio-gain').fill('2.5');
  await page.locator('#audio-gain').dispatchEvent('change');
  await eventually(() => audio().mic_gain === 2.5, {what: 'gain 2.5'});
  await page.locator('#audio-gate').fill('1200');
  await page.locator('#audio-gate').dispatchEvent('change');
  await eventually(() => audio().mic_gate === 1200, {what: 'gate 1200'});
  await eventually(
      async () => (await page.innerText('#gain-out')) === '2.5×' &&
          (await page.innerText('#gate-out')) === '1200',
      {what: 'the gain and gate shown'});
  // A change that comes without an input event shows the value the program answered.
  await page.$eval('#audio-gain', (el) => { el.value = '1.5'; });
  await page.locator('#audio-gain').dispatchEvent('change');
  await eventually(
      async () => audio().mic_gain === 1.5 && (await page.innerText('#gain-out')) === '1.5×',
      {what: 'gain 1.5 in force shown'});

  await page.click('#listen-modes label:has(input[value=push_to_talk])');
  await eventually(() => audio().listen_mode === 'push_to_talk', {what: 'push-to-talk'});
  await eventually(
      async () => /besoin d'une touche/.test(await page.innerText('#hk-note')),
      {what: 'the hotkey note'});

  // Listen hotkey typed, then captured from the keyboard by physical position.
  await page.fill('#listen-hotkey', 'Ctrl+F9');
  await page.press('#listen-hotkey', 'Enter');
  await eventually(() => audio().listen_hotkey === 'ctrl+f9', {what: 'typed hotkey'});
  await page.click('#hk-capture-kb');
  await page.waitForSelector('.capture-dialog');
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyQ');
  await page.keyboard.up('Control');
  await eventually(() => audio().listen_hotkey === 'ctrl+q', {what: 'captured hotkey'});
  // Escape cancels a capture without changing anything.
  await page.click('#hk-capture-kb');
  await page.waitForSelector('.capture-dialog');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.capture-dialog', {state: 'detached'});
  assert.equal(audio().listen_hotkey, 'ctrl+q');

  // A joystick capture result becomes a "joy:" value. Without a joystick here, the capture
  // call itself is answered by the test so that the result is the one pushed below.
  page.answerCall = (call) => call.method === 'capture_joystick_button' ? {ok: true} : undefined;
  await page.click('#hk-capture-joy');
  await page.waitForSelector('.capture-wait');
  await page.evaluate(
      () => window.joystickCaptureResult({ok: true, name: 'Stick X', guid: '0300abcd', button: 4}));
  await page.waitForSelector('.capture-wait', {state: 'detached'});
  page.answerCall = () => undefined;
  await eventually(
      () => audio().listen_hotkey === 'joy:{"name":"Stick X","guid":"0300abcd","button":4}',
      {what: 'joystick hotkey'});
  await eventually(
      async () => /Stick X · bouton 5/.test(await page.innerText('#hk-note')),
      {what: 'the joystick label'});

  // A mouse side button as listen hotkey: the capture asks for the side buttons too.
  let mouseCapture = null;
  page.answerCall = (call) => {
    if (call.method !== 'capture_mouse_button') return undefined;
    mouseCapture = call.args;
    return {ok: true};
  };
  await page.click('#hk-capture-mouse');
  await page.waitForSelector('.capture-wait');
  assert.match(await page.innerText('.capture-wait'), /bouton latéral/);
  await page.evaluate(() => window.mouseCaptureResult({ok: true, button: 'mouse4'}));
  await page.waitForSelector('.capture-wait', {state: 'detached'});
  page.answerCall = () => undefined;
  assert.deepEqual(mouseCapture, [true]);
  await eventually(() => audio().listen_hotkey === 'mouse4', {what: 'the mouse hotkey'});
  await eventually(
      async () => /Souris : Bouton souris 4 \(arrière\)/.test(await page.innerText('#hk-note')),
      {what: 'the mouse hotkey label'});

  await page.selectOption('#kb-layout', 'qwerty');
  await eventually(() => audio().kb_layout === 'qwerty', {what: 'qwerty'});

  await page.fill('#cycle-hotkey', 'Ctrl+Shift+P');
  await page.click('#cycle-save');
  await eventually(() => audio().profile_cycle_hotkey === 'ctrl+shift+p', {what: 'cycle hotkey'});
  await eventually(
      async () => (await logTexts(page))
                      .some((t) => t.includes('Raccourci de changement de profil défini')),
      {what: 'the log line'});
});

test('assistant, speech, overlay and game-log settings are stored in ai_config.json', async () => {
  await showSection(page, 'assistant');
  await page.fill('#ai-name', '  Nova ');
  await page.press('#ai-name', 'Tab');
  await eventually(() => ai().name === 'Nova', {what: 'name'});
  await eventually(
      async () => (await page.inputValue('#ai-name')) === 'Nova' &&
          (await page.innerText('#ai-name-title')) === 'Nova',
      {what: 'the trimmed name shown'});
  // A blank name is refused: the field shows the name in force again.
  await page.fill('#ai-name', '   ');
  await page.press('#ai-name', 'Tab');
  await eventually(
      async () => (await page.inputValue('#ai-name')) === 'Nova', {what: 'name restored'});

  await page.fill('#ai-user', 'Alex');
  await page.fill('#ai-context', 'Vaisseau : Cutlass Black.');
  await page.press('#ai-context', 'Tab');
  await page.selectOption('#ai-length', 'short');
  await page.selectOption('#ai-model', 'llama3.1:8b');
  await page.fill('#ai-cooldown', '60');
  await page.press('#ai-cooldown', 'Tab');
  await page.click('label.switch:has(#ai-confirm)');
  await eventually(() => {
    const c = ai();
    return c.user_name === 'Alex' && c.custom_context === 'Vaisseau : Cutlass Black.' &&
        c.response_length === 'short' && c.model === 'llama3.1:8b' && c.trigger_cooldown === 10 &&
        c.confirm_commands === true;
  }, {what: 'assistant settings'});
  await eventually(
      async () => (await page.inputValue('#ai-cooldown')) === '10',
      {what: 'the cooldown in force shown'});

  await showSection(page, 'speech');
  await page.locator('#piper-speed').fill('1.25');
  await page.locator('#piper-speed').dispatchEvent('change');
  await page.click('label.switch:has(#piper-radio)');
  await eventually(
      () => Math.abs(ai().piper_length_scale - 0.8) < 1e-9 && ai().radio_effect === true,
      {what: 'speech settings'});
  await eventually(
      async () => (await page.innerText('#piper-speed-out')) === '1.25×',
      {what: 'the speed in force shown'});
  // Without the engine, downloading a voice is not offered.
  assert.equal(
      await page.locator('#voice-list button', {hasText: 'Télécharger'}).first().isDisabled(),
      true);

  await showSection(page, 'system');
  await page.click('label.switch:has(#gl-announce)');
  await page.fill('#gl-handle', ' Pilote_42 ');
  await page.click('#gl-handle-save');
  await eventually(
      () => ai().game_log_announce_events === false && ai().game_log_player_handle === 'Pilote_42',
      {what: 'game-log settings'});
  await eventually(
      async () => (await page.inputValue('#gl-handle')) === 'Pilote_42',
      {what: 'the trimmed handle shown'});
  await page.evaluate(() => window.gameLogHandleAutoDetected('Autre_Pilote'));
  assert.equal(await page.inputValue('#gl-handle'), 'Autre_Pilote');
});

test('the chat sends typed questions through ai_ask and shows pushed replies', async () => {
  await showSection(page, 'assistant');
  await page.fill('#chat-input', 'Quelle est la meilleure route ?');
  await page.press('#chat-input', 'Enter');
  // The question comes back as a push, then a reply (an error reply without a server).
  await page.waitForSelector('.msg-user >> text=Quelle est la meilleure route ?', {timeout: 60000});
  await page.waitForSelector('.msg-ai', {timeout: 60000});
  // The field empties on the answer of ai_ask, which the pushes may overtake.
  await eventually(async () => (await page.inputValue('#chat-input')) === '',
                   {what: 'the chat field emptied'});
  await page.click('#ai-clear');
  await page.waitForSelector('.chat-empty');
  assert.deepEqual((await page.evaluate(() => Q.api.ai_get_state())).history, []);
});

test(
    'listening refuses a missing model folder with a visible error kept in erreurs.log',
    async () => {
      await showSection(page, 'listening');
      await page.fill('#model-path', program.file('pas-de-modele'));
      await page.click('#listen-toggle');
      const line = await eventually(
          async () =>
              (await logTexts(page)).find((t) => t.includes('Dossier du modèle introuvable')),
          {what: 'the refusal in the log'});
      await eventually(
          () => fs.readFileSync(program.file('erreurs.log'), 'utf8').includes(line),
          {what: 'the refusal in erreurs.log'});
      assert.equal(await page.getAttribute('#listen-toggle', 'aria-pressed'), 'false');
    });

test('reset asks first, then puts the defaults back and ends the program', async () => {
  await showSection(page, 'system');
  await page.click('#reset-btn');
  await page.locator('.qx-modal').getByRole('button', {name: 'Annuler'}).click();
  assert.equal(ai().name, 'Nova', 'cancelled: nothing reset');
  await page.click('#reset-btn');
  assert.equal(await page.locator('#reset-ollama').count(), 0, 'nothing to uninstall here');
  await page.locator('.qx-modal button[type=submit]').click();
  // The exit is what is checked, not its speed (a sanitized program on a loaded machine).
  const end = await settleWithin(program.exited, 120000, 'still running');
  assert.deepEqual(end, {code: 0, signal: null});
  assert.equal(ai().name, 'Tarsa');
  assert.equal(audio().listen_mode, 'always');
});
