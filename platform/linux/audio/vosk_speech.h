#pragma once
// Speech recognition through libvosk, loaded at run time from the first folder of a list that
// holds it: the recognition library is a large optional download, and the program must start
// (and say what is missing) without it.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace quorix {

inline constexpr const char* VOSK_LIBRARY_FILE = "libvosk.so";

class VoskSpeechEngine final : public SpeechEngine {
 public:
  // Looks for libvosk.so in each folder, in order, the first time it is needed.
  explicit VoskSpeechEngine(std::vector<std::filesystem::path> search_dirs);
  ~VoskSpeechEngine() override;
  VoskSpeechEngine(const VoskSpeechEngine&) = delete;
  VoskSpeechEngine& operator=(const VoskSpeechEngine&) = delete;

  // The file that was loaded, or nothing (then load_failure() says why).
  std::optional<std::filesystem::path> library_file() const;
  std::string load_failure() const;

  struct Library;

 protected:
  bool available_impl() const override;
  std::string missing_component_impl() const override { return "vosk"; }
  void set_log_level_impl(int level) override;
  std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) override;
  bool folder_supports_grammar_impl(const std::filesystem::path& folder) const override;

 private:
  std::shared_ptr<Library> library() const;

  std::vector<std::filesystem::path> search_dirs_;
  mutable std::mutex mutex_;
  mutable bool tried_ = false;                // under mutex_
  mutable std::shared_ptr<Library> library_;  // under mutex_
  mutable std::string failure_;               // under mutex_
};

// Where the program looks for the library: beside the executable, then the folder that the
// project's install script fills.
std::vector<std::filesystem::path> vosk_search_dirs(const std::filesystem::path& exe_dir);

}  // namespace quorix
