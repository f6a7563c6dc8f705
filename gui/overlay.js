// The overlay page: six live items pushed by the program, and the move mode in which a press
// starts the window's native drag. Also usable as a browser source (/t/<jeton>/overlay.html).
(function() {
'use strict';
const api = window.quorix.api;
const $ = (id) => document.getElementById(id);

let editMode = false;
let dragging = false;
const reported = new Set();

function report(message) {
  const text = String(message || 'erreur inconnue');
  if (reported.has(text)) return;  // one report per distinct failure is enough
  reported.add(text);
  api.overlay_report_error(text).catch(() => {});
}

function setText(id, value) {
  const node = $(id);
  const text = value === null || value === undefined || value === '' ? '—' : String(value);
  if (node.textContent === text) return;
  node.textContent = text;
  node.title = text;  // the whole text stays readable on hover in move mode
  node.classList.remove('fresh');
  void node.offsetWidth;
  node.classList.add('fresh');
}

function setFlag(id, on, onText, offText) {
  const node = $(id);
  node.dataset.on = on ? 'true' : 'false';
  node.querySelector('.ov-flag-text').textContent = on ? onText : offText;
}

window.overlaySetMic = (active) => setFlag('ov-mic', !!active, 'Micro ouvert', 'Micro coupé');
window.overlaySetListening = (active) =>
    setFlag('ov-listening', !!active, 'Écoute active', 'Écoute arrêtée');
window.overlaySetPhrase = (text) => setText('ov-phrase', text ? '« ' + text + ' »' : '');
window.overlaySetAi = (text) => setText('ov-ai', text);
window.overlaySetZone = (text) => setText('ov-zone', text);
window.overlaySetLastCommand = (text) => setText('ov-command', text);
window.overlaySetEditMode = function(editable) {
  editMode = !!editable;
  document.body.classList.toggle('edit', editMode);
  document.body.classList.toggle('locked', !editMode);
};

// One native drag per press of the button; the press ends with the release or a lost focus.
document.addEventListener('mousedown', (ev) => {
  if (!editMode || ev.button !== 0 || dragging) return;
  dragging = true;
  ev.preventDefault();
  // A drag the system refuses is answered ok false and already in the panel's journal; only a
  // call that could not be made at all is reported from here.
  api.overlay_start_native_drag().catch(
      (err) => report('glisser : ' + ((err && err.message) || err)));
});
const endPress = () => (dragging = false);
document.addEventListener('mouseup', endPress);
window.addEventListener('blur', endPress);

window.addEventListener('error', (ev) => {
  if (dragging) report((ev && ev.message) || 'erreur de script');
});
window.addEventListener('unhandledrejection', (ev) => {
  if (dragging) report((ev && ev.reason && ev.reason.message) || String(ev && ev.reason));
});
// A pushed call that fails is reported whatever the mode: the overlay has no journal.
window.quorixOnPushError = (message) => report(message);
})();
