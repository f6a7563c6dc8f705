// System: the in-game overlay, the game-log watcher, export and import, version, patch notes
// and update check, the full reset.
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let updateUrl = null;
let serverUninstall = false;  // whether the reset can uninstall the language-model server here

function showOverlay(s) {
  if (!s) return;
  $('#ov-enabled').checked = !!s.enabled;
  $('#ov-edit').checked = !!s.editMode;
}

async function refreshOverlay() { showOverlay(await Q.call('overlay_get_state')); }

async function showPatchNotes() {
  const text = await Q.call('get_patch_notes');
  await Q.dialog({
    title: 'Notes de version',
    body: [el('pre', {class: 'notes'}, Q.text(text))],
    buttons: [{label: 'Fermer', kind: 'primary', primary: true, value: true}],
    className: 'wide',
  });
}

async function exportConfig(button) {
  const r = await Q.busy(button, () => Q.call('export_config', $('#export-all').checked));
  if (!Q.acceptedLogged(r)) return;
  Q.toast('Configuration exportée : ' + Q.text(r.shownPath || r.path), 'success');
}

// The program is gone (closed after an import): the page says what to do rather than sit there
// looking alive.
Q.showClosed = function(message) {
  document.body.classList.add('closing');
  document.body.appendChild(
      el('div', {class: 'closed-screen', role: 'alert'},
         el('div', {class: 'card'}, el('h2', {class: 'qx-modal-title'}, 'QUORIX est fermé'),
            el('p', {}, message))));
};

// Seconds the import's last dialog waits before it closes QUORIX by itself.
const IMPORT_CLOSE_S = 10;

// One click opens the archive's choice (the card says what an import does); the program then
// closes to take the files up, and the page says so and that it must be started again.
async function importConfig(button) {
  const r = await Q.busy(button, () => Q.call('import_config'));
  if (!Q.acceptedLogged(r)) return;
  const count = (r.imported || []).length;
  const profiles = r.importedProfiles || 0;
  const closeButton = 'Fermer QUORIX maintenant';
  let left = IMPORT_CLOSE_S;
  const counter = el('strong', {}, String(left));
  const timer = setInterval(() => {
    left -= 1;
    counter.textContent = String(Math.max(0, left));
    if (left <= 0) {
      const submit = document.querySelector('.import-done button[type=submit]');
      if (submit) submit.click();
    }
  }, 1000);
  try {
    await Q.dialog({
      title: 'Configuration importée',
      className: 'import-done',
      body: [
        el('p', {},
           count + (count > 1 ? ' fichiers de réglages' : ' fichier de réglages') + ' et ' +
               profiles + (profiles > 1 ? ' profils importés.' : ' profil importé.')),
        el('p', {},
           'QUORIX doit redémarrer pour les utiliser : il va se fermer, relance-le ensuite. ' +
               'D\'ici là, il ne garde que tes anciens réglages en mémoire.'),
        el('p', {class: 'hint'}, 'Fermeture automatique dans ', counter, ' s.'),
      ],
      buttons: [{label: closeButton, kind: 'primary', primary: true, value: true}],
    });
  } finally {
    clearInterval(timer);
  }
  await Q.call('close_application');
  Q.showClosed('La configuration importée sera utilisée au prochain démarrage : relance QUORIX.');
}

async function resetAll() {
  const removeOllama = el('input', {type: 'checkbox', id: 'reset-ollama'});
  const body = [el(
      'p', {},
      'Commandes, profils, réglages et journal d\'erreurs seront effacés et remis à zéro. L\'application se fermera ensuite.')];
  // Offered only where the reset can really do it.
  if (serverUninstall) {
    body.push(el('label', {class: 'check'}, removeOllama,
                 el('span', {}, 'Désinstaller aussi le serveur de langage et ses modèles')));
  }
  const v = await Q.dialog({
    title: 'Tout réinitialiser ?',
    body,
    buttons: [{label: 'Annuler'}, {label: 'Réinitialiser', kind: 'danger', primary: true}],
    initial: 'button',
    onSubmit: () => ({removeOllama: removeOllama.checked}),
  });
  if (!v) return;
  const r = await Q.call('reset_application', v.removeOllama);
  if (!Q.accepted(r)) return;
  document.body.classList.add('closing');
  Q.toast('Réinitialisation en cours… l\'application va se fermer.', 'info');
}

window.gameLogHandleAutoDetected = function(handle) {
  $('#gl-handle').value = Q.text(handle);
  Q.toast('Pseudo détecté dans le journal du jeu : ' + Q.text(handle), 'success');
};

// The place of Game.log as the program holds it, and whether the file is there.
function showGameLogPath(path, exists) {
  $('#gl-path').value = Q.text(path);
  const note = $('#gl-path-note');
  note.dataset.warn = path && exists === false ? 'true' : 'false';
  if (!path)
    note.textContent = 'Laisse vide pour qu\'il soit cherché dans les préfixes Wine habituels.';
  else if (exists === false)
    note.textContent = 'Fichier introuvable pour l\'instant : le jeu le crée à son premier lancement.';
  else
    note.textContent = '';
}

Q.onAiState.push((s) => {
  showGameLogPath(s.gameLogPath, undefined);
  $('#gl-enabled').checked = !!s.gameLogEnabled;
  $('#gl-announce').checked = !!s.gameLogAnnounce;
  $('#gl-handle').value = Q.text(s.gameLogPlayerHandle);
});

Q.panels.push({
  init() {
    $('#ov-enabled').addEventListener('change', Q.handler(async (ev) => {
      try {
        showOverlay(await Q.call('overlay_set_enabled', ev.target.checked));
      } finally {
        setTimeout(() => refreshOverlay().catch(() => {}), 1500);
      }
    }));
    $('#ov-edit').addEventListener('change', Q.handler(async (ev) => {
      ev.target.checked = !!(await Q.call('overlay_set_edit_mode', ev.target.checked));
    }));
    if (window.quorix.transport === 'browser') {
      const token = /^\/t\/([0-9a-f]+)\//.exec(location.pathname);
      if (token) {
        const url = location.origin + '/t/' + token[1] + '/overlay.html';
        $('#ov-source').textContent = 'Source navigateur pour le streaming : ' + url;
      }
    }
    $('#gl-enabled').addEventListener('change', Q.handler(async (ev) => {
      const r = await Q.call('set_game_log_enabled', ev.target.checked);
      ev.target.checked = !!(r && r.enabled);
    }));
    Q.bindSetting($('#gl-announce'), 'set_game_log_announce');
    $('#gl-stop').addEventListener('click', Q.handler(async () => {
      await Q.call('stop_game_log_watcher');
      Q.toast('Lecture du journal du jeu arrêtée.', 'info');
    }));
    const handle = $('#gl-handle');
    const saveHandle = Q.handler(async () => {
      handle.value = Q.text(await Q.call('set_game_log_player_handle', handle.value));
    });
    $('#gl-handle-save').addEventListener('click', saveHandle);
    handle.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        saveHandle();
      }
    });
    const glPath = $('#gl-path');
    const saveGlPath = Q.handler(async () => {
      const r = await Q.call('set_game_log_path', glPath.value.trim() || null);
      if (Q.accepted(r)) showGameLogPath(r.path, r.exists);
    });
    $('#gl-path-save').addEventListener('click', saveGlPath);
    glPath.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        saveGlPath();
      }
    });
    $('#gl-path-browse').addEventListener('click', Q.handler(async (ev) => {
      const r = await Q.busy(ev.currentTarget, () => Q.call('browse_game_log'));
      if (r && Q.accepted(r)) showGameLogPath(r.path, r.exists);
    }));
    $('#export-btn').addEventListener('click', Q.handler((ev) => exportConfig(ev.currentTarget)));
    $('#import-btn').addEventListener('click', Q.handler((ev) => importConfig(ev.currentTarget)));
    $('#notes-btn').addEventListener('click', Q.handler(showPatchNotes));
    $('#version-btn').addEventListener('click', Q.handler(showPatchNotes));
    $('#update-check').addEventListener('click', Q.handler(async (ev) => {
      const b = ev.currentTarget;
      if (updateUrl) {
        await Q.call('open_update_url', updateUrl);
        return;
      }
      const r = await Q.busy(b, () => Q.call('check_for_update'));
      const out = $('#update-result');
      out.dataset.state = 'done';
      if (r && r.available) {
        out.textContent = 'Nouvelle version disponible : v' + Q.text(r.version);
        if (r.url) {
          updateUrl = r.url;
          b.textContent = 'Télécharger la v' + Q.text(r.version);
        }
      } else if (r && r.checked) {
        out.textContent = 'QUORIX est à jour.';
      } else {
        // A check that did not happen is no proof of being up to date.
        out.dataset.state = 'unchecked';
        out.textContent = Q.text((r && r.error) || 'Vérification des mises à jour impossible.');
      }
    }));
    $('#reset-btn').addEventListener('click', Q.handler(resetAll));
  },
  onState(state) {
    serverUninstall = !!state.serverUninstall;
    $('#app-version').textContent = 'v' + Q.text(state.appVersion);
    $('#version-btn').textContent = 'v' + Q.text(state.appVersion);
    return refreshOverlay();
  },
});
})();
