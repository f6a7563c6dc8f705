#pragma once
// Speech recognition through libvosk's C functions, the library being loaded at run time from
// the first folder of a list that holds it: the recognition library is a large optional
// download, and the program must start (and say what is missing) without it.
//
// What differs between systems is kept to two calls that each backend gives: opening the
// library file, and spelling a model folder in the narrow form the library opens.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "platform/speech_recognizer.h"

namespace quorix {

class VoskEngine : public SpeechEngine {
 public:
  ~VoskEngine() override;
  VoskEngine(const VoskEngine&) = delete;
  VoskEngine& operator=(const VoskEngine&) = delete;

  // The file that was loaded, or nothing (then load_failure() says why).
  std::optional<std::filesystem::path> library_file() const;
  std::string load_failure() const;

  struct Library;

 protected:
  // Looks for `library_file_name` in each folder, in order, the first time it is needed.
  VoskEngine(std::vector<std::filesystem::path> search_dirs, std::string library_file_name);

  // Opens one candidate file; null with the failure's text otherwise.
  virtual std::unique_ptr<SharedLibrary> open_library_impl(const std::filesystem::path& file,
                                                           std::string& failure) const = 0;
  // The narrow path the library is handed for a model folder; nothing when the folder's name
  // cannot be spelled in a form it opens.
  virtual std::optional<std::string> model_path_argument_impl(
      const std::filesystem::path& folder) const = 0;

  bool available_impl() const override;
  std::string missing_component_impl() const override { return "vosk"; }
  void set_log_level_impl(int level) override;
  std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) override;
  bool folder_supports_grammar_impl(const std::filesystem::path& folder) const override;

 private:
  std::shared_ptr<Library> library() const;

  std::vector<std::filesystem::path> search_dirs_;
  std::string library_file_name_;
  mutable std::mutex mutex_;
  mutable bool tried_ = false;                // under mutex_
  mutable std::shared_ptr<Library> library_;  // under mutex_
  mutable std::string failure_;               // under mutex_
};

}  // namespace quorix
