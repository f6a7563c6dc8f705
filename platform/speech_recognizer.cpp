/*
 * Wraps the virtual hooks of engine, model and recogniser in shared checks, so an implementation
 * supplies only the library work. An engine loads a model, the model creates recognisers, and a
 * recogniser takes audio and gives results. Creation steps turn a null result into a SpeechError,
 * while the noexcept queries answer false when their hook throws.
 */
#include "platform/speech_recognizer.h"
#include "platform/platform_texts.h"

namespace quorix {

bool SpeechRecognizer::accept_waveform(std::string_view pcm16le) {
  // A 5-byte block passes on 4 bytes. The dropped byte is not kept for the next call, so callers
  // must cut blocks between samples.
  return accept_waveform_impl(pcm16le.substr(0, pcm16le.size() - pcm16le.size() % 2));
}

std::string SpeechRecognizer::final_result() {
  return final_result_impl();
}

std::unique_ptr<SpeechRecognizer> SpeechModel::create_recognizer(double sample_rate_hz) {
  // Negated so that NaN is refused along with zero and negative rates.
  if (!(sample_rate_hz > 0.0)) throw SpeechError(SAMPLE_RATE_INVALID_TEXT);
  auto recognizer = create_recognizer_impl(sample_rate_hz);
  if (!recognizer) throw SpeechError(RECOGNIZER_NOT_CREATED_TEXT);
  return recognizer;
}

bool SpeechModel::supports_grammar() const noexcept {
  try {
    return supports_grammar_impl();
  } catch (...) {
    return false;
  }
}

bool SpeechModel::knows_word(std::string_view word) const noexcept {
  if (word.empty()) return false;
  try {
    return knows_word_impl(word);
  } catch (...) {
    return false;
  }
}

std::unique_ptr<SpeechRecognizer> SpeechModel::create_grammar_recognizer(
    double sample_rate_hz, const std::vector<std::string>& phrases) {
  if (!(sample_rate_hz > 0.0)) throw SpeechError(SAMPLE_RATE_INVALID_TEXT);
  if (phrases.empty()) throw SpeechError(GRAMMAR_EMPTY_TEXT);
  // Also refuses a model whose support query threw, since that counts as false.
  if (!supports_grammar()) throw SpeechError(GRAMMAR_UNSUPPORTED_TEXT);
  auto recognizer = create_grammar_recognizer_impl(sample_rate_hz, phrases);
  if (!recognizer) throw SpeechError(RECOGNIZER_NOT_CREATED_TEXT);
  return recognizer;
}

// Reached when a model claims grammar support without overriding this hook.
std::unique_ptr<SpeechRecognizer> SpeechModel::create_grammar_recognizer_impl(
    double, const std::vector<std::string>&) {
  throw SpeechError(GRAMMAR_UNSUPPORTED_TEXT);
}

bool SpeechEngine::available() const noexcept {
  try {
    return available_impl();
  } catch (...) {
    return false;
  }
}

std::string SpeechEngine::missing_component() const {
  return missing_component_impl();
}

void SpeechEngine::set_log_level(int level) noexcept {
  try {
    set_log_level_impl(level);
  } catch (...) {
    // Logging is a courtesy of the library; failing to quiet it changes nothing else.
  }
}

std::shared_ptr<SpeechModel> SpeechEngine::load_model(const std::filesystem::path& folder) {
  if (!available()) throw SpeechError(missing_component_text(missing_component()));
  auto model = load_model_impl(folder);
  if (!model) throw SpeechError(MODEL_NOT_CREATED_TEXT);
  return model;
}

bool SpeechEngine::folder_supports_grammar(const std::filesystem::path& folder) const noexcept {
  try {
    // The hook is not asked when the library is unavailable.
    return available() && folder_supports_grammar_impl(folder);
  } catch (...) {
    return false;
  }
}

}  // namespace quorix
