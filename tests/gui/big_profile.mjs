// A profile of the size players keep: sections and 120 commands, as a commands.json list.
const SECTIONS = {
  'Vol': [
    ['train d\'atterrissage', 'n', ['sortir le train', 'rentrer le train']],
    ['mode quantique', 'b', ['saut quantique']],
    ['poste combustion', 'shift', ['postcombustion']],
    ['découplé', 'v', ['mode découplé']],
    ['limiteur de vitesse', 'mousemiddle', []],
    ['freinage d\'urgence', 'x', ['frein']],
    ['verrouillage des commandes', 'ctrl+y', []],
    ['moteurs', 'i', ['allume les moteurs', 'coupe les moteurs']],
    ['alimentation', 'u', ['courant']],
    ['régulateur', 'c', []],
    ['vol automatique', 'ctrl+c', []],
    ['caméra libre', 'z', []],
  ],
  'Combat': [
    ['tir principal', 'mouseleft', ['feu']],
    ['tir secondaire', 'mouseright', []],
    ['missiles', 'g', ['lance les missiles']],
    ['contre-mesures leurres', 'h', ['leurres']],
    ['contre-mesures bruit', 'j', ['brouilleur']],
    ['boucliers avant', 'shift+f1', ['bouclier avant'], true],
    ['boucliers arrière', 'shift+f2', []],
    ['égaliser les boucliers', 'shift+f3', []],
    ['cible suivante', 't', ['prochaine cible']],
    ['cible précédente', 'ctrl+t', []],
    ['cible la plus proche', 'alt+t', []],
    ['verrouiller la cible', 'r', []],
    ['armes en mode rafale', 'ctrl+mouseleft', [], false, 3, 0.15],
    ['radar', 'tab', ['scanner de combat']],
  ],
  'Atterrissage': [
    ['demande d\'atterrissage', 'alt+n', ['autorisation d\'atterrir']],
    ['atterrissage automatique', 'n', [], true],
    ['rampe', 'j', ['ouvre la rampe']],
    ['portes', 'k', ['ouvre les portes']],
    ['verrouille les portes', 'ctrl+k', []],
    ['lumières', 'l', ['phares']],
    ['sièges', 'y', ['lève-toi']],
  ],
  'Minage': [
    ['laser de minage', 'm', ['mode minage']],
    ['puissance du laser', 'mousemiddle', []],
    ['module actif', 'alt+mouseleft', []],
    ['larguer la cargaison', 'alt+j', []],
    ['scanner de minerai', 'v', ['scan minerai']],
  ],
  'Communication': [
    ['appel', 'f11', ['ouvre les communications']],
    ['accepter l\'appel', 'f12', []],
    ['chat global', 'enter', []],
    ['marquer la cible', 'alt+f', []],
    ['salut', 'f4', ['salue']],
    ['pointer', 'f5', []],
    ['pouce levé', 'f6', []],
  ],
  'Écrans': [
    ['carte stellaire', 'f2', ['carte']],
    ['mobiglas', 'f1', ['mobi']],
    ['contacts', 'f3', []],
    ['inventaire', 'i', []],
    ['mode photo', 'alt+f12', []],
    ['interface', 'alt+f', []],
    ['zoom avant', 'ctrl++', []],
    ['zoom arrière', 'ctrl+numminus', []],
  ],
};

function command(phrase, keys, synonyms, hold = false, count = 1, delay = 0.1) {
  return {
    type: 'command',
    phrase,
    keys,
    synonyms,
    hold,
    repeat_count: count,
    repeat_delay: delay
  };
}

// The list, with each base command repeated under numbered variants until `size` commands.
export function bigProfile(size = 120) {
  const out = [];
  let made = 0;
  let round = 0;
  while (made < size) {
    for (const [section, entries] of Object.entries(SECTIONS)) {
      out.push({type: 'title', text: round ? section + ' ' + (round + 1) : section});
      for (const [phrase, keys, synonyms, hold, count, delay] of entries) {
        if (made >= size) break;
        const suffix = round ? ' ' + (round + 1) : '';
        out.push(command(phrase + suffix, keys === 'ctrl++' ? 'ctrl+numplus' : keys,
                         synonyms.map((s) => s + suffix), hold, count, delay));
        made++;
      }
    }
    round++;
  }
  return out;
}
