// Page side of the channel to the controller, shared by the control panel and the overlay.
//
// quorix.api.some_method(a, b) returns a Promise of the method's JSON value. Two transports:
// the desktop web view posts messages to a handler it injected; a plain browser talks to the
// loopback host (calls on a WebSocket or by POST, pushes by Server-Sent Events, dialogs
// answered by the page).
(function() {
'use strict';

const PAGE = /overlay\.html$/.test(window.location.pathname) ? 'overlay.html' : 'index.html';
const nativeHandler =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorix;

// Errors thrown by a pushed script are handed to the page, which knows where to show them.
function reportScriptError(err, script) {
  const message = (err && err.message) || String(err);
  if (typeof window.quorixOnPushError === 'function') {
    try {
      window.quorixOnPushError(message, script);
      return;
    } catch (_) {
      // fall through to the console
    }
  }
  console.error('QUORIX push failed:', message, script);
}

// A push that arrives while the page's own scripts are still loading waits for them, so
// that the page function it calls exists.
const early = [];
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', () => {
    while (early.length) runPush(early.shift());
  });
}

function runPush(script) {
  if (document.readyState === 'loading') {
    early.push(script);
    return;
  }
  try {
    (0, eval)(script);
  } catch (err) {
    reportScriptError(err, script);
  }
}

// Trailing undefined arguments are dropped so that the controller applies its defaults.
function positional(args) {
  const list = Array.prototype.slice.call(args);
  while (list.length && list[list.length - 1] === undefined) list.pop();
  return list.map((v) => (v === undefined ? null : v));
}

let inFlight = new Set();
const settleWaiters = [];
function callSettled(id) {
  inFlight.delete(id);
  for (let i = settleWaiters.length - 1; i >= 0; i--) {
    const w = settleWaiters[i];
    w.pending.delete(id);
    if (w.pending.size === 0) {
      settleWaiters.splice(i, 1);
      w.resolve();
    }
  }
}
// Resolves once every call in flight right now has settled.
function afterCurrentCalls() {
  const pending = new Set(inFlight);
  if (pending.size === 0) return Promise.resolve();
  return new Promise((resolve) => settleWaiters.push({pending, resolve}));
}

let nextId = 1;
let transport;

if (nativeHandler) {
  const waiting = new Map();
  window.__quorixReply = function(id, ok, value) {
    const entry = waiting.get(id);
    if (!entry) return;
    waiting.delete(id);
    callSettled(id);
    if (ok)
      entry.resolve(value);
    else
      entry.reject(new Error(typeof value === 'string' ? value : JSON.stringify(value)));
  };
  transport = {
    kind: 'native',
    call(method, args) {
      const id = nextId++;
      inFlight.add(id);
      return new Promise((resolve, reject) => {
        waiting.set(id, {resolve, reject});
        try {
          nativeHandler.postMessage(JSON.stringify({id, method, args}));
        } catch (err) {
          waiting.delete(id);
          callSettled(id);
          reject(err instanceof Error ? err : new Error(String(err)));
        }
      });
    },
  };
} else {
  // The pages live under /t/<token>/ (the files they link carry it in their path); the
  // token is never kept in a cookie, which every local server on another port would get.
  const pathToken = /^\/t\/([0-9a-f]+)\//.exec(window.location.pathname);
  const token = pathToken ? pathToken[1] :
                            new URLSearchParams(window.location.search).get('token') || '';
  const headers = {'Content-Type': 'application/json'};
  if (token) headers['X-Quorix-Token'] = token;
  const withToken = (url) =>
      token ? url + (url.indexOf('?') < 0 ? '?' : '&') + 'token=' + encodeURIComponent(token) : url;

  async function postJson(url, body) {
    const res = await fetch(url, {
      method: 'POST',
      headers,
      credentials: 'same-origin',
      body: JSON.stringify(body),
    });
    let data = null;
    try {
      data = await res.json();
    } catch (_) {
      data = null;
    }
    return {res, data};
  }

  async function callByPost(method, args) {
    let answer;
    try {
      answer = await postJson('/api/call', {method, args});
    } catch (err) {
      const e = new Error('Connexion au programme impossible (' + err.message + ').');
      e.pageLeaving = pageLeaving;
      throw e;
    }
    const {res, data} = answer;
    if (data && data.ok === true) return data.value === undefined ? null : data.value;
    if (data && typeof data.error === 'string') throw new Error(data.error);
    throw new Error('Réponse inattendue du programme (HTTP ' + res.status + ').');
  }

  // Calls travel on one WebSocket, opened at the first call and kept: a request costs the
  // browser several times what a socket message does. Calls fall back to POST while the
  // socket cannot be had (opening, refused, closed); it is tried again a little later.
  // A call already sent on a socket that closes is not sent again (it may have run):
  // it fails with a clear error.
  const SOCKET_OPEN_TIMEOUT_MS = 3000;
  const SOCKET_RETRY_MIN_MS = 1000;
  const SOCKET_RETRY_MAX_MS = 30000;
  const SOCKET_STABLE_MS = 10000;
  const SOCKET_MESSAGE_MAX_CHARS = 256 * 1024;  // well under the host's 1 MiB per message
  let socket = null;
  let socketOpen = false;
  let socketRetryAt = 0;
  let socketRetryMs = SOCKET_RETRY_MIN_MS;
  let socketOpenedAt = 0;
  let queued = [];          // calls waiting for the socket to open: {method, args, settle}
  const sent = new Map();   // id -> {method, settle} of calls sent on the open socket
  let pageLeaving = false;

  function socketUrl() {
    const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
    return withToken(scheme + '//' + window.location.host + '/api/socket');
  }

  function viaPost(call) {
    callByPost(call.method, call.args).then(
        (value) => call.settle(true, value), (err) => call.settle(false, err));
  }

  function socketGone(ws) {
    if (socket !== ws) return;
    socket = null;
    const wasOpen = socketOpen;
    socketOpen = false;
    socketRetryAt = Date.now() + socketRetryMs;
    socketRetryMs = Math.min(socketRetryMs * 2, SOCKET_RETRY_MAX_MS);
    const waiting = queued;
    queued = [];
    for (const call of waiting) viaPost(call);
    for (const [, call] of sent) {
      const err = new Error('Connexion au programme coupée avant la réponse à « ' + call.method +
                            ' ».');
      // The page itself is going (a reload, a closed tab): nobody is left to be told.
      err.pageLeaving = pageLeaving;
      call.settle(false, err);
    }
    sent.clear();
    // A socket that lasted is worth reopening at once (the program restarted); one that
    // closes as soon as it opens waits its turn like a refused one.
    if (wasOpen && Date.now() - socketOpenedAt >= SOCKET_STABLE_MS) {
      socketRetryAt = Date.now();
      socketRetryMs = SOCKET_RETRY_MIN_MS;
    }
  }

  function sendOnSocket(call) {
    const id = nextId++;
    const text = JSON.stringify({id, method: call.method, args: call.args});
    // A message over the socket's limit would close it under every other call in flight;
    // a large call goes by POST, which answers it alone.
    if (text.length > SOCKET_MESSAGE_MAX_CHARS) {
      viaPost(call);
      return;
    }
    try {
      socket.send(text);
    } catch (_) {
      viaPost(call);  // never left the page: safe to send another way
      return;
    }
    sent.set(id, call);
  }

  function openSocket() {
    let ws;
    try {
      ws = new WebSocket(socketUrl());
    } catch (_) {
      socketRetryAt = Date.now() + SOCKET_RETRY_MAX_MS;
      return;
    }
    socket = ws;
    const timer = setTimeout(() => {
      if (socket === ws && !socketOpen) {
        socketGone(ws);
        ws.close();
      }
    }, SOCKET_OPEN_TIMEOUT_MS);
    ws.onopen = () => {
      clearTimeout(timer);
      if (socket !== ws) return;
      socketOpen = true;
      socketOpenedAt = Date.now();
      const waiting = queued;
      queued = [];
      for (const call of waiting) sendOnSocket(call);
    };
    ws.onmessage = (ev) => {
      let data = null;
      try {
        data = JSON.parse(ev.data);
      } catch (_) {
        data = null;
      }
      const call = data && sent.get(data.id);
      if (!call) {
        if (data && data.ok === false) console.error('QUORIX call refused:', data.error);
        return;
      }
      sent.delete(data.id);
      if (data.ok === true)
        call.settle(true, data.value === undefined ? null : data.value);
      else
        call.settle(false,
                    new Error(typeof data.error === 'string' ? data.error :
                                                               'Réponse inattendue du programme.'));
    };
    ws.onclose = () => {
      clearTimeout(timer);
      socketGone(ws);
    };
  }

  function callBySocketOrPost(method, args) {
    return new Promise((resolve, reject) => {
      const call = {method, args, settle: (ok, v) => (ok ? resolve(v) : reject(v))};
      if (socket && socketOpen) {
        sendOnSocket(call);
      } else if (socket) {
        queued.push(call);
      } else if (typeof WebSocket === 'function' && Date.now() >= socketRetryAt) {
        openSocket();
        if (socket) queued.push(call); else viaPost(call);
      } else {
        viaPost(call);
      }
    });
  }

  transport = {
    kind: 'browser',
    token,
    withToken,
    async call(method, args) {
      const id = nextId++;
      inFlight.add(id);
      try {
        return await callBySocketOrPost(method, args);
      } finally {
        callSettled(id);
      }
    },
    postJson,
  };

  // Pushes arrive as Server-Sent Events; EventSource reconnects by itself when the stream
  // ends (the overlay window closed and will be created again, the program restarted).
  let source = null;
  function connect() {
    source = new EventSource(withToken('/api/events?page=' + PAGE), {withCredentials: true});
    source.onmessage = (ev) => runPush(ev.data);
    source.onopen = () => {
      if (typeof window.quorixOnConnection === 'function') window.quorixOnConnection(true);
    };
    source.onerror = () => {
      if (typeof window.quorixOnConnection === 'function') window.quorixOnConnection(false);
    };
  }
  if (typeof EventSource === 'function') connect();
  // Leaving the page closes its channels as a normal end: a browser takes only 1000 (or the
  // 3000s) from a page, and the calls still waiting are no failure to show.
  window.addEventListener('pagehide', () => {
    pageLeaving = true;
    if (source) source.close();
    // 1000: a page may not send "going away" (1001) itself; the browser throws on it.
    if (socket) socket.close(1000);
  });
}

// ---- Dialogs of the browser host -------------------------------------------------------
// The host asks the page for the folder to use, the file to open or to receive a file it
// saves. Each kind gets a small modal of its own, keyboard usable (Enter, Escape).

function el(tag, attrs, children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'text')
      node.textContent = v;
    else if (k.startsWith('on'))
      node.addEventListener(k.slice(2), v);
    else
      node.setAttribute(k, v);
  }
  for (const c of children || []) node.appendChild(c);
  return node;
}

function modal(title, bodyNodes, buttons, onEscape) {
  const previous = document.activeElement;
  const titleId = 'qx-dialog-title-' + Math.random().toString(16).slice(2);
  const box =
      el('div',
         {class: 'qx-modal', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': titleId}, [
           el('h2', {id: titleId, class: 'qx-modal-title', text: title}),
           el('div', {class: 'qx-modal-body'}, bodyNodes),
           el('div', {class: 'qx-modal-actions'}, buttons),
         ]);
  const backdrop = el('div', {class: 'qx-modal-backdrop'}, [box]);
  backdrop.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      onEscape();
    } else if (ev.key === 'Tab') {
      const focusable = box.querySelectorAll('button, input, select, textarea');
      if (!focusable.length) return;
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      if (ev.shiftKey && document.activeElement === first) {
        ev.preventDefault();
        last.focus();
      } else if (!ev.shiftKey && document.activeElement === last) {
        ev.preventDefault();
        first.focus();
      }
    }
  });
  document.body.appendChild(backdrop);
  return {
    box,
    close() {
      backdrop.remove();
      if (previous && typeof previous.focus === 'function') previous.focus();
    },
  };
}

async function answerDialog(body) {
  try {
    const {res} = await transport.postJson('/api/dialog', body);
    if (!res.ok) throw new Error('HTTP ' + res.status);
  } catch (err) {
    reportScriptError(new Error('Réponse à la boîte de dialogue impossible : ' + err.message), '');
  }
}

function folderDialog(request) {
  const input = el('input', {
    type: 'text',
    class: 'qx-input',
    'aria-label': 'Chemin du dossier',
    placeholder: '/chemin/vers/le/dossier',
    value: request.directory || '',
  });
  let done = false;
  const finish = (paths) => {
    if (done) return;
    done = true;
    m.close();
    answerDialog({id: request.id, paths});
  };
  const ok = el('button', {
    class: 'qx-btn qx-btn-primary',
    type: 'button',
    text: 'Choisir',
    onclick: () => {
      const path = input.value.trim();
      finish(path ? [path] : null);
    }
  });
  const cancel =
      el('button', {class: 'qx-btn', type: 'button', text: 'Annuler', onclick: () => finish(null)});
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      ok.click();
    }
  });
  const m = modal(
      'Choisir un dossier',
      [el('p', {text: 'Saisis le chemin complet du dossier sur cet ordinateur.'}), input],
      [cancel, ok],
      () => finish(null),
  );
  m.box.dataset.dialogKind = 'folder';
  input.focus();
  input.select();
}

function openDialog(request) {
  const input = el('input', {type: 'file', class: 'qx-file', 'aria-label': 'Fichier à ouvrir'});
  const types = (request.types || []).join(', ');
  const accept =
      (request.types || [])
          .map((t) => (String(t).match(/\*\.[A-Za-z0-9]+/g) || []).map((p) => p.slice(1)).join(','))
          .filter(Boolean)
          .join(',');
  if (accept) input.setAttribute('accept', accept);
  const status = el('p', {class: 'qx-modal-status', role: 'status'});
  let done = false;
  const cancel = el('button', {
    class: 'qx-btn',
    type: 'button',
    text: 'Annuler',
    onclick: () => {
      if (done) return;
      done = true;
      m.close();
      answerDialog({id: request.id, paths: null});
    }
  });
  input.addEventListener('change', async () => {
    const file = input.files && input.files[0];
    if (!file || done) return;
    done = true;
    status.textContent = 'Envoi de « ' + file.name + ' »…';
    cancel.disabled = true;
    try {
      const url = '/api/upload?id=' + encodeURIComponent(request.id) +
          '&name=' + encodeURIComponent(file.name);
      const h = {};
      if (transport.token) h['X-Quorix-Token'] = transport.token;
      const res =
          await fetch(url, {method: 'POST', headers: h, credentials: 'same-origin', body: file});
      if (!res.ok) throw new Error('HTTP ' + res.status);
    } catch (err) {
      reportScriptError(new Error('Envoi du fichier impossible : ' + err.message), '');
      answerDialog({id: request.id, paths: null});
    }
    m.close();
  });
  const m = modal(
      'Ouvrir un fichier',
      [
        el('p', {text: types ? 'Type attendu : ' + types : 'Choisis le fichier à ouvrir.'}), input,
        status
      ],
      [cancel],
      () => cancel.click(),
  );
  m.box.dataset.dialogKind = 'open';
  input.focus();
}

async function saveDialog(request) {
  const waitCalls = afterCurrentCalls();
  await answerDialog({id: request.id, download: true});
  await waitCalls;
  const link = el('a', {
    href: transport.withToken('/api/download?id=' + encodeURIComponent(request.id)),
    download: request.filename || '',
  });
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

window.__quorixDialog = function(request) {
  if (!request || typeof request.id !== 'string') return;
  if (request.kind === 'folder')
    folderDialog(request);
  else if (request.kind === 'open')
    openDialog(request);
  else if (request.kind === 'save')
    saveDialog(request);
  else
    answerDialog({id: request.id, paths: null});
};

window.__quorixWindowClosed = function() {
  if (typeof window.quorixOnWindowClosed === 'function') window.quorixOnWindowClosed();
};

const api = new Proxy(
    {},
    {
      get(_target, name) {
        if (typeof name !== 'string' || name === 'then') return undefined;
        return function() { return transport.call(name, positional(arguments)); };
      },
    },
);

window.quorix = Object.freeze({api, transport: transport.kind, page: PAGE});
})();
