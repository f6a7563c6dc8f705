// Microphone and keys: input device, gain, noise gate and the mic test; the listening mode
// and its hotkey (typed or captured from the keyboard, a joystick or a mouse button); the
// keyboard layout; the profile-cycle hotkey; the connected joysticks.
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

let monitoring = false;

Q.onMicMonitorStopped = function() {
  if (!monitoring) return;
  monitoring = false;
  const b = $('#monitor-toggle');
  b.setAttribute('aria-pressed', 'false');
  b.textContent = 'Tester le micro';
};

// ---- Captures of the program: one result push per capture --------------------------------
let mouseWaiter = null;
let joystickWaiter = null;
const MOUSE_REASONS = {
  no_mouse_lib: 'La détection de la souris n\'est pas disponible sur ce système.',
  error: 'La détection de la souris a échoué.',
  timeout: 'Aucun clic détecté en 15 secondes.',
  cancelled: null,
};
const JOY_REASONS = {
  no_joystick_lib: 'La prise en charge des joysticks n\'est pas disponible.',
  no_device: 'Aucun joystick connecté.',
  error: 'La lecture des joysticks a échoué.',
  timeout: 'Aucun bouton pressé en 15 secondes.',
  cancelled: null,
};

window.mouseCaptureResult = function(result) {
  const w = mouseWaiter;
  mouseWaiter = null;
  if (w) w(result || {ok: false, reason: 'error'});
};
window.joystickCaptureResult = function(result) {
  const w = joystickWaiter;
  joystickWaiter = null;
  if (w) w(result || {ok: false, reason: 'error'});
};

// Shows a waiting dialog until the program's result arrives. A click on a button of the
// page would itself be captured, so cancelling is done with Escape only.
function waitForCapture(kind, title, text) {
  return new Promise((resolve) => {
    const backdrop =
        el('div', {class: 'qx-modal-backdrop'},
           el('div', {
             class: 'qx-modal capture-wait',
             role: 'dialog',
             'aria-modal': 'true',
             'aria-label': title,
             tabindex: '-1'
           },
              el('h2', {class: 'qx-modal-title'}, title),
              el('div', {class: 'qx-modal-body'}, el('p', {}, text),
                 el('div', {class: 'pulse', 'aria-hidden': 'true'}),
                 el('p', {class: 'hint'}, 'Échap pour annuler.'))));
    const onKey = (ev) => {
      if (ev.key !== 'Escape') return;
      ev.preventDefault();
      Q.api[kind === 'mouse' ? 'cancel_mouse_capture' : 'cancel_joystick_capture']().catch(
          () => {});
    };
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(backdrop);
    backdrop.firstChild.focus();
    const done = (r) => {
      document.removeEventListener('keydown', onKey, true);
      backdrop.remove();
      resolve(r);
    };
    if (kind === 'mouse')
      mouseWaiter = done;
    else
      joystickWaiter = done;
  });
}

// `forHotkey`: the side buttons count too (a listen hotkey, not a command key).
Q.captureMouse = async function(forHotkey) {
  const waiting = waitForCapture(
      'mouse', 'Capture d\'un bouton de souris',
      forHotkey ? 'Appuie sur le bouton voulu (gauche, droit, milieu ou un bouton latéral).' :
                  'Clique avec le bouton voulu (gauche, droit ou milieu).');
  try {
    await Q.call('capture_mouse_button', !!forHotkey);
  } catch (err) {
    window.mouseCaptureResult({ok: false, reason: 'cancelled'});
    throw err;
  }
  const r = await waiting;
  if (r.ok) return r.button;
  const msg = MOUSE_REASONS[r.reason];
  if (msg) Q.toast(msg, 'info');
  return null;
};

Q.captureJoystick = async function() {
  const waiting = waitForCapture(
      'joystick', 'Capture d\'un bouton de joystick',
      'Appuie sur le bouton voulu de ton joystick ou de ta manette.');
  try {
    await Q.call('capture_joystick_button');
  } catch (err) {
    window.joystickCaptureResult({ok: false, reason: 'cancelled'});
    throw err;
  }
  const r = await waiting;
  if (r.ok) return r;
  const msg = JOY_REASONS[r.reason];
  if (msg) Q.toast(msg, 'info');
  return null;
};

// ---- Listen settings -------------------------------------------------------------------
function showListenSettings(p) {
  if (!p) return;
  for (const r of Q.$$('input[name=listen-mode]')) r.checked = r.value === p.listenMode;
  const hk = $('#listen-hotkey');
  hk.value = Q.text(p.listenHotkey);
  hk.dataset.value = Q.text(p.listenHotkey);
  showHotkeyPreview(p.listenHotkey);
  hk.title = Q.hotkeyLabel(p.listenHotkey);
  if (p.kbLayout) $('#kb-layout').value = p.kbLayout;
  const note = $('#hk-note');
  const needsKey = p.listenMode !== 'always';
  const unavailable = needsKey && p.listenHotkeyAvailable === false;
  if (needsKey && !p.listenHotkey)
    note.textContent = 'Ce mode a besoin d\'une touche d\'écoute.';
  else if (p.listenHotkey && p.listenHotkey.startsWith('joy:'))
    note.textContent = 'Joystick : ' + Q.hotkeyLabel(p.listenHotkey) +
        (unavailable ? ' — détection indisponible pour le moment.' : '');
  else if (p.listenHotkey && /(^|\+)mouse/.test(p.listenHotkey))
    note.textContent = 'Souris : ' + Q.hotkeyLabel(p.listenHotkey) +
        (unavailable ? ' — détection des clics indisponible pour le moment.' : '');
  else if (unavailable)
    note.textContent = 'La détection de cette touche n\'est pas disponible pour le moment.';
  else
    note.textContent = '';
  note.dataset.warn =
      needsKey && (!p.listenHotkey || p.listenHotkeyAvailable === false) ? 'true' : 'false';
  document.body.dataset.listenMode = p.listenMode || 'always';
  if (Q.checklistFacts) Q.checklistFacts({listen: p});
}

// A typed hotkey checked against the names the input facility knows, as it is typed and before
// it is stored: an unknown name is refused with the closest known ones.
function hotkeyCheck(input, note, use) {
  let timer = 0;
  let asked = 0;
  const show = (r) => {
    const error = r && r.message;
    const info = r && r.notes && r.notes.length ? r.notes.join(' ') : '';
    note.textContent = error || info;
    note.dataset.tone = error ? 'error' : info ? 'warn' : '';
    note.hidden = !(error || info);
    input.classList.toggle('invalid', !!error);
  };
  const ask = async () => {
    const text = input.value.trim();
    const mine = ++asked;
    if (!text) {
      show(null);
      return {ok: true, keys: null};
    }
    const r = await Q.call('check_keys', text, use);
    if (mine === asked) show(r);
    return r;
  };
  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => ask().catch(() => {}), 180);
  });
  return {
    // The value to store, or undefined when it is refused (the note says why).
    async value() {
      clearTimeout(timer);
      const r = await ask();
      if (!r || r.ok === false) {
        input.focus();
        return undefined;
      }
      return r.keys || null;
    },
    clear: () => show(null),
  };
}

function showHotkeyPreview(value) {
  const box = Q.clear($('#hk-preview'));
  const v = Q.text(value);
  if (v && !v.startsWith('joy:')) box.appendChild(Q.keyCaps(v));
}

async function setHotkey(value) {
  const p = await Q.call('set_listen_hotkey', value);
  showListenSettings(p);
  Q.toast(
      p.listenHotkey ? 'Touche d\'écoute : ' + Q.hotkeyLabel(p.listenHotkey) :
                       'Touche d\'écoute effacée.',
      'success');
}

async function refreshDevices() {
  const info = await Q.call('get_audio_devices');
  const sel = Q.clear($('#audio-device'));
  sel.appendChild(el('option', {value: ''}, 'Périphérique par défaut du système'));
  let found = !info.selected;
  for (const d of info.devices || []) {
    const o = el('option', {value: d.name}, d.name + (d.isSystemDefault ? ' (par défaut)' : ''));
    if (d.name === info.selected) found = true;
    sel.appendChild(o);
  }
  if (!found) sel.appendChild(el('option', {value: info.selected}, info.selected + ' (débranché)'));
  sel.value = info.selected || '';
  if (Q.checklistFacts) Q.checklistFacts({micName: info.selected || null});
  const gain = Number(info.gain);
  $('#audio-gain').value = String(gain);
  $('#gain-out').textContent = gain.toFixed(1) + '×';
  const gateMax = Number(info.gateMax) || 4000;
  $('#audio-gate').max = String(gateMax);
  $('#audio-gate').value = String(info.gate);
  $('#gate-out').textContent = String(info.gate);
  Q.setGateMarker(info.gate);
}

async function refreshJoysticks() {
  const r = await Q.call('list_joysticks');
  const list = Q.clear($('#joy-list'));
  if (r && r.ok === false) {
    list.appendChild(el('li', {class: 'muted'}, Q.text(r.error)));
    return;
  }
  const devices = (r && r.devices) || [];
  if (!devices.length) list.appendChild(el('li', {class: 'muted'}, 'Aucun joystick détecté.'));
  for (const d of devices)
    list.appendChild(
        el('li', {}, el('strong', {}, Q.text(d.name)),
           el('span', {class: 'muted'}, ' · ' + d.num_buttons + ' boutons')));
}

Q.panels.push({
  init() {
    $('#audio-device').addEventListener('change', Q.handler(async (ev) => {
      const r = await Q.call('set_input_device', ev.target.value || null);
      ev.target.value = (r && r.selected) || '';
    }));
    Q.bindSlider($('#audio-gain'), 'set_mic_gain',
                 (v) => ($('#gain-out').textContent = Number(v).toFixed(1) + '×'));
    Q.bindSlider($('#audio-gate'), 'set_mic_gate', (v) => {
      $('#gate-out').textContent = String(v);
      Q.setGateMarker(v);
    });
    $('#monitor-toggle').addEventListener('click', Q.handler(async (ev) => {
      const b = ev.currentTarget;
      await Q.busy(b, () => Q.call(monitoring ? 'stop_mic_monitor' : 'start_mic_monitor'));
      monitoring = !monitoring;
      b.setAttribute('aria-pressed', monitoring ? 'true' : 'false');
      b.textContent = monitoring ? 'Arrêter le test' : 'Tester le micro';
      if (!monitoring) window.micLevelUpdate(0);
    }));
    for (const r of Q.$$('input[name=listen-mode]')) {
      r.addEventListener(
          'change',
          Q.handler(async () => showListenSettings(await Q.call('set_listen_mode', r.value))));
    }
    const hk = $('#listen-hotkey');
    const hkChecked = hotkeyCheck(hk, $('#hk-check'), 'hotkey');
    $('#listen-hotkey-save').addEventListener('click', Q.handler(async () => {
      const v = hk.value.trim().startsWith('joy:') ? hk.value.trim() : await hkChecked.value();
      if (v !== undefined) await setHotkey(v || null);
    }));
    hk.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        $('#listen-hotkey-save').click();
      }
    });
    $('#hk-capture-kb').addEventListener('click', Q.handler(async () => {
      const v = await Q.captureKeys('hotkey', 'Touche d\'écoute');
      if (v) await setHotkey(v);
    }));
    $('#hk-capture-joy').addEventListener('click', Q.handler(async () => {
      const r = await Q.captureJoystick();
      if (r) await setHotkey(Q.joystickValue(r));
    }));
    $('#hk-capture-mouse').addEventListener('click', Q.handler(async () => {
      const b = await Q.captureMouse(true);
      if (b) await setHotkey(b);
    }));
    $('#hk-clear').addEventListener('click', Q.handler(() => setHotkey(null)));
    $('#kb-layout').addEventListener('change', Q.handler(async (ev) => {
      ev.target.value = await Q.call('set_kb_layout', ev.target.value);
      // The key caps show the player's own labels for the layout now in force.
      Q.kbLayout = ev.target.value;
      if (Q.setCommands) Q.setCommands(Q.getCommands());
      showHotkeyPreview($('#listen-hotkey').dataset.value);
    }));
    const cycle = $('#cycle-hotkey');
    const cycleChecked = hotkeyCheck(cycle, $('#cycle-check'), 'profile_hotkey');
    const saveCycle = async () => {
      const v = await cycleChecked.value();
      if (v === undefined) return;
      const r = await Q.call('set_profile_cycle_hotkey', v);
      cycle.value = Q.text(r && r.hotkey);
    };
    $('#cycle-save').addEventListener('click', Q.handler(saveCycle));
    cycle.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        $('#cycle-save').click();
      }
    });
    $('#cycle-capture').addEventListener('click', Q.handler(async () => {
      const v = await Q.captureKeys('layout', 'Raccourci de changement de profil');
      if (!v) return;
      cycle.value = v;
      await saveCycle();
    }));
    $('#joy-refresh').addEventListener('click', Q.handler(refreshJoysticks));
  },
  onState(state) {
    showListenSettings(state);
    $('#cycle-hotkey').value = Q.text(state.profileCycleHotkey);
    return Promise.all([refreshDevices(), refreshJoysticks()]);
  },
});
})();
