// Input checked where it is typed: key names against those the input facility knows (with the
// closest known ones), the plus key, phrases and synonyms that another command already has,
// unique profile names, empty texts, pastes over the limit, long phrases in their row.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {eventually, showSection, withPanel} from './harness.mjs';

let program;
let page;

// A stored list that already holds a name the facility does not know.
const STORED = [
  {type: 'command', phrase: 'scanner', keys: 'v', synonyms: ['radar']},
  {type: 'command', phrase: 'vieux raccourci', keys: 'ctrl+bidule', synonyms: []},
  {type: 'command', phrase: 'mode quantique', keys: 'b', synonyms: []},
];

withPanel(
    (shared) => ({program, page} = shared),
    {files: {'commands.json': JSON.stringify(STORED), 'checklist.json': '{"hidden": true}'}});

const commandsFile = () => program.readJson('commands.json');
const audioFile = () => {
  try {
    return program.readJson('audio_config.json');
  } catch (_) {
    return {};  // nothing stored yet
  }
};
const row = (phrase) => page.locator('#cmd-list .cmd-row:not(.cmd-title)').filter({
  has: page.locator('.cmd-phrase', {hasText: new RegExp(`^${phrase}$`)})
});
const note = (id) => page.locator('#' + id);

async function openForm() {
  await showSection(page, 'commands');
  await page.click('#cmd-add');
  await page.waitForSelector('#f-phrase');
}
async function submit() {
  await page.locator('.qx-modal button[type=submit]').click();
}
async function closeForm() {
  await page.keyboard.press('Escape');
  await page.waitForSelector('.qx-modal', {state: 'detached'});
}

test('a stored unknown key loads as it was, marked, and the tester does not call it bound',
     async () => {
       await showSection(page, 'commands');
       const cap = row('vieux raccourci').locator('kbd.unknown');
       assert.equal(await cap.innerText(), 'bidule');
       assert.match(await cap.getAttribute('title'), /Touche inconnue « bidule » : rien ne sera pressé/);
       assert.equal(await row('scanner').locator('kbd.unknown').count(), 0);
       assert.deepEqual(commandsFile()[1].keys, 'ctrl+bidule', 'the list is left as it was');

       await page.fill('#tester-input', 'vieux raccourci');
       await page.press('#tester-input', 'Enter');
       const result = page.locator('#tester-result');
       await result.locator('.tester-route').waitFor();
       assert.match(await result.innerText(), /ses touches ne sont pas toutes connues/);
       assert.match(await result.innerText(), /Touche inconnue : « bidule »\. Rien ne serait pressé/);
       assert.equal(await result.getAttribute('data-tone'), 'warn');
     });

test('unknown key names are refused with the closest known ones; "ctrl++" is the plus key',
     async () => {
       await openForm();
       await page.fill('#f-phrase', 'zoom');
       const cases = [
         ['ctrl+bidule', /Touche inconnue : « bidule »\. Les plus proches : « [^»]+ », « [^»]+ », « [^»]+ »\./],
         ['é', /Touche inconnue : « é »\. Les plus proches : « 2 », « e »\./],
         ['ctrl+maj+a', /Touche inconnue : « maj »\. Les plus proches : « shift »/],
       ];
       for (const [typed, message] of cases) {
         await page.fill('#f-keys', typed);
         await eventually(async () => message.test(await note('f-keys-note').innerText()),
                          {what: 'the message for ' + typed});
         await submit();
         assert.equal(await page.locator('.qx-modal').count(), 1, typed + ': the form stays open');
         assert.equal(await page.getAttribute('#f-keys', 'class').then((c) => c.includes('invalid')), true);
       }
       assert.equal(commandsFile().length, STORED.length, 'nothing was added');

       // The plus key: read, shown and stored as such, and said how it was read.
       await page.fill('#f-keys', 'Ctrl++');
       await eventually(async () => /touche \+ du pavé numérique/.test(await note('f-keys-note').innerText()),
                        {what: 'how "+" was read'});
       await eventually(async () => JSON.stringify(await page.$$eval(
                                        '.qx-modal .keys-preview kbd', (k) => k.map((x) => x.textContent))) ===
                                        JSON.stringify(['Ctrl', 'Num +']),
                        {what: 'the keys shown as caps'});
       await submit();
       await page.waitForSelector('.qx-modal', {state: 'detached'});
       await eventually(() => commandsFile().some((c) => c.phrase === 'zoom'), {what: 'zoom saved'});
       assert.equal(commandsFile().find((c) => c.phrase === 'zoom').keys, 'ctrl+numplus');
       await eventually(async () => JSON.stringify(await row('zoom').locator('kbd').allInnerTexts()) ===
                                        JSON.stringify(['Ctrl', 'Num +']),
                        {what: 'the new row\'s key caps'});
     });

test('hotkeys are checked too: an unknown name is refused, a spaced name is stored in one word',
     async () => {
       await showSection(page, 'audio');
       const before = audioFile().listen_hotkey ?? null;
       await page.fill('#listen-hotkey', 'ctrl+truc');
       await page.click('#listen-hotkey-save');
       await eventually(async () => /Touche inconnue : « truc »/.test(await note('hk-check').innerText()),
                        {what: 'the refusal of the listen hotkey'});
       assert.equal(audioFile().listen_hotkey ?? null, before);

       await page.fill('#listen-hotkey', 'Ctrl + Page Up');
       await page.click('#listen-hotkey-save');
       await eventually(() => audioFile().listen_hotkey === 'ctrl+pageup',
                        {what: 'the hotkey stored'});

       await page.fill('#cycle-hotkey', 'a+ctrl');
       await page.click('#cycle-save');
       await eventually(async () => /« a » n'est pas un modificateur/.test(await note('cycle-check').innerText()),
                        {what: 'the refusal of the profile hotkey'});
       assert.equal(audioFile().profile_cycle_hotkey ?? null, null);
       await showSection(page, 'commands');
     });

test('a phrase or synonym that another command has is accepted with a warning naming it',
     async () => {
       await showSection(page, 'commands');
       await openForm();
       await page.fill('#f-phrase', '  Scanner ');
       await page.fill('#f-keys', 'k');
       await eventually(async () => /« Scanner » est aussi une phrase de « scanner » \(n° 1\) : seule la première des deux dans la liste peut se déclencher par elle, ici « scanner »\./
                                        .test(await note('f-phrase-note').innerText()),
                        {what: 'the warning of the shadowed phrase'});
       await submit();
       await page.waitForSelector('.qx-modal', {state: 'detached'});
       await eventually(() => commandsFile().length === STORED.length + 2, {what: 'the command added'});
       // The row says which command takes its phrase; the tester says the same.
       const badge = page.locator('#cmd-list .cmd-row').last().locator('.badge-shadowed');
       await badge.waitFor();
       assert.equal(await badge.innerText(), '⚠ masquée par « scanner »');
       await page.fill('#tester-input', 'scanner');
       await page.press('#tester-input', 'Enter');
       await eventually(async () => /« Scanner » \(n° 5\) a la même phrase « scanner » : seule la première des deux dans la liste se déclenche/
                                        .test(await page.innerText('#tester-result')),
                        {what: 'the tester telling the hidden command'});

       // A synonym that is another command's phrase, after the matching's normalisation.
       await row('mode quantique').getByRole('button', {name: 'Ajouter un synonyme à mode quantique'}).click();
       await page.fill('.qx-modal input.input', 'RADAR');
       await eventually(async () => /« RADAR » est aussi une phrase de « scanner » \(n° 1\)/
                                        .test(await note('ask-note').innerText()),
                        {what: 'the warning of the shadowed synonym'});
       await closeForm();
     });

test('empty texts say why they are refused; a paste over the limit says it was cut', async () => {
  await openForm();
  await page.fill('#f-phrase', '   ');
  await page.fill('#f-keys', 'n');
  await submit();
  assert.match(await note('f-phrase-note').innerText(),
               /La phrase ne peut pas être vide : c'est elle que tu prononces/);
  const long = 'a'.repeat(150);
  await page.fill('#f-phrase', '');
  await page.locator('#f-phrase').evaluate((input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input'));
  }, long);
  assert.equal((await page.inputValue('#f-phrase')).length, 120);
  assert.match(await note('f-phrase-note').innerText(), /Texte coupé à 120 caractères/);
  await closeForm();

  // A title and a synonym left empty say why too.
  await page.click('#cmd-add-title');
  await page.locator('.qx-modal button[type=submit]').click();
  assert.match(await note('ask-note').innerText(), /Un titre vide ne regroupe rien/);
  await closeForm();
});

test('a long unbroken phrase wraps inside its row', async () => {
  await showSection(page, 'commands');
  const phrase = 'autodestructionimmédiatedelanefsansconfirmationniretourpossible'.repeat(2);
  const list = await page.evaluate((p) => Q.call('add_command', p, 'f8'), phrase);
  await page.evaluate((l) => Q.setCommands(l), list);
  const fit = await eventually(() => page.evaluate((p) => {
    const text = Array.from(document.querySelectorAll('#cmd-list .cmd-phrase'))
                     .find((x) => x.textContent === p);
    if (!text) return null;
    const r = text.closest('.cmd-row');
    return {
      row: r.scrollWidth <= r.clientWidth,
      inside: text.getBoundingClientRect().right <= r.getBoundingClientRect().right,
      lines: Math.round(text.getBoundingClientRect().height /
                        (parseFloat(getComputedStyle(text).fontSize) * 1.2))
    };
  }, phrase), {what: 'the row of the long phrase'});
  assert.deepEqual({row: fit.row, inside: fit.inside}, {row: true, inside: true});
  assert.ok(fit.lines >= 2, 'it wraps: ' + JSON.stringify(fit));
});

test('profile names are unique, compared as the list compares them', async () => {
  await showSection(page, 'profiles');
  await page.fill('#profile-name', 'DÉFAUT');
  assert.match(await note('profile-name-note').innerText(),
               /Un profil s'appelle déjà « Défaut » : choisis un autre nom\./);
  await page.click('#profile-create button[type=submit]');
  assert.equal(program.readJson('profiles_config.json').active !== undefined, true);
  assert.equal((await page.evaluate(() => Q.api.profiles_list())).profiles.length, 1);
  // The program refuses it too, whoever asks.
  assert.deepEqual(await page.evaluate(() => Q.api.profiles_create('défaut')),
                   {ok: false, error: 'Un profil s\'appelle déjà « Défaut » : choisis un autre nom.'});
  await page.fill('#profile-name', 'Minage');
  assert.equal(await note('profile-name-note').isHidden(), true);
  await page.click('#profile-create button[type=submit]');
  await eventually(async () => (await page.evaluate(() => Q.api.profiles_list())).profiles.length === 2,
                   {what: 'the new profile'});
  assert.deepEqual(page.problems, []);
});
