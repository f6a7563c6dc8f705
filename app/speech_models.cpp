/*
 * Holds the models on offer and the test by which a folder counts as a model.
 */
#include "app/speech_models.h"

#include <system_error>

namespace quorix {
namespace fs = std::filesystem;

const std::vector<VoskModel> VOSK_MODELS = {
    {"small", "Modèle léger",
     "~41 Mo, rapide à charger, précision correcte. Recommandé pour commencer.",
     "/vosk/models/vosk-model-small-fr-0.22.zip"},
    {"large", "Modèle précis",
     "~1,4 Go, plus long à télécharger et à charger, mais reconnaissance plus fine.",
     "/vosk/models/vosk-model-fr-0.22.zip"},
};

bool model_folder_is_valid(const fs::path& path) {
  if (path.empty()) return false;
  // With an error_code, a missing or unreadable path gives false instead of throwing; the reason
  // is dropped, since callers only get yes or no.
  std::error_code ec;
  return fs::is_directory(path, ec) && fs::is_directory(path / "am", ec) &&
         fs::is_directory(path / "conf", ec);
}

}  // namespace quorix
