// The maintenance texts whose wording the player's guide and the page rely on, word for word.
// Every other test compares against the constants and functions of maintenance_texts.h.
#include "maintenance/maintenance_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorix::maintenance {
namespace {

// Builds each text from sample values and compares it with the full French sentence written out in
// a table, byte for byte, accents and punctuation included. Some rows nest calls:
// detail_for_entry_text makes the detail that archive_damaged_text then joins to its prefix and
// closes with a full stop. Where a detail is optional, as in compressed_data_unreadable_text, one
// row has it and one passes null, which must drop the parentheses too. A deliberate change of
// wording has to be made here as well.
TEST(MaintenanceTexts, ExactWording) {
  const std::pair<std::string, std::string> cases[] = {
      {download_incomplete_text(6, 10),
       "Téléchargement incomplet : 6 octet(s) reçu(s) sur 10 annoncé(s) par le serveur."},
      {NO_PATCH_NOTES_TEXT, "Aucune note de mise à jour disponible pour le moment."},
      {PATCH_NOTES_UNREADABLE_TEXT, "Impossible de lire les notes de mise à jour."},
      {patch_notes_read_failed_text("accès refusé"),
       "[Erreur] Lecture de patch_maj.txt : accès refusé"},
      {UPDATE_CHECK_NOT_CONFIGURED_TEXT, "Vérification des mises à jour non configurée."},
      {UPDATE_CHECK_NOT_CONFIGURED_LOG_TEXT,
       "[Info] Vérification des mises à jour non configurée. Aucun serveur de mises à jour n'est "
       "défini pour cette version."},
      {update_check_failed_text("délai dépassé"),
       "Vérification de mise à jour impossible : délai dépassé"},
      {update_manifest_read_log_text("https://maj.test/version.json", "0.3.0", "0.2.0"),
       "[Info] Check MAJ : manifest lu (https://maj.test/version.json) → version "
       "distante='0.3.0', version locale='0.2.0'."},
      {new_version_log_text("0.3.0"), "[Info] Nouvelle version disponible : v0.3.0."},
      {UP_TO_DATE_LOG_TEXT, "[Info] Déjà à jour, aucune mise à jour disponible."},
      {open_update_url_failed_text("introuvable"),
       "[Erreur] Impossible d'ouvrir le lien de mise à jour : introuvable"},
      // The archives' texts read as one sentence once a caller puts its prefix in front.
      {archive_damaged_text(ZIP_DAMAGED_TEXT,
                            detail_for_entry_text(CRC_WRONG_DETAIL, "piper/piper")),
       "Archive ZIP endommagée : somme CRC fausse pour « piper/piper »."},
      {compressed_data_unreadable_text(TAR_DAMAGED_TEXT, "invalid block type"),
       "Archive tar endommagée : données compressées illisibles (invalid block type)."},
      {compressed_data_unreadable_text(TAR_DAMAGED_TEXT, std::nullopt),
       "Archive tar endommagée : données compressées illisibles."},
      {entry_write_failed_text("/tmp/x/f", "f"), "Écriture impossible dans « /tmp/x/f » (« f »)"},
      {link_points_outside_text("l", "../.."),
       "Archive refusée : le lien « l » pointe hors du dossier (« ../.. »)."},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong text. A failure
  // prints both strings, which is enough to find the row without a label.
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace quorix::maintenance
