// The start-up check of the real program in a session without any display (a server, a
// Wayland-only desktop): the facilities that need X are missing with that very reason, the
// others stay, and no package is blamed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

import {eventually, logTexts, withPanel} from './harness.mjs';

let program;
let page;
withPanel((shared) => ({program, page} = shared),
          {env: {DISPLAY: undefined, WAYLAND_DISPLAY: undefined}});

const NO_X = 'aucun écran X (DISPLAY) : cette session n\'a ni serveur X ni XWayland';

function uinputWritable() {
  try {
    fs.accessSync('/dev/uinput', fs.constants.W_OK);
    return true;
  } catch (_) {
    return false;
  }
}

test('no display: the check names the real cause and blames no package', async () => {
  const lines = await eventually(async () => {
    const l = await logTexts(page);
    return l.some((x) => x.startsWith('Dépendances installées')) && l;
  }, {what: 'the end of the check', timeout: 60000});
  assert.ok(lines.includes('Indisponible : Xlib (touches globales) — ' + NO_X), lines.join('\n'));
  assert.ok(lines.includes('Indisponible : XInput 2 (détection clic global) — ' + NO_X));
  for (const line of lines) {
    assert.doesNotMatch(line, /apt-get|Certaines dépendances/, line);
  }
  if (!uinputWritable()) {
    assert.ok(lines.some((l) => l.startsWith('Indisponible : uinput/XTest (simulation clavier) — ' +
                                             '/dev/uinput n\'est pas accessible en écriture ; XTest : ' + NO_X)));
  }
});

test('listening is refused in the name of the missing facility, not of a backend', async () => {
  fs.mkdirSync(program.file('model'), {recursive: true});
  const r = await page.evaluate((p) => window.quorix.api.start_listening(p), program.file('model'));
  if (uinputWritable()) {
    assert.notEqual(r.error, 'Le module simulation clavier est manquant.');
    await page.evaluate(() => window.quorix.api.stop_listening());
  } else {
    assert.deepEqual(r, {ok: false, error: 'Le module simulation clavier est manquant.'});
  }
});
