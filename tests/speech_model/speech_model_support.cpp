/*
 * Prepares input for the speech model tests and reads back what the recogniser heard. Speech comes
 * from espeak-ng, converted by sox to headerless 16-bit mono samples; silence and noise are built
 * in memory in the same layout, so the pieces can be joined as plain strings. The recognise loop
 * pads such a string with silence, feeds it block by block and collects the texts. Failures come
 * back as an empty value or a reason, which the caller must check.
 */
#include "tests/speech_model/speech_model_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/json_file.h"
#include "support/text.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"

namespace quorix::test {

// On failure the reason goes into why; on success why is left untouched.
std::optional<std::filesystem::path> test_model_dir(std::string& why) {
  const char* env = std::getenv("QUORIX_TEST_MODEL_DIR");
  if (!env || !*env) {
    why =
        "QUORIX_TEST_MODEL_DIR n'est pas défini (lancer par ctest, ou "
        "scripts/make-test-model.sh <dossier> puis QUORIX_TEST_MODEL_DIR=<dossier>)";
    return std::nullopt;
  }
  const std::filesystem::path dir(env);
  std::error_code ec;
  // The error_code overloads make an unreadable path count as absent instead of throwing.
  if (!std::filesystem::exists(dir / "am" / "final.mdl", ec) ||
      !std::filesystem::exists(dir / "heard_as.tsv", ec)) {
    why = "aucun modèle de test dans " + dir.string() + " (scripts/make-test-model.sh " +
          dir.string() + ")";
    return std::nullopt;
  }
  return dir;
}

std::filesystem::path vosk_dir() {
  return std::filesystem::path(QUORIX_SOURCE_DIR) / "third_party" / "vosk";
}

std::map<std::string, std::string> read_heard_as(const std::filesystem::path& model_dir) {
  std::map<std::string, std::string> out;
  std::istringstream in(read_text(model_dir / "heard_as.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    // Splits at the first tab only; a line without one is skipped, and a repeated key keeps its
    // last value.
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

Json read_training_conditions(const std::filesystem::path& model_dir) {
  return read_json_file(model_dir / "training.json");
}

// The intermediate files have fixed names, so each call overwrites the last one's and concurrent
// calls need separate work_dir folders. An empty wav path skips the extra WAV copy.
std::string render_speech(const std::string& text, const Voice& voice,
                          const std::filesystem::path& work_dir, const std::filesystem::path& wav) {
  const auto raw_wav = work_dir / "espeak.wav";
  const auto raw = work_dir / "speech.raw";
  const auto log = work_dir / "tools.log";
  if (run_program({"espeak-ng", "-v", voice.name, "-s", std::to_string(voice.speed), "-p",
                   std::to_string(voice.pitch), "-w", raw_wav.string(), text},
                  log) != 0)
    return {};
  if (run_program({"sox", raw_wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e",
                   "signed-integer", "-t", "raw", raw.string()},
                  log) != 0)
    return {};
  if (!wav.empty() &&
      run_program({"sox", raw_wav.string(), "-r", "16000", "-c", "1", "-b", "16", wav.string()},
                  log) != 0)
    return {};
  return read_text(raw);
}

std::string silence_pcm(double seconds) {
  // Truncates to whole frames before doubling, so the byte count stays even and later samples stay
  // aligned.
  return std::string(static_cast<std::size_t>(seconds * SAMPLE_RATE_HZ) * 2, '\0');
}

std::string noise_pcm(double seconds, double rms, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, rms);
  const auto frames = static_cast<std::size_t>(seconds * SAMPLE_RATE_HZ);
  std::string out(frames * 2, '\0');
  for (std::size_t i = 0; i < frames; ++i) {
    // Clamped first, because converting an out-of-range double to int16_t is undefined.
    const double v = std::clamp(std::round(dist(gen)), -32768.0, 32767.0);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    // Low byte first: -2 is 0xFFFE and is stored as FE FF.
    out[2 * i] = static_cast<char>(s & 0xff);
    out[2 * i + 1] = static_cast<char>(s >> 8);
  }
  return out;
}

std::string trim_quiet_ends(const std::string& pcm, int level) {
  const std::size_t frames = pcm.size() / 2;
  const auto loud = [&](std::size_t i) {
    // Going through unsigned char stops a byte such as 0xFE from sign-extending over the high
    // byte.
    const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                 (static_cast<unsigned char>(pcm[2 * i + 1]) << 8));
    return std::abs(static_cast<int>(static_cast<std::int16_t>(bits))) >= level;
  };
  std::size_t first = 0;
  while (first < frames && !loud(first)) ++first;
  // If no sample reaches the level, first equals frames and the result is empty.
  std::size_t last = frames;
  while (last > first && !loud(last - 1)) --last;
  return pcm.substr(2 * first, 2 * (last - first));
}

std::string result_text(const std::string& result_json) {
  // With exceptions off, malformed JSON gives a discarded value, which fails is_object and yields
  // "".
  const Json result = Json::parse(result_json, nullptr, false);
  if (!result.is_object() || !result.contains("text") || !result["text"].is_string()) return "";
  return trim(result["text"].get<std::string>());
}

std::vector<std::string> recognise(SpeechRecognizer& recognizer, const std::string& pcm) {
  // The trailing silence gives the recogniser time to end the utterance by itself.
  const std::string audio = silence_pcm(0.5) + pcm + silence_pcm(2.0);
  std::vector<std::string> texts;
  for (std::size_t pos = 0; pos < audio.size(); pos += BLOCK_BYTES) {
    if (recognizer.accept_waveform(std::string_view(audio).substr(pos, BLOCK_BYTES))) {
      // Fetched only once a block has ended an utterance; empty texts are dropped, so silence can
      // yield an empty list.
      std::string text = result_text(recognizer.final_result());
      if (!text.empty()) texts.push_back(std::move(text));
    }
  }
  // An utterance still open here was not ended by the recogniser's own endpointing: the
  // listening loop would drop it too.
  return texts;
}

}  // namespace quorix::test
