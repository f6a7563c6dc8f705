// The journal as a player reads it: real speech heard through the whole program (a private sound
// server as the microphone, the tests' speech model, keys sent to a private X server) writes one
// line per utterance with what was heard and what came of it; the journal survives a reload and
// a second tab; a page that reloads leaves no error behind.
//
// Run by its own ctest entry (gui_listening_tests), after the speech model is made; the other
// browser tests need no model and start at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, test} from 'node:test';

import {eventually, launchBrowser, logTexts, openPanel, screenshot, showSection, startProgram} from './harness.mjs';
import {missingForListening, startScreen, startSound, testModelDir} from './sound_and_screen.mjs';

const missing = missingForListening();
let sound;
let screen;
let program;
let browser;
let page;

before(async () => {
  if (!missing) {
    sound = await startSound();
    screen = await startScreen();
  }
  program = await startProgram({
    env: missing ? {} : {...sound.env, DISPLAY: screen.display},
    files: {'checklist.json': JSON.stringify({hidden: true})}
  });
  browser = await launchBrowser();
  page = await openPanel(browser, program, {viewport: {width: 1920, height: 1080}});
});
after(async () => {
  await browser?.close();
  await program?.stop();
  await screen?.stop();
  await sound?.stop();
});

const HEARD = /^Reconnu : « (.+) »(?: \(confiance (\d+) %\))? → (.+)$/;

// The journal lines of utterances, parsed.
async function heardLines(p) {
  return (await logTexts(p)).map((t) => HEARD.exec(t)).filter(Boolean).map((m) => ({
    heard: m[1],
    confidence: m[2] === undefined ? null : Number(m[2]),
    outcome: m[3]
  }));
}

async function say(text, name) {
  await sound.play(sound.render(text, name));
}

test('each utterance writes one line: what was heard, its score, what came of it',
     {skip: missing || false}, async () => {
       await showSection(page, 'listening');
       await page.fill('#model-path', testModelDir());
       await page.click('#listen-toggle');
       await eventually(
           async () => (await logTexts(page)).some((t) => t.startsWith('Modèle chargé')),
           {timeout: 60000, what: 'the model loaded'});

       // A command: its phrase, its keys and the score of the match, and the keys themselves
       // on the X server.
       await say('train d\'atterrissage', 'gear');
       const gear = await eventually(
           async () => (await heardLines(page)).find((l) => l.heard === 'train d\'atterrissage'),
           {timeout: 60000, what: 'the line of the spoken command'});
       assert.equal(gear.outcome, 'train d\'atterrissage [N] (100 %)');
       // The recogniser gives its word confidences: the line names their mean.
       assert.notEqual(gear.confidence, null, 'the line of a spoken command names a confidence');
       assert.ok(gear.confidence >= 0 && gear.confidence <= 100, String(gear.confidence));
       await eventually(() => screen.keys.includes('up n'), {what: 'the key n on the X server'});
       const row = page.locator('#log-list .log-line.log-success', {hasText: 'Reconnu'}).last();
       assert.equal(await row.locator('.heard-text').innerText(), '« train d\'atterrissage »');
       assert.equal(await row.locator('.score').last().innerText(), '100 %');

       // A phrase that names no command: the line says which one came closest. (A profile whose
       // only command the model cannot say: the recogniser hears freely, not through a grammar
       // of the list, and hears the word.)
       const defaultProfile = await page.evaluate(() => Q.state.activeProfile);
       await page.evaluate(async () => {
         await Q.call('profiles_create', 'Exploration');
         Q.setCommands(await Q.call('add_command', 'scaphandre', 'k'));
       });
       await say('scanner', 'scanner');
       const none = await eventually(
           async () => (await heardLines(page)).find((l) => l.heard === 'scanner'),
           {timeout: 60000, what: 'the line of a phrase without command'});
       assert.match(none.outcome, /^aucune commande \(plus proche : scaphandre, \d+ %\)$/);
       await page.evaluate(async (id) => Q.setCommands((await Q.call('profiles_switch', id)).commands),
                           defaultProfile);
       await say('mode quantique', 'quantum');
       await eventually(
           async () => (await heardLines(page))
                           .some((l) => l.outcome === 'mode quantique [B] (100 %)'),
           {timeout: 60000, what: 'the line of the second command'});
       assert.equal((await heardLines(page)).length, 3, 'one line per utterance');

       // The pictures show the journal, not the notices that the model's vocabulary raised.
       await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
       for (const size of [{width: 1920, height: 1080}, {width: 860, height: 640}]) {
         await page.setViewportSize(size);
         await showSection(page, size.width < 1280 ? 'journal' : 'commands');
         await screenshot(page, 'journal-scores');
       }
       await page.setViewportSize({width: 1920, height: 1080});
       await showSection(page, 'commands');
       await page.click('#top-listen');  // stops listening
     });

test('the journal survives a reload and a second tab, and a reload is no error', async () => {
       const shown = await logTexts(page);
       assert.ok(shown.length > 2);
       const errorsBefore = fs.readFileSync(program.file('erreurs.log'), 'utf8');
       const errorLines = (texts) => texts.filter((t) => t.startsWith('[Erreur')).length;
       // A call still waiting when the page goes (a folder dialog) is cut by the reload.
       await page.evaluate(() => {
         Q.call('browse_model').catch(() => {});
       });
       await page.waitForSelector('[data-dialog-kind="folder"]');
       await page.reload();
       await page.waitForFunction(() => document.body.classList.contains('ready'));
       assert.deepEqual((await logTexts(page)).slice(0, shown.length), shown);
       const tab = await openPanel(browser, program);
       assert.deepEqual((await logTexts(tab)).slice(0, shown.length), shown);
       // The recognition lines keep the time they were written at.
       const times = (p) => p.$$eval('#log-list .log-time', (n) => n.map((x) => x.textContent));
       assert.deepEqual((await times(tab)).slice(0, shown.length),
                        (await times(page)).slice(0, shown.length));
       // What arrives later reaches both pages, once each.
       await page.evaluate(() => Q.api.profiles_switch(Q.state.activeProfile));
       await page.evaluate(() => Q.api.profiles_create('Vol'));
       for (const p of [page, tab]) {
         await eventually(
             async () => (await logTexts(p)).filter((t) => t.includes('« Vol »')).length === 1,
             {what: 'the new line, once'});
       }
       assert.equal(fs.readFileSync(program.file('erreurs.log'), 'utf8'), errorsBefore);
       assert.deepEqual(page.problems.filter((p) => !/Failed to load resource/.test(p)), []);
       assert.equal(errorLines(await logTexts(page)), errorLines(shown), 'no new error line');
       await tab.context().close();
     });
