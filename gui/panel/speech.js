// Speech output: the speech engine, its voices (download, delete, choose, test), the speed,
// the variation and the ship-radio effect.
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let status = {engineInstalled: false, voices: []};
let selectedVoice = null;
const voiceProgress = new Map();

function renderVoices() {
  const list = Q.clear($('#voice-list'));
  for (const v of status.voices || []) {
    const chosen = v.id === selectedVoice;
    const progress = voiceProgress.get(v.id);
    list.appendChild(
        el('li', {class: 'voice-row' + (chosen ? ' chosen' : ''), dataset: {voice: v.id}},
           el('label', {
             class: 'voice-pick',
             title: v.installed ? null : 'Télécharge d\'abord cette voix pour la choisir.'
           },
              el('input', {
                type: 'radio',
                name: 'piper-voice',
                value: v.id,
                checked: chosen,
                disabled: !v.installed,
                onchange: Q.handler(() => choose(v.id))
              }),
              el('span', {class: 'voice-text'}, el('strong', {}, Q.text(v.label)),
                 el('span', {class: 'muted mono'}, v.id))),
           el('div', {class: 'row-actions'},
              progress ? el('span', {class: 'muted small'}, progress) : null,
              v.installed ?
                  [
                    el('button', {
                      class: 'btn btn-small',
                      type: 'button',
                      'aria-label': 'Tester la voix ' + v.label,
                      onclick: Q.handler(() => test(v.id))
                    },
                       Q.icon('play'), ' Tester'),
                    Q.removeButton('Supprimer la voix', 'Supprimer la voix ' + v.label,
                                   () => removeVoice(v)),
                  ] :
                  el('button', {
                    class: 'btn btn-small',
                    type: 'button',
                    disabled: !status.engineInstalled || !!progress,
                    // A disabled button says why, on hover and to a screen reader.
                    title: !status.engineInstalled ?
                        'Installe d\'abord le moteur vocal : les voix en ont besoin.' :
                        progress ? 'Téléchargement en cours…' : null,
                    'aria-describedby': !status.engineInstalled ? 'voice-needs-engine' : null,
                    'aria-label': 'Télécharger la voix ' + v.label,
                    onclick: Q.handler(() => download(v.id))
                  },
                     'Télécharger'))),
    );
  }
  const none =
      el('li', {class: 'voice-row' + (selectedVoice ? '' : ' chosen')},
         el('label', {class: 'voice-pick'}, el('input', {
              type: 'radio',
              name: 'piper-voice',
              value: '',
              checked: !selectedVoice,
              onchange: Q.handler(() => choose(null))
            }),
            el('span', {class: 'voice-text'}, el('strong', {}, 'Aucune voix'),
               el('span', {class: 'muted'}, 'l\'assistant reste muet'))));
  list.insertBefore(none, list.firstChild);
  $('#voice-needs-engine').hidden = !!status.engineInstalled;
  if (Q.checklistFacts)
    Q.checklistFacts({speech: {installed: !!status.engineInstalled, voice: selectedVoice}});
}

function showEngine() {
  const box = $('#piper-engine');
  box.dataset.state = status.engineInstalled ? 'ok' : 'off';
  $('#piper-engine-text').textContent =
      status.engineInstalled ? 'Moteur vocal installé' : 'Moteur vocal non installé';
  $('#piper-install').hidden = !!status.engineInstalled;
}

async function refresh() {
  status = await Q.call('piper_get_status');
  showEngine();
  renderVoices();
}

async function choose(id) {
  selectedVoice = await Q.call('ai_set_piper_voice', id);
  renderVoices();
}

async function test(id) {
  const r = await Q.call('ai_test_piper_voice', id);
  if (Q.accepted(r)) Q.toast('Lecture d\'une phrase d\'essai…', 'info');
}

async function download(id) {
  const r = await Q.call('piper_download_voice', id);
  if (!Q.accepted(r)) return;
  voiceProgress.set(id, 'Téléchargement…');
  renderVoices();
}

async function removeVoice(v) {
  if (!(await Q.confirm(
          'Supprimer la voix ?', 'La voix « ' + v.label + ' » sera supprimée de cet ordinateur.',
          'Supprimer', true)))
    return;
  const r = await Q.call('piper_delete_voice', v.id);
  if (!Q.accepted(r) || (r && r.ok === false)) return;
  if (selectedVoice === v.id) selectedVoice = null;
  await refresh();
}

function progressLine(text) {
  const box = $('#piper-progress');
  box.hidden = false;
  box.appendChild(el('div', {}, Q.text(text)));
  while (box.children.length > 5) box.removeChild(box.firstChild);
}

window.piperInstallProgress = (message) => progressLine(message);
window.piperInstallDone = function(ok) {
  $('#piper-install').disabled = false;
  progressLine(ok ? '✓ Moteur vocal installé.' : '✕ Échec de l\'installation du moteur vocal.');
  refresh().catch(() => {});
};
window.piperVoiceProgress = function(voiceId, message) {
  voiceProgress.set(Q.text(voiceId), Q.text(message));
  renderVoices();
};
window.piperVoiceDone = function(voiceId, ok) {
  voiceProgress.delete(Q.text(voiceId));
  if (!ok) Q.toast('Échec du téléchargement de la voix.', 'info');
  refresh().catch(() => {});
};

Q.onAiState.push((s) => {
  selectedVoice = s.piperVoice || null;
  const speed = Number(s.piperLengthScale) || 1;
  $('#piper-speed').value = String(speed);
  $('#piper-speed-out').textContent = speed.toFixed(2) + '×';
  const noise = Number(s.piperNoiseScale);
  $('#piper-noise').value = String(noise);
  $('#piper-noise-out').textContent = noise.toFixed(2);
  $('#piper-radio').checked = !!s.radioEffect;
  renderVoices();
});

Q.panels.push({
  init() {
    $('#piper-install').addEventListener('click', Q.handler(async (ev) => {
      const r = await Q.call('piper_install');
      if (!Q.accepted(r)) return;
      ev.target.disabled = true;
      progressLine('Installation du moteur vocal…');
    }));
    Q.bindSlider($('#piper-speed'), 'ai_set_piper_length_scale',
                 (v) => ($('#piper-speed-out').textContent = Number(v).toFixed(2) + '×'));
    Q.bindSlider($('#piper-noise'), 'ai_set_piper_noise_scale',
                 (v) => ($('#piper-noise-out').textContent = Number(v).toFixed(2)));
    Q.bindSetting($('#piper-radio'), 'ai_set_radio_effect');
  },
  onState() { return refresh(); },
});
})();
