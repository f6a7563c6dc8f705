// The assistant's texts whose wording the player's guide and the page rely on, word for word.
// Every other test compares against the constants and functions of assistant_texts.h.
#include "assistant/assistant_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorix::assistant {
namespace {

// Pins the wording itself. The other tests build their expectations from the same constants and
// functions, so they would follow a changed text without noticing, while this table fails. A
// deliberate change of wording has to be made here as well as in assistant_texts.h.
TEST(AssistantTexts, ExactWording) {
  // Handed to each function that takes the download page. The expected literals spell the address
  // out again instead of reusing this variable, so a text that drops its argument or alters what
  // surrounds it fails.
  const std::string page = "https://ollama.com/download";
  // Produced text on the left, expected literal on the right. Both are held as std::string, so the
  // comparison is by content, byte for byte: accents, guillemets and the kind of apostrophe all
  // count. In the progress texts the second number is the total: (12, 640) gives "12 / 640 Mo",
  // while the negative total of (3, -1) means the size is unknown and leaves the slash and total
  // out.
  const std::pair<std::string, std::string> cases[] = {
      {ai_reply_failure("boom"), "[Erreur] boom"},
      {AI_REPLY_EMPTY, "(réponse vide du modèle)"},
      {NO_MODEL_GIVEN_TEXT, "Aucun modèle indiqué."},
      {OVERLAY_AI_READY, "prêt"},
      {OVERLAY_AI_MODEL_MISSING, "modèle manquant"},
      {OVERLAY_AI_OFFLINE, "hors ligne"},
      {AUTOSTART_TRYING_TEXT, "Tentative de démarrage automatique d'Ollama..."},
      {AUTOSTART_DONE_TEXT, "Ollama démarré automatiquement avec succès."},
      {auto_install_unavailable_text(page),
       "Installation automatique disponible uniquement sous Windows. Télécharge Ollama "
       "manuellement depuis https://ollama.com/download"},
      // Typographic apostrophes in these three, straight ones in the wait's text.
      {INSTALLER_DOWNLOADING_TEXT, "Téléchargement de l’installeur Ollama..."},
      {INSTALLER_STARTING_TEXT,
       "Lancement de l’installeur... suis les étapes affichées à l’écran si besoin."},
      {SERVER_STILL_SILENT_TEXT,
       "Ollama ne répond toujours pas après 5 minutes. Une fois l’installation terminée, clique "
       "sur « Revérifier »."},
      {SERVER_WAIT_TEXT,
       "En attente du démarrage d'Ollama (termine l'installation à l'écran si besoin)..."},
      {installer_progress_text(12, 640), "Téléchargement... 12 / 640 Mo"},
      {installer_progress_text(3, -1), "Téléchargement... 3 Mo"},
      {server_started_pulling_text("llama3.2"),
       "Ollama est démarré. Téléchargement du modèle « llama3.2 » choisi..."},
      {install_error_text("disque plein"), "Erreur : disque plein"},
      {manual_install_hint_text(page),
       "Tu peux aussi installer Ollama manuellement depuis https://ollama.com/download"},
      {pull_tool_missing_text(page),
       "Ollama introuvable sur cette machine. Installe-le depuis https://ollama.com/download, "
       "puis relance cette application."},
      {pull_exit_code_text(1), "Le processus a échoué (code 1). Vérifie ta connexion internet."},
      {pull_tool_gone_text(page),
       "Ollama introuvable. Installe-le depuis https://ollama.com/download"},
      {uninstall_model_tool_missing_text("mistral:7b"),
       "[Erreur] Ollama introuvable, impossible de désinstaller « mistral:7b »."},
      {model_uninstalled_text("mistral:7b"),
       "Modèle « mistral:7b » désinstallé, espace disque libéré."},
      {uninstall_model_refused_text("mistral:7b", "not found"),
       "[Erreur] Impossible de désinstaller « mistral:7b » : not found"},
      {uninstall_model_failed_text("mistral:7b", "délai dépassé"),
       "[Erreur] Désinstallation de « mistral:7b » : délai dépassé"},
      {SERVER_STOPPING_TEXT, "Arrêt du service Ollama..."},
      {UNINSTALLER_STARTING_TEXT, "Lancement du désinstalleur Ollama..."},
      {uninstaller_failed_text("accès refusé"),
       "[Erreur désinstallation] Désinstalleur Ollama : accès refusé"},
      {UNINSTALLER_NOT_FOUND_TEXT,
       "Désinstalleur Ollama introuvable automatiquement. Désinstalle-le manuellement via "
       "Paramètres Windows > Applications si besoin."},
      {SERVER_DATA_REMOVED_TEXT, "Dossier de données Ollama supprimé (modèles inclus)."},
      {server_data_removal_failed_text("accès refusé"),
       "[Erreur désinstallation] Suppression des données Ollama : accès refusé"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every text that differs,
  // each with its expected wording.
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace quorix::assistant
