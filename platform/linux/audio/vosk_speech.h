#pragma once
// libvosk.so, opened with dlopen from the first folder of a list that holds it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vosk_engine.h"

namespace quorix {

inline constexpr const char* VOSK_LIBRARY_FILE = "libvosk.so";

class VoskSpeechEngine final : public VoskEngine {
 public:
  // Looks for libvosk.so in each folder, in order, the first time it is needed.
  explicit VoskSpeechEngine(std::vector<std::filesystem::path> search_dirs)
      : VoskEngine(std::move(search_dirs), VOSK_LIBRARY_FILE) {}

 protected:
  std::unique_ptr<SharedLibrary> open_library_impl(const std::filesystem::path& file,
                                                   std::string& failure) const override;
  // Paths are bytes here: the folder's own name is what the library opens.
  std::optional<std::string> model_path_argument_impl(
      const std::filesystem::path& folder) const override {
    return folder.string();
  }
};

// Where the program looks for the library: beside the executable, then the folder that the
// project's install script fills.
std::vector<std::filesystem::path> vosk_search_dirs(const std::filesystem::path& exe_dir);

}  // namespace quorix
