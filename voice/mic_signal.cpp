/*
 * Works on one block of little-endian 16-bit samples at a time: measures its level, silences or
 * scales it, and limits how often a level is pushed. condition_block is handed the level instead
 * of measuring it, so a caller runs compute_rms first and the noise gate compares that figure, not
 * one taken after the gain. The block functions keep no state and return new values; the one
 * shared value is the atomic time that take_level_push_slot moves forward.
 */
#include "voice/mic_signal.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "support/enum_text.h"

namespace quorix::voice {

namespace {

// The first is the one written for a value out of range.
constexpr EnumText<ListenMode> LISTEN_MODE_TEXTS[] = {{ListenMode::Always, "always"},
                                                      {ListenMode::ToggleKey, "toggle_key"},
                                                      {ListenMode::PushToTalk, "push_to_talk"}};

std::int16_t sample_at(std::string_view data, std::size_t i) {
  // Through unsigned char, a byte of 0x80 or more is not sign-extended over the other half. Bytes
  // 00 80 give 0x8000, which is -32768.
  auto lo = static_cast<unsigned char>(data[2 * i]);
  auto hi = static_cast<unsigned char>(data[2 * i + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

void put_sample(std::string& data, std::size_t i, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  data[2 * i] = static_cast<char>(bits & 0xFF);
  data[2 * i + 1] = static_cast<char>(bits >> 8);
}

}  // namespace

std::optional<ListenMode> listen_mode_from_text(std::string_view text) {
  return enum_from_text(LISTEN_MODE_TEXTS, text);
}

const char* listen_mode_text(ListenMode mode) {
  return enum_text(LISTEN_MODE_TEXTS, mode);
}

int compute_rms(std::string_view data) {
  if (data.empty() || data.size() % 2 != 0) return 0;
  const std::size_t count = data.size() / 2;
  // 32768^2 * count stays far inside 64 bits for any block a stream delivers.
  std::uint64_t sum_squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t s = sample_at(data, i);
    sum_squares += static_cast<std::uint64_t>(s * s);
  }
  const double mean = static_cast<double>(sum_squares) / static_cast<double>(count);
  // Samples 3 and 4 give 25 / 2 = 12.5, whose root 3.53 is returned as 3.
  return static_cast<int>(std::sqrt(mean));
}

std::string apply_mic_gain(std::string_view data, double gain) {
  std::string out(data);
  if (gain == 1.0 || data.empty() || data.size() % 2 != 0 || std::isnan(gain)) return out;
  constexpr double LO = std::numeric_limits<std::int16_t>::min();
  constexpr double HI = std::numeric_limits<std::int16_t>::max();
  for (std::size_t i = 0; i < data.size() / 2; ++i) {
    // Clamping must come before the cast, since converting an out-of-range double to a 16-bit
    // integer is undefined. 20000 * 3.0 = 60000 becomes 32767; -5 * 0.5 = -2.5 becomes -2. A NaN
    // would pass both comparisons, hence its early return above.
    double product = std::trunc(static_cast<double>(sample_at(data, i)) * gain);
    if (product < LO) product = LO;
    if (product > HI) product = HI;
    put_sample(out, i, static_cast<std::int16_t>(product));
  }
  return out;
}

std::string condition_block(std::string_view data, int level, ListenMode mode, bool gate_open,
                            std::int64_t noise_gate, double gain) {
  const bool key_mode = mode == ListenMode::PushToTalk || mode == ListenMode::ToggleKey;
  if (key_mode && !gate_open) return std::string(data.size(), '\0');
  // A level equal to the threshold passes; a threshold of zero or less turns the gate off.
  if (noise_gate > 0 && level < noise_gate) return std::string(data.size(), '\0');
  if (gain != 1.0) return apply_mic_gain(data, gain);
  return std::string(data);
}

bool take_level_push_slot(std::atomic<double>& last_push_s, double now_s) {
  double last = last_push_s.load();
  while (now_s - last > LEVEL_PUSH_INTERVAL_S) {
    // A failed exchange reloads `last`, so a thread that lost the race tests again against the
    // winner's time and normally leaves the loop with false. A spurious failure only costs another
    // turn.
    if (last_push_s.compare_exchange_weak(last, now_s)) return true;
  }
  return false;
}

}  // namespace quorix::voice
