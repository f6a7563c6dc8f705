// The settings' texts whose wording the player's guide and the page rely on, word for word.
// Every other test compares against the constants and functions of settings_texts.h.
#include "settings/settings_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorix::settings {
namespace {

TEST(SettingsTexts, ExactWording) {
  const std::pair<std::string, std::string> cases[] = {
      {CONFIG_ARCHIVE_FILE_TYPE, "Archives ZIP (*.zip)"},
      {WINDOW_NOT_READY_TEXT, "Fenêtre non initialisée."},
      {exported_log_text("/home/jo/cfg.zip"), "Configuration exportée vers /home/jo/cfg.zip."},
      {imported_log_text("/home/jo/cfg.zip", "commands.json, " + imported_profiles_text(2)),
       "Configuration importée depuis /home/jo/cfg.zip (commands.json, 2 profil(s))."},
      {active_profile_sync_failed_text("accès refusé"),
       "[Erreur] Synchronisation du profil actif après import : accès refusé"},
      {MIC_DEFAULT_DEVICE_TEXT, "Micro : retour au périphérique par défaut du système."},
      {mic_selected_text("Casque USB"), "Micro sélectionné : Casque USB"},
      {unnamed_device_text(2), "Périphérique 2"},
      {mic_not_found_text("Casque"),
       "[Avertissement] Micro sélectionné introuvable (Casque), retour au périphérique par "
       "défaut."},
      {device_list_failed_text("occupé"),
       "[Erreur micro] Impossible de lister les périphériques audio : occupé"},
      {mic_monitor_failed_text("débranché"),
       "[Erreur micro] Impossible de surveiller le niveau du micro : débranché"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace quorix::settings
