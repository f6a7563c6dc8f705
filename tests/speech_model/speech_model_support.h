#pragma once
// What the tests of the generated speech model share: where the model is, French speech from
// espeak-ng at 16 kHz, noise, and a recogniser fed the way the listening loop feeds it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"
#include "support/json.h"
#include "voice/mic_signal.h"

namespace quorix::test {

inline constexpr int SAMPLE_RATE_HZ = 16000;
// The listening loop's blocks, of 16-bit samples.
inline constexpr std::size_t BLOCK_BYTES = 2 * voice::LISTEN_BLOCK_FRAMES;

// The model folder that ctest names in QUORIX_TEST_MODEL_DIR, or nothing (then `why` says
// what is missing).
std::optional<std::filesystem::path> test_model_dir(std::string& why);
// The folder that holds libvosk.so in the source tree.
std::filesystem::path vosk_dir();

// Every spelling of the phrase list and the text that the model gives for it.
std::map<std::string, std::string> read_heard_as(const std::filesystem::path& model_dir);
// The voices, speeds and pitches that the model was trained on.
Json read_training_conditions(const std::filesystem::path& model_dir);

struct Voice {
  std::string name;  // espeak-ng voice, such as "fr+m8"
  int speed = 175;   // words per minute
  int pitch = 50;    // 0 to 99
};

// espeak-ng's speech of a text, as 16 kHz mono little-endian 16-bit samples; also written as
// a WAV file when `wav` is given. Empty on failure (the tool's output is in `work_dir`).
std::string render_speech(const std::string& text, const Voice& voice,
                          const std::filesystem::path& work_dir,
                          const std::filesystem::path& wav = {});

std::string silence_pcm(double seconds);
// Gaussian noise of a given RMS level (in sample units), from a fixed seed.
std::string noise_pcm(double seconds, double rms, std::uint32_t seed);

// The samples from the first to the last one at least `level` loud (espeak-ng's speech opens
// and closes with near-silence).
std::string trim_quiet_ends(const std::string& pcm, int level = 300);

// Feeds half a second of silence, the audio and two seconds of silence in the listening loop's
// blocks, and gives the non-empty texts of the utterances that the recogniser ended, in order.
std::vector<std::string> recognise(SpeechRecognizer& recognizer, const std::string& pcm);

// The `text` member of a recogniser result, trimmed.
std::string result_text(const std::string& result_json);

}  // namespace quorix::test
