// Profiles: the list with the active one, switching (also from the top bar), creating
// (optionally as a copy of the current one), renaming and deleting.
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let profiles = [];
let active = null;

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
              el('button', {
                class: 'icon-btn',
                type: 'button',
                title: 'Renommer',
                'aria-label': 'Renommer le profil ' + p.name,
                onclick: Q.handler(() => rename(p))
              },
                 Q.icon('edit')),
              el('button', {
                class: 'icon-btn danger',
                type: 'button',
                title: 'Supprimer',
                'aria-label': 'Supprimer le profil ' + p.name,
                onclick: Q.handler(() => remove(p))
              },
                 Q.icon('trash')))),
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
  const name = await Q.prompt('Renommer le profil', 'Nouveau nom', p.name);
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
    $('#profile-create').addEventListener('submit', Q.handler(async (ev) => {
      ev.preventDefault();
      const input = $('#profile-name');
      const name = input.value.trim();
      if (!name) {
        input.classList.add('invalid');
        input.focus();
        return;
      }
      input.classList.remove('invalid');
      const r = await Q.call('profiles_create', name, $('#profile-dup').checked);
      if (!Q.accepted(r)) return;
      input.value = '';
      $('#profile-dup').checked = false;
      setProfiles(r.profiles, r.id);
      Q.setCommands(r.commands);
      Q.toast('Profil « ' + r.name + ' » créé et activé.', 'success');
    }));
  },
  onState(state) { setProfiles(state.profiles || [], state.activeProfile); },
});
})();
