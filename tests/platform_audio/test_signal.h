#pragma once
// A signal whose every sample can be found again in a capture, for the tests that check that
// the sound server and the capture lose nothing: pseudo-random samples from a fixed seed, none
// of them quiet, so that the signal's position in a recording is unambiguous and any dropped,
// repeated or altered sample shows as a mismatch.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace quorix::test {

inline constexpr int SIGNAL_RATE_HZ = 16000;

inline std::int16_t sample_at(std::string_view pcm, std::size_t i) {
  const auto lo = static_cast<unsigned char>(pcm[2 * i]);
  const auto hi = static_cast<unsigned char>(pcm[2 * i + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// `seconds` of 16 kHz mono samples, each between 1000 and 8000 in magnitude.
inline std::string coded_signal_pcm(double seconds, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> magnitude(1000, 8000);
  std::bernoulli_distribution negative(0.5);
  const auto frames = static_cast<std::size_t>(seconds * SIGNAL_RATE_HZ);
  std::string out(frames * 2, '\0');
  for (std::size_t i = 0; i < frames; ++i) {
    const int v = negative(gen) ? -magnitude(gen) : magnitude(gen);
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    out[2 * i] = static_cast<char>(s & 0xff);
    out[2 * i + 1] = static_cast<char>(s >> 8);
  }
  return out;
}

// A canonical 44-byte-header WAV file of 16 kHz mono 16-bit samples; false on failure.
inline bool write_wav(const std::filesystem::path& path, std::string_view pcm) {
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  };
  auto le16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
  };
  const auto bytes = static_cast<std::uint32_t>(pcm.size());
  std::string header = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                       le32(SIGNAL_RATE_HZ) + le32(SIGNAL_RATE_HZ * 2) + le16(2) + le16(16) +
                       "data" + le32(bytes);
  std::ofstream out(path, std::ios::binary);
  out << header;
  out.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
  return static_cast<bool>(out);
}

// Where a played signal lies in a capture, and how much of it arrived intact.
struct SignalMatch {
  std::size_t offset_frames = 0;  // the capture's frame that holds the signal's first sample
  std::size_t intact_frames = 0;  // how many of the signal's frames follow it unchanged
};

// Finds the signal's first 32 samples in the capture (after `from_frame`) and counts how many
// of its frames follow them exactly; nothing when its start is nowhere.
inline std::optional<SignalMatch> find_signal(std::string_view capture, std::string_view signal,
                                              std::size_t from_frame = 0) {
  const std::size_t head = std::min<std::size_t>(32, signal.size() / 2);
  if (head == 0) return std::nullopt;
  const std::string_view key = signal.substr(0, head * 2);
  for (std::size_t f = from_frame; (f + head) * 2 <= capture.size(); ++f) {
    if (capture.substr(f * 2, key.size()) != key) continue;
    SignalMatch match{f, 0};
    const std::size_t frames = signal.size() / 2;
    while (match.intact_frames < frames && (f + match.intact_frames + 1) * 2 <= capture.size() &&
           sample_at(capture, f + match.intact_frames) == sample_at(signal, match.intact_frames)) {
      ++match.intact_frames;
    }
    return match;
  }
  return std::nullopt;
}

}  // namespace quorix::test
