// Key names and the keyboard capture of the page. Command keys and the listen hotkey name
// physical key positions as on a US QWERTY keyboard (KeyboardEvent.code gives exactly that);
// the profile-cycle hotkey names keys by the characters of the active layout.
(function() {
'use strict';
const Q = window.Q;

const MODIFIERS = {
  ControlLeft: 'ctrl',
  ControlRight: 'right ctrl',
  ShiftLeft: 'shift',
  ShiftRight: 'right shift',
  AltLeft: 'alt',
  AltRight: 'alt gr',
  MetaLeft: 'win',
  MetaRight: 'right windows',
};
const NAMED = {
  Space: 'space',
  Enter: 'enter',
  Tab: 'tab',
  Backspace: 'backspace',
  CapsLock: 'caps lock',
  Insert: 'insert',
  Delete: 'delete',
  Home: 'home',
  End: 'end',
  PageUp: 'page up',
  PageDown: 'page down',
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
  NumpadAdd: 'numplus',
  NumpadSubtract: 'numminus',
  NumpadMultiply: 'nummultiply',
  NumpadDivide: 'numdivide',
  NumpadDecimal: 'numdecimal',
  NumpadEnter: 'numenter',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: '\'',
  Comma: ',',
  Period: '.',
  Slash: '/',
  IntlBackslash: 'iso102',
  PrintScreen: 'print screen',
  ScrollLock: 'scroll lock',
  Pause: 'pause',
  NumLock: 'num lock',
  ContextMenu: 'menu',
};
// Hotkey values carry no spaces: the same keys under their one-word names.
const COMPACT = {
  'right ctrl': 'rctrl',
  'right shift': 'rshift',
  'alt gr': 'altgr',
  'right windows': 'rwin',
  'caps lock': 'capslock',
  'page up': 'pageup',
  'page down': 'pagedown',
  'print screen': 'printscreen',
  'scroll lock': 'scrolllock',
  'num lock': 'numlock',
};

function physicalName(code) {
  if (MODIFIERS[code]) return MODIFIERS[code];
  if (NAMED[code]) return NAMED[code];
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([0-9]{1,2})$/.exec(code);
  if (m) return 'f' + m[1];
  m = /^Numpad([0-9])$/.exec(code);
  if (m) return 'num ' + m[1];
  return null;
}

// The name of a key for the chosen use: "command" (spaced names allowed), "hotkey" (one-word
// names, physical positions) or "layout" (the character the active layout prints).
function keyName(ev, use) {
  let name = physicalName(ev.code);
  if (use === 'layout' && !MODIFIERS[ev.code] && ev.key && ev.key.length === 1 && ev.key !== ' ' &&
      ev.key !== '+') {
    name = ev.key.toLowerCase();
  }
  if (!name) return null;
  if (use !== 'command') name = COMPACT[name] || name.replace(/^num ([0-9])$/, 'num$1');
  return name;
}

// Orders a combination the usual way: modifiers first, in a fixed order.
const MOD_ORDER = [
  'ctrl', 'right ctrl', 'rctrl', 'shift', 'right shift', 'rshift', 'alt', 'alt gr', 'altgr', 'win',
  'right windows', 'rwin'
];
function combine(parts) {
  const unique = Array.from(new Set(parts));
  const mods = unique.filter((p) => MOD_ORDER.includes(p))
                   .sort((a, b) => MOD_ORDER.indexOf(a) - MOD_ORDER.indexOf(b));
  const rest = unique.filter((p) => !MOD_ORDER.includes(p));
  return mods.concat(rest).join('+');
}

// The label a key bears on the player's own keyboard, when the layout moves it: "q" is the key
// an AZERTY keyboard labels A. The same table as the listen hotkey's translation.
const AZERTY_OWN = {q: 'A', w: 'Z', a: 'Q', z: 'W', ';': 'M', m: ',', ',': ';', '.': ':', '/': '!'};
Q.kbLayout = 'azerty_fr';
Q.ownKeyLabel = function(name) {
  if (!/^azerty/.test(Q.kbLayout || '')) return null;
  return AZERTY_OWN[name] || null;
};
const OWN_MODIFIERS = {
  ControlLeft: 'Ctrl', ControlRight: 'Ctrl', ShiftLeft: 'Maj', ShiftRight: 'Maj', AltLeft: 'Alt',
  AltRight: 'Alt Gr', MetaLeft: 'Win', MetaRight: 'Win'
};
// What the player pressed, named as their own keyboard prints it.
function ownName(ev, name) {
  if (OWN_MODIFIERS[ev.code]) return OWN_MODIFIERS[ev.code];
  if (ev.key && ev.key.length === 1 && ev.key !== ' ') return ev.key.toUpperCase();
  return Q.keyLabel(name);
}

// The names the input facility knows (key_names()), per use; null until known.
Q.knownKeys = null;
Q.knownHotkeys = null;
Q.loadKeyNames = async function() {
  const names = await Q.call('key_names');
  Q.knownKeys = new Set((names && names.command) || []);
  Q.knownHotkeys = new Set((names && names.hotkey) || []);
};

// The names of a stored key string, as the program reads them.
Q.keyParts = (keys) => Q.text(keys).split('+').map((s) => s.trim()).filter(Boolean);

// Waits for a key or a combination. Escape cancels (null); releasing everything after only
// modifiers gives the modifiers themselves (push-to-talk on Shift, say).
Q.captureKeys = function(use, title) {
  const shown = Q.el('div', {class: 'capture-keys mono', 'aria-live': 'polite'}, '…');
  const own = Q.el('div', {class: 'capture-own', 'aria-live': 'polite'});
  const held = new Set();
  let parts = [];
  const ownParts = [];
  let done = null;
  const onKeyDown = (ev) => {
    if (ev.key === 'Escape' || ev.code === 'Escape') return;  // the dialog cancels
    ev.preventDefault();
    ev.stopPropagation();
    const name = keyName(ev, use);
    if (!name) return;
    held.add(ev.code);
    parts.push(name);
    shown.textContent = combine(parts);
    // The stored names are QWERTY positions: the player's own label goes beside them.
    const mine = ownName(ev, name);
    if (!ownParts.includes(mine)) ownParts.push(mine);
    const positions = combine(parts).split('+').map((p) => Q.keyLabel(p)).join(' + ');
    const yours = ownParts.join(' + ');
    own.textContent = use !== 'layout' && yours.toLowerCase() !== positions.toLowerCase() ?
        'Sur ton clavier : ' + yours :
        '';
    if (!MOD_ORDER.includes(name)) finishWith(combine(parts));
  };
  const onKeyUp = (ev) => {
    if (!held.has(ev.code)) return;
    ev.preventDefault();
    held.delete(ev.code);
    if (held.size === 0 && parts.length) finishWith(combine(parts));
  };
  let resolveDialog = null;
  function finishWith(v) {
    if (done !== null) return;
    done = v;
    if (resolveDialog) resolveDialog();
  }
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('keyup', onKeyUp, true);
  const waitKey = new Promise((r) => (resolveDialog = r));
  const dialog = Q.dialog({
    title: title || 'Capture d\'une touche',
    body: [
      Q.el('p', {}, 'Appuie sur la touche ou la combinaison voulue. Échap pour annuler.'), shown,
      own
    ],
    buttons: [{label: 'Annuler'}],
    className: 'capture-dialog',
  });
  return Promise.race([dialog.then(() => null), waitKey.then(() => done)]).then((v) => {
    document.removeEventListener('keydown', onKeyDown, true);
    document.removeEventListener('keyup', onKeyUp, true);
    // Close the dialog if the keys finished it.
    const open = document.querySelector('.capture-dialog');
    if (open && open.parentNode) {
      open.parentNode.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
    }
    return v;
  });
};

// A key string shown as key caps: a name the input facility does not know is marked (nothing
// is pressed for it), and under an AZERTY layout a moved key shows the player's own label.
Q.keyCaps = function(keys) {
  const box = Q.el('span', {class: 'keycaps'});
  const parts = Q.keyParts(keys);
  parts.forEach((p, i) => {
    if (i) box.appendChild(Q.el('span', {class: 'keycap-plus', 'aria-hidden': 'true'}, '+'));
    const unknown = Q.knownKeys && !Q.knownKeys.has(p);
    const own = unknown ? null : Q.ownKeyLabel(p);
    const cap = Q.el(
        'kbd', {
          class: [p.startsWith('mouse') ? 'mouse' : '', unknown ? 'unknown' : ''].join(' ').trim(),
          title: unknown ? 'Touche inconnue « ' + p + ' » : rien ne sera pressé pour elle' :
              own          ? 'Position ' + p.toUpperCase() + ' d\'un clavier QWERTY : la touche ' +
                      own + ' de ton clavier' :
                             null
        },
        Q.keyLabel(p), own ? Q.el('span', {class: 'kb-own'}, own) : null);
    box.appendChild(cap);
  });
  return box;
};
const LABELS = {
  mouseleft: 'Clic gauche',
  mouseright: 'Clic droit',
  mousemiddle: 'Clic milieu',
  mouse4: 'Bouton souris 4 (arrière)',
  mouse5: 'Bouton souris 5 (avant)',
  iso102: '< >',
  space: 'Espace',
  shift: 'Maj',
  ctrl: 'Ctrl',
  alt: 'Alt',
  enter: 'Entrée',
  insert: 'Inser',
  delete: 'Suppr',
  numplus: 'Num +',
  numminus: 'Num −',
  tab: 'Tab',
  esc: 'Échap',
  escape: 'Échap',
  backspace: 'Retour arr.',
  up: '↑',
  down: '↓',
  left: '←',
  right: '→',
  home: 'Début',
  end: 'Fin',
  pageup: 'Pg préc.',
  'page up': 'Pg préc.',
  pagedown: 'Pg suiv.',
  'page down': 'Pg suiv.',
};
Q.keyLabel = (p) => LABELS[p] || (p.length === 1 || /^f\d{1,2}$/.test(p) ? p.toUpperCase() : p);

// A joystick value as the listen hotkey stores it, and its readable label.
Q.joystickValue = (r) => 'joy:' +
    JSON.stringify({name: r.name, guid: r.guid === undefined ? null : r.guid, button: r.button});
Q.hotkeyLabel = function(value) {
  const v = Q.text(value);
  if (v.startsWith('joy:')) {
    try {
      const o = JSON.parse(v.slice(4));
      if (o && typeof o === 'object')
        return (o.name || 'Joystick') + ' · bouton ' + (Number(o.button) + 1);
    } catch (_) {
      return v;
    }
  }
  if (/(^|\+)mouse/.test(v)) return v.split('+').map((p) => Q.keyLabel(p)).join(' + ');
  return v;
};
})();
