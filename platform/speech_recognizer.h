#pragma once
// Offline speech recognition: a model loaded from a folder, and recognisers fed with 16-bit
// mono blocks that tell when an utterance has ended. A recogniser hears either any speech the
// model knows (free-form) or only the phrases of a grammar given at run time, which a model
// may or may not support.
//
// Thread safety: a SpeechEngine may load models from several threads at once. A
// SpeechRecognizer is used by one thread at a time (the listen thread of its run).
//
// Failures are SpeechError exceptions whose what() is a French text fit for the activity log.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_texts.h"

namespace quorix {

class SpeechError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;

  // Feeds one block of little-endian 16-bit mono samples (an odd trailing byte is ignored).
  // True when the block ended an utterance: final_result() then gives it. Throws SpeechError.
  bool accept_waveform(std::string_view pcm16le);
  // The result of the utterance that just ended, as the library's JSON text (an object whose
  // `text` member is the recognised text and, where the library gives them, a `result` list of
  // the words with their `conf` confidence from 0 to 1). Throws SpeechError.
  std::string final_result();

 protected:
  virtual bool accept_waveform_impl(std::string_view pcm16le) = 0;
  virtual std::string final_result_impl() = 0;
};

// The word that stands for any speech outside a grammar's phrases, in the phrases and in the
// results.
inline constexpr std::string_view UNKNOWN_WORD = "[unk]";

class SpeechModel {
 public:
  virtual ~SpeechModel() = default;
  // A free-form recogniser for this model; it keeps what it needs of the model alive by itself.
  // Throws SpeechError.
  std::unique_ptr<SpeechRecognizer> create_recognizer(double sample_rate_hz);

  // Whether this model can limit a recogniser to a grammar given at run time.
  bool supports_grammar() const noexcept;
  // Whether the model's vocabulary holds the word (lower case, as the results spell it).
  bool knows_word(std::string_view word) const noexcept;
  // A recogniser that hears only sequences of the phrases (texts of the model's words separated
  // by single spaces; UNKNOWN_WORD among them stands for any other speech). Throws SpeechError,
  // also when the model supports no grammar or the list is empty.
  std::unique_ptr<SpeechRecognizer> create_grammar_recognizer(
      double sample_rate_hz, const std::vector<std::string>& phrases);

 protected:
  virtual std::unique_ptr<SpeechRecognizer> create_recognizer_impl(double sample_rate_hz) = 0;
  // Without an override: no grammar support, no word known.
  virtual bool supports_grammar_impl() const { return false; }
  virtual bool knows_word_impl(std::string_view) const { return false; }
  virtual std::unique_ptr<SpeechRecognizer> create_grammar_recognizer_impl(
      double sample_rate_hz, const std::vector<std::string>& phrases);
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // False when the recognition library itself is missing; missing_component() names it.
  bool available() const noexcept;
  std::string missing_component() const;
  // The library's own logging: -1 silences it. Does nothing when the library is missing.
  void set_log_level(int level) noexcept;
  // Loads the model of a folder. Throws SpeechError (a missing library, a folder that holds no
  // model).
  std::shared_ptr<SpeechModel> load_model(const std::filesystem::path& folder);
  // Whether the model of a folder would support a runtime grammar, told without loading it;
  // false when the library is missing.
  bool folder_supports_grammar(const std::filesystem::path& folder) const noexcept;

 protected:
  virtual bool available_impl() const = 0;
  virtual std::string missing_component_impl() const = 0;
  virtual void set_log_level_impl(int level) = 0;
  virtual std::shared_ptr<SpeechModel> load_model_impl(const std::filesystem::path& folder) = 0;
  // Without an override: no folder supports a grammar.
  virtual bool folder_supports_grammar_impl(const std::filesystem::path&) const { return false; }
};

}  // namespace quorix
