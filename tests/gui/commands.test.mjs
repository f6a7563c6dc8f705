// The command list as a player edits it: commands, titles, synonyms, order; the phrase tester.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {eventually, withPanel} from './harness.mjs';

let program;
let browser;
let page;

withPanel((shared) => ({program, browser, page} = shared));

const commandsFile = () => program.readJson('commands.json');
const activeProfileFile = () => {
  const {active: id} = program.readJson('profiles_config.json');
  return program.readJson(`profiles/${id}.json`);
};
const rowByPhrase = (phrase) => page.locator('#cmd-list .cmd-row:not(.cmd-title)').filter({
  has: page.locator('.cmd-phrase', {hasText: new RegExp(`^${phrase}$`)})
});
const rowTexts = () => page.$$eval(
    '#cmd-list .cmd-row',
    (rows) => rows.map(
        (r) => (r.querySelector('.cmd-phrase') || r.querySelector('.cmd-title-text')).textContent));

async function fillPrompt(text) {
  const input = page.locator('.qx-modal input.input');
  await input.fill(text);
  await input.press('Enter');
  await page.waitForSelector('.qx-modal', {state: 'detached'});
}

test('a new command is added with its keys, hold and repetitions, then edited', async () => {
  const before = commandsFile().length;
  await page.click('#cmd-add');
  await page.fill('#f-phrase', 'tir principal');
  await page.fill('#f-keys', 'Ctrl+F');
  await page.check('#f-hold');
  await page.fill('#f-count', '3');
  await page.fill('#f-delay', '0.5');
  await page.press('#f-delay', 'Enter');
  await rowByPhrase('tir principal').waitFor();

  const added = await eventually(
      () => commandsFile().find((c) => c.phrase === 'tir principal'),
      {what: 'the new command in commands.json'});
  assert.equal(commandsFile().length, before + 1);
  assert.deepEqual(
      {
        keys: added.keys,
        hold: added.hold,
        repeat_count: added.repeat_count,
        repeat_delay: added.repeat_delay
      },
      {keys: 'ctrl+f', hold: true, repeat_count: 3, repeat_delay: 0.5},
  );
  // Every save of the list is mirrored into the active profile.
  assert.ok(activeProfileFile().commands.some((c) => c.phrase === 'tir principal'));
  assert.match(await rowByPhrase('tir principal').innerText(), /Maintien/);

  // Edit: new phrase, keys captured from the keyboard, a repetition count out of bounds.
  await rowByPhrase('tir principal').getByRole('button', {name: /^Modifier la commande/}).click();
  await page.fill('#f-phrase', 'tir secondaire');
  await page.locator('.qx-modal').getByRole('button', {name: 'Capturer'}).click();
  await page.waitForSelector('.capture-dialog');
  await page.keyboard.down('Shift');
  await page.keyboard.press('F5');
  await page.keyboard.up('Shift');
  await page.waitForSelector('.capture-dialog', {state: 'detached'});
  assert.equal(await page.inputValue('#f-keys'), 'shift+f5');
  // The captured keys are checked and shown as caps above the hold switch.
  await page.locator('.qx-modal .keys-preview', {hasText: 'F5'}).waitFor();
  await page.uncheck('#f-hold');
  await page.fill('#f-count', '99');
  await page.locator('.qx-modal button[type=submit]').click();
  await rowByPhrase('tir secondaire').waitFor();

  const edited = await eventually(
      () => commandsFile().find((c) => c.phrase === 'tir secondaire'),
      {what: 'the edited command'});
  assert.deepEqual(
      {keys: edited.keys, hold: edited.hold, repeat_count: edited.repeat_count},
      {keys: 'shift+f5', hold: false, repeat_count: 50});
  assert.equal(commandsFile().some((c) => c.phrase === 'tir principal'), false);
});

test(
    'the command form refuses an empty phrase or empty keys and Escape leaves the list alone',
    async () => {
      const before = JSON.stringify(commandsFile());
      await page.click('#cmd-add');
      await page.fill('#f-phrase', '   ');
      await page.fill('#f-keys', 'n');
      await page.locator('.qx-modal button[type=submit]').click();
      assert.equal(await page.locator('.qx-modal').count(), 1, 'the form stays open');
      assert.ok(await page.locator('#f-phrase.invalid').count());
      await page.keyboard.press('Escape');
      await page.waitForSelector('.qx-modal', {state: 'detached'});
      assert.equal(JSON.stringify(commandsFile()), before);
    });

test('synonyms are added, edited and removed on a command', async () => {
  const row = rowByPhrase('scanner');
  await row.getByRole('button', {name: 'Ajouter un synonyme à scanner'}).click();
  await fillPrompt('radar');
  await row.getByRole('button', {name: 'Ajouter un synonyme à scanner'}).click();
  await fillPrompt('balayage');
  await eventually(
      () => commandsFile().find((c) => c.phrase === 'scanner').synonyms.length === 2,
      {what: 'two synonyms'});
  assert.deepEqual(
      commandsFile().find((c) => c.phrase === 'scanner').synonyms, ['radar', 'balayage']);

  await row.getByRole('button', {name: 'Modifier le synonyme radar'}).click();
  await fillPrompt('radar de bord');
  await eventually(
      () => commandsFile().find((c) => c.phrase === 'scanner').synonyms[0] === 'radar de bord',
      {what: 'the edited synonym'});

  await row.getByRole('button', {name: 'Supprimer le synonyme radar de bord'}).click();
  await eventually(
      () => commandsFile().find((c) => c.phrase === 'scanner').synonyms.length === 1,
      {what: 'a synonym removed'});
  assert.deepEqual(commandsFile().find((c) => c.phrase === 'scanner').synonyms, ['balayage']);
  await eventually(
      async () =>
          JSON.stringify(await row.locator('.chip-text').allTextContents()) === '["balayage"]',
      {what: 'the chips redrawn'});
});

test('titles and commands are reordered, renamed and deleted', async () => {
  await page.click('#cmd-add-title');
  await fillPrompt('Combat');
  await eventually(() => commandsFile().at(-1).type === 'title', {what: 'the title appended'});
  assert.deepEqual(commandsFile().at(-1), {type: 'title', text: 'Combat'});

  const title = page.locator('#cmd-list .cmd-title').filter({hasText: 'Combat'});
  await title.getByRole('button', {name: 'Renommer le titre Combat'}).click();
  await fillPrompt('Armes');
  await eventually(() => commandsFile().at(-1).text === 'Armes', {what: 'the renamed title'});

  // Moving the title up twice puts it above the last two commands.
  // Each click waits for the list drawn after the one before, as a player sees it move: a
  // second click on the row not yet redrawn would name its old place.
  const namesBefore = commandsFile().map((c) => c.phrase || c.text);
  const last = namesBefore.length - 1;
  const afterOne = namesBefore.slice(0, last - 1).concat(['Armes', namesBefore[last - 1]]);
  const expected = namesBefore.slice(0, last - 2).concat([
    'Armes', namesBefore[last - 2], namesBefore[last - 1]
  ]);
  for (const order of [afterOne, expected]) {
    await page.locator('#cmd-list .cmd-title')
        .filter({hasText: 'Armes'})
        .getByRole('button', {name: 'Monter'})
        .click();
    await eventually(
        async () => JSON.stringify(await rowTexts()) === JSON.stringify(order),
        {what: 'the rows in the new order'});
  }
  await eventually(
      () => JSON.stringify(commandsFile().map((c) => c.phrase || c.text)) ===
          JSON.stringify(expected),
      {what: 'the new order'});

  // The first item cannot go further up; the move-down of the first command swaps it.
  assert.equal(
      await page.locator('#cmd-list .cmd-row')
          .first()
          .getByRole('button', {name: 'Monter'})
          .isDisabled(),
      true);
  await page.locator('#cmd-list .cmd-row').first().getByRole('button', {name: 'Descendre'}).click();
  await eventually(
      () => commandsFile()[1].phrase === expected[0], {what: 'the first command moved down'});

  // Deleting asks first; cancelling keeps the item.
  const row = rowByPhrase('bouclier');
  await row.getByRole('button', {name: 'Supprimer la commande bouclier'}).click();
  await page.locator('.qx-modal').getByRole('button', {name: 'Annuler'}).click();
  assert.ok(commandsFile().some((c) => c.phrase === 'bouclier'));
  await row.getByRole('button', {name: 'Supprimer la commande bouclier'}).click();
  await page.locator('.qx-modal button[type=submit]').click();
  await eventually(
      () => !commandsFile().some((c) => c.phrase === 'bouclier'), {what: 'bouclier deleted'});
  await rowByPhrase('bouclier').waitFor({state: 'detached'});
});

test('the phrase tester tells the route and highlights the matched command', async () => {
  const cases = [
    {
      text: 'sors le train d\'atterrissage',
      route: /Commande reconnue/,
      phrase: 'train d\'atterrissage',
      exact: true
    },
    {text: 'tarsa mode quantik', route: /approchée/, phrase: 'mode quantique', exact: false},
    {text: 'tarsa quelle heure est-il', route: /Question/, phrase: null},
    {text: 'tarsa', route: /Mot d'éveil/, phrase: null},
    {text: 'bonjour la compagnie', route: /Aucune commande/, phrase: null},
  ];
  for (const c of cases) {
    await page.fill('#tester-input', c.text);
    await page.press('#tester-input', 'Enter');
    // The tested phrase itself, in full: "tarsa" alone is also in the previous result.
    await page.waitForFunction(
        (t) => [...document.querySelectorAll('#tester-result dd')].some(
            (d) => d.textContent === '« ' + t + ' »'),
        c.text);
    const result = await page.innerText('#tester-result');
    assert.match(result, c.route, c.text);
    const matched = await page.$$eval(
        '#cmd-list .cmd-row.matched .cmd-phrase', (n) => n.map((x) => x.textContent));
    if (c.phrase) {
      assert.deepEqual(matched, [c.phrase], c.text);
      if (c.exact)
        assert.match(result, /correspondance exacte/);
      else
        assert.match(result, /\d+ %/);
    } else {
      assert.deepEqual(matched, [], c.text);
    }
  }
});

test('flashCommand highlights the row at the given position, titles counted', async () => {
  const index = commandsFile().findIndex((c) => c.phrase === 'scanner');
  // The highlight lasts a moment only: the rows it lit are read as it is set, in the page.
  const flashed = await page.evaluate((i) => {
    window.flashCommand(i);
    return [...document.querySelectorAll('#cmd-list .cmd-row.flash')].map(
        (r) => [r.dataset.index, r.querySelector('.cmd-phrase').textContent]);
  }, index);
  assert.deepEqual(flashed, [[String(index), 'scanner']]);
  // Then it goes by itself.
  await page.waitForFunction(() => !document.querySelector('#cmd-list .cmd-row.flash'));
  // A position outside the list is ignored.
  await page.evaluate(() => window.flashCommand(999));
  assert.deepEqual(page.problems, []);
});
