// The exact wording of the controller's texts that players and their guides know by heart: the
// other tests compare against the functions and constants, this table against the words.
#include <gtest/gtest.h>

#include <string>

#include "app/api_texts.h"
#include "app/console_texts.h"
#include "app/dispatch_texts.h"
#include "app/game_log_texts.h"
#include "app/listening_texts.h"
#include "app/maintenance_texts.h"
#include "app/overlay_texts.h"
#include "app/panel_texts.h"
#include "app/profile_texts.h"
#include "app/reset_texts.h"
#include "app/startup_texts.h"
#include "app/tray_menu.h"

namespace quorix::test {
namespace {

// Runs a table of pairs: a constant, or the text a function builds from sample arguments, beside
// the words it must equal. A deliberate change of wording therefore needs an edit in two places,
// the text's definition and its row here. Samples such as "refus" or "disque plein" show where the
// argument lands in the sentence.
TEST(ControllerTextsTest, QuotedTextsKeepTheirExactWording) {
  // An aggregate, so that each row is a plain brace pair: built text first, expected words second.
  struct Case {
    // A std::string, so that the comparison below is between contents; with two const char*
    // members EXPECT_EQ would compare addresses. It also owns its text, so a row cannot be left
    // pointing at a temporary.
    std::string made;
    // Written out in full, not assembled from the application's constants, or both sides would
    // change together. Long texts are split into adjacent literals, which are joined with nothing
    // between them, so the space at the break has to stay inside one of them, as in "il y a "
    // before "moins de 2,5 s".
    const char* expected;
  };
  // Some rows nest calls, because one text is an argument of another: heard_text takes the outcome
  // third. Its second argument, the confidence, is optional: std::nullopt leaves the bracket out,
  // while "87 %" gives "(confiance 87 %)". Figures arrive already formatted, as in "2,5 s". Paired
  // rows pin down what varies: the two prefixes of closest_command_text, on and off for
  // toggle_key_text, and the reset parts, whose preposition differs ("du modèle", "de
  // erreurs.log"). jump_start_text("") checks the sentence made from an empty argument.
  const Case cases[] = {
      {PANEL_WINDOW_MISSING_TEXT, "Fenêtre non initialisée."},
      {dialog_failed_text("refus"), "Boîte de dialogue impossible à ouvrir : refus"},
      // Export and import
      {config_export_failed_text("disque plein"),
       "[Erreur] Export de la configuration : disque plein"},
      {config_import_failed_text("archive abîmée"),
       "[Erreur] Import de la configuration : archive abîmée"},
      {csv_export_failed_text("disque plein"), "[Erreur] Export des commandes : disque plein"},
      // Start-up and the tray
      {CHECK_STARTED_TEXT, "Vérification des dépendances..."},
      {LOADING_TEXT, "Chargement de l'application..."},
      {TRAY_SHOW_TEXT, "Afficher QUORIX"},
      // The address line that scripts read
      {panel_address_text("http://127.0.0.1:8765/t/ab/"),
       "QUORIX : panneau de contrôle sur http://127.0.0.1:8765/t/ab/"},
      // Dispatch
      {heard_text("mode quantique", std::nullopt,
                  command_run_text("mode quantique [B]", "Tarsa", "100 %")),
       "Reconnu : « mode quantique » → mode quantique [B] via Tarsa (100 %)"},
      {heard_text("scanner", "87 %", command_cooldown_text("scanner [V]", "2,5 s")),
       "Reconnu : « scanner » (confiance 87 %) → scanner [V] non relancée : déjà lancée il y a "
       "moins de 2,5 s"},
      {no_command_text(closest_command_text(NEAREST_COMMAND_PREFIX, "tir", "72 %")),
       "aucune commande (plus proche : tir, 72 %)"},
      {question_outcome_text("Tarsa", "quelle heure",
                             closest_command_text(NEAREST_TO_QUESTION_PREFIX, "tir", "44 %")),
       "question pour Tarsa : « quelle heure » (commande la plus proche : tir, 44 %)"},
      {question_timed_out_text("Tarsa"), "(Tarsa : délai dépassé, annulé)"},
      {awaiting_question_text("Tarsa"), "Tarsa à l'écoute, pose ta question..."},
      {question_asked_text("Tarsa", "quelle heure"), "Question pour Tarsa : « quelle heure »"},
      {key_press_failed_text("ctrl+a", "refus"), "[Erreur touche] 'ctrl+a' : refus"},
      {mouse_release_failed_text("mouseleft", "refus"),
       "[Erreur touche] Relâchement souris 'mouseleft' : refus"},
      {key_release_failed_text("a", "refus"), "[Erreur touche] Relâchement de 'a' : refus"},
      // Listening
      {hotkey_module_missing_text("SDL2"),
       "[Erreur] Le module 'SDL2' est manquant : la touche/le bouton d'activation vocale ne peut "
       "pas être surveillé."},
      {hotkey_pad_missing_text("🕹 Bouton 3", NO_PAD_CONNECTED_TEXT),
       "[Avertissement] Le bouton joystick configuré (🕹 Bouton 3) est introuvable parmi les "
       "manettes actuellement connectées (aucune manette détectée). Vérifie qu'elle est bien "
       "branchée, ou réassigne le bouton."},
      {toggle_key_text(true, "f9"), "Micro activé 🎙 (touche bascule « f9 »)."},
      {toggle_key_text(false, "f9"), "Micro coupé 🔇 (touche bascule « f9 »)."},
      {toggle_key_not_listening_text("f9"),
       "Touche bascule (« f9 ») pressée, mais l'écoute n'est pas engagée. Clique d'abord sur "
       "« Engager l'écoute »."},
      {profile_hotkey_invalid_text("refus"),
       "[Erreur] Raccourci de changement de profil invalide : refus"},
      {profile_hotkey_set_text("ctrl+f1"), "Raccourci de changement de profil défini : ctrl+f1."},
      {vosk_installed_text("Modèle léger", "/d/model"),
       "Modèle « Modèle léger » installé dans /d/model."},
      {VOSK_INSTALLED_PROGRESS_TEXT, "Modèle installé avec succès."},
      {vosk_download_failed_text("refus"), "[Erreur] Téléchargement du modèle Vosk : refus"},
      // Profiles
      {profile_active_text("Combat"), "Profil de commandes actif : « Combat »."},
      {profile_created_text("Combat", true),
       "Nouveau profil créé : « Combat » (copie du profil actuel)."},
      {PROFILE_NAME_EMPTY_TEXT, "Le nom du profil ne peut pas être vide."},
      {LAST_PROFILE_TEXT, "Impossible de supprimer le dernier profil restant."},
      // Overlay
      {OVERLAY_HOST_NOT_READY_TEXT,
       "[Erreur overlay] Les dépendances graphiques ne sont pas encore prêtes, réessaie dans "
       "quelques secondes."},
      {overlay_window_failed_text("refus"),
       "[Erreur overlay] Impossible de créer la fenêtre : refus"},
      {overlay_script_error_text("x"), "[Erreur overlay JS] x"},
      {native_drag_failed_text("refus"), "[Erreur overlay] Glisser natif impossible : refus"},
      // Game log
      {route_set_text("Port Tressler"), "🧭 Route tracée vers Port Tressler"},
      {jump_start_text(""), "🚀 Départ en saut quantique"},
      {arrival_text("Baijini Point"), "🧭 Arrivée à destination : Baijini Point"},
      // Reset
      {RESET_STARTED_TEXT, "Réinitialisation en cours..."},
      {reset_removal_failed_text(RESET_MODEL_PART, "refus"),
       "[Erreur réinitialisation] Suppression du modèle : refus"},
      {reset_removal_failed_text(RESET_ERROR_LOG_PART, "refus"),
       "[Erreur réinitialisation] Suppression de erreurs.log : refus"},
      {RESET_DONE_TEXT, "Réinitialisation terminée. Fermeture de l'application..."},
  };
  // EXPECT_EQ does not stop the test, so one run lists every mismatch. All rows fail on this same
  // line, and the two printed strings tell which one it was. The comparison is byte for byte, so
  // even a different kind of space counts.
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
}  // namespace quorix::test
