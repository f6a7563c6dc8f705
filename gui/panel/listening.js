// Listening: start and stop with the model folder, the level meter and the microphone gate,
// the choice of the model folder and the download of a French speech model, the reactivity and
// the recognition mode in use.
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

const LEVEL_FULL_SCALE = 8000;  // a loud voice; the meter saturates there rather than at 32768
let gateThreshold = 0;
let downloading = null;

function levelPercent(level) {
  const v = Math.max(0, Number(level) || 0);
  return Math.min(100, Math.sqrt(v / LEVEL_FULL_SCALE) * 100);
}
Q.levelPercent = levelPercent;

Q.setGateMarker = function(threshold) {
  gateThreshold = Math.max(0, Number(threshold) || 0);
  const pct = levelPercent(gateThreshold) + '%';
  for (const id of ['#level-gate', '#monitor-gate']) {
    const m = $(id);
    if (!m) continue;
    m.style.left = pct;
    m.hidden = gateThreshold <= 0;
  }
};

window.micLevelUpdate = function(level) {
  const pct = levelPercent(level) + '%';
  const under = gateThreshold > 0 && Number(level) < gateThreshold;
  for (const id of ['#level-fill', '#monitor-fill', '#top-meter-fill']) {
    const f = $(id);
    if (!f) continue;
    f.style.width = pct;
    f.classList.toggle('gated', under);
  }
  const m = $('#level-meter');
  if (m) m.setAttribute('aria-valuenow', String(Math.round(Number(level) || 0)));
  if (Q.onMicLevel) Q.onMicLevel(level);
};

window.micGateUpdate = function(open) {
  const g = $('#gate-indicator');
  g.dataset.open = open ? 'true' : 'false';
  g.textContent = open ? 'Micro ouvert' : 'Micro coupé';
  document.body.classList.toggle('mic-shut', !open);
};

async function toggleListening(button) {
  if (Q.listening) {
    await Q.busy(button, () => Q.call('stop_listening'));
    Q.setListening(false);
    return;
  }
  const path = $('#model-path').value.trim();
  // No model yet (a first run): the way to one, rather than a refusal.
  if (Q.state && !Q.state.modelReady && path === Q.text(Q.state.modelPath)) {
    await offerModel();
    return;
  }
  if (!path) {
    Q.error('[Erreur] Choisis d\'abord le dossier du modèle de reconnaissance (section Écoute).');
    Q.show('listening');
    $('#model-path').focus();
    return;
  }
  const seq = Q.statusSeq;
  const r = await Q.busy(button, () => Q.call('start_listening', path));
  if (!Q.accepted(r)) return;
  // The program's own status (the model loaded, or failed to) may have come before this answer:
  // it is the newer word and stays.
  if (Q.statusSeq !== seq) return;
  window.setStatus('listening', 'Chargement du modèle…', 'Patiente quelques secondes');
}

async function offerModel() {
  const models = (Q.state && Q.state.availableVoskModels) || [];
  const small = models.find((m) => m.id === 'small') || models[0];
  const v = await Q.dialog({
    title: 'Il faut d\'abord un modèle de reconnaissance vocale',
    body: [
      el('p', {},
         'QUORIX reconnaît ta voix sans internet grâce à un modèle à installer une fois. ' +
             'Télécharge-le ici, ou choisis un dossier qui en contient déjà un.'),
      small ? el('p', {class: 'hint'}, Q.text(small.label) + ' : ' + Q.text(small.description)) :
              null,
    ],
    buttons: [
      {label: 'Annuler'}, {label: 'Choisir un dossier…', value: 'browse'},
      {label: 'Télécharger le modèle léger', kind: 'primary', primary: true, value: 'download'}
    ],
    initial: 'button[type=submit]',
  });
  if (v === 'browse') {
    Q.show('listening');
    $('#model-browse').click();
  } else if (v === 'download' && small && (await Q.downloadModel(small.id))) {
    Q.show('commands');
    Q.toast('Téléchargement du modèle lancé : tu pourras démarrer l\'écoute une fois qu\'il est installé.',
            'info');
  }
}

const RECOGNITION_MODES = {
  grammar: 'Reconnaissance : grammaire des commandes du profil (les questions après le nom de ' +
      'l\'assistant restent libres)',
  free: 'Reconnaissance : libre (ce modèle, ou ce profil, ne permet pas de grammaire)',
};

window.recognitionModeUpdate = function(mode) {
  const p = $('#recognition-mode');
  p.dataset.mode = mode || '';
  p.textContent = RECOGNITION_MODES[mode] || 'Reconnaissance : indiquée une fois le modèle choisi';
};

function showReactivity(value) {
  for (const r of Q.$$('input[name=reactivity]')) r.checked = r.value === value;
}

function showModelReady(ready) {
  const p = $('#model-ready');
  p.dataset.ready = ready ? 'true' : 'false';
  p.textContent = ready ?
      '✓ Modèle prêt' :
      'Aucun modèle valide dans ce dossier : télécharge-en un ci-dessous ou choisis un autre dossier.';
}

function renderVoskModels(models) {
  const box = Q.clear($('#vosk-models'));
  for (const m of models || []) {
    box.appendChild(
        el('div', {class: 'choice'},
           el('div', {class: 'choice-text'}, el('strong', {}, Q.text(m.label || m.id)),
              el('span', {class: 'muted'}, Q.text(m.description))),
           el('button', {
             class: 'btn btn-small',
             type: 'button',
             'data-model': m.id,
             'aria-label': 'Télécharger ' + (m.label || m.id),
             onclick: Q.handler(async (ev) => {
               if (downloading) return;
               if (!(await Q.downloadModel(m.id))) return;
               downloading = m.id;
               ev.target.disabled = true;
               window.voskDownloadProgress(0, 'Démarrage du téléchargement…');
             })
           },
              'Télécharger')),
    );
  }
}

window.voskDownloadProgress = function(percent, message) {
  if (Q.onVoskProgress) Q.onVoskProgress(percent, message);
  $('#vosk-progress').hidden = false;
  const p = Math.max(0, Math.min(100, Number(percent) || 0));
  $('#vosk-progress-fill').style.width = p + '%';
  $('#vosk-progress-text').textContent = p + ' % — ' + Q.text(message);
};

window.voskDownloadDone = function(ok, detail) {
  downloading = null;
  for (const b of Q.$$('#vosk-models button')) b.disabled = false;
  $('#vosk-progress-fill').style.width = ok ? '100%' : '0%';
  $('#vosk-progress-text').textContent =
      ok ? 'Modèle installé : ' + Q.text(detail) : 'Échec : ' + Q.text(detail);
  if (ok) {
    $('#model-path').value = Q.text(detail);
    if (Q.state) {
      Q.state.modelPath = Q.text(detail);
      Q.state.modelReady = true;
    }
    showModelReady(true);
    Q.toast('Modèle de reconnaissance installé : tu peux démarrer l\'écoute.', 'success');
  }
  if (Q.onVoskDone) Q.onVoskDone(!!ok);
};

Q.panels.push({
  init() {
    const onToggle = function() { return toggleListening(this); };
    $('#top-listen').addEventListener('click', Q.handler(onToggle));
    $('#listen-toggle').addEventListener('click', Q.handler(onToggle));
    for (const r of Q.$$('input[name=reactivity]')) {
      r.addEventListener(
          'change', Q.handler(async () => showReactivity(await Q.call('set_reactivity', r.value))));
    }
    $('#model-browse').addEventListener('click', Q.handler(async (ev) => {
      const path = await Q.busy(ev.currentTarget, () => Q.call('browse_model'));
      if (!Q.accepted(path)) return;
      if (typeof path === 'string' && path) {
        $('#model-path').value = path;
        Q.toast('Dossier choisi. Il sera vérifié au démarrage de l\'écoute.', 'info');
      }
    }));
  },
  onState(state) {
    $('#model-path').value = Q.text(state.modelPath);
    showModelReady(!!state.modelReady);
    renderVoskModels(state.availableVoskModels);
    showReactivity(state.reactivity);
    window.recognitionModeUpdate(state.recognitionMode);
    Q.setListening(!!state.listening);
    if (state.listening) window.setStatus('listening', 'Écoute en cours', 'Micro actif');
  },
});
})();
