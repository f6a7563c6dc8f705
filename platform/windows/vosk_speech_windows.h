#pragma once
// libvosk.dll, loaded with the safe search from the first folder of a list that holds it (the
// executable's folder first), with the three runtime DLLs that ship beside it.
//
// The library opens the model's files with the narrow C runtime, whose paths are in the ANSI
// code page: a folder such as "modèle" is handed to it in a form it can open (see
// vosk_model_path_argument).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vosk_engine.h"

namespace quorix {

inline constexpr const char* VOSK_DLL_FILE = "libvosk.dll";
// The DLLs that libvosk.dll needs beside it, from the same package.
inline constexpr const char* VOSK_DLL_SIBLINGS[] = {"libgcc_s_seh-1.dll", "libstdc++-6.dll",
                                                    "libwinpthread-1.dll"};

class WindowsVoskSpeechEngine final : public VoskEngine {
 public:
  // Looks for libvosk.dll in each folder, in order, the first time it is needed.
  explicit WindowsVoskSpeechEngine(std::vector<std::filesystem::path> search_dirs)
      : VoskEngine(std::move(search_dirs), VOSK_DLL_FILE) {}

 protected:
  std::unique_ptr<SharedLibrary> open_library_impl(const std::filesystem::path& file,
                                                   std::string& failure) const override;
  std::optional<std::string> model_path_argument_impl(
      const std::filesystem::path& folder) const override;
};

// The narrow path that the library can open for a folder: the path itself when it is plain
// ASCII, else its short (8.3) form when that is ASCII, else the path in the ANSI code page when
// every character has its exact place there. Nothing when none of these exists (a folder
// whose name the code page cannot spell, on a volume without short names).
std::optional<std::string> vosk_model_path_argument(const std::filesystem::path& folder);

// The folder of the running executable.
std::filesystem::path executable_dir();

}  // namespace quorix
