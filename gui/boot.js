// Start of the control panel: wire every section, then draw it from the program's state.
(function() {
'use strict';
const Q = window.Q;
const {$} = Q;

Q.startSplash();

for (const p of Q.panels) {
  try {
    p.init();
  } catch (err) {
    Q.error('[Erreur page] ' + err.message);
  }
}

for (const b of Q.$$('.nav-item')) b.addEventListener('click', () => Q.show(b.dataset.target));
// Alt+1 … Alt+8 jump to a section.
document.addEventListener('keydown', (ev) => {
  if (!ev.altKey || ev.ctrlKey || ev.metaKey || document.querySelector('.qx-modal-backdrop'))
    return;
  const n = Number(ev.key);
  const items = Q.$$('.nav-item').filter((b) => getComputedStyle(b).display !== 'none');
  if (n >= 1 && n <= items.length) {
    ev.preventDefault();
    items[n - 1].click();
    items[n - 1].focus();
  }
});

// Emptied here, the journal stays empty after a reload: the program forgets its lines too.
$('#log-clear').addEventListener('click', Q.handler(async () => {
  Q.clear($('#log-list'));
  await Q.call('journal_clear');
}));
$('#log-errors-only')
    .addEventListener(
        'change', (ev) => $('#log-list').classList.toggle('errors-only', ev.target.checked));

// Files the program could not read and set aside: each notice shown once in the journal.
let noticesShown = 0;
function showDataNotices(state) {
  const notices = Array.isArray(state.dataNotices) ? state.dataNotices : [];
  for (; noticesShown < notices.length; noticesShown++)
    window.appendLog(notices[noticesShown], 'error', true);
}

Q.refresh = async function() {
  const state = await Q.call('get_state');
  Q.state = state;
  showDataNotices(state);
  for (const p of Q.panels) {
    if (!p.onState) continue;
    try {
      await p.onState(state);
    } catch (err) {
      if (!err || !err.reported) Q.error('[Erreur page] ' + ((err && err.message) || err));
    }
  }
  return state;
};

Q.show('commands');
Q.loadJournal()
    .catch(() => {})
    .then(() => Q.refresh())
    .then(() => {
      document.body.classList.add('ready');
      Q.splashStateDrawn();
    })
    .catch(() => {});
})();
