#pragma once
// The ship-radio colouring of spoken output: a band-pass like a small loudspeaker (one-pole
// high-pass 0.9, then one-pole low-pass 0.55), one echo of the filtered signal 18 ms later at
// 0.16, a soft saturation above ±9000 and a hard limit to the 16-bit range. Fully
// deterministic: no noise and no random source, the same samples on every machine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::speech {

// Files larger than this are left alone rather than read whole (10 minutes of speech at
// 48000 Hz are 58 MB).
inline constexpr std::uintmax_t RADIO_EFFECT_MAX_FILE_BYTES = 512ull << 20;

// The echo delay: sample_rate × 0.018 in double precision, truncated, at least 1
// (16000 Hz: 288, 22050 Hz: 396, 24000 Hz: 431, 44100 Hz: 793, 48000 Hz: 863).
std::size_t radio_echo_delay(std::uint32_t sample_rate);

// The last stages for one value: soft saturation at ±9000 (the excess × 0.3), hard limit to
// -32768..32767, truncation toward zero.
std::int16_t radio_shape_sample(double value);

// The effect on a whole signal; the output has as many samples as the input.
std::vector<std::int16_t> radio_effect_samples(std::span<const std::int16_t> input,
                                               std::uint32_t sample_rate);

// The effect on the bytes of a WAV file: a plain PCM file with the same rate, mono, 16-bit,
// without the input's other chunks. Nothing when the file is not a readable PCM WAV file, not
// mono 16-bit, or holds no samples: it is then to be left as it is.
std::optional<std::string> radio_effect_wav_bytes(std::string_view wav_bytes);

// Rewrites the file in place (atomically: a failed write leaves the old content). A file that
// cannot be read, is not mono 16-bit PCM, or is empty is left byte for byte. Never throws.
void apply_radio_effect(const std::filesystem::path& wav_path) noexcept;

}  // namespace quorix::speech
