#pragma once
// The recognition library's runtime grammar (a recogniser limited to a list of phrases), which
// the program's binding does not offer: the library is opened here on its own.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace quorix::test {

class VoskGrammarRecognizer final : public SpeechRecognizer {
 public:
  // Loads the model and makes a 16 kHz recogniser for the phrases (a JSON list of texts).
  // Throws SpeechError when the library, the model or the recogniser cannot be had.
  VoskGrammarRecognizer(const std::filesystem::path& library_file,
                        const std::filesystem::path& model_dir, const std::string& phrases_json);
  ~VoskGrammarRecognizer() override;
  VoskGrammarRecognizer(const VoskGrammarRecognizer&) = delete;
  VoskGrammarRecognizer& operator=(const VoskGrammarRecognizer&) = delete;

 protected:
  bool accept_waveform_impl(std::string_view pcm16le) override;
  std::string final_result_impl() override;

 private:
  struct Api;
  void release() noexcept;

  void* library_ = nullptr;
  Api* api_ = nullptr;
  void* model_ = nullptr;
  void* recognizer_ = nullptr;
};

}  // namespace quorix::test
