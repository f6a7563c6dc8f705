// The model fetch as the panel shows it, with the server's command-line tool stood in for by
// tools/fake_ollama_tool.py, which draws its progress as the real tool does (cursor moves,
// erased lines, spinners and bars).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';

import {eventually, showSection, withPanel} from './harness.mjs';

const toolDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorix-gui-tool-'));
fs.copyFileSync(
    path.join(import.meta.dirname, '..', '..', 'tools', 'fake_ollama_tool.py'),
    path.join(toolDir, 'ollama'));
fs.chmodSync(path.join(toolDir, 'ollama'), 0o755);

let page;
withPanel((shared) => ({page} = shared),
          {env: {PATH: toolDir + path.delimiter + process.env.PATH}});

test('the fetch shows texts and a percentage, never the tool\'s terminal codes', async () => {
  await showSection(page, 'assistant');
  await page.evaluate(() => window.quorix.api.ai_pull_model());
  await eventually(
      async () => (await page.textContent('#ai-progress')).includes('Modèle téléchargé'),
      {what: 'the end of the fetch', timeout: 60000});
  const lines = await page.$$eval('#ai-progress div', (n) => n.map((x) => x.textContent));
  assert.deepEqual(lines, [
    'pulling manifest', 'pulling dde5aa3fc5ff : 100 % (2.0 GB)', 'verifying sha256 digest',
    'writing manifest', 'success', '✓ Modèle téléchargé.'
  ]);
  for (const line of lines) assert.doesNotMatch(line, /[\u001b\u2580-\u259f\u2800-\u28ff]/);
  assert.equal(await page.isVisible('#ai-pull-bar'), true);
  assert.equal(await page.$eval('#ai-pull-fill', (f) => f.style.width), '100%');
  fs.rmSync(toolDir, {recursive: true, force: true});
});
