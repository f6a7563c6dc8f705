// The Windows program (quorix.exe under Wine, QUORIX_EMULATOR=wine) reached from Chromium on
// this side: its pages are served over Winsock, the token is refused and accepted, a bridge
// call from the panel changes the player's files, and what the program pushes reaches the
// panel. Run by the Windows stage; every wait is generous (Wine on two loaded cores).
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {
  eventually,
  launchBrowser,
  logTexts,
  openPanel,
  request,
  showSection,
  startProgram
} from './harness.mjs';

let program;

before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

test('the pages and the calls are refused without the token and served with it', async () => {
  const t = program.token;
  const call = JSON.stringify({method: 'get_state', args: []});
  const refused = [
    {what: 'page without token', path: '/', expect: [403]},
    {what: 'page with a wrong token', path: '/t/' + '0'.repeat(64) + '/', expect: [403, 404]},
    {what: 'call without token', path: '/api/call', method: 'POST', body: call, expect: [403]},
    {
      what: 'call with a wrong token',
      path: '/api/call',
      method: 'POST',
      body: call,
      headers: {'X-Quorix-Token': t.slice(0, 63) + (t.endsWith('0') ? '1' : '0')},
      expect: [403]
    },
    {
      what: 'another Host',
      path: '/t/' + t + '/',
      headers: {Host: `evil.example:${program.port}`},
      expect: [421, 403]
    },
  ];
  for (const c of refused) {
    const r = await request(program, c.path, c);
    assert.ok(c.expect.includes(r.status), `${c.what}: got ${r.status}`);
  }
  const page = await request(program, '/t/' + t + '/');
  assert.equal(page.status, 200);
  assert.match(page.body, /<title>Star Citizen — QUORIX<\/title>/);
  const ok = await request(program, '/api/call', {
    method: 'POST',
    body: call,
    headers: {'X-Quorix-Token': t, 'Content-Type': 'application/json'}
  });
  assert.equal(ok.status, 200);
  assert.equal(JSON.parse(ok.body).ok, true);
});

test('the language-model server is installed by the program, not by hand', async () => {
  // No server runs on this side: the status says it is stopped, and the page offers the
  // program's own installation (download, then Windows' signature check) instead of the steps.
  const r = await request(program, '/api/call', {
    method: 'POST',
    body: JSON.stringify({method: 'ai_check_status', args: [false]}),
    headers: {'X-Quorix-Token': program.token, 'Content-Type': 'application/json'}
  });
  assert.equal(r.status, 200);
  const status = JSON.parse(r.body).value;
  assert.equal(status.running, false, r.body);
  assert.equal(status.autoInstall, true, r.body);
  assert.equal(status.installSteps, undefined, r.body);
});

test('the panel opens, its calls reach the program and its pushes reach the panel', async () => {
  const browser = await launchBrowser();
  try {
    const page = await openPanel(browser, program);
    // A call from the panel, saved by the program in the data folder on this side.
    await showSection(page, 'audio');
    await page.click('#listen-modes label:has(input[value=push_to_talk])');
    await eventually(() => program.readJson('audio_config.json').listen_mode === 'push_to_talk',
                     {timeout: 120000, what: 'the listening mode saved'});
    // The start-up check runs once the page is open and pushes each line into the journal:
    // the keys sent to the game and the global hooks are this build's own, checked and found.
    const CHECK_END = /^(Dépendances déjà installées\.|Dépendances installées ;|\d+ dépendance\(s\) manquante)/;
    await eventually(async () => (await logTexts(page)).some((t) => CHECK_END.test(t)),
                     {timeout: 120000, what: 'the end of the start-up check'});
    const lines = await logTexts(page);
    for (const name of ['SendInput (simulation clavier)', 'hook clavier (touches globales)']) {
      assert.ok(lines.includes('Vérification : ' + name), `${name} checked: ${lines.join(' | ')}`);
      assert.ok(!lines.some((t) => t.startsWith('Indisponible : ' + name)),
                `${name} found: ${lines.join(' | ')}`);
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
  }
});
