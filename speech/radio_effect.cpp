#include "speech/radio_effect.h"

#include <algorithm>
#include <system_error>

#include "speech/wav_file.h"
#include "support/json_file.h"

namespace quorix::speech {
namespace {

constexpr double HIGH_PASS_COEFF = 0.9;
constexpr double LOW_PASS_COEFF = 0.55;
constexpr double ECHO_DELAY_S = 0.018;
constexpr double ECHO_GAIN = 0.16;
constexpr double SATURATION_KNEE = 9000.0;
constexpr double SATURATION_SLOPE = 0.3;

}  // namespace

std::size_t radio_echo_delay(std::uint32_t sample_rate) {
  const double product = static_cast<double>(sample_rate) * ECHO_DELAY_S;
  return std::max<std::size_t>(1, static_cast<std::size_t>(product));
}

std::int16_t radio_shape_sample(double v) {
  // Both knees are computed and one is selected, so that the loop below has no branch to
  // mispredict on speech that hovers around the knee.
  const double above = SATURATION_KNEE + (v - SATURATION_KNEE) * SATURATION_SLOPE;
  const double below = -SATURATION_KNEE + (v + SATURATION_KNEE) * SATURATION_SLOPE;
  v = v > SATURATION_KNEE ? above : (v < -SATURATION_KNEE ? below : v);
  v = v > 32767.0 ? 32767.0 : v;
  v = v < -32768.0 ? -32768.0 : v;
  return static_cast<std::int16_t>(v);  // truncation toward zero
}

// The order of every operation below is part of the result: each stage is written exactly as
// the reference arithmetic, and the library is built without contraction into fused
// multiply-adds, so that outputs match bit for bit. The two filters are each a chain of
// dependent operations that cannot be reordered; the echo only needs the last `delay` filtered
// values, kept in a ring that stays in cache.
std::vector<std::int16_t> radio_effect_samples(std::span<const std::int16_t> input,
                                               std::uint32_t sample_rate) {
  const std::size_t n = input.size();
  std::vector<std::int16_t> output(n);
  const std::size_t delay = radio_echo_delay(sample_rate);
  std::vector<double> ring(delay, 0.0);  // ring[j]: the filtered value `delay` samples back

  double previous_input = 0.0;
  double previous_output = 0.0;
  double low_pass = 0.0;
  auto filter = [&](std::int16_t sample) {
    const double x = sample;
    const double y = HIGH_PASS_COEFF * (previous_output + x - previous_input);
    previous_input = x;
    previous_output = y;
    low_pass = low_pass + LOW_PASS_COEFF * (y - low_pass);
    return low_pass;
  };

  const std::size_t head = std::min(delay, n);
  for (std::size_t i = 0; i < head; ++i) {
    const double band = filter(input[i]);
    ring[i] = band;
    output[i] = radio_shape_sample(band);
  }
  std::size_t j = 0;
  for (std::size_t i = head; i < n; ++i) {
    const double band = filter(input[i]);
    const double echoed = band + ECHO_GAIN * ring[j];
    ring[j] = band;
    if (++j == delay) j = 0;
    output[i] = radio_shape_sample(echoed);
  }
  return output;
}

std::optional<std::string> radio_effect_wav_bytes(std::string_view wav_bytes) {
  std::optional<WavLayout> layout = parse_wav_layout(wav_bytes);
  if (!layout || layout->format_tag != WAVE_FORMAT_PCM) return std::nullopt;
  if (layout->bits_per_sample != 16 || layout->channels != 1) return std::nullopt;
  // A rate of 0 cannot be written back as a playable file.
  if (layout->sample_rate == 0) return std::nullopt;
  std::vector<std::int16_t> samples = read_pcm16_samples(wav_bytes, *layout);
  if (samples.empty()) return std::nullopt;
  return make_pcm16_mono_wav(layout->sample_rate,
                             radio_effect_samples(samples, layout->sample_rate));
}

void apply_radio_effect(const std::filesystem::path& wav_path) noexcept {
  try {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(wav_path, ec);
    if (ec || size > RADIO_EFFECT_MAX_FILE_BYTES) return;
    const std::string bytes = read_file_bytes(wav_path);
    std::optional<std::string> processed = radio_effect_wav_bytes(bytes);
    if (!processed) return;
    write_file_atomic(wav_path, *processed, ".radio.tmp");
  } catch (...) {
    // The caller plays whatever the file holds: the engine's output when the effect failed.
  }
}

}  // namespace quorix::speech
