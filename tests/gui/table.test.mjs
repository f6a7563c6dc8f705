// Big profiles: the compact table (at least 30 commands at 1920x1080), moves by drag and by
// keyboard, the key test that presses a command's keys on a private X server after a visible
// three-second countdown, and CSV files out and back in, with a preview before anything is
// added.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {bigProfile} from './big_profile.mjs';
import {eventually, launchBrowser, openPanel, recordToasts, screenshot, startProgram} from './harness.mjs';
import {startScreen} from './sound_and_screen.mjs';

let screen;
let program;
let browser;
let page;

before(async () => {
  screen = await startScreen();
  program = await startProgram({
    env: {DISPLAY: screen.display},
    files: {
      'commands.json': JSON.stringify(bigProfile(120)),
      'checklist.json': JSON.stringify({hidden: true})
    }
  });
  browser = await launchBrowser();
  page = await openPanel(browser, program, {viewport: {width: 1920, height: 1080}});
  await page.click('#cmd-view button[data-view="table"]');
  await page.waitForSelector('#cmd-table-body tr');
});
after(async () => {
  await browser?.close();
  await program?.stop();
  await screen?.stop();
});

const phrases = () => program.readJson('commands.json').map((c) => c.phrase ?? '# ' + c.text);
const rowOf = (phrase) => page.locator('#cmd-table-body tr').filter({
  has: page.locator('.cmd-phrase', {hasText: new RegExp(`^${phrase}$`)})
});
async function tableOrder() {
  return page.$$eval('#cmd-table-body tr', (rows) => rows.map(
      (r) => (r.querySelector('.cmd-phrase') ? '' : '# ') + r.querySelector('.cmd-phrase, .cmd-title-text').textContent));
}

test('the table shows at least 30 commands at 1920x1080, and fits 860x640', async () => {
  const visible = await page.$$eval(
      '#cmd-table-body tr:not(.table-title)',
      (rows) => rows.filter((r) => {
                      const b = r.getBoundingClientRect();
                      return b.top >= 0 && b.bottom <= window.innerHeight;
                    }).length);
  assert.ok(visible >= 30, visible + ' commands visible');
  // Each command's section is the title above it.
  assert.equal(await rowOf('missiles').locator('.col-section').innerText(), 'Combat');
  await screenshot(page, 'table');
  await page.setViewportSize({width: 860, height: 640});
  const overflow = await page.evaluate(() => {
    const c = document.querySelector('.content');
    return c.scrollWidth - c.clientWidth;
  });
  assert.ok(overflow <= 0, 'no sideways scrolling at 860: ' + overflow);
  await screenshot(page, 'table');
  await page.setViewportSize({width: 1920, height: 1080});
  assert.deepEqual(page.problems, []);
});

test('rows move by drag and by keyboard, within and to the ends of their section', async () => {
  const before = phrases();
  const from = before.indexOf('moteurs');
  const to = before.indexOf('train d\'atterrissage');
  // Dropped on the upper half of a row: it goes before it.
  const target = rowOf('train d\'atterrissage');
  const box = await target.boundingBox();
  await rowOf('moteurs').dragTo(target, {targetPosition: {x: 20, y: 3}});
  await eventually(() => phrases()[to] === 'moteurs', {what: 'the dragged row saved'});
  const expected = before.slice();
  expected.splice(from, 1);
  expected.splice(to, 0, 'moteurs');
  assert.deepEqual(phrases(), expected);
  await eventually(async () => JSON.stringify((await tableOrder()).slice(0, 14)) ===
                                   JSON.stringify(expected.slice(0, 14)),
                   {what: 'the table drawn in the new order'});
  assert.ok(box);

  // Keyboard: the arrows choose a row, Alt with them moves it, Alt+Home / Alt+End send it to
  // the top or the bottom of its section; the focus follows it.
  await rowOf('missiles').focus();
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.cmd-phrase').textContent),
               'contre-mesures leurres');
  // Each move is saved, drawn, and the focus is on the moved row at its new place.
  const moved = async (where, what) => {
    await eventually(() => where(phrases()), {what});
    const index = phrases().indexOf('contre-mesures leurres');
    await eventually(() => page.evaluate((i) => {
      const a = document.activeElement;
      return a && a.dataset.index === String(i) &&
          a.querySelector('.cmd-phrase').textContent === 'contre-mesures leurres';
    }, index), {what: 'the focus on the moved row, ' + what});
  };
  await page.keyboard.press('Alt+ArrowUp');
  await moved((p) => p.indexOf('contre-mesures leurres') < p.indexOf('missiles'), 'up one');
  await page.keyboard.press('Alt+Home');
  await moved((p) => p[p.indexOf('# Combat') + 1] === 'contre-mesures leurres', 'top of Combat');
  await page.keyboard.press('Alt+End');
  await moved((p) => p[p.indexOf('# Atterrissage') - 1] === 'contre-mesures leurres',
              'bottom of Combat');
  // The buttons do the same for the mouse.
  await rowOf('radar').getByRole('button', {name: 'En haut de sa section'}).click();
  await eventually(() => phrases()[phrases().indexOf('# Combat') + 1] === 'radar',
                   {what: 'the button move'});
});

test('"Tester la commande" sends the keys after a visible three-second countdown', async () => {
  screen.keys.length = 0;
  // The page records every number and text the countdown shows, and its confirmation: on a
  // loaded machine a second may pass before the test gets to read one, and the confirmed box
  // goes away by itself, so reading them once would race the countdown.
  await page.evaluate(() => {
    window.countdownSeen = [];
    window.countdownTexts = [];
    window.countdownDone = false;
    const record = () => {
      const box = document.querySelector('.countdown');
      const n = document.querySelector('.countdown-number');
      const t = document.querySelector('.countdown-text');
      const last = (list) => list[list.length - 1];
      if (n && n.textContent !== last(window.countdownSeen)) window.countdownSeen.push(n.textContent);
      if (t && t.textContent !== last(window.countdownTexts)) window.countdownTexts.push(t.textContent);
      if (box && box.classList.contains('done')) window.countdownDone = true;
    };
    new MutationObserver(record).observe(
        document.body, {childList: true, subtree: true, characterData: true, attributes: true,
                        attributeFilter: ['class']});
  });
  const clicked = Date.now();
  await rowOf('freinage d\'urgence').getByRole('button', {name: /^Tester la commande/}).click();
  // The keys wait for the end of the countdown: this test is about that delay.
  await eventually(() => screen.keys.includes('up x'), {timeout: 60000, what: 'the key x on the X server'});
  assert.ok(Date.now() - clicked >= 2900, 'sent after ' + (Date.now() - clicked) + ' ms');
  assert.deepEqual(screen.keys, ['down x', 'up x']);
  await eventually(() => page.evaluate(() => window.countdownDone), {what: 'the countdown confirmed'});
  // The countdown started at 3 and went down a second at a time until the keys' confirmation
  // took its place; how far it got first depends on how busy the machine is.
  const seen = await page.evaluate(() => window.countdownSeen);
  const numbers = seen.slice(0, -1);
  assert.deepEqual(numbers, ['3', '2', '1', '0'].slice(0, numbers.length),
                   'the countdown showed ' + seen.join(' '));
  assert.ok(numbers.length >= 1 && seen[seen.length - 1] === '', 'the countdown showed ' + seen.join(' '));
  const texts = await page.evaluate(() => window.countdownTexts);
  assert.equal(texts[0], 'Bascule sur le jeu : les touches de « freinage d\'urgence » partent dans');
  assert.equal(texts[texts.length - 1], 'Touches envoyées ✓');

  // Cancelled, a test sends nothing, even once its three seconds are over. The page presses
  // "Annuler" as soon as the countdown shows: the cancel must reach the program within those
  // seconds, which a loaded machine does not promise to the test's own round trips.
  screen.keys.length = 0;
  await page.evaluate(() => {
    window.cancelledAt = null;
    const observer = new MutationObserver(() => {
      const box = document.querySelector('.countdown');
      if (!box || !box.textContent.includes('« rampe »')) return;
      observer.disconnect();
      [...box.querySelectorAll('button')].find((b) => b.textContent === 'Annuler').click();
      window.cancelledAt = Date.now();
    });
    observer.observe(document.body, {childList: true, subtree: true});
  });
  await rowOf('rampe').getByRole('button', {name: /^Tester la commande/}).click();
  const cancelledAt =
      await eventually(() => page.evaluate(() => window.cancelledAt), {what: 'the test cancelled'});
  assert.equal(await page.locator('.countdown').count(), 0, 'the countdown is gone');
  // A test started within the three seconds would replace the cancelled one whatever the
  // cancel did: the next one waits until the cancelled keys would have left.
  const over = cancelledAt + 3500 - Date.now();
  if (over > 0) await new Promise((resolve) => setTimeout(resolve, over));
  await rowOf('lumières').getByRole('button', {name: /^Tester la commande/}).click();
  await eventually(() => screen.keys.includes('up l'), {timeout: 60000, what: 'the key l'});
  assert.deepEqual(screen.keys, ['down l', 'up l']);

  // Two tests asked at once: the program keeps one, and the page shows one countdown, never
  // two (the first answer's box used to stay on screen for good).
  screen.keys.length = 0;
  await page.evaluate(() => {
    window.countdownBoxesMax = 0;
    new MutationObserver(() => {
      window.countdownBoxesMax =
          Math.max(window.countdownBoxesMax, document.querySelectorAll('.countdown').length);
    }).observe(document.body, {childList: true});
    for (const phrase of ['portes', 'lumières']) {
      const row = [...document.querySelectorAll('#cmd-table-body tr')].find(
          (r) => r.querySelector('.cmd-phrase')?.textContent === phrase);
      row.querySelector('button[aria-label^="Tester la commande"]').click();
    }
  });
  // The keys leave three seconds after the program took the last test: both answers are in.
  await eventually(() => screen.keys.includes('up k') || screen.keys.includes('up l'),
                   {timeout: 60000, what: 'the keys of one of the two'});
  assert.ok(['down k,up k', 'down l,up l'].includes(screen.keys.join(',')), screen.keys.join(','));
  assert.equal(await page.evaluate(() => window.countdownBoxesMax), 1);
  // Whatever box is left goes, so that it covers nothing the next test clicks.
  await page.evaluate(() => document.querySelector('.countdown button')?.click());
});

test('commands go out to a CSV file and an import shows what it adds before adding it',
     async () => {
       const toasts = await recordToasts(page);
       const [download] = await Promise.all([
         page.waitForEvent('download', {timeout: 60000}), page.click('#cmd-export-csv')
       ]);
       assert.match(download.suggestedFilename(), /^quorix_commandes_D.faut_\d{8}_\d{6}\.csv$/);
       const file = path.join(program.baseDir, 'partage.csv');
       await download.saveAs(file);
       const csv = fs.readFileSync(file, 'utf8');
       const lines = csv.replace(/^\uFEFF/, '').split('\r\n');
       assert.equal(lines[0], 'type;phrase;synonymes;touches;maintien;répétitions;délai');
       assert.equal(lines[1], 'section;Vol;;;;;');
       assert.ok(lines.includes('commande;boucliers avant;bouclier avant;shift+f1;oui;1;0,1'));
       assert.equal(lines.filter((l) => l.startsWith('commande;')).length, 120);
       await eventually(async () => (await toasts()).some(
                            (t) => t.kind === 'success' && t.text.includes('Commandes exportées')),
                        {what: 'the export\'s toast'});

       // A list made by another player in a spreadsheet: commas, no type column, a row
       // without keys, a count out of bounds.
       const shared = path.join(program.baseDir, 'liste-partagee.csv');
       fs.writeFileSync(shared,
                        'Phrase,Touches,Synonymes,Répétitions\n' +
                            'Exploration,,,\n' +
                            'ouvre le scanner,tab,scan|balayage,\n' +
                            'sans touches,,x,\n' +
                            'rafale longue,ctrl+mouseleft,,80\n');
       const count = program.readJson('commands.json').length;
       const choose = async () => {
         await page.click('#cmd-import-csv');
         const input = page.locator('.qx-modal[data-dialog-kind=open] input[type=file]');
         await input.waitFor({state: 'attached', timeout: 60000});
         await input.setInputFiles(shared);
         return page.locator('.qx-modal.import-preview');
       };
       let preview = await choose();
       await preview.waitFor({timeout: 60000});
       assert.match(await preview.locator('.qx-modal-title').innerText(), /^Ajouter 2 commandes \?$/);
       assert.match(await preview.innerText(), /2 commandes et 1 section\. Elles seront ajoutées à la fin du profil « Défaut » ; rien n'est remplacé\./);
       assert.deepEqual(await preview.locator('tbody tr').allInnerTexts().then((t) => t.map((x) => x.split('\t')[0].trim())),
                        ['EXPLORATION', 'ouvre le scanner', 'rafale longue']);
       assert.match(await preview.innerText(), /Ligne 4 : « sans touches » n'a pas de touches/);
       assert.match(await preview.innerText(), /Ligne 5 : répétitions ramenées à 50/);
       assert.equal(program.readJson('commands.json').length, count, 'nothing added yet');
       await preview.getByRole('button', {name: 'Annuler'}).click();
       assert.equal(program.readJson('commands.json').length, count, 'cancelled: nothing added');

       preview = await choose();
       await preview.getByRole('button', {name: 'Ajouter 2 commandes'}).click();
       await eventually(() => program.readJson('commands.json').length === count + 3,
                        {what: 'the section and the two commands appended'});
       const added = program.readJson('commands.json').slice(count);
       assert.deepEqual(added.map((c) => [c.type, c.phrase ?? c.text, c.keys, c.synonyms, c.repeat_count]),
                        [['title', 'Exploration', undefined, undefined, undefined],
                         ['command', 'ouvre le scanner', 'tab', ['scan', 'balayage'], 1],
                         ['command', 'rafale longue', 'ctrl+mouseleft', [], 50]]);
       assert.deepEqual(page.problems, []);
     });
