// One program per data folder: a second start on the same folder gives the first one's panel
// address and leaves, instead of a second listener pressing every key twice.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import path from 'node:path';
import {test} from 'node:test';

import {launchBrowser, openPanel, settleWithin, startProgram} from './harness.mjs';

function runAgain(baseDir) {
  const proc = spawn(process.env.QUORIX_PROGRAM, [], {
    env: {
      ...process.env,
      QUORIX_UI: 'browser',
      QUORIX_BASE_DIR: baseDir,
      HOME: path.join(baseDir, 'home'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  return new Promise((resolve) => proc.on('exit', (code) => resolve({code, out})));
}

test('a second start on the same data folder points to the first one and ends', async () => {
  const first = await startProgram();
  const browser = await launchBrowser();
  try {
    const page = await openPanel(browser, first);
    const second =
        await settleWithin(runAgain(first.baseDir), 120000, {code: 'still running'});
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
