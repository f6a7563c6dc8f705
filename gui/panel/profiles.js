// Profiles: the list with the active one, switching (also from the top bar), creating
// (optionally as a copy of the current one), renaming and deleting.
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let profiles = [];
let active = null;

const NAME_MAX = 80;

// What is wrong with a profile name, or null: names are unique, compared as the list sorts them
// (letter case aside); a profile keeps its own name.
function nameProblem(name, ownId) {
  const n = name.trim();
  if (!n) return 'Le nom du profil ne peut pas être vide.';
  const twin = profiles.find((p) => p.id !== ownId && Q.text(p.name).toLowerCase() === n.toLowerCase());
  return twin ? 'Un profil s\'appelle déjà « ' + twin.name + ' » : choisis un autre nom.' : null;
}

// The name field says, as it is typed, whether the name is taken and when a paste was cut.
function watchName(input, note, ownId) {
  let cut = false;
  const show = (forceEmpty) => {
    const problem = input.value.trim() || forceEmpty ? nameProblem(input.value, ownId) : null;
    const parts = [];
    if (cut) parts.push('Nom coupé à ' + NAME_MAX + ' caractères, la longueur maximale.');
    if (problem) parts.push(problem);
    note.textContent = parts.join(' ');
    note.dataset.tone = problem ? 'error' : cut ? 'warn' : '';
    note.hidden = !parts.length;
    input.classList.toggle('invalid', !!problem);
    return problem;
  };
  input.addEventListener('input', () => {
    if (input.value.length > NAME_MAX) {
      input.value = input.value.slice(0, NAME_MAX);
      cut = true;
    }
    show(false);
  });
  return {check: () => show(true), reset: () => { cut = false; show(false); }};
}

function render() {
  const sel = Q.clear($('#top-profile'));
  if (!profiles.length) sel.appendChild(el('option', {value: ''}, 'Aucun profil'));
  for (const p of profiles) sel.appendChild(el('option', {value: p.id}, p.name));
  sel.value = active || '';

  const list = Q.clear($('#profile-list'));
  for (const p of profiles) {
    const isActive = p.id === active;
    list.appendChild(
        el('li', {class: 'profile-row' + (isActive ? ' active' : ''), dataset: {id: p.id}},
           el('div', {class: 'profile-info'}, el('strong', {class: 'profile-name'}, p.name),
              el('span', {class: 'muted'},
                 (p.count || 0) + (p.count > 1 ? ' commandes' : ' commande')),
              isActive ? el('span', {class: 'badge badge-active'}, 'Actif') : null),
           el('div', {class: 'row-actions'},
              isActive ? null :
                         el('button', {
                           class: 'btn btn-small',
                           type: 'button',
                           'aria-label': 'Activer le profil ' + p.name,
                           onclick: Q.handler(() => switchTo(p.id))
                         },
                            'Activer'),
              Q.iconButton({
                icon: 'edit',
                title: 'Renommer',
                label: 'Renommer le profil ' + p.name,
                action: () => rename(p)
              }),
              Q.removeButton('Supprimer', 'Supprimer le profil ' + p.name, () => remove(p)))),
    );
  }
}

function setProfiles(list, activeId) {
  if (Array.isArray(list)) profiles = list;
  if (activeId !== undefined) active = activeId;
  render();
}

async function reloadList(activeId) {
  const r = await Q.call('profiles_list');
  setProfiles(r.profiles, activeId === undefined ? r.active : activeId);
}

async function switchTo(id) {
  if (!id || id === active) return;
  const r = await Q.call('profiles_switch', id);
  if (!Q.accepted(r)) {
    render();
    return;
  }
  active = id;
  Q.setCommands(r.commands);
  await reloadList();
  Q.toast('Profil « ' + r.name + ' » activé.', 'success');
}

async function rename(p) {
  const input = el('input', {class: 'input', type: 'text', value: p.name, 'aria-label': 'Nouveau nom',
                             'aria-describedby': 'rename-note'});
  const note = el('p', {class: 'field-note', id: 'rename-note', role: 'status', 'aria-live': 'polite', hidden: true});
  const watched = watchName(input, note, p.id);
  const name = await Q.dialog({
    title: 'Renommer le profil',
    body: [el('label', {class: 'field'}, el('span', {class: 'field-label'}, 'Nouveau nom'), input), note],
    buttons: [{label: 'Annuler'}, {label: 'Valider', kind: 'primary', primary: true}],
    onSubmit: () => (watched.check() ? (input.focus(), undefined) : input.value.trim()),
  });
  if (!name || name === p.name) return;
  const r = await Q.call('profiles_rename', p.id, name);
  if (Q.accepted(r)) setProfiles(r.profiles);
}

async function remove(p) {
  const ok = await Q.confirm(
      'Supprimer le profil ?',
      'Le profil « ' + p.name + ' » et ses ' + (p.count || 0) + ' commandes seront supprimés.',
      'Supprimer', true);
  if (!ok) return;
  const r = await Q.call('profiles_delete', p.id);
  if (!Q.accepted(r)) return;
  setProfiles(r.profiles, r.active);
  if (Array.isArray(r.commands)) Q.setCommands(r.commands);
}

window.profileSwitchedExternally = function(name, id, commands) {
  active = id;
  render();
  Q.setCommands(commands);
  reloadList(id).catch(() => {});
  Q.toast('Profil « ' + Q.text(name) + ' » activé.', 'info');
};

Q.panels.push({
  init() {
    $('#top-profile').addEventListener('change', Q.handler((ev) => switchTo(ev.target.value)));
    const createName = watchName($('#profile-name'), $('#profile-name-note'), null);
    $('#profile-create').addEventListener('submit', Q.handler(async (ev) => {
      ev.preventDefault();
      const input = $('#profile-name');
      const name = input.value.trim();
      if (createName.check()) {
        input.focus();
        return;
      }
      const r = await Q.call('profiles_create', name, $('#profile-dup').checked);
      if (!Q.accepted(r)) return;
      input.value = '';
      createName.reset();
      $('#profile-dup').checked = false;
      setProfiles(r.profiles, r.id);
      Q.setCommands(r.commands);
      Q.toast('Profil « ' + r.name + ' » créé et activé.', 'success');
    }));
  },
  onState(state) { setProfiles(state.profiles || [], state.activeProfile); },
});
})();
