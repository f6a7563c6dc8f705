#pragma once
// Reading the layout of a RIFF/WAVE file and writing plain 16-bit PCM ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::speech {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WavLayout {
  std::uint16_t format_tag = 0;  // WAVE_FORMAT_EXTENSIBLE with a PCM sub-format reads as PCM
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::size_t data_offset = 0;  // of the first byte of the samples
  std::size_t data_size = 0;    // as declared, and wholly inside the file
};

// The layout of a WAVE file: the "fmt " chunk (the last one before the data) and the first
// "data" chunk after it. Chunks of odd size are followed by one pad byte; the RIFF size field
// is not trusted. Nothing when the file is not RIFF/WAVE, a chunk before the data runs past
// the end, the format chunk is missing or short, or the data chunk is cut short (a truncated
// file).
std::optional<WavLayout> parse_wav_layout(std::string_view bytes);

// The samples of a 16-bit file (little-endian), a trailing odd byte ignored.
std::vector<std::int16_t> read_pcm16_samples(std::string_view bytes, const WavLayout& layout);

// A plain PCM WAVE file: 44-byte header (one "fmt " chunk of 16 bytes, one "data" chunk), mono,
// 16-bit, little-endian.
std::string make_pcm16_mono_wav(std::uint32_t sample_rate, std::span<const std::int16_t> samples);

}  // namespace quorix::speech
