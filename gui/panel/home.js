// The first-run checklist at the top of the home section: each step a player needs before
// speaking to the game, with the button that does it, until every step is done (or the
// optional ones put off). What is done comes from the settings themselves; what only the player
// can tell (the microphone was heard, the listening mode is the one they want, an optional step
// for later) is kept by the program (checklist_get, checklist_mark).
(function() {
'use strict';
const Q = window.Q;
const {$, el} = Q;

// A level this loud, seen while testing, is a voice (or at least a sound) reaching the mic.
const HEARD_LEVEL = 500;

const facts = {
  marks: {done: [], later: [], hidden: false},
  modelReady: false,
  models: [],
  listen: null,  // the listen settings payload
  micName: null,
  speech: null,  // {installed, voice}
  assistant: null,  // ai_check_status's answer
  loaded: false,
};
let micTesting = false;
let download = null;  // {percent, message} while the speech model downloads
let assistantAsked = false;

const marked = (list, item) => (facts.marks[list] || []).includes(item);

function steps() {
  const l = facts.listen || {};
  const keyMode = l.listenMode && l.listenMode !== 'always';
  const hotkeyReady = keyMode && l.listenHotkey && l.listenHotkeyAvailable !== false;
  const speechDone = !!(facts.speech && facts.speech.installed && facts.speech.voice);
  const a = facts.assistant;
  const assistantDone = !!(a && a.running && a.modelReady);
  const small = facts.models.find((m) => m.id === 'small') || facts.models[0];
  return [
    {
      id: 'mic',
      title: 'Choisis ton micro et vérifie qu\'il t\'entend',
      detail: marked('done', 'mic') ? 'Ton micro t\'entend.' :
          micTesting                  ? 'Parle : la barre doit bouger.' :
                                        'Micro : ' + (facts.micName || 'périphérique par défaut du système') + '.',
      done: marked('done', 'mic'),
      actions: marked('done', 'mic') ? [] :
                                       [
                                         meter(),
                                         button(micTesting ? 'Arrêter le test' : 'Tester le micro', toggleMicTest,
                                                !micTesting),
                                         button('Choisir le micro', () => Q.show('audio')),
                                       ],
    },
    {
      id: 'model',
      title: 'Installe le modèle de reconnaissance vocale',
      detail: facts.modelReady ? 'Le modèle est prêt.' :
          download              ? download.percent + ' % — ' + download.message :
                                  'Sans lui, QUORIX ne peut rien reconnaître. ' +
                  (small ? Q.text(small.label) + ' : ' + Q.text(small.description) : ''),
      done: facts.modelReady,
      actions: facts.modelReady || download ? (download ? [progress()] : []) :
                                              [
                                                button('Télécharger le modèle léger', () => Q.downloadModel('small'), true),
                                                button('Choisir un dossier…', () => Q.show('listening')),
                                              ],
    },
    {
      id: 'mode',
      title: 'Choisis comment QUORIX t\'écoute',
      detail: hotkeyReady ? 'Mode « ' + modeName(l.listenMode) + ' », touche ' + Q.hotkeyLabel(l.listenHotkey) + '.' :
          keyMode          ? 'Le mode « ' + modeName(l.listenMode) + ' » a besoin d\'une touche d\'écoute.' :
                             'Toujours actif, ou seulement quand tu appuies sur une touche (appuyer pour parler, touche bascule).',
      done: hotkeyReady || marked('done', 'mode'),
      actions: hotkeyReady || marked('done', 'mode') ? [] :
                                                       [
                                                         keyMode ? null : button('Garder « Toujours actif »', () => mark('mode', 'done')),
                                                         button('Choisir un mode…', () => Q.show('audio'), keyMode),
                                                       ],
    },
    {
      id: 'speech',
      optional: true,
      title: 'Donne une voix à QUORIX',
      detail: speechDone ? 'Le moteur vocal et une voix sont installés.' :
                           'Pour entendre les réponses de l\'assistant et les annonces du jeu.',
      done: speechDone,
      later: marked('later', 'speech'),
      actions: speechDone ? [] :
                            [
                              button('Installer une voix', () => Q.show('speech')),
                              marked('later', 'speech') ? null : button('Plus tard', () => mark('speech', 'later')),
                            ],
    },
    {
      id: 'assistant',
      optional: true,
      title: 'Branche l\'assistant vocal',
      detail: assistantDone ? 'Le serveur de langage et son modèle sont prêts.' :
          a && a.running   ? 'Le serveur tourne, mais son modèle manque.' :
                             'Un serveur de langage local pour répondre à tes questions.',
      done: assistantDone,
      later: marked('later', 'assistant'),
      actions: assistantDone ? [] :
                               [
                                 button('Configurer', () => Q.show('assistant')),
                                 marked('later', 'assistant') ? null : button('Plus tard', () => mark('assistant', 'later')),
                               ],
    },
  ];
}

function modeName(mode) {
  return {always: 'Toujours actif', toggle_key: 'Touche bascule', push_to_talk: 'Appuyer pour parler'}[mode] || mode;
}

function button(label, action, primary) {
  return el('button', {
    class: 'btn btn-small' + (primary ? ' btn-primary' : ''),
    type: 'button',
    onclick: Q.handler(action)
  },
            label);
}

function meter() {
  if (!micTesting) return null;
  return el('div', {class: 'checklist-meter', 'aria-hidden': 'true'}, el('div', {id: 'checklist-meter-fill'}));
}

function progress() {
  const p = Math.max(0, Math.min(100, Number(download && download.percent) || 0));
  return el('div', {class: 'progress', role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': String(p), 'aria-label': 'Téléchargement du modèle'},
            el('div', {class: 'progress-fill', style: 'width:' + p + '%'}));
}

async function mark(item, state) {
  facts.marks = await Q.call('checklist_mark', item, state);
  render();
}

async function toggleMicTest() {
  if (micTesting) {
    micTesting = false;
    await Q.call('stop_mic_monitor');
  } else {
    micTesting = true;
    await Q.call('start_mic_monitor');
  }
  render();
}

function render() {
  const card = $('#checklist');
  if (!facts.loaded) return;
  const list = steps();
  const required = list.filter((s) => !s.optional);
  const open = list.filter((s) => !s.done && !(s.optional && s.later));
  card.hidden = facts.marks.hidden === true || open.length === 0;
  if (card.hidden) return;
  const doneRequired = required.filter((s) => s.done).length;
  $('#checklist-progress').textContent =
      doneRequired + ' / ' + required.length + ' étapes essentielles';
  const items = Q.clear($('#checklist-items'));
  for (const s of list) {
    const state = s.done ? 'done' : s.optional && s.later ? 'later' : 'open';
    items.appendChild(el(
        'li', {class: 'checklist-item', dataset: {step: s.id, state}},
        el('span', {class: 'checklist-mark', 'aria-hidden': 'true'}, s.done ? '✓' : ''),
        el('div', {},
           el('div', {class: 'checklist-title'}, s.title,
              s.optional ? el('span', {class: 'badge'}, state === 'later' ? 'plus tard' : 'facultatif') : null,
              el('span', {class: 'sr-only'}, s.done ? ' (fait)' : state === 'later' ? ' (plus tard)' : ' (à faire)')),
           el('div', {class: 'checklist-detail'}, s.detail)),
        el('div', {class: 'checklist-actions'}, s.actions)));
  }
}

// What the other sections learn, told to the checklist.
Q.checklistFacts = function(update) {
  Object.assign(facts, update);
  render();
};

// Starts the download of a speech model; its progress shows here and in the listening section.
Q.downloadModel = async function(id) {
  const r = await Q.call('download_vosk_model', id);
  if (!Q.accepted(r)) return false;
  download = {percent: 0, message: 'Démarrage du téléchargement…'};
  render();
  return true;
};

Q.onVoskProgress = function(percent, message) {
  download = {percent: Math.round(Number(percent) || 0), message: Q.text(message)};
  render();
};
Q.onVoskDone = function(ok) {
  download = null;
  if (ok) facts.modelReady = true;
  render();
};

// The level meter of the test, and the mark once the microphone was heard.
Q.onMicLevel = function(level) {
  if (!micTesting) return;
  const fill = $('#checklist-meter-fill');
  if (fill) fill.style.width = Q.levelPercent(level) + '%';
  if (Number(level) >= HEARD_LEVEL && !marked('done', 'mic')) {
    micTesting = false;
    Q.api.stop_mic_monitor().catch(() => {});
    mark('mic', 'done').catch(() => {});
    Q.toast('Ton micro t\'entend.', 'success');
  }
};

Q.panels.push({
  init() {
    $('#checklist-hide').addEventListener('click', Q.handler(() => mark('hidden', true)));
  },
  async onState(state) {
    facts.marks = await Q.call('checklist_get');
    facts.modelReady = !!state.modelReady;
    facts.models = state.availableVoskModels || [];
    facts.listen = state;
    facts.loaded = true;
    render();
    // The assistant's server is asked once, without starting it, while its step is open.
    if (!assistantAsked && !facts.marks.hidden && !marked('later', 'assistant')) {
      assistantAsked = true;
      Q.api.ai_check_status(false).then((s) => Q.checklistFacts({assistant: s})).catch(() => {});
    }
  },
});
})();
