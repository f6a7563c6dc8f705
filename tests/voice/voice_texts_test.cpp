// The voice control's texts whose wording the player's guide and the page rely on, word for
// word. Every other test compares against the constants and functions of voice_texts.h.
#include "voice/voice_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorix::voice {
namespace {

// The expected texts are written out in full here because a comparison with the constants
// themselves would pass after any change of wording.
TEST(VoiceTexts, ExactWording) {
  // Constants and function results both become strings, so one loop can check them all. Two
  // functions have a case on each side of a choice or limit: without suggestions, unknown_key_text
  // leaves out its second sentence, and unheard_phrases_text with three names and a limit of 2
  // quotes the first two and counts the third as "1 autre(s)".
  const std::pair<std::string, std::string> cases[] = {
      {ALREADY_LISTENING_TEXT, "L'écoute est déjà active."},
      {model_folder_missing_text("/m"), "Dossier du modèle introuvable : /m"},
      {model_load_failed_text("vide"), "[Erreur] Impossible de charger le modèle : vide"},
      {model_loaded_text("Micro USB"), "Modèle chargé. Écoute en cours... (micro : Micro USB)"},
      {audio_error_text("débranché"), "[Erreur audio] débranché"},
      {speech_interrupted_text("tarsa stop"), "⏹ Lecture vocale interrompue (« tarsa stop »)."},
      {DEFAULT_DEVICE_LABEL_TEXT, "périphérique par défaut"},
      {LISTENING_STATUS_TEXT, "Écoute en cours"},
      {MIC_ACTIVE_STATUS_TEXT, "Micro actif"},
      {STOPPED_STATUS_TEXT, "Arrêté"},
      {STANDBY_STATUS_TEXT, "Système en veille"},
      {STREAM_BROKEN_STATUS_TEXT, "Flux audio interrompu"},
      {ERROR_STATUS_TEXT, "Erreur"},
      {commands_file_unreadable_text("JSON invalide"),
       "[Erreur] Impossible de lire commands.json (JSON invalide). Retour aux commandes par "
       "défaut."},
      {NO_KEY_GIVEN_TEXT, "Indique au moins une touche."},
      {unknown_key_text("shfit", {"shift", "shiftr"}),
       "Touche inconnue : « shfit ». Les plus proches : « shift », « shiftr »."},
      {unknown_key_text("zz", {}), "Touche inconnue : « zz »."},
      {not_a_modifier_text("a"),
       "« a » n'est pas un modificateur : seules les touches ctrl, shift, alt et win peuvent "
       "précéder la dernière touche."},
      {unheard_phrases_text({"scanner", "bouclier", "radar"}, 2),
       "[Avertissement] Le modèle de reconnaissance ne connaît pas tous les mots de : « scanner "
       "», « bouclier » et 1 autre(s). Ces phrases ne pourront pas être reconnues."},
  };
  // EXPECT_EQ does not stop at a mismatch, so one run reports every text that differs, each with
  // its expected wording.
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace quorix::voice
