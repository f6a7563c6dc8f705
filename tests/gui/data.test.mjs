// A command list that cannot be read at a first start: the player finds it set aside, and the
// panel's journal says where it went and what is used instead, written once to erreurs.log.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {eventually, launchBrowser, logTexts, openPanel, startProgram} from './harness.mjs';

test('a damaged commands.json is set aside and the panel says so', async () => {
  const damaged = '[{"phrase": "tir principal", "keys": "ctrl+f"},]';
  const program = await startProgram({files: {'commands.json': damaged}});
  const browser = await launchBrowser();
  try {
    const page = await openPanel(browser, program);
    const asideName =
        fs.readdirSync(program.baseDir).find((n) => n.startsWith('commands.json.illisible-'));
    assert.ok(asideName, 'no set-aside file');
    assert.match(asideName, /^commands\.json\.illisible-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d$/);
    assert.equal(fs.readFileSync(program.file(asideName), 'utf8'), damaged);
    const line = await eventually(
        async () => (await logTexts(page)).find((t) => t.includes(asideName)),
        {what: 'the notice in the journal'});
    assert.match(line, /^\[Erreur\] Fichier illisible « commands\.json »/);
    assert.match(line, /Le profil « Défaut » est créé avec les commandes par défaut\.$/);
    // A reload shows it again; erreurs.log keeps the one line the program wrote.
    await page.reload();
    await page.waitForFunction(() => document.body.classList.contains('ready'));
    await eventually(async () => (await logTexts(page)).some((t) => t.includes(asideName)),
                     {what: 'the notice after a reload'});
    // A last line of the page's own, once it is in the file the page's earlier ones are too.
    await page.evaluate(() => Q.call('log_error', 'repère de fin'));
    const log = await eventually(() => {
      const text = fs.readFileSync(program.file('erreurs.log'), 'utf8');
      return text.includes('repère de fin') && text;
    }, {what: 'the page\'s line in erreurs.log'});
    assert.equal(log.split('\n').filter((l) => l.includes(asideName)).length, 1, log);
  } finally {
    await browser.close();
    await program.stop();
  }
});
