// One program per data folder: a second start on the same folder gives the first one's panel
// address and leaves, instead of a second listener pressing every key twice.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {launchBrowser, openPanel, runToEnd, settleWithin, startProgram} from './harness.mjs';

test('a second start on the same data folder points to the first one and ends', async () => {
  const first = await startProgram();
  const browser = await launchBrowser();
  try {
    const page = await openPanel(browser, first);
    const second =
        await settleWithin(runToEnd({baseDir: first.baseDir}), 120000, {code: 'still running'});
    assert.equal(second.code, 0, second.out);
    assert.match(second.out, /^QUORIX est déjà lancé pour ce dossier de données \(processus \d+\)/);
    assert.ok(second.out.includes('QUORIX : panneau de contrôle sur ' + first.url), second.out);
    // The first one goes on serving its panel.
    const state = await page.evaluate(() => window.quorix.api.get_state());
    assert.equal(state.commands.length, 5);
  } finally {
    await browser.close();
    await first.stop();
  }
});
