// The loopback host refuses what a page of its own would never send, and the panel survives a
// failing call.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import {after, before, test} from 'node:test';

import {
  eventually,
  launchBrowser,
  logTexts,
  openPanel,
  recordToasts,
  request as harnessRequest,
  startProgram
} from './harness.mjs';

let program;

before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

function request(path, options) {
  return harnessRequest(program, path, options);
}

test(
    'requests without the right token, from another host name or for other paths are refused',
    async () => {
      const t = program.token;
      const call = JSON.stringify({method: 'get_state', args: []});
      const cases = [
        {what: 'page without token', path: '/', expect: [403]},
        {
          what: 'page with a wrong token',
          path: '/?token=' +
              '0'.repeat(64),
          expect: [403]
        },
        {what: 'call without token', path: '/api/call', method: 'POST', body: call, expect: [403]},
        {
          what: 'call with a wrong header token',
          path: '/api/call',
          method: 'POST',
          body: call,
          headers: {'X-Quorix-Token': t.slice(0, 63) + 'x'},
          expect: [403]
        },
        {
          what: 'another Host',
          path: '/?token=' + t,
          headers: {Host: `evil.example:${program.port}`},
          expect: [421, 403]
        },
        {
          what: 'a path outside the pages',
          path: '/../../etc/passwd?token=' + t,
          expect: [404, 400]
        },
        {what: 'an unknown api path', path: '/api/nothing?token=' + t, expect: [404]},
        {what: 'a file type that is not served', path: '/index.txt?token=' + t, expect: [404]},
      ];
      for (const c of cases) {
        const r = await request(c.path, c);
        assert.ok(c.expect.includes(r.status), `${c.what}: got ${r.status}`);
      }
      // The same requests with the token go through: the page lives at its token's path, the
      // earlier address form is sent there, and no answer sets a cookie.
      const moved = await request('/?token=' + t);
      assert.equal(moved.status, 303);
      assert.equal(moved.headers.location, '/t/' + t + '/');
      const page = await request('/t/' + t + '/');
      assert.equal(page.status, 200);
      assert.match(page.body, /<title>Star Citizen — QUORIX<\/title>/);
      assert.equal(page.headers['set-cookie'], undefined);
      assert.equal(moved.headers['set-cookie'], undefined);
      const ok = await request('/api/call', {
        method: 'POST',
        body: call,
        headers: {'X-Quorix-Token': t, 'Content-Type': 'application/json'}
      });
      assert.equal(ok.status, 200);
      assert.equal(JSON.parse(ok.body).ok, true);
      const bad = await request(
          '/api/call', {method: 'POST', body: '{not json', headers: {'X-Quorix-Token': t}});
      assert.equal(bad.status, 400);
    });

// Cookies ignore ports: a token kept in one would go with every request the browser makes to
// any other local server. The real browser, having used the panel, visits another one.
test('the browser carries the token to no other local server', async () => {
  const seen = [];
  const other = http.createServer((req, res) => {
    seen.push(req.headers.cookie || '');
    res.end('autre serveur');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  try {
    const page = await openPanel(browser, program);
    await page.evaluate(() => Q.call('get_state'));
    await page.goto(`http://127.0.0.1:${other.address().port}/`);
    assert.ok(seen.length >= 1);
    for (const cookie of seen) assert.ok(!cookie.includes(program.token), cookie);
    const kept = await page.context().cookies();
    assert.deepEqual(kept.filter((c) => c.value.includes(program.token)), []);
  } finally {
    await browser.close();
    other.close();
  }
});

test(
    'an unknown method shows an error, reaches erreurs.log, and the panel stays usable',
    async () => {
      const browser = await launchBrowser();
      try {
        const page = await openPanel(browser, program);
        const toasts = await recordToasts(page);
        const failed = await page.evaluate(
            () => Q.call('no_such_method', 1).then(() => 'resolved', (e) => e.message));
        assert.match(failed, /no_such_method/);
        const line = await eventually(
            async () => (await logTexts(page)).find((t) => t.includes('no_such_method')),
            {what: 'the error in the log'});
        assert.ok((await toasts()).some((t) => t.kind === 'error' && t.text === line), line);
        await eventually(
            () => fs.readFileSync(program.file('erreurs.log'), 'utf8').includes(line),
            {what: 'the error in erreurs.log'});
        // Still usable: the phrase tester answers.
        await page.fill('#tester-input', 'scanner');
        await page.press('#tester-input', 'Enter');
        await page.waitForSelector('#tester-result >> text=Commande reconnue');
        assert.deepEqual(page.problems.filter((p) => !p.includes('no_such_method')), []);
      } finally {
        await browser.close();
      }
    });
