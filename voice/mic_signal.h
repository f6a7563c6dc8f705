#pragma once
// The microphone signal path shared by the listening stream and the mic monitor: the level of a
// block, the gain, the gates, and the settings that the audio callback reads on every block.
//
// Blocks are byte strings of little-endian 16-bit signed mono samples.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::voice {

inline constexpr int SAMPLE_RATE = 16000;
// 0.1 s per block: an utterance is judged when the block that ends it has arrived, so the block
// bounds how soon a command can go out.
inline constexpr int LISTEN_BLOCK_FRAMES = 1600;
inline constexpr int MONITOR_BLOCK_FRAMES = 2048;  // 128 ms per block
inline constexpr double LEVEL_PUSH_INTERVAL_S = 0.12;
inline constexpr std::int64_t MIC_GATE_MAX_RAW = 4000;
inline constexpr double MIC_GAIN_MIN = 0.1;
inline constexpr double MIC_GAIN_MAX = 3.0;

enum class ListenMode { Always, ToggleKey, PushToTalk };

// "always", "toggle_key", "push_to_talk"; nothing for any other text.
std::optional<ListenMode> listen_mode_from_text(std::string_view text);
const char* listen_mode_text(ListenMode mode);

// What the audio callback reads on every block. Each field is written whole by the bridge
// calls, the hotkey poll and the listen loop, and read whole by the capture threads, so a block
// sees the old value or the new one.
struct MicSignal {
  std::atomic<ListenMode> listen_mode{ListenMode::Always};
  std::atomic<bool> mic_gate_open{true};       // the microphone gate of the two key modes
  std::atomic<std::int64_t> mic_gate{0};       // noise-gate threshold in RMS units; 0: off
  std::atomic<double> mic_gain{1.0};           // factor on every sample; 1.0: unchanged
  std::atomic<double> last_level_push_s{0.0};  // shared by the listening stream and the monitor
};

// Root mean square of the samples, truncated (0 to 32768). 0 for an empty block or one with an
// odd number of bytes.
int compute_rms(std::string_view data);

// Every sample times `gain`, truncated toward zero and saturated to 16 bits. A gain of exactly
// 1.0, an empty block and a block with an odd number of bytes come back unchanged.
std::string apply_mic_gain(std::string_view data, double gain);

// The gates and the gain in their order, for a block whose level is `level`: silence (zero bytes
// of the same length) when a key mode has its gate shut, or when the noise gate is on and the
// level is below it; otherwise the gain applied.
std::string condition_block(std::string_view data, int level, ListenMode mode, bool gate_open,
                            std::int64_t noise_gate, double gain);

// True, once, for the first caller more than LEVEL_PUSH_INTERVAL_S after the last push: that
// caller records `now_s` and pushes. Safe from several capture threads at once.
bool take_level_push_slot(std::atomic<double>& last_push_s, double now_s);

}  // namespace quorix::voice
