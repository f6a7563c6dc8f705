// The speech output's texts whose wording the player's guide and the page rely on, word for
// word. Every other test compares against the constants and functions of speech_texts.h.
#include "speech/speech_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorix::speech {
namespace {

// Fixes the French wording of the speech texts, both the constants and the functions that insert a
// name or a cause. The expected side is written out in full, because a test that compares with the
// same constant would still pass after its wording changed. A deliberate change of wording
// therefore has to be made here as well.
TEST(SpeechTexts, ExactWording) {
  // The functions get sample arguments with accents, dashes or dots, which must appear unchanged
  // in the result. speech_off_log_line() puts the whole reason in the middle of its line, and the
  // reason's own full stop ends that sentence, so a reason without one would run into the next.
  // The two texts for a missing voice begin alike, but only PIPER_ERROR_NO_VOICE points to the
  // settings.
  const std::pair<std::string, std::string> cases[] = {
      {PIPER_ERROR_NO_VOICE, "Aucune voix Piper sélectionnée (voir Réglages > Moteur vocal)."},
      {PIPER_ERROR_NOT_INSTALLED, "Piper n'est pas installé (voir Réglages > Moteur vocal)."},
      {PIPER_ERROR_SYNTHESIS_FAILED, "La génération audio par Piper a échoué."},
      {piper_error_voice_missing("fr_FR-tom-medium"),
       "Voix Piper « fr_FR-tom-medium » non téléchargée."},
      {speech_error_log_line("boom"), "[Erreur voix] boom"},
      {speech_off_log_line(PIPER_ERROR_NOT_INSTALLED),
       "[Info] Sortie vocale désactivée : Piper n'est pas installé (voir Réglages > Moteur "
       "vocal). Réponses, confirmations et annonces restent muettes jusqu'à l'installation du "
       "moteur Piper et d'une voix (Réglages > Moteur vocal)."},
      {PIPER_ERROR_UNKNOWN_VOICE, "Voix Piper inconnue."},
      {PIPER_ERROR_ENGINE_FIRST, "Installe d'abord le moteur Piper."},
      {PIPER_ERROR_NO_VOICE_SELECTED, "Aucune voix Piper sélectionnée."},
      {PIPER_LOOKING_FOR_RELEASE_TEXT, "Recherche de la dernière version de Piper..."},
      {PIPER_DOWNLOADING_TEXT, "Téléchargement de Piper..."},
      {PIPER_EXTRACTING_TEXT, "Extraction..."},
      {PIPER_INSTALLED_PROGRESS_TEXT, "Piper installé avec succès."},
      {PIPER_INSTALLED_LOG_TEXT, "Piper (moteur vocal neuronal) installé."},
      {piper_install_failed_text("disque plein"), "[Erreur Piper] Installation : disque plein"},
      {piper_no_asset_text("Windows"),
       "Version Windows de Piper introuvable dans la dernière publication GitHub (sa structure a "
       "peut-être changé)."},
      {piper_engine_not_in_archive_text("piper.exe"),
       "piper.exe introuvable dans l'archive téléchargée."},
      {voice_file_downloading_text("fr_FR-tom-medium.onnx"),
       "Téléchargement de fr_FR-tom-medium.onnx..."},
      {voice_downloaded_text("Tom — voix masculine, ton neutre"),
       "Voix Piper « Tom — voix masculine, ton neutre » téléchargée."},
      {voice_download_failed_text("fr_FR-tom-medium", "coupure"),
       "[Erreur Piper] Téléchargement de la voix « fr_FR-tom-medium » : coupure"},
      {voice_deleted_text("Tom — voix masculine, ton neutre"),
       "Voix Piper « Tom — voix masculine, ton neutre » supprimée."},
      {voice_delete_failed_text("accès refusé"),
       "[Erreur Piper] Suppression de la voix : accès refusé"},
      {piper_test_sentence("Tarsa"),
       "Bonjour, je suis Tarsa, prêt à vous accompagner dans le vaisseau."},
  };
  // The comparison is byte by byte, so an accented letter must be encoded the same way on both
  // sides. EXPECT_EQ lets the loop go on after a mismatch and prints both strings, which
  // identifies the entry without a label.
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace quorix::speech
