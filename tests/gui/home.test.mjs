// The first run as a new player meets it: the checklist of the home section, each step with the
// button that does it, gone once every step is done; "Démarrer l'écoute" without a speech model
// leads to its download; and the smaller faults a new player runs into (tooltips of the narrow
// sidebar, French names, the cooldown's explanation, disabled buttons that say why, the
// player's own key labels under AZERTY, a console with QUORIX's own lines only).
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {eventually, launchBrowser, openPanel, screenshot, showSection, startProgram} from './harness.mjs';
import {missingForSound, startScreen, startSound} from './sound_and_screen.mjs';

// The microphone step hears a private sound server when one can be had.
const noSound = missingForSound();
let sound;
let screen;
let program;
let browser;
let page;

before(async () => {
  if (!noSound) sound = await startSound();
  // A screen of its own, as a player's desktop has: the start-up checks find what they look for.
  screen = await startScreen();
  program = await startProgram({env: {...(sound ? sound.env : {}), DISPLAY: screen.display}});
  browser = await launchBrowser();
  page = await openPanel(browser, program, {viewport: {width: 1920, height: 1080}});
});
after(async () => {
  await browser?.close();
  await program?.stop();
  await screen?.stop();
  await sound?.stop();
});

const step = (id) => page.locator(`#checklist-items [data-step="${id}"]`);
const checklistFile = () => {
  try {
    return program.readJson('checklist.json');
  } catch (_) {
    return null;
  }
};

// What the program answers to download_vosk_model and pushes during a download (Part of the
// download's contract: `ok` at once, then voskDownloadProgress and voskDownloadDone), without
// reaching the internet.
function answerDownloads(p) {
  const asked = [];
  p.answerCall = (call) => {
    if (call.method !== 'download_vosk_model') return undefined;
    asked.push(call.args[0]);
    return {ok: true};
  };
  return asked;
}

test('the home shows the first-run checklist, each step with the button that does it',
     async () => {
       const card = page.locator('#checklist');
       await card.waitFor();
       assert.equal(await page.innerText('#checklist-progress'), '0 / 3 étapes essentielles');
       assert.deepEqual(await page.$$eval('#checklist-items > li', (l) => l.map((x) => x.dataset.step)),
                        ['mic', 'model', 'mode', 'speech', 'assistant']);
       for (const [id, button] of [['mic', 'Tester le micro'], ['model', 'Télécharger le modèle léger'],
                                   ['mode', 'Garder « Toujours actif »'], ['speech', 'Installer une voix'],
                                   ['assistant', 'Configurer']]) {
         assert.equal(await step(id).getByRole('button', {name: button}).count(), 1, id);
       }
       assert.match(await step('speech').innerText(), /facultatif/);
       for (const size of [{width: 1920, height: 1080}, {width: 860, height: 640}]) {
         await page.setViewportSize(size);
         await screenshot(page, 'checklist');
       }
       await page.setViewportSize({width: 1920, height: 1080});
     });

test('each step is marked done by doing it, and the list goes once all are done', async () => {
  // The microphone: its test hears real sound from the sound server.
  if (sound) {
    await step('mic').getByRole('button', {name: 'Tester le micro'}).click();
    await step('mic').locator('.checklist-meter').waitFor();
    const voice = sound.render('train d\'atterrissage', 'voice');
    await eventually(async () => {
      await sound.play(voice);
      return (await step('mic').getAttribute('data-state')) === 'done';
    }, {timeout: 120000, what: 'the microphone heard'});
    assert.deepEqual(checklistFile().done, ['mic']);
  } else {
    await page.evaluate(() => Q.api.checklist_mark('mic', 'done'));
  }
  // The listening mode: kept as it is.
  await step('mode').getByRole('button', {name: 'Garder « Toujours actif »'}).click();
  await eventually(async () => (await step('mode').getAttribute('data-state')) === 'done',
                   {what: 'the mode step done'});
  // The optional steps: put off.
  await step('speech').getByRole('button', {name: 'Plus tard'}).click();
  await eventually(async () => (await step('speech').getAttribute('data-state')) === 'later',
                   {what: 'the speech step put off'});
  await step('assistant').getByRole('button', {name: 'Plus tard'}).click();
  await eventually(() => (checklistFile()?.later || []).length === 2, {what: 'both put off'});
  assert.equal(await page.innerText('#checklist-progress'), '2 / 3 étapes essentielles');

  // The speech model: its button starts the download, whose progress shows in the step.
  const asked = answerDownloads(page);
  await step('model').getByRole('button', {name: 'Télécharger le modèle léger'}).click();
  await eventually(() => asked.length === 1, {what: 'the download asked'});
  assert.deepEqual(asked, ['small']);
  await page.evaluate(() => voskDownloadProgress(37, 'Téléchargement... 15 / 41 Mo'));
  assert.match(await step('model').innerText(), /37 % — Téléchargement\.\.\. 15 \/ 41 Mo/);
  await page.evaluate(() => voskDownloadDone(true, '/chemin/du/modele'));
  await page.locator('#checklist').waitFor({state: 'hidden'});
  page.answerCall = () => undefined;
});

test('a finished checklist stays gone at the next start; "Masquer" hides it too', async () => {
  const second = await startProgram({
    files: {
      'model/am/final.mdl': '', 'model/conf/model.conf': '',
      'checklist.json': JSON.stringify({done: ['mic', 'mode'], later: ['speech', 'assistant']})
    }
  });
  try {
    const p = await openPanel(browser, second);
    assert.equal(await p.isHidden('#checklist'), true);
    await p.context().close();
  } finally {
    await second.stop();
  }
  const third = await startProgram();
  try {
    const p = await openPanel(browser, third);
    await p.locator('#checklist').waitFor();
    await p.click('#checklist-hide');
    await p.locator('#checklist').waitFor({state: 'hidden'});
    await p.reload();
    await p.waitForFunction(() => document.body.classList.contains('ready'));
    assert.equal(await p.isHidden('#checklist'), true);
    assert.equal(third.readJson('checklist.json').hidden, true);
    await p.context().close();
  } finally {
    await third.stop();
  }
});

test('"Démarrer l\'écoute" without a speech model leads to its download', async () => {
  const fresh = await startProgram();
  try {
    const p = await openPanel(browser, fresh);
    const asked = answerDownloads(p);
    await p.click('#top-listen');
    const offer = p.locator('.qx-modal', {hasText: 'Il faut d\'abord un modèle de reconnaissance vocale'});
    await offer.waitFor();
    assert.match(await offer.innerText(), /Modèle léger : ~41 Mo/);
    await offer.getByRole('button', {name: 'Télécharger le modèle léger'}).click();
    await eventually(() => asked.length === 1, {what: 'the download asked'});
    assert.equal(p.sentCalls.includes('start_listening'), false, 'no bare refusal');
    await p.locator('#section-commands').waitFor();
    await p.evaluate(() => voskDownloadProgress(5, 'Téléchargement... 2 Mo'));
    assert.match(await p.innerText('#checklist [data-step="model"]'), /5 % — Téléchargement/);
    assert.equal(await p.getAttribute('#top-listen', 'aria-pressed'), 'false');
    await p.context().close();
  } finally {
    await fresh.stop();
  }
});

test('smaller faults: tooltips, French names, explanations, disabled buttons that say why',
     async () => {
       // The narrow sidebar shows icons only: each has a tooltip and a name.
       await page.setViewportSize({width: 860, height: 640});
       const nav = await page.$$eval('.nav-item', (items) => items.map((b) => ({
                                                         title: b.title,
                                                         label: b.querySelector('.nav-label').textContent
                                                       })));
       for (const item of nav) assert.equal(item.title, item.label);
       assert.ok(nav.some((i) => i.title === 'Micro & touches'));
       await page.setViewportSize({width: 1920, height: 1080});

       await showSection(page, 'audio');
       const audio = await page.innerText('#section-audio');
       assert.match(audio, /Seuil de silence/);
       assert.doesNotMatch(await page.innerText('body'), /noise gate/i);

       await showSection(page, 'assistant');
       assert.match(await page.innerText('#ai-cooldown-hint'),
                    /Une même commande ne se relance pas avant ce délai/);

       // The voices cannot be downloaded before the speech engine: the buttons say why.
       await showSection(page, 'speech');
       const download = page.locator('#voice-list button', {hasText: 'Télécharger'}).first();
       await download.waitFor();
       assert.equal(await download.isDisabled(), true);
       assert.match(await download.getAttribute('title'), /Installe d'abord le moteur vocal/);
       assert.equal(await page.isVisible('#voice-needs-engine'), true);

       // Under AZERTY a key is shown with the player's own label beside its position name,
       // in the capture and in the key caps.
       await showSection(page, 'commands');
       await page.click('#cmd-add');
       await page.locator('.qx-modal').getByRole('button', {name: 'Capturer'}).click();
       await page.waitForSelector('.capture-dialog');
       await page.evaluate(() => {
         for (const type of ['keydown', 'keyup'])
           document.dispatchEvent(new KeyboardEvent(type, {code: 'KeyQ', key: 'a', bubbles: true}));
       });
       await page.waitForSelector('.capture-dialog', {state: 'detached'});
       assert.equal(await page.inputValue('#f-keys'), 'q');
       await eventually(async () => (await page.locator('.qx-modal .keys-preview kbd').innerText()) === 'QA',
                        {what: 'the key cap with its own label'});
       assert.match(await page.locator('.qx-modal .keys-preview kbd').getAttribute('title'),
                    /Position Q d'un clavier QWERTY : la touche A de ton clavier/);
       await page.keyboard.press('Escape');

       // The console keeps to QUORIX's own lines: the sound library probing for a JACK server
       // prints nothing.
       await showSection(page, 'audio');  // the device list opens the sound library again
       await eventually(() => page.$$eval('#audio-device option', (o) => o.length > 0),
                        {what: 'the device list'});
       const foreign = program.stderr().split('\n').filter((l) => /jack|alsa lib|pcm/i.test(l));
       assert.deepEqual(foreign, []);
       assert.deepEqual(page.problems, []);
     });
