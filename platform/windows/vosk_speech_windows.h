#pragma once
// Speech recognition through libvosk.dll, loaded at run time from the first folder of a list
// that holds it (the executable's folder first), with the three runtime DLLs that ship beside
// it. The program starts, and says what is missing, without it.
//
// The library opens the model's files with the narrow C runtime, whose paths are in the ANSI
// code page: a folder such as "modèle" is handed to it in a form it can open (see
// vosk_model_path_argument).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace quorix {

inline constexpr const char* VOSK_DLL_FILE = "libvosk.dll";
// The DLLs that libvosk.dll needs beside it, from the same package.
inline constexpr const char* VOSK_DLL_SIBLINGS[] = {"libgcc_s_seh-1.dll", "libstdc++-6.dll",
                                                    "libwinpthread-1.dll"};

class WindowsVoskSpeechEngine final : public SpeechEngine {
 public:
  // Looks for libvosk.dll in each folder, in order, the first time it is needed.
  explicit WindowsVoskSpeechEngine(std::vector<std::filesystem::path> search_dirs);
  ~WindowsVoskSpeechEngine() override;
  WindowsVoskSpeechEngine(const WindowsVoskSpeechEngine&) = delete;
  WindowsVoskSpeechEngine& operator=(const WindowsVoskSpeechEngine&) = delete;

  // The file that was loaded, or nothing (then load_failure() says why).
  std::optional<std::filesystem::path> library_file() const;
  std::string load_failure() const;

  struct Library;

 protected:
  bool available_impl() const override;
  std::string missing_component_impl() const override { return "vosk"; }
  void set_log_level_impl(int level) override;
  std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) override;

 private:
  std::shared_ptr<Library> library() const;

  std::vector<std::filesystem::path> search_dirs_;
  mutable std::mutex mutex_;
  mutable bool tried_ = false;                // under mutex_
  mutable std::shared_ptr<Library> library_;  // under mutex_
  mutable std::string failure_;               // under mutex_
};

// The narrow path that the library can open for a folder: the path itself when it is plain
// ASCII, else its short (8.3) form when that is ASCII, else the path in the ANSI code page when
// every character has its exact place there. Nothing when none of these exists (a folder
// whose name the code page cannot spell, on a volume without short names).
std::optional<std::string> vosk_model_path_argument(const std::filesystem::path& folder);

// The folder of the running executable.
std::filesystem::path executable_dir();

}  // namespace quorix
