// Core of the control panel: helpers shared by the sections, the activity log, the status
// display, the loading overlay, modal dialogs and navigation. Sections live in panel/*.js and
// register themselves in Q.panels; boot.js draws everything from get_state().
(function() {
'use strict';

const api = window.quorix.api;
const Q = (window.Q = {
  api,
  panels: [],
  state: null,
  listening: false
});

const LOG_MAX_LINES = 600;

// ---- DOM helpers -----------------------------------------------------------------------
Q.$ = (sel, root) => (root || document).querySelector(sel);
Q.$$ = (sel, root) => Array.from((root || document).querySelectorAll(sel));
Q.el = function(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'text')
      node.textContent = v;
    else if (k === 'class')
      node.className = v;
    else if (k === 'dataset')
      Object.assign(node.dataset, v);
    else if (k.startsWith('on') && typeof v === 'function')
      node.addEventListener(k.slice(2), v);
    else if (v === true)
      node.setAttribute(k, '');
    else
      node.setAttribute(k, v);
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    node.appendChild(
        typeof c === 'string' || typeof c === 'number' ? document.createTextNode(String(c)) : c);
  }
  return node;
};
Q.clear = (node) => {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
};
Q.icon = (name) => Q.el('span', {class: 'ico ico-' + name, 'aria-hidden': 'true'});
Q.text = (v) => (v === null || v === undefined ? '' : String(v));

// ---- Bridge calls ----------------------------------------------------------------------
// Every failure of a call is shown once in the activity log (and so in the error log); the
// promise still rejects so that the caller can restore its controls.
Q.call = async function(method, ...args) {
  try {
    return await api[method](...args);
  } catch (err) {
    const e = err instanceof Error ? err : new Error(String(err));
    // A call cut by the page's own reload or closing is nobody's error.
    if (!e.pageLeaving) Q.error('[Erreur] ' + method + ' : ' + e.message);
    e.reported = true;
    throw e;
  }
};

// Wraps an event handler: errors already shown are not shown twice, others are shown.
Q.handler = function(fn) {
  return function(...args) {
    Promise.resolve().then(() => fn.apply(this, args)).catch((err) => {
      if (!err || !err.reported) Q.error('[Erreur] ' + ((err && err.message) || String(err)));
    });
  };
};

// A small square button holding an icon (or a character, `glyph`): `title` is its tooltip,
// `label` what a screen reader says of it, `action` runs through Q.handler.
Q.iconButton = function({icon, glyph, title, label, danger, disabled, action}) {
  return Q.el('button', {
    class: danger ? 'icon-btn danger' : 'icon-btn',
    type: 'button',
    title,
    'aria-label': label,
    disabled,
    onclick: Q.handler(action)
  },
              icon ? Q.icon(icon) : glyph);
};
// The red trash button that deletes a row.
Q.removeButton = (title, label, action) =>
    Q.iconButton({icon: 'trash', danger: true, title, label, action});

// A refusal answers ok false with a French error text, or null when the user cancelled.
Q.accepted = function(result) {
  if (result && typeof result === 'object' && result.ok === false) {
    if (result.error) Q.error(String(result.error));
    return false;
  }
  return true;
};

// The same for a method whose failures the program writes to the journal itself: the text is
// shown as a toast only, so that the journal does not get it twice.
Q.acceptedLogged = function(result) {
  if (result && typeof result === 'object' && result.ok === false) {
    if (result.error) Q.toast(Q.text(result.error), 'error');
    return false;
  }
  return true;
};

// Runs an async action with a button disabled meanwhile.
Q.busy = async function(button, fn) {
  if (button) button.disabled = true;
  try {
    return await fn();
  } finally {
    if (button) button.disabled = false;
  }
};

// ---- Toasts ----------------------------------------------------------------------------
Q.toast = function(message, kind) {
  const box = Q.$('#toasts');
  const t = Q.el(
      'div',
      {class: 'toast toast-' + (kind || 'info'), role: kind === 'error' ? 'alert' : 'status'},
      message);
  box.appendChild(t);
  while (box.children.length > 4) box.removeChild(box.firstChild);
  setTimeout(() => t.classList.add('toast-out'), kind === 'error' ? 6000 : 3500);
  setTimeout(() => t.remove(), kind === 'error' ? 6600 : 4100);
};

Q.error = function(message) {
  window.appendLog(message, 'error');
};

// ---- Activity log ----------------------------------------------------------------------
const KIND_ICON = {
  info: '•',
  success: '✓',
  error: '✕'
};
function timeStamp() {
  const d = new Date();
  return [d.getHours(), d.getMinutes(), d.getSeconds()]
      .map((n) => String(n).padStart(2, '0'))
      .join(':');
}

// A recognised utterance: "Reconnu : « heard » (confiance 87 %) → outcome", the outcome ending
// in its score "(100 %)" when a command ran.
const HEARD_LINE = /^Reconnu : « (.*) »(?: \(confiance (\d+) %\))? → (.*)$/s;
const SCORE_END = /^(.*) \((\d+) %\)$/s;
const NEAREST_END = /^(.*), (\d+) %\)$/s;

function scoreChip(value, label, word) {
  const n = Number(value);
  const tone = n >= 80 ? 'high' : n >= 60 ? 'mid' : 'low';
  return Q.el('span', {class: 'score score-' + tone, title: label}, (word ? word + ' ' : '') + n + ' %');
}

// The text of a line, with the parts of a recognition line set apart. The line's own text stays
// whole (the parentheses around a score are only hidden from the eye), for copying and for
// assistive technology.
function lineContent(text) {
  const m = HEARD_LINE.exec(text);
  if (!m) return Q.el('span', {class: 'log-text'}, text);
  const [, heard, confidence, outcome] = m;
  const hidden = (t) => Q.el('span', {class: 'sr-only'}, t);
  const box = Q.el('span', {class: 'log-text log-heard'});
  box.append(Q.el('span', {class: 'heard-label'}, 'Reconnu : '),
             Q.el('span', {class: 'heard-text'}, '« ' + heard + ' »'));
  if (confidence)
    box.append(hidden(' ('),
               scoreChip(confidence, 'Confiance de la reconnaissance dans les mots entendus',
                         'confiance'),
               hidden(')'));
  box.append(Q.el('span', {class: 'heard-arrow'}, ' → '));
  const scored = SCORE_END.exec(outcome);
  const nearest = NEAREST_END.exec(outcome);
  if (scored) {
    box.append(Q.el('span', {class: 'heard-outcome'}, scored[1]), hidden(' ('),
               scoreChip(scored[2], 'Ressemblance avec la commande'), hidden(')'));
  } else if (nearest) {
    // "aucune commande (plus proche : mode quantique, 48 %)": the closest one's score.
    box.append(Q.el('span', {class: 'heard-outcome'}, nearest[1]), hidden(', '),
               scoreChip(nearest[2], 'Ressemblance avec la commande la plus proche'),
               Q.el('span', {class: 'heard-outcome'}, ')'));
  } else {
    box.append(Q.el('span', {class: 'heard-outcome'}, outcome));
  }
  return box;
}

// The program's lines carry their place in its journal and their time (`meta` {id, time}); a
// page that connects shows the journal's last lines first, then what arrives. `meta` true: a
// notice the program already wrote to erreurs.log (files set aside at start-up). A line
// without meta is the page's own: its errors go to erreurs.log through log_error.
const journal = {loading: true, shown: new Set(), waiting: []};

function addLogLine(text, k, time, quiet) {
  const list = Q.$('#log-list');
  if (!list) return;
  const atBottom = list.scrollHeight - list.scrollTop - list.clientHeight < 40;
  list.appendChild(
      Q.el(
          'li',
          {class: 'log-line log-' + k},
          Q.el('span', {class: 'log-time'}, time || timeStamp()),
          Q.el('span', {class: 'log-icon', 'aria-hidden': 'true'}, KIND_ICON[k]),
          lineContent(text),
          ),
  );
  while (list.children.length > LOG_MAX_LINES) list.removeChild(list.firstChild);
  if (atBottom || quiet) list.scrollTop = list.scrollHeight;
}

window.appendLog = function(message, kind, meta) {
  const k = kind === 'success' || kind === 'error' ? kind : 'info';
  const text = Q.text(message);
  const fromJournal = meta && typeof meta === 'object' && Number.isInteger(meta.id);
  if (fromJournal) {
    if (journal.loading) {
      journal.waiting.push([message, kind, meta]);
      return;
    }
    if (journal.shown.has(meta.id)) return;
    journal.shown.add(meta.id);
  }
  addLogLine(text, k, fromJournal ? Q.text(meta.time) : null, false);
  if (k === 'error') {
    // During start-up the loading overlay and the journal show the lines; no toast flood.
    if (!Q.splashVisible()) Q.toast(text, 'error');
    // Every error the player saw is kept in the program's error log; the program writes its
    // own lines there.
    if (!meta) api.log_error(text).catch(() => {});
  }
};

// The journal's last lines, once, before what arrives meanwhile.
Q.loadJournal = async function() {
  try {
    const lines = await Q.call('journal_lines');
    for (const line of Array.isArray(lines) ? lines : []) {
      if (!line || !Number.isInteger(line.id) || journal.shown.has(line.id)) continue;
      journal.shown.add(line.id);
      const k = line.kind === 'success' || line.kind === 'error' ? line.kind : 'info';
      addLogLine(Q.text(line.text), k, Q.text(line.time), true);
    }
  } finally {
    journal.loading = false;
    const waiting = journal.waiting;
    journal.waiting = [];
    for (const args of waiting) window.appendLog(...args);
  }
};

// ---- Status display --------------------------------------------------------------------
// Counts the statuses shown, so that a caller can tell whether the program said something
// while it waited for an answer.
Q.statusSeq = 0;
window.setStatus = function(status, label, sub) {
  ++Q.statusSeq;
  const s = status === 'listening' || status === 'error' ? status : 'idle';
  Q.$('#status-pill').dataset.status = s;
  Q.$('#status-label').textContent = Q.text(label);
  Q.$('#status-sub').textContent = sub ? Q.text(sub) : '';
  const card = Q.$('#listen-state');
  if (card) {
    card.dataset.status = s;
    Q.$('#listen-label').textContent = Q.text(label);
    Q.$('#listen-sub').textContent = sub ? Q.text(sub) : '';
  }
  Q.setListening(s === 'listening');
};

// The listening flag drives the two start/stop buttons. Listening takes the microphone from the
// mic test (the program stops it), so the test's button goes back to its start.
Q.setListening = function(on) {
  Q.listening = !!on;
  if (on && Q.onMicMonitorStopped) Q.onMicMonitorStopped();
  for (const b of [Q.$('#top-listen'), Q.$('#listen-toggle')]) {
    if (!b) continue;
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    b.classList.toggle('is-on', !!on);
    const label = on ? 'Arrêter l\'écoute' : 'Démarrer l\'écoute';
    const span = b.querySelector('.btn-label');
    if (span)
      span.textContent = label;
    else
      b.textContent = label;
  }
};

// ---- Loading overlay -------------------------------------------------------------------
// The bar creeps towards 92 % and completes only when the program says it is ready.
const SPLASH_DONE_KEY = 'quorix.splashDone';
const splash = {
  progress: 0,
  timer: 0,
  hidden: false,
  statusSeen: false
};
const SPLASH_SILENCE_MS = 4000;
function splashTick() {
  const target = 92;
  splash.progress = Math.min(target, splash.progress + (target - splash.progress) * 0.04 + 0.18);
  const fill = document.getElementById('splash-fill');
  if (fill) fill.style.width = splash.progress + '%';
}
window.splashSetStatus = function(text) {
  splash.statusSeen = true;
  const s = document.getElementById('splash-status');
  if (s) s.textContent = Q.text(text);
};
window.hideSplashOverlay = function() {
  if (splash.hidden) return;
  splash.hidden = true;
  clearInterval(splash.timer);
  try {
    sessionStorage.setItem(SPLASH_DONE_KEY, '1');
  } catch (_) {
    // storage unavailable: the overlay simply shows again on reload
  }
  const el = document.getElementById('splash');
  if (!el) return;
  const fill = document.getElementById('splash-fill');
  if (fill) fill.style.width = '100%';
  window.splashSetStatus('Prêt.');
  el.classList.add('splash-out');
  setTimeout(() => {
    el.hidden = true;
    el.setAttribute('aria-hidden', 'true');
  }, 260);
};
Q.startSplash = function() {
  let seen = false;
  try {
    seen = sessionStorage.getItem(SPLASH_DONE_KEY) === '1';
  } catch (_) {
    seen = false;
  }
  // The program runs its start-up checks once, at the first load of the panel: a page that
  // is reloaded later would wait forever, so it skips the overlay, and a new tab offers a
  // way past it after a while.
  if (seen) {
    splash.hidden = true;
    const el = document.getElementById('splash');
    el.hidden = true;
    return;
  }
  splash.timer = setInterval(splashTick, 30);
  setTimeout(() => {
    const b = document.getElementById('splash-skip');
    if (b && !splash.hidden) {
      b.hidden = false;
      b.addEventListener('click', () => window.hideSplashOverlay());
    }
  }, 12000);
};
Q.splashVisible = () => !splash.hidden;

// Called once the state is drawn. The start-up checks report a line within a fraction of a
// second; a page that hears nothing was loaded after them (a second tab, say) and would
// otherwise wait for a signal that never comes.
Q.splashStateDrawn = function() {
  setTimeout(() => {
    if (!splash.hidden && !splash.statusSeen) window.hideSplashOverlay();
  }, SPLASH_SILENCE_MS);
};

// ---- Modal dialogs ---------------------------------------------------------------------
// Q.dialog resolves with the value of the button pressed, or null for Escape / backdrop.
// onSubmit (or onSubmitAsync, for a check that asks the program) gives the value of the primary
// button, or undefined to keep the dialog open.
Q.dialog = function({title, body, buttons, initial, onSubmit, onSubmitAsync, className}) {
  return new Promise((resolve) => {
    const previous = document.activeElement;
    const titleId = 'dlg-' + Math.random().toString(16).slice(2);
    const actions = Q.el('div', {class: 'qx-modal-actions'});
    const form = Q.el(
        'form', {
          class: 'qx-modal ' + (className || ''),
          role: 'dialog',
          'aria-modal': 'true',
          'aria-labelledby': titleId,
          novalidate: true
        },
        Q.el('h2', {class: 'qx-modal-title', id: titleId}, title),
        Q.el('div', {class: 'qx-modal-body'}, body || []), actions);
    const backdrop = Q.el('div', {class: 'qx-modal-backdrop'}, form);
    let finished = false;
    function finish(value) {
      if (finished) return;
      finished = true;
      backdrop.remove();
      if (previous && typeof previous.focus === 'function') previous.focus();
      resolve(value);
    }
    let primary = null;
    for (const b of buttons || []) {
      const btn = Q.el(
          'button',
          {class: 'btn ' + (b.kind ? 'btn-' + b.kind : ''), type: b.primary ? 'submit' : 'button'},
          b.label);
      if (b.primary)
        primary = b;
      else
        btn.addEventListener('click', () => finish(b.value === undefined ? null : b.value));
      actions.appendChild(btn);
    }
    let submitting = false;
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      if (!primary || submitting) return;
      submitting = true;
      let v;
      try {
        v = onSubmitAsync ? await onSubmitAsync() : onSubmit ? onSubmit() : primary.value;
      } catch (err) {
        v = undefined;
        if (!err || !err.reported) Q.error('[Erreur] ' + ((err && err.message) || String(err)));
      } finally {
        submitting = false;
      }
      if (v === undefined) return;  // the form refused its content; stay open
      finish(v);
    });
    backdrop.addEventListener('mousedown', (ev) => {
      if (ev.target === backdrop) finish(null);
    });
    backdrop.addEventListener('keydown', (ev) => {
      if (ev.key === 'Escape' && !ev.defaultPrevented) {
        ev.preventDefault();
        finish(null);
      } else if (ev.key === 'Tab') {
        const f = Q.$$('button:not([disabled]), input:not([disabled]), select, textarea', form);
        if (!f.length) return;
        if (ev.shiftKey && document.activeElement === f[0]) {
          ev.preventDefault();
          f[f.length - 1].focus();
        } else if (!ev.shiftKey && document.activeElement === f[f.length - 1]) {
          ev.preventDefault();
          f[0].focus();
        }
      }
    });
    document.body.appendChild(backdrop);
    const first = initial ? Q.$(initial, form) : Q.$('input, select, textarea, button', form);
    if (first) {
      first.focus();
      if (first.select && first.type === 'text') first.select();
    }
  });
};

Q.prompt = async function(title, label, value, placeholder) {
  const input = Q.el('input', {
    class: 'input',
    type: 'text',
    value: Q.text(value),
    placeholder: placeholder || '',
    'aria-label': label
  });
  const v = await Q.dialog({
    title,
    body: [Q.el('label', {class: 'field'}, Q.el('span', {class: 'field-label'}, label), input)],
    buttons: [{label: 'Annuler'}, {label: 'Valider', kind: 'primary', primary: true}],
    onSubmit: () => {
      const t = input.value.trim();
      if (!t) {
        input.classList.add('invalid');
        input.focus();
        return undefined;
      }
      return t;
    },
  });
  return v;
};

Q.confirm = async function(title, message, confirmLabel, danger) {
  const v = await Q.dialog({
    title,
    body: [Q.el('p', {}, message)],
    buttons: [
      {label: 'Annuler'}, {
        label: confirmLabel || 'Confirmer',
        kind: danger ? 'danger' : 'primary',
        primary: true,
        value: true
      }
    ],
    initial: 'button[type=submit]',
  });
  return v === true;
};

// ---- Navigation ------------------------------------------------------------------------
Q.show = function(name) {
  for (const s of Q.$$('.section')) s.hidden = s.dataset.section !== name;
  for (const b of Q.$$('.nav-item')) {
    if (b.dataset.target === name)
      b.setAttribute('aria-current', 'page');
    else
      b.removeAttribute('aria-current');
  }
  document.body.dataset.section = name;
  // The journal shown as a section of its own opens on its last lines.
  if (name === 'journal') {
    const list = Q.$('#log-list');
    if (list) list.scrollTop = list.scrollHeight;
  }
  for (const p of Q.panels)
    if (p.onShow) p.onShow(name);
};

// ---- Setting controls ------------------------------------------------------------------
// Ties an input to a setter: the control shows whatever value the program put in force.
Q.bindSetting = function(input, method, {read, write, event} = {}) {
  const readValue = read || ((i) => (i.type === 'checkbox' ? i.checked : i.value));
  const writeValue =
      write || ((i, v) => (i.type === 'checkbox' ? (i.checked = !!v) : (i.value = Q.text(v))));
  input.addEventListener(
      event || 'change',
      Q.handler(async () => {
        try {
          const value = await Q.call(method, readValue(input));
          writeValue(input, value);
        } catch (err) {
          if (Q.refresh) Q.refresh();
          throw err;
        }
      }),
  );
};

// A slider tied to a setter: `show` tells its value while it is dragged, then the value that
// the program answered it put in force.
Q.bindSlider = function(input, method, show) {
  input.addEventListener('input', () => show(input.value));
  input.addEventListener('change', Q.handler(async () => {
    const value = await Q.call(method, Number(input.value));
    input.value = String(value);
    show(value);
  }));
};

// ---- Push errors and connection --------------------------------------------------------
window.quorixOnPushError = function(message) {
  Q.error('[Erreur page] ' + message);
};
window.quorixOnConnection = function(up) {
  document.body.classList.toggle('offline', !up);
};
window.quorixOnWindowClosed = function() {
  document.body.classList.add('offline');
};
window.addEventListener('error', (ev) => {
  if (ev && ev.message) Q.error('[Erreur page] ' + ev.message);
});
})();
