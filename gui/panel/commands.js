// The command list: titles and commands with their synonyms, hold and repetitions; adding,
// editing, moving and deleting; the phrase tester; the highlight of an executed command.
(function () {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let commands = [];
let matchedIndex = null;

Q.setCommands = function(list) {
  if (!Array.isArray(list)) return;
  commands = list;
  if (Q.state) Q.state.commands = list;
  render();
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

// ---- Rendering -------------------------------------------------------------------------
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
  return el(
      'div', {class: 'move-btns'},
      el('button', {
        class: 'icon-btn',
        type: 'button',
        title: 'Monter',
        'aria-label': 'Monter',
        disabled: index === 0,
        onclick: Q.handler(() => move(index, 'up'))
      },
         '▲'),
      el('button', {
        class: 'icon-btn',
        type: 'button',
        title: 'Descendre',
        'aria-label': 'Descendre',
        disabled: index === commands.length - 1,
        onclick: Q.handler(() => move(index, 'down'))
      },
         '▼'));
}

function row(item, index) {
  if (isTitle(item)) {
    return el(
        'li', {class: 'cmd-row cmd-title', dataset: {index: String(index)}}, moveButtons(index),
        el('h3', {class: 'cmd-title-text'}, Q.text(item.text)),
        el('div', {class: 'row-actions'},
           el('button', {
             class: 'icon-btn',
             type: 'button',
             title: 'Renommer le titre',
             'aria-label': 'Renommer le titre ' + item.text,
             onclick: Q.handler(() => renameTitle(index, item))
           },
              Q.icon('edit')),
           el('button', {
             class: 'icon-btn danger',
             type: 'button',
             title: 'Supprimer le titre',
             'aria-label': 'Supprimer le titre ' + item.text,
             onclick: Q.handler(() => removeItem(index, item))
           },
              Q.icon('trash'))));
  }
  return el(
      'li', {
        class: 'cmd-row' + (index === matchedIndex ? ' matched' : ''),
        dataset: {index: String(index)}
      },
      moveButtons(index),
      el('div', {class: 'cmd-main'},
         el('div', {class: 'cmd-line'}, el('span', {class: 'cmd-phrase'}, Q.text(item.phrase)),
            Q.keyCaps(item.keys), badges(item)),
         synonymChips(item, index)),
      el('div', {class: 'row-actions'},
         el('button', {
           class: 'icon-btn',
           type: 'button',
           title: 'Modifier',
           'aria-label': 'Modifier la commande ' + item.phrase,
           onclick: Q.handler(() => editCommand(index, item))
         },
            Q.icon('edit')),
         el('button', {
           class: 'icon-btn danger',
           type: 'button',
           title: 'Supprimer',
           'aria-label': 'Supprimer la commande ' + item.phrase,
           onclick: Q.handler(() => removeItem(index, item))
         },
            Q.icon('trash'))));
}

function matchesFilter(item, f) {
  if (!f) return true;
  const hay = isTitle(item) ? Q.text(item.text) :
                              [item.phrase, item.keys].concat(item.synonyms || []).join(' ');
  return hay.toLowerCase().includes(f);
}

function render() {
  const list = $('#cmd-list');
  const focusedIndex = document.activeElement && document.activeElement.closest &&
      document.activeElement.closest('.cmd-row');
  const keepFocus = focusedIndex ? {
    index: focusedIndex.dataset.index,
    label: document.activeElement.getAttribute('aria-label')
  } :
                                   null;
  Q.clear(list);
  const f = $('#cmd-filter').value.trim().toLowerCase();
  let shown = 0;
  let count = 0;
  commands.forEach((item, i) => {
    if (!isTitle(item)) count++;
    if (!matchesFilter(item, f)) return;
    if (!isTitle(item)) shown++;
    list.appendChild(row(item, i));
  });
  $('#cmd-empty').hidden = commands.length !== 0;
  $('#cmd-count').textContent =
      f ? shown + ' / ' + count + ' commandes' : count + (count > 1 ? ' commandes' : ' commande');
  if (keepFocus) {
    const r = list.querySelector('.cmd-row[data-index="' + keepFocus.index + '"]');
    const b = r &&
        Array.from(r.querySelectorAll('button'))
            .find((x) => x.getAttribute('aria-label') === keepFocus.label);
    if (b && !b.disabled) b.focus();
  }
}

function rowAt(index) { return $('#cmd-list .cmd-row[data-index="' + index + '"]'); }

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

async function removeItem(index, item) {
  const what =
      isTitle(item) ? 'le titre « ' + item.text + ' »' : 'la commande « ' + item.phrase + ' »';
  if (!(await Q.confirm('Supprimer ?', 'Supprimer ' + what + ' ?', 'Supprimer', true))) return;
  await editAnd('delete_command', index);
}

async function renameTitle(index, item) {
  const text = await Q.prompt('Renommer le titre', 'Titre', item.text);
  if (text) await editAnd('edit_title', index, text);
}

async function addSynonym(index, item) {
  const syn = await Q.prompt('Nouveau synonyme', 'Autre façon de dire « ' + item.phrase + ' »', '');
  if (!syn) return;
  const existing = (item.synonyms || []).map((s) => s.toLowerCase());
  if (existing.includes(syn.toLowerCase())) {
    Q.toast('Ce synonyme existe déjà.', 'info');
    return;
  }
  await editAnd('add_synonym', index, syn);
}

async function editSynonym(index, si, syn) {
  const text = await Q.prompt('Modifier le synonyme', 'Synonyme', syn);
  if (text && text !== syn) await editAnd('edit_synonym', index, si, text);
}

// The command form, for a new command (item null) or an existing one.
async function commandForm(item) {
  const phrase = el('input', {
    class: 'input',
    type: 'text',
    id: 'f-phrase',
    value: item ? item.phrase : '',
    placeholder: 'ex. train d\'atterrissage',
    maxlength: '120'
  });
  const keys = el('input', {
    class: 'input mono grow',
    type: 'text',
    id: 'f-keys',
    value: item ? item.keys : '',
    placeholder: 'ex. n, ctrl+f, mouseleft',
    spellcheck: 'false'
  });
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
  const captureKb =
      el('button', {
        class: 'btn btn-small',
        type: 'button',
        onclick: Q.handler(async () => {
          const v = await Q.captureKeys('command', 'Touches de la commande');
          if (v) keys.value = v;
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
          const parts =
              keys.value.split('+').map((s) => s.trim()).filter((s) => s && !s.startsWith('mouse'));
          parts.push(b);
          keys.value = parts.join('+');
        })
      },
         Q.icon('mouse'), ' Souris');
  const syncRepeat = () => (delay.disabled = Number(count.value) <= 1);
  count.addEventListener('input', syncRepeat);
  syncRepeat();
    const body = [
      el('label', { class: 'field' }, el('span', { class: 'field-label' }, 'Phrase à dire'), phrase),
      el('div', { class: 'field' }, el('label', { class: 'field-label', for: 'f-keys' }, 'Touches'),
        el('div', { class: 'row' }, keys, captureKb, captureMouse),
        el('p', { class: 'hint' }, 'Noms séparés par « + » ; positions d\'un clavier QWERTY US (« q » = la touche A en AZERTY).')),
      el('label', { class: 'check' }, hold, el('span', {}, 'Maintenir la touche (2 s)')),
      el('div', { class: 'grid-fields' },
        el('label', { class: 'field' }, el('span', { class: 'field-label' }, 'Répétitions (1 à 50)'), count),
        el('label', { class: 'field' }, el('span', { class: 'field-label' }, 'Délai entre répétitions (s)'), delay)),
    ];
    return Q.dialog({
      title: item ? 'Modifier la commande' : 'Nouvelle commande',
      body,
      buttons: [
        {label: 'Annuler'},
        {label: item ? 'Enregistrer' : 'Ajouter', kind: 'primary', primary: true}
      ],
      onSubmit: () => {
        const p = phrase.value.trim();
        const k = keys.value.trim().toLowerCase();
        phrase.classList.toggle('invalid', !p);
        keys.classList.toggle('invalid', !k);
        if (!p) return void phrase.focus();
        if (!k) return void keys.focus();
        const n = Math.min(50, Math.max(1, Math.round(Number(count.value) || 1)));
        const d = Math.min(10, Math.max(0, Number(delay.value)));
        return {
          phrase: p,
          keys: k,
          hold: hold.checked,
          repeat_count: n,
          repeat_delay: isFinite(d) ? d : 0.1
        };
      },
    });
  }

  async function addCommand() {
    const v = await commandForm(null);
    if (!v) return;
    await editAnd('add_command', v.phrase, v.keys, v.hold, v.repeat_count, v.repeat_delay);
    const last = rowAt(commands.length - 1);
    if (last) last.scrollIntoView({block: 'nearest'});
  }

  async function editCommand(index, item) {
    const v = await commandForm(item);
    if (!v) return;
    await editAnd('edit_command', index, v.phrase, v.keys, v.hold, v.repeat_count, v.repeat_delay);
  }

  async function addTitle() {
    const text =
        await Q.prompt('Nouveau titre', 'Titre de section', '', 'ex. Vol, Combat, Atterrissage');
    if (text) await editAnd('add_title', text);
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
    const [label, tone] = ROUTES[r && r.route] || ROUTES.none;
    box.dataset.tone = tone;
    box.appendChild(el('div', {class: 'tester-route'}, label));
    const facts = el('dl', {class: 'tester-facts'});
    const add = (k, v) => facts.append(el('dt', {}, k), el('dd', {}, v));
    add('Phrase testée', '« ' + text + ' »');
    if (r && r.phrase) add('Commande', Q.text(r.phrase));
    if (r && r.keys) add('Touches', Q.keyCaps(r.keys));
    if (r && r.trigger) add('Déclencheur', '« ' + r.trigger + ' »');
    if (r && typeof r.ratio === 'number')
      add('Ressemblance',
          r.ratio >= 1 ? 'correspondance exacte' : Math.round(r.ratio * 100) + ' %');
    if (r && Number.isInteger(r.index)) add('Position', 'n° ' + (r.index + 1));
    if (facts.children.length) box.appendChild(facts);
    matchedIndex = r && Number.isInteger(r.index) ? r.index : null;
    for (const x of Q.$$('#cmd-list .matched')) x.classList.remove('matched');
    if (matchedIndex !== null) {
      const target = rowAt(matchedIndex);
      if (target) {
        target.classList.add('matched');
        target.scrollIntoView({block: 'nearest'});
      }
    }
  }

  // ---- Page function: the command just executed -------------------------------------------
  window.flashCommand = function (index) {
    const r = rowAt(index);
    if (!r) return;
    r.classList.remove('flash');
    void r.offsetWidth;  // restart the animation
    r.classList.add('flash');
    if (!$('#section-commands').hidden) r.scrollIntoView({block: 'nearest', behavior: 'smooth'});
    setTimeout(() => r.classList.remove('flash'), 1600);
  };

  Q.panels.push({
    init() {
    $('#cmd-add').addEventListener('click', Q.handler(addCommand));
    $('#cmd-add-title').addEventListener('click', Q.handler(addTitle));
    $('#cmd-filter').addEventListener('input', render);
    $('#tester-form').addEventListener('submit', Q.handler(async (ev) => {
      ev.preventDefault();
      const text = $('#tester-input').value.trim();
      if (!text) return;
      const r = await Q.call('test_phrase', text);
      showTestResult(r, text);
    }));
    },
    onState(state) {
    Q.setCommands(state.commands || []);
    },
  });
})();
