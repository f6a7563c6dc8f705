// The listening section's reactivity and recognition mode: the choice is stored in
// audio_config.json, its trade is said in one line, and the mode follows the model folder (a
// model laid out like the small downloadable one, whose graph takes runtime grammars, or like
// the large one, whose graph does not).
import assert from 'node:assert/strict';
import {after, test} from 'node:test';

import {eventually, launchBrowser, openPanel, showSection, startProgram} from './harness.mjs';

const SMALL_MODEL = {
  'model/am/final.mdl': 'am',
  'model/conf/model.conf': '--endpoint.rule2.min-trailing-silence=0.5\n',
  'model/conf/mfcc.conf': '--use-energy=false\n',
  'model/graph/HCLr.fst': 'graph',
  'model/graph/Gr.fst': 'graph',
  'model/graph/words.txt': '<eps> 0\n',
};
const LARGE_MODEL = {
  'model/am/final.mdl': 'am',
  'model/conf/model.conf': '--endpoint.rule2.min-trailing-silence=0.5\n',
  'model/graph/HCLG.fst': 'graph',
  'model/graph/words.txt': '<eps> 0\n',
};

let browser;
const programs = [];
after(async () => {
  await browser?.close();
  for (const p of programs) await p.stop();
});

async function panelWith(files) {
  const program = await startProgram({files});
  programs.push(program);
  browser = browser || await launchBrowser();
  const page = await openPanel(browser, program);
  await showSection(page, 'listening');
  return {program, page};
}

const checked = (page) => page.$eval('input[name=reactivity]:checked', (r) => r.value);

test('the reactivity is chosen in the listening section and stored', async () => {
  const {program, page} = await panelWith(SMALL_MODEL);
  assert.equal(await checked(page), 'fast');  // the default
  assert.match(
      await page.innerText('#reactivity-hint'),
      /plus tôt la commande part .* une pause au milieu d'une phrase risque de la couper/);

  await page.click('#reactivity-modes label:has(input[value=very_fast])');
  await eventually(() => program.readJson('audio_config.json').reactivity === 'very_fast',
                   {what: 'very_fast stored'});
  await page.click('#reactivity-modes label:has(input[value=standard])');
  await eventually(() => program.readJson('audio_config.json').reactivity === 'standard',
                   {what: 'standard stored'});
  // Another page shows what the program holds.
  const other = await openPanel(browser, program);
  assert.equal(await checked(other), 'standard');
  assert.deepEqual(page.problems, []);
  assert.deepEqual(other.problems, []);
});

test('the panel says which recognition mode the model gives', async () => {
  const small = await panelWith(SMALL_MODEL);
  assert.equal(await small.page.getAttribute('#recognition-mode', 'data-mode'), 'grammar');
  assert.match(await small.page.innerText('#recognition-mode'), /grammaire des commandes/);

  const large = await panelWith(LARGE_MODEL);
  assert.equal(await large.page.getAttribute('#recognition-mode', 'data-mode'), 'free');
  assert.match(await large.page.innerText('#recognition-mode'), /Reconnaissance : libre/);

  const none = await panelWith({});
  assert.equal(await none.page.getAttribute('#recognition-mode', 'data-mode'), '');
  assert.match(await none.page.innerText('#recognition-mode'), /une fois le modèle choisi/);
  for (const p of [small, large, none]) assert.deepEqual(p.page.problems, []);
});
