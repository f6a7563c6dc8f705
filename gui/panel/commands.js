// The command list: titles and commands with their synonyms, hold and repetitions; adding,
// editing, moving and deleting, in a list or in a compact table for big profiles (moves by drag
// and by keyboard); the phrase tester; the key test after a countdown; CSV export and import;
// the highlight of an executed command.
(function () {
'use strict';
const Q = window.Q;
const {$, el} = Q;

// Longest phrase, synonym or title the panel takes; a longer text pasted in is cut, and told.
const TEXT_MAX = 120;
const VIEW_KEY = 'quorix.commandView';

let commands = [];
let matchedIndex = null;
let conflicts = new Map();  // index of a command -> {by, trigger}: it cannot fire through it
let view = 'list';

Q.setCommands = function(list) {
  if (!Array.isArray(list)) return;
  commands = list;
  if (Q.state) Q.state.commands = list;
  render();
  refreshConflicts();
};
Q.getCommands = () => commands;

const isTitle = (item) =>
    item && (item.type === 'title' || (item.text !== undefined && item.phrase === undefined));

function editAnd(method, ...args) {
  return Q.call(method, ...args).then((list) => {
    Q.setCommands(list);
    return list;
  });
}

// Which commands a phrase of an earlier one hides, asked after every change of the list.
let conflictsAsked = 0;
async function refreshConflicts() {
  const asked = ++conflictsAsked;
  let list;
  try {
    list = await Q.api.command_conflicts();
  } catch (_) {
    return;  // a failed call changes nothing shown; the next change asks again
  }
  if (asked !== conflictsAsked) return;
  conflicts = new Map((Array.isArray(list) ? list : []).map((c) => [c.index, c]));
  render();
}

function conflictBadge(index) {
  const c = conflicts.get(index);
  if (!c) return null;
  const by = commands[c.by];
  const name = by ? Q.text(by.phrase) : '?';
  return el('span', {
    class: 'badge badge-shadowed',
    title: '« ' + c.trigger + ' » est aussi une phrase de « ' + name + ' » (n° ' + (c.by + 1) +
        '), plus haut dans la liste : seule « ' + name + ' » se déclenche par elle.'
  },
            '⚠ masquée par « ' + name + ' »');
}

// ---- Rendering: the list ---------------------------------------------------------------
function badges(item) {
  const out = [];
  if (item.hold)
    out.push(
        el('span', {class: 'badge badge-hold', title: 'La touche est maintenue 2 secondes'},
           'Maintien'));
  const count = Number(item.repeat_count) || 1;
  if (count > 1) {
    const delay = Number(item.repeat_delay);
    out.push(
        el('span', {class: 'badge badge-repeat', title: 'Répétitions'},
           '×' + count + (isFinite(delay) ? ' · ' + formatSeconds(delay) : '')));
  }
  return out;
}
function formatSeconds(s) {
  return (Math.round(s * 100) / 100).toString().replace('.', ',') + ' s';
}

function synonymChips(item, index) {
  const box = el('div', {class: 'syn-list', role: 'list', 'aria-label': 'Synonymes'});
  (item.synonyms || []).forEach((syn, si) => {
    box.appendChild(
        el('span', {class: 'chip', role: 'listitem'},
           el('button', {
             class: 'chip-text',
             type: 'button',
             title: 'Modifier ce synonyme',
             'aria-label': 'Modifier le synonyme ' + syn,
             onclick: Q.handler(() => editSynonym(index, si, syn))
           },
              syn),
           el('button', {
             class: 'chip-x',
             type: 'button',
             'aria-label': 'Supprimer le synonyme ' + syn,
             title: 'Supprimer',
             onclick: Q.handler(() => editAnd('delete_synonym', index, si))
           },
              '×')),
    );
  });
  box.appendChild(
      el('button', {
        class: 'chip chip-add',
        type: 'button',
        'aria-label': 'Ajouter un synonyme à ' + item.phrase,
        onclick: Q.handler(() => addSynonym(index, item))
      },
         '+ synonyme'));
  return box;
}

function moveButtons(index) {
  return el('div', {class: 'move-btns'}, Q.iconButton({
              glyph: '▲',
              title: 'Monter',
              label: 'Monter',
              disabled: index === 0,
              action: () => move(index, 'up')
            }),
            Q.iconButton({
              glyph: '▼',
              title: 'Descendre',
              label: 'Descendre',
              disabled: index === commands.length - 1,
              action: () => move(index, 'down')
            }));
}

function testButton(index, item) {
  return Q.iconButton({
    icon: 'play',
    title: 'Tester la commande : ses touches partent 3 secondes après',
    label: 'Tester la commande ' + item.phrase,
    action: () => testCommand(index, item)
  });
}

// The edit and delete buttons of a command's row or a title's.
function rowButtons(index, item) {
  const title = isTitle(item);
  const name = title ? 'le titre ' + item.text : 'la commande ' + item.phrase;
  const editWord = title ? 'Renommer' : 'Modifier';
  return [
    Q.iconButton({
      icon: 'edit',
      title: title ? 'Renommer le titre' : 'Modifier',
      label: editWord + ' ' + name,
      action: () => (title ? renameTitle(index, item) : editCommand(index, item))
    }),
    Q.removeButton(title ? 'Supprimer le titre' : 'Supprimer', 'Supprimer ' + name,
                   () => removeItem(index, item)),
  ];
}

function row(item, index) {
  if (isTitle(item)) {
    return el(
        'li', {class: 'cmd-row cmd-title', dataset: {index: String(index)}}, moveButtons(index),
        el('h3', {class: 'cmd-title-text'}, Q.text(item.text)),
        el('div', {class: 'row-actions'}, rowButtons(index, item)));
  }
  return el(
      'li', {
        class: 'cmd-row' + (index === matchedIndex ? ' matched' : ''),
        dataset: {index: String(index)}
      },
      moveButtons(index),
      el('div', {class: 'cmd-main'},
         el('div', {class: 'cmd-line'}, el('span', {class: 'cmd-phrase'}, Q.text(item.phrase)),
            Q.keyCaps(item.keys), badges(item), conflictBadge(index)),
         synonymChips(item, index)),
      el('div', {class: 'row-actions'}, testButton(index, item), rowButtons(index, item)));
}

// ---- Rendering: the table --------------------------------------------------------------
// The section of each item: the text of the nearest title above it.
function sections() {
  const out = [];
  let current = '';
  commands.forEach((item, i) => {
    if (isTitle(item)) current = Q.text(item.text);
    out[i] = current;
  });
  return out;
}

// Where an item can go with "to the top / bottom of its section": between the titles around it.
function sectionBounds(index) {
  let top = 0;
  for (let i = index - 1; i >= 0; i--) {
    if (isTitle(commands[i])) {
      top = i + 1;
      break;
    }
  }
  let bottom = commands.length - 1;
  for (let i = index + 1; i < commands.length; i++) {
    if (isTitle(commands[i])) {
      bottom = i - 1;
      break;
    }
  }
  if (isTitle(commands[index])) return {top: 0, bottom: commands.length - 1};
  return {top, bottom};
}

function holdText(item) {
  const out = [];
  if (item.hold) out.push('maintien 2 s');
  const count = Number(item.repeat_count) || 1;
  if (count > 1) out.push('×' + count + ' · ' + formatSeconds(Number(item.repeat_delay) || 0));
  return out.join(', ') || '—';
}

function tableMoveButtons(index) {
  const b = sectionBounds(index);
  const btn = (label, glyph, target, disabled) =>
      Q.iconButton({glyph, title: label, label, disabled, action: () => moveTo(index, target)});
  return el('span', {class: 'table-moves'},
            btn('Monter', '▲', index - 1, index === 0),
            btn('Descendre', '▼', index + 1, index === commands.length - 1),
            btn('En haut de sa section', '⤒', b.top, index === b.top),
            btn('En bas de sa section', '⤓', b.bottom, index === b.bottom));
}

function tableRow(item, index, section) {
  const common = {
    dataset: {index: String(index)},
    draggable: 'true',
    tabindex: '-1',
    'aria-keyshortcuts': 'Alt+ArrowUp Alt+ArrowDown Alt+Home Alt+End'
  };
  const handle = el('td', {class: 'drag-cell', title: 'Glisse pour déplacer', 'aria-hidden': 'true'},
                    '⠿');
  if (isTitle(item)) {
    // The same cells as a command's, so that the columns a narrow window hides stay aligned.
    return el('tr', {...common, class: 'table-title'}, handle,
              el('td', {class: 'col-phrase title-cell'},
                 el('span', {class: 'cmd-title-text'}, Q.text(item.text))),
              el('td', {class: 'col-syn'}), el('td', {class: 'col-keys'}),
              el('td', {class: 'col-hold'}), el('td', {class: 'col-section'}),
              el('td', {class: 'table-actions'}, tableMoveButtons(index), rowButtons(index, item)));
  }
  const syn = (item.synonyms || []).join(' · ');
  return el('tr', {...common, class: index === matchedIndex ? 'matched' : ''}, handle,
            el('td', {class: 'col-phrase', title: Q.text(item.phrase)},
               el('span', {class: 'cmd-phrase'}, Q.text(item.phrase)), conflictBadge(index)),
            el('td', {class: 'col-syn muted', title: syn}, syn || '—'),
            el('td', {class: 'col-keys'}, Q.keyCaps(item.keys)),
            el('td', {class: 'col-hold muted'}, holdText(item)),
            el('td', {class: 'col-section muted', title: section}, section || '—'),
            el('td', {class: 'table-actions'}, tableMoveButtons(index), testButton(index, item),
               rowButtons(index, item)));
}

function matchesFilter(item, f) {
  if (!f) return true;
  const hay = isTitle(item) ? Q.text(item.text) :
                              [item.phrase, item.keys].concat(item.synonyms || []).join(' ');
  return hay.toLowerCase().includes(f);
}

// The focus stays on the same item (and button) across a redraw.
function focusKey() {
  const a = document.activeElement;
  const owner = a && a.closest && a.closest('[data-index]');
  if (!owner || !$('#section-commands').contains(owner)) return null;
  return {
    index: owner.dataset.index,
    label: a === owner ? null : a.getAttribute('aria-label'),
  };
}
function restoreFocus(key, index) {
  if (!key) return;
  const at = index === undefined ? key.index : String(index);
  const owner = $('#section-commands [data-index="' + at + '"]');
  if (!owner) return;
  if (!key.label) {
    owner.focus();
    return;
  }
  const b = Array.from(owner.querySelectorAll('button'))
                .find((x) => x.getAttribute('aria-label') === key.label);
  if (b && !b.disabled) b.focus(); else owner.focus();
}

function render(focusIndex) {
  const key = focusKey();
  const f = $('#cmd-filter').value.trim().toLowerCase();
  let shown = 0;
  let count = 0;
  const list = Q.clear($('#cmd-list'));
  const body = Q.clear($('#cmd-table-body'));
  const sec = view === 'table' ? sections() : [];
  commands.forEach((item, i) => {
    if (!isTitle(item)) count++;
    if (!matchesFilter(item, f)) return;
    if (!isTitle(item)) shown++;
    if (view === 'table')
      body.appendChild(tableRow(item, i, sec[i]));
    else
      list.appendChild(row(item, i));
  });
  $('#cmd-list').hidden = view !== 'list';
  $('#cmd-table').hidden = view !== 'table';
  $('#cmd-empty').hidden = commands.length !== 0;
  $('#cmd-count').textContent =
      f ? shown + ' / ' + count + ' commandes' : count + (count > 1 ? ' commandes' : ' commande');
  for (const b of Q.$$('#cmd-view button'))
    b.setAttribute('aria-pressed', b.dataset.view === view ? 'true' : 'false');
  // One row of the table is in the tab order: the focused one, or the first.
  const rows = Q.$$('#cmd-table-body tr');
  if (rows.length) rows[0].tabIndex = 0;
  // After a move the focus follows the item to its new place.
  restoreFocus(key, focusIndex);
}

function rowAt(index) {
  return $('#section-commands ' + (view === 'table' ? '#cmd-table-body tr' : '#cmd-list .cmd-row') +
           '[data-index="' + index + '"]');
}

function setView(v) {
  view = v === 'table' ? 'table' : 'list';
  document.body.dataset.commandView = view;
  try {
    localStorage.setItem(VIEW_KEY, view);
  } catch (_) {
    // the view simply starts as a list next time
  }
  render();
}

// ---- Edits -----------------------------------------------------------------------------
async function move(index, direction) {
  await editAnd('move_item', index, direction);
  const target = direction === 'up' ? index - 1 : index + 1;
  const r = rowAt(target);
  const b = r &&
      r.querySelector(
          direction === 'up' ? '.move-btns button:first-child' : '.move-btns button:last-child');
  if (b && !b.disabled) b.focus();
}

async function moveTo(index, target) {
  if (target < 0 || target >= commands.length || target === index) return;
  const key = focusKey();
  const list = await Q.call('move_item_to', index, target);
  commands = Array.isArray(list) ? list : commands;
  if (Q.state) Q.state.commands = commands;
  render(target);
  if (!key) {
    const r = rowAt(target);
    if (r) r.focus();
  }
  refreshConflicts();
  const r = rowAt(target);
  if (r) r.scrollIntoView({block: 'nearest'});
}

async function removeItem(index, item) {
  const what =
      isTitle(item) ? 'le titre « ' + item.text + ' »' : 'la commande « ' + item.phrase + ' »';
  if (!(await Q.confirm('Supprimer ?', 'Supprimer ' + what + ' ?', 'Supprimer', true))) return;
  await editAnd('delete_command', index);
}

// A text field that tells, under it, what happens to what is typed: a paste over the limit is
// cut, and `check` (async, optional) gives a warning or an error for the text.
function checkedText(input, note, {check, max = TEXT_MAX} = {}) {
  let timer = 0;
  let asked = 0;
  // `refused`: why the form would not take the text, until it changes; `error` and `warning`:
  // what the check of the text says.
  const state = {error: null, warning: null, refused: null, cut: false};
  const show = () => {
    const parts = [];
    if (state.cut) parts.push('Texte coupé à ' + max + ' caractères, la longueur maximale.');
    const error = state.refused || state.error;
    if (error) parts.push(error);
    else if (state.warning) parts.push(state.warning);
    note.textContent = parts.join(' ');
    note.dataset.tone = error ? 'error' : state.warning || state.cut ? 'warn' : '';
    note.hidden = !parts.length;
    input.classList.toggle('invalid', !!error);
  };
  const run = async () => {
    if (!check) return;
    const mine = ++asked;
    let r = null;
    try {
      r = await check(input.value);
    } catch (_) {
      r = null;
    }
    if (mine !== asked) return;
    state.error = (r && r.error) || null;
    state.warning = (r && r.warning) || null;
    show();
  };
  input.addEventListener('input', () => {
    if (input.value.length > max) {
      input.value = input.value.slice(0, max);
      state.cut = true;
    }
    state.error = null;
    state.refused = null;
    show();
    clearTimeout(timer);
    timer = setTimeout(run, 180);
  });
  return {
    state,
    show,
    async settle() {
      clearTimeout(timer);
      await run();
      return state;
    },
    refuse(message) {
      state.refused = message;
      show();
      input.focus();
    },
  };
}

function fieldNote(id) {
  return el('p', {class: 'field-note', id, role: 'status', 'aria-live': 'polite', hidden: true});
}

// A text field checked as the player types (checkedText), with the note under it that says what
// is wrong; `noteId` ties the two together for screen readers.
function checkedField(noteId, attrs, options) {
  const input = el('input', Object.assign({type: 'text', 'aria-describedby': noteId}, attrs));
  const note = fieldNote(noteId);
  return {input, note, checked: checkedText(input, note, options)};
}

// A conflict with another command's phrase, as the program measures it.
function phraseCheck(index, synonymIndex) {
  return async (text) => {
    if (!text.trim()) return null;
    const r = await Q.call('check_phrase', text, index, synonymIndex);
    return r && r.message ? {warning: '⚠ ' + r.message} : null;
  };
}

// A text asked in a small dialog (synonyms, titles) with the checks of checkedText.
async function askText(title, label, value, {placeholder, check, emptyText} = {}) {
  const {input, note, checked} = checkedField(
      'ask-note',
      {class: 'input', value: Q.text(value), placeholder: placeholder || '', 'aria-label': label},
      {check});
  if (value) checked.settle();
  return Q.dialog({
    title,
    body: [
      el('label', {class: 'field'}, el('span', {class: 'field-label'}, label), input), note
    ],
    buttons: [{label: 'Annuler'}, {label: 'Valider', kind: 'primary', primary: true}],
    onSubmit: () => {
      const t = input.value.trim();
      if (!t) {
        checked.refuse(emptyText || 'Le texte ne peut pas être vide.');
        return undefined;
      }
      return t;
    },
  });
}

async function renameTitle(index, item) {
  const text = await askText('Renommer le titre', 'Titre', item.text,
                             {emptyText: 'Un titre vide ne regroupe rien : écris son nom.'});
  if (text) await editAnd('edit_title', index, text);
}

async function addSynonym(index, item) {
  const syn = await askText('Nouveau synonyme', 'Autre façon de dire « ' + item.phrase + ' »', '', {
    check: phraseCheck(index, 0),
    emptyText: 'Écris l\'autre façon de dire la phrase : un synonyme vide ne serait jamais reconnu.'
  });
  if (!syn) return;
  const existing = (item.synonyms || []).map((s) => s.toLowerCase());
  if (existing.includes(syn.toLowerCase())) {
    Q.toast('Ce synonyme existe déjà.', 'info');
    return;
  }
  await editAnd('add_synonym', index, syn);
}

async function editSynonym(index, si, syn) {
  const text = await askText('Modifier le synonyme', 'Synonyme', syn, {
    check: phraseCheck(index, si),
    emptyText: 'Un synonyme vide ne serait jamais reconnu : supprime-le plutôt avec ×.'
  });
  if (text && text !== syn) await editAnd('edit_synonym', index, si, text);
}

// The keys typed in a field, checked against the names the input facility knows.
function keyCheck(preview) {
  return async (text) => {
    if (!text.trim()) {
      Q.clear(preview);
      return null;
    }
    const r = await Q.call('check_keys', text, 'command');
    // The caps change in one step once the answer is here: emptied while the check runs, the
    // preview would move the form's lower fields under the player's pointer.
    Q.clear(preview);
    if (r && r.keys) preview.appendChild(Q.keyCaps(r.keys));
    if (r && r.message) return {error: r.message};
    if (r && r.notes && r.notes.length) return {warning: r.notes.join(' ')};
    return null;
  };
}

// The command form, for a new command (item null) or an existing one at `index`.
async function commandForm(item, index) {
  const preview = el('div', {class: 'keys-preview', 'aria-hidden': 'true'});
  const {input: phrase, note: phraseNote, checked: phraseChecked} = checkedField(
      'f-phrase-note',
      {class: 'input', id: 'f-phrase', value: item ? item.phrase : '',
       placeholder: 'ex. train d\'atterrissage'},
      {check: phraseCheck(index, null)});
  const {input: keys, note: keysNote, checked: keysChecked} = checkedField(
      'f-keys-note',
      {class: 'input mono grow', id: 'f-keys', value: item ? item.keys : '',
       placeholder: 'ex. n, ctrl+f, mouseleft', spellcheck: 'false'},
      {check: keyCheck(preview), max: 200});
  if (item) {
    phraseChecked.settle();
    keysChecked.settle();
  }
  const hold = el('input', {type: 'checkbox', id: 'f-hold'});
  hold.checked = !!(item && item.hold);
  const count = el('input', {
    class: 'input',
    type: 'number',
    id: 'f-count',
    min: '1',
    max: '50',
    step: '1',
    value: String(item ? item.repeat_count || 1 : 1)
  });
  const delay = el('input', {
    class: 'input',
    type: 'number',
    id: 'f-delay',
    min: '0',
    max: '10',
    step: '0.05',
    value: String(item ? item.repeat_delay : 0.1)
  });
  const setKeys = (v) => {
    keys.value = v;
    keys.dispatchEvent(new Event('input'));
  };
  const captureKb =
      el('button', {
        class: 'btn btn-small',
        type: 'button',
        onclick: Q.handler(async () => {
          const v = await Q.captureKeys('command', 'Touches de la commande');
          if (v) setKeys(v);
          keys.focus();
        })
      },
         Q.icon('keyboard'), ' Capturer');
  const captureMouse =
      el('button', {
        class: 'btn btn-small',
        type: 'button',
        onclick: Q.handler(async () => {
          const b = await Q.captureMouse();
          if (!b) return;
          const parts = Q.keyParts(keys.value).filter((s) => !s.startsWith('mouse'));
          parts.push(b);
          setKeys(parts.join('+'));
        })
      },
         Q.icon('mouse'), ' Souris');
  const syncRepeat = () => (delay.disabled = Number(count.value) <= 1);
  count.addEventListener('input', syncRepeat);
  syncRepeat();
  const body = [
    el('div', {class: 'field'}, el('label', {class: 'field-label', for: 'f-phrase'}, 'Phrase à dire'),
       phrase, phraseNote),
    el('div', {class: 'field'}, el('label', {class: 'field-label', for: 'f-keys'}, 'Touches'),
       el('div', {class: 'row'}, keys, captureKb, captureMouse), keysNote, preview,
       el('p', {class: 'hint'},
          'Noms séparés par « + » ; positions d\'un clavier QWERTY US (« q » = la touche A en AZERTY).')),
    el('label', {class: 'check'}, hold, el('span', {}, 'Maintenir la touche (2 s)')),
    el('div', {class: 'grid-fields'},
       el('label', {class: 'field'}, el('span', {class: 'field-label'}, 'Répétitions (1 à 50)'), count),
       el('label', {class: 'field'}, el('span', {class: 'field-label'}, 'Délai entre répétitions (s)'),
          delay)),
  ];
  let checkedKeys = null;
  return Q.dialog({
    title: item ? 'Modifier la commande' : 'Nouvelle commande',
    body,
    buttons: [
      {label: 'Annuler'},
      {label: item ? 'Enregistrer' : 'Ajouter', kind: 'primary', primary: true}
    ],
    // The keys are checked by the program before the form closes: an unknown name stays in
    // the form with its message.
    onSubmitAsync: async () => {
      const p = phrase.value.trim();
      if (!p) {
        phraseChecked.refuse(
            'La phrase ne peut pas être vide : c\'est elle que tu prononces pour lancer la commande.');
        return undefined;
      }
      if (!keys.value.trim()) {
        keysChecked.refuse('Indique au moins une touche : sans elle, la commande ne ferait rien.');
        return undefined;
      }
      await keysChecked.settle();
      if (keysChecked.state.error) {
        keys.focus();
        return undefined;
      }
      checkedKeys = await Q.call('check_keys', keys.value, 'command');
      const n = Math.min(50, Math.max(1, Math.round(Number(count.value) || 1)));
      const d = Math.min(10, Math.max(0, Number(delay.value)));
      return {
        phrase: p,
        keys: (checkedKeys && checkedKeys.keys) || keys.value.trim().toLowerCase(),
        hold: hold.checked,
        repeat_count: n,
        repeat_delay: isFinite(d) ? d : 0.1
      };
    },
  });
}

async function addCommand() {
  const v = await commandForm(null, null);
  if (!v) return;
  await editAnd('add_command', v.phrase, v.keys, v.hold, v.repeat_count, v.repeat_delay);
  const last = rowAt(commands.length - 1);
  if (last) last.scrollIntoView({block: 'nearest'});
}

async function editCommand(index, item) {
  const v = await commandForm(item, index);
  if (!v) return;
  await editAnd('edit_command', index, v.phrase, v.keys, v.hold, v.repeat_count, v.repeat_delay);
}

async function addTitle() {
  const text = await askText('Nouveau titre', 'Titre de section', '', {
    placeholder: 'ex. Vol, Combat, Atterrissage',
    emptyText: 'Un titre vide ne regroupe rien : écris son nom.'
  });
  if (text) await editAnd('add_title', text);
}

// ---- The key test ----------------------------------------------------------------------
// The keys leave 3 s after the click, time to switch to the game; the countdown stays on
// screen and can be cancelled.
let countdown = null;
function endCountdown() {
  if (!countdown) return;
  clearInterval(countdown.timer);
  clearTimeout(countdown.hide);
  countdown.box.remove();
  countdown = null;
}

async function testCommand(index, item) {
  endCountdown();
  const r = await Q.call('test_command', index);
  if (!Q.accepted(r)) return;
  // Another test may have started while this one was asked for: the program keeps the last
  // one, and so does the page, or the first box would stay on screen counting down for nothing.
  endCountdown();
  const seconds = Math.max(1, Math.round(Number(r.delay) || 3));
  const number = el('span', {class: 'countdown-number'}, String(seconds));
  const text = el('span', {class: 'countdown-text'},
                  'Bascule sur le jeu : les touches de « ' + item.phrase + ' » partent dans');
  const cancel = el('button', {
    class: 'btn btn-small',
    type: 'button',
    onclick: Q.handler(async () => {
      endCountdown();
      await Q.call('cancel_command_test');
      Q.toast('Test annulé.', 'info');
    })
  },
                    'Annuler');
  const box = el('div', {class: 'countdown', role: 'status', 'aria-live': 'assertive'},
                 text, number, Q.keyCaps(item.keys), cancel);
  document.body.appendChild(box);
  let left = seconds;
  countdown = {box, index, timer: 0, hide: 0};
  countdown.timer = setInterval(() => {
    left = Math.max(0, left - 1);
    number.textContent = String(left);
    if (left === 0) {
      clearInterval(countdown.timer);
      text.textContent = 'Envoi des touches de « ' + item.phrase + ' »…';
    }
  }, 1000);
}

window.commandTestDone = function(index) {
  if (!countdown || countdown.index !== index) return;
  // The page's seconds may lag the program's on a busy machine: the tick replaces them.
  clearInterval(countdown.timer);
  countdown.box.classList.add('done');
  countdown.box.querySelector('.countdown-text').textContent = 'Touches envoyées ✓';
  countdown.box.querySelector('.countdown-number').textContent = '';
  const cancel = countdown.box.querySelector('button');
  if (cancel) cancel.remove();
  countdown.hide = setTimeout(endCountdown, 2500);
};

// ---- Drag and keyboard moves in the table ----------------------------------------------
let dragFrom = null;
let moves = Promise.resolve();
function dropTarget(tr, ev) {
  const to = Number(tr.dataset.index);
  const box = tr.getBoundingClientRect();
  const after = ev.clientY > box.top + box.height / 2;
  if (dragFrom === null || to === dragFrom) return null;
  // move_item_to takes the place the item ends at, the others shifting.
  let target = after ? to + 1 : to;
  if (dragFrom < target) target -= 1;
  return {target, after};
}

function wireTable() {
  const body = $('#cmd-table-body');
  body.addEventListener('dragstart', (ev) => {
    const tr = ev.target.closest && ev.target.closest('tr[data-index]');
    if (!tr) return;
    dragFrom = Number(tr.dataset.index);
    tr.classList.add('dragging');
    ev.dataTransfer.effectAllowed = 'move';
    ev.dataTransfer.setData('text/plain', String(dragFrom));
  });
  body.addEventListener('dragover', (ev) => {
    const tr = ev.target.closest && ev.target.closest('tr[data-index]');
    if (!tr || dragFrom === null) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'move';
    const t = dropTarget(tr, ev);
    for (const x of Q.$$('#cmd-table-body .drop-before, #cmd-table-body .drop-after'))
      x.classList.remove('drop-before', 'drop-after');
    if (t) tr.classList.add(t.after ? 'drop-after' : 'drop-before');
  });
  const clearMarks = () => {
    for (const x of Q.$$('#cmd-table-body .drop-before, #cmd-table-body .drop-after, #cmd-table-body .dragging'))
      x.classList.remove('drop-before', 'drop-after', 'dragging');
  };
  body.addEventListener('dragend', () => {
    clearMarks();
    dragFrom = null;
  });
  body.addEventListener('drop', Q.handler(async (ev) => {
    const tr = ev.target.closest && ev.target.closest('tr[data-index]');
    ev.preventDefault();
    const from = dragFrom;
    const t = tr ? dropTarget(tr, ev) : null;
    clearMarks();
    dragFrom = null;
    if (t && from !== null) await moveTo(from, t.target);
  }));
  body.addEventListener('keydown', Q.handler(async (ev) => {
    const tr = ev.target.closest && ev.target.closest('tr[data-index]');
    if (!tr) return;
    const index = Number(tr.dataset.index);
    const onRow = ev.target === tr;
    if (ev.altKey && !ev.ctrlKey && !ev.metaKey) {
      if (!['ArrowUp', 'ArrowDown', 'Home', 'End'].includes(ev.key)) return;
      ev.preventDefault();
      // Moves run one after the other, each on the row that has the focus when its turn comes
      // (the previous move put it there): a quick second press never moves another item.
      const key = ev.key;
      moves = moves.then(async () => {
        const row = document.activeElement && document.activeElement.closest &&
            document.activeElement.closest('#cmd-table-body tr[data-index]');
        if (!row) return;
        const at = Number(row.dataset.index);
        const b = sectionBounds(at);
        const target = {ArrowUp: at - 1, ArrowDown: at + 1, Home: b.top, End: b.bottom}[key];
        await moveTo(at, target);
      }).catch(() => {});
      return;
    }
    if (!onRow) return;
    const rows = Q.$$('#cmd-table-body tr');
    const at = rows.indexOf(tr);
    const go = (i) => {
      const r = rows[Math.max(0, Math.min(rows.length - 1, i))];
      if (!r) return;
      for (const x of rows) x.tabIndex = -1;
      r.tabIndex = 0;
      r.focus();
    };
    if (ev.key === 'ArrowDown') go(at + 1);
    else if (ev.key === 'ArrowUp') go(at - 1);
    else if (ev.key === 'Home') go(0);
    else if (ev.key === 'End') go(rows.length - 1);
    else if (ev.key === 'Enter') {
      const item = commands[index];
      if (item && !isTitle(item)) await editCommand(index, item);
      return;
    } else return;
    ev.preventDefault();
  }));
  body.addEventListener('focusin', (ev) => {
    const tr = ev.target.closest && ev.target.closest('tr[data-index]');
    if (!tr) return;
    for (const x of Q.$$('#cmd-table-body tr')) x.tabIndex = x === tr ? 0 : -1;
  });
}

// ---- CSV -------------------------------------------------------------------------------
async function exportCsv(button) {
  const r = await Q.busy(button, () => Q.call('export_commands_csv'));
  if (!Q.acceptedLogged(r)) return;
  Q.toast('Commandes exportées : ' + Q.text(r.shownPath || r.path), 'success');
}

function previewTable(items) {
  const known = new Set();
  for (const c of commands) {
    if (isTitle(c)) continue;
    known.add(Q.text(c.phrase).trim().toLowerCase());
    for (const s of c.synonyms || []) known.add(Q.text(s).trim().toLowerCase());
  }
  const body = el('tbody');
  for (const item of items) {
    if (isTitle(item)) {
      body.appendChild(
          el('tr', {class: 'table-title'},
             el('td', {colspan: '3'}, el('span', {class: 'cmd-title-text'}, Q.text(item.text)))));

      continue;
    }
    const twin = known.has(Q.text(item.phrase).trim().toLowerCase());
    body.appendChild(el(
        'tr', {}, el('td', {}, Q.text(item.phrase),
                     twin ? el('span', {class: 'badge badge-shadowed', title: 'Une commande de la liste a déjà cette phrase'}, 'déjà dans la liste') : null),
        el('td', {}, Q.keyCaps(item.keys)), el('td', {class: 'muted'}, holdText(item))));
  }
  return el('div', {class: 'preview-scroll'},
            el('table', {class: 'cmd-table preview-table'},
               el('thead', {}, el('tr', {}, el('th', {}, 'Phrase'), el('th', {}, 'Touches'),
                                  el('th', {}, 'Maintien, répétitions'))),
               body));
}

function notesList(title, notes) {
  if (!notes || !notes.length) return null;
  return el('details', {class: 'import-notes', open: notes.length <= 5},
            el('summary', {}, title + ' (' + notes.length + ')'),
            el('ul', {}, notes.map((n) => el('li', {}, 'Ligne ' + n.line + ' : ' + n.message))));
}

async function importCsv(button) {
  const r = await Q.busy(button, () => Q.call('import_commands_csv'));
  if (!Q.accepted(r)) return;
  const items = Array.isArray(r.items) ? r.items : [];
  if (!items.length) {
    await Q.dialog({
      title: 'Rien à importer',
      body: [el('p', {}, 'Le fichier ' + Q.text(r.file) + ' ne contient aucune commande utilisable.'),
             notesList('Lignes ignorées', r.skipped)],
      buttons: [{label: 'Fermer', kind: 'primary', primary: true, value: true}],
    });
    return;
  }
  const profile = Q.$('#top-profile');
  const profileName = profile && profile.selectedOptions[0] ? profile.selectedOptions[0].textContent : '';
  const ok = await Q.dialog({
    title: 'Ajouter ' + r.commands + (r.commands > 1 ? ' commandes ?' : ' commande ?'),
    className: 'wide import-preview',
    body: [
      el('p', {},
         'Le fichier ' + Q.text(r.file) + ' contient ' + r.commands +
             (r.commands > 1 ? ' commandes' : ' commande') +
             (r.sections ? ' et ' + r.sections + (r.sections > 1 ? ' sections' : ' section') : '') +
             '. Elles seront ajoutées à la fin du profil' + (profileName ? ' « ' + profileName + ' »' : '') +
             ' ; rien n\'est remplacé.'),
      previewTable(items),
      notesList('Lignes ignorées', r.skipped),
      notesList('À vérifier', r.warnings),
    ],
    buttons: [
      {label: 'Annuler'},
      {label: 'Ajouter ' + r.commands + (r.commands > 1 ? ' commandes' : ' commande'), kind: 'primary', primary: true, value: true}
    ],
    initial: 'button[type=submit]',
  });
  if (ok !== true) return;
  await editAnd('append_items', items);
  Q.toast(r.commands + (r.commands > 1 ? ' commandes ajoutées.' : ' commande ajoutée.'), 'success');
}

// ---- Phrase tester ---------------------------------------------------------------------
const ROUTES = {
  command: ['Commande reconnue', 'ok'],
  assistant_command: ['Commande trouvée par l\'assistant (correspondance approchée)', 'ok'],
  question: ['Question transmise à l\'assistant', 'info'],
  wake_word: ['Mot d\'éveil seul : l\'assistant attendrait la question', 'info'],
  none: ['Aucune commande reconnue', 'none'],
};

function showTestResult(r, text) {
  const box = $('#tester-result');
  Q.clear(box);
  box.hidden = false;
  let [label, tone] = ROUTES[r && r.route] || ROUTES.none;
  const unknown = (r && r.unknownKeys) || [];
  if (unknown.length) {
    label = 'Commande reconnue, mais ses touches ne sont pas toutes connues';
    tone = 'warn';
  }
  box.dataset.tone = tone;
  box.appendChild(el('div', {class: 'tester-route'}, label));
  const facts = el('dl', {class: 'tester-facts'});
  const add = (k, v) => facts.append(el('dt', {}, k), el('dd', {}, v));
  add('Phrase testée', '« ' + text + ' »');
  if (r && r.phrase) add('Commande', Q.text(r.phrase));
  if (r && r.keys) add('Touches', Q.keyCaps(r.keys));
  if (unknown.length)
    add('Attention',
        'Touche' + (unknown.length > 1 ? 's' : '') + ' inconnue' + (unknown.length > 1 ? 's' : '') +
            ' : ' + unknown.map((u) => '« ' + u + ' »').join(', ') +
            '. Rien ne serait pressé pour elle' + (unknown.length > 1 ? 's' : '') + '.');
  if (r && r.trigger) add('Déclencheur', '« ' + r.trigger + ' »');
  if (r && typeof r.ratio === 'number')
    add('Ressemblance',
        r.ratio >= 1 ? 'correspondance exacte' : Math.round(r.ratio * 100) + ' %');
  if (r && Number.isInteger(r.index)) add('Position', 'n° ' + (r.index + 1));
  for (const s of (r && r.shadowed) || []) {
    add('Masquée',
        '« ' + Q.text(s.phrase) + ' » (n° ' + (s.index + 1) + ') a la même phrase « ' +
            r.trigger + ' » : seule la première des deux dans la liste se déclenche.');
  }
  if (facts.children.length) box.appendChild(facts);
  matchedIndex = r && Number.isInteger(r.index) ? r.index : null;
  for (const x of Q.$$('#section-commands .matched')) x.classList.remove('matched');
  if (matchedIndex !== null) {
    const target = rowAt(matchedIndex);
    if (target) {
      target.classList.add('matched');
      target.scrollIntoView({block: 'nearest'});
    }
  }
}

// ---- Page function: the command just executed -------------------------------------------
const flashTimers = new WeakMap();
window.flashCommand = function (index) {
  const r = rowAt(index);
  if (!r) return;
  r.classList.remove('flash');
  void r.offsetWidth;  // restart the animation
  r.classList.add('flash');
  if (!$('#section-commands').hidden) r.scrollIntoView({block: 'nearest', behavior: 'smooth'});
  // A command run again while its row is lit gets its whole highlight: the earlier run's timer
  // would otherwise put it out early.
  clearTimeout(flashTimers.get(r));
  flashTimers.set(r, setTimeout(() => r.classList.remove('flash'), 1600));
};

Q.panels.push({
  init() {
    $('#cmd-add').addEventListener('click', Q.handler(addCommand));
    $('#cmd-add-title').addEventListener('click', Q.handler(addTitle));
    $('#cmd-filter').addEventListener('input', () => render());
    $('#cmd-export-csv').addEventListener('click', Q.handler((ev) => exportCsv(ev.currentTarget)));
    $('#cmd-import-csv').addEventListener('click', Q.handler((ev) => importCsv(ev.currentTarget)));
    for (const b of Q.$$('#cmd-view button')) b.addEventListener('click', () => setView(b.dataset.view));
    wireTable();
    try {
      view = localStorage.getItem(VIEW_KEY) === 'table' ? 'table' : 'list';
    } catch (_) {
      view = 'list';
    }
    document.body.dataset.commandView = view;
    $('#tester-form').addEventListener('submit', Q.handler(async (ev) => {
      ev.preventDefault();
      const text = $('#tester-input').value.trim();
      if (!text) return;
      const r = await Q.call('test_phrase', text);
      showTestResult(r, text);
    }));
  },
  async onState(state) {
    if (state.kbLayout) Q.kbLayout = state.kbLayout;
    if (!Q.knownKeys) await Q.loadKeyNames().catch(() => {});
    Q.setCommands(state.commands || []);
  },
});
})();
