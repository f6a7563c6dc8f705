// The assistant: the chat (typed questions, pushed questions and replies), its settings, and
// the language-model server (status, installation, model download and removal).
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let aiName = 'Tarsa';
let models = [];
let pendingReplies = 0;
let checkedOnce = false;

// ---- Chat ------------------------------------------------------------------------------
function addMessage(role, text) {
  const log = $('#chat-log');
  const empty = log.querySelector('.chat-empty');
  if (empty) empty.remove();
  const who = role === 'user' ? 'Toi' : aiName;
  log.appendChild(
      el('div', {class: 'msg msg-' + (role === 'user' ? 'user' : 'ai')},
         el('div', {class: 'msg-who'}, who), el('div', {class: 'msg-text'}, Q.text(text))));
  updateTyping();
  log.scrollTop = log.scrollHeight;
}

function updateTyping() {
  const log = $('#chat-log');
  let t = log.querySelector('.typing');
  if (pendingReplies > 0 && !t) {
    t =
        el('div', {class: 'typing', 'aria-label': aiName + ' réfléchit'}, el('span'), el('span'),
           el('span'));
    log.appendChild(t);
  } else if (pendingReplies <= 0 && t) {
    t.remove();
  } else if (t) {
    log.appendChild(t);  // keep it last
  }
}

function showHistory(history) {
  const log = Q.clear($('#chat-log'));
  if (!history || !history.length) {
    log.appendChild(
        el('p', {class: 'chat-empty muted'},
           'Dis « ' + aiName + ' » suivi de ta question, ou écris-la ci-dessous.'));
    return;
  }
  for (const m of history) addMessage(m.role, m.content);
}

window.aiUserMessage = function(question) {
  pendingReplies++;
  addMessage('user', question);
};
window.aiReceiveMessage = function(reply) {
  pendingReplies = Math.max(0, pendingReplies - 1);
  addMessage('assistant', reply);
};

// ---- Server ----------------------------------------------------------------------------
function showServer(s) {
  const box = $('#ai-server');
  let state;
  let text;
  if (!s) {
    state = 'unknown';
    text = 'Inconnu';
  } else if (s.running && s.modelReady) {
    state = 'ok';
    text = 'Prêt · ' + Q.text(s.model);
  } else if (s.running) {
    state = 'warn';
    text = 'Serveur actif, modèle « ' + Q.text(s.model) + ' » manquant';
  } else if (s.installed === false) {
    state = 'off';
    text = 'Serveur non installé';
  } else {
    state = 'off';
    text = 'Serveur arrêté (Revérifier le démarre)';
  }
  box.dataset.state = state;
  $('#ai-server-text').textContent = text;
  if (s && Q.checklistFacts) Q.checklistFacts({assistant: s});
  const missing = !!(s && s.installed === false && !s.running);
  // Where the program cannot install the server, the steps stand in for the button.
  const steps = missing && s.autoInstall === false ? s.installSteps || [] : [];
  $('#ai-install').hidden = !missing || s.autoInstall === false;
  $('#ai-install-steps').hidden = steps.length === 0;
  const stepList = Q.clear($('#ai-install-steps-list'));
  for (const step of steps) stepList.appendChild(el('li', {}, Q.text(step)));
  $('#ai-pull').hidden = !(s && s.running && !s.modelReady);
  const list = Q.clear($('#ai-installed'));
  for (const name of (s && s.installedModels) || []) {
    list.appendChild(
        el('li', {class: 'row-between'}, el('span', {class: 'mono'}, name),
           el('button', {
             class: 'btn btn-small btn-ghost',
             type: 'button',
             'aria-label': 'Supprimer le modèle ' + name,
             onclick: Q.handler(async (ev) => {
               if (!(await Q.confirm(
                       'Supprimer le modèle ?',
                       'Le modèle « ' + name + ' » sera supprimé du serveur.', 'Supprimer', true)))
                 return;
               const r = await Q.call('ai_uninstall_model', name);
               if (Q.accepted(r)) {
                 ev.target.disabled = true;
                 progressLine('Suppression de « ' + name + ' »…');
               }
             })
           },
              'Supprimer')));
  }
}

async function check(allowAutostart) {
  const s = await Q.call('ai_check_status', !!allowAutostart);
  showServer(s);
  return s;
}

function progressLine(text, replaceLast) {
  const box = $('#ai-progress');
  box.hidden = false;
  const last = box.lastElementChild;
  if (replaceLast && last && last.dataset.progress === 'true') {
    last.textContent = Q.text(text);
  } else {
    box.appendChild(el('div', {}, Q.text(text)));
  }
  while (box.children.length > 6) box.removeChild(box.firstChild);
  return box.lastElementChild;
}

// A line of the fetch; with a percentage it moves the bar and takes the place of the previous
// percentage line instead of piling up.
window.aiPullProgress = function(message, percent) {
  const p = Number(percent);
  if (percent === undefined || percent === null || !Number.isFinite(p)) {
    progressLine(message);
    return;
  }
  const pct = Math.max(0, Math.min(100, p));
  $('#ai-pull-bar').hidden = false;
  $('#ai-pull-fill').style.width = pct + '%';
  $('#ai-pull-bar .progress').setAttribute('aria-valuenow', String(pct));
  progressLine(message, true).dataset.progress = 'true';
};
window.aiPullDone = function(ok) {
  $('#ai-pull').disabled = false;
  if (ok) $('#ai-pull-fill').style.width = '100%';
  progressLine(ok ? '✓ Modèle téléchargé.' : '✕ Échec du téléchargement du modèle.');
  check(false).catch(() => {});
};
window.aiInstallOllamaProgress = (message) => progressLine(message);
window.aiInstallOllamaDone = function(ok) {
  $('#ai-install').disabled = false;
  progressLine(ok ? '✓ Serveur installé.' : '✕ Échec de l\'installation du serveur.');
  check(false).catch(() => {});
};
window.aiUninstallDone = function(ok) {
  progressLine(ok ? '✓ Modèle supprimé.' : '✕ Échec de la suppression du modèle.');
  check(false).catch(() => {});
};

// ---- Settings --------------------------------------------------------------------------
function showModelChoice(current) {
  const sel = Q.clear($('#ai-model'));
  let known = false;
  for (const m of models) {
    sel.appendChild(el('option', {value: m.id}, Q.text(m.label || m.id)));
    if (m.id === current) known = true;
  }
  if (current && !known) sel.appendChild(el('option', {value: current}, current));
  sel.value = current || '';
  const m = models.find((x) => x.id === current);
  $('#ai-model-desc').textContent = m ? Q.text(m.description) : '';
}

function showSettings(s) {
  aiName = s.name || aiName;
  models = s.availableModels || models;
  $('#ai-name-title').textContent = aiName;
  $('#ai-name').value = Q.text(s.name);
  showModelChoice(s.model);
  $('#ai-user').value = Q.text(s.userName);
  $('#ai-context').value = Q.text(s.customContext);
  $('#ai-length').value = s.responseLength || 'normal';
  $('#ai-cooldown').value = String(s.triggerCooldown);
  $('#ai-confirm').checked = !!s.confirmCommands;
  $('#ai-voice-output').checked = s.voiceOutput !== false;
  $('#chat-input').placeholder = 'Pose une question à ' + aiName + '…';
}
Q.onAiState = [];

async function reloadAi() {
  const s = await Q.call('ai_get_state');
  showSettings(s);
  showHistory(s.history);
  for (const f of Q.onAiState) f(s);
  return s;
}
Q.reloadAi = reloadAi;

function bindText(selector, method, after) {
  const input = $(selector);
  input.addEventListener('change', Q.handler(async () => {
    const v = await Q.call(method, input.value);
    input.value = Q.text(v);
    if (after) after(v);
  }));
}

Q.panels.push({
  init() {
    $('#chat-form').addEventListener('submit', Q.handler(async (ev) => {
      ev.preventDefault();
      const input = $('#chat-input');
      const text = input.value.trim();
      if (!text) return;
      const r = await Q.call('ai_ask', text);
      if (!Q.accepted(r)) return;
      input.value = '';
    }));
    $('#ai-clear').addEventListener('click', Q.handler(async () => {
      await Q.call('ai_clear_history');
      pendingReplies = 0;
      showHistory([]);
    }));
    Q.bindSetting($('#ai-voice-output'), 'ai_toggle_voice_output');
    Q.bindSetting($('#ai-confirm'), 'ai_toggle_confirm_commands');
    bindText('#ai-name', 'ai_set_name', (v) => {
      aiName = Q.text(v);
      $('#ai-name-title').textContent = aiName;
    });
    bindText('#ai-user', 'ai_set_user_name');
    bindText('#ai-context', 'ai_set_custom_context');
    $('#ai-model').addEventListener('change', Q.handler(async (ev) => {
      const v = await Q.call('ai_set_model', ev.target.value);
      showModelChoice(v);
      check(false).catch(() => {});
    }));
    $('#ai-length').addEventListener('change', Q.handler(async (ev) => {
      ev.target.value = await Q.call('ai_set_response_length', ev.target.value);
    }));
    $('#ai-cooldown').addEventListener('change', Q.handler(async (ev) => {
      const v = await Q.call('ai_set_trigger_cooldown', Number(ev.target.value));
      ev.target.value = String(v);
    }));
    $('#ai-recheck')
        .addEventListener('click', Q.handler((ev) => Q.busy(ev.currentTarget, () => check(true))));
    $('#ai-install').addEventListener('click', Q.handler(async (ev) => {
      const r = await Q.call('ai_install_ollama');
      if (!Q.accepted(r)) return;
      ev.target.disabled = true;
      progressLine('Installation du serveur…');
    }));
    $('#ai-pull').addEventListener('click', Q.handler(async (ev) => {
      const r = await Q.call('ai_pull_model');
      if (!Q.accepted(r)) return;
      ev.target.disabled = true;
      progressLine('Téléchargement du modèle…');
    }));
  },
  onState() { return reloadAi(); },
  onShow(name) {
    // Looking at the panel never starts the server: only the re-check button may.
    if (name === 'assistant' && !checkedOnce) {
      checkedOnce = true;
      check(false).catch(() => (checkedOnce = false));
    }
  },
});
})();
