/*
 * Talks to the audio peer through files in a shared folder and reads back the samples of WAV
 * files. A play request appears under a unique name, then the peer's answer is awaited by polling
 * for a .done file with the same name.
 */
#include "tests/platform_windows_audio/audio_peer_client.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {

std::optional<std::filesystem::path> peer_dir(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return path_from_utf8(value);
}

// The condition is tested at least once, even with a zero deadline, and once more after the last
// sleep.
bool wait_until(const std::function<bool()>& condition, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool play_through_peer(const std::filesystem::path& peer, const std::string& wav_name,
                       std::chrono::seconds deadline) {
  // The counter separates requests within one process; the clock value helps keep apart those of
  // different runs sharing the folder.
  static std::atomic<int> counter{0};
  const std::string id =
      "w" + std::to_string(counter.fetch_add(1)) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto play = peer / "play";
  const auto done = play / (id + ".done");
  // Written under another name first: the peer must never read a half-written request.
  write_text(play / (id + ".part"), wav_name);
  std::error_code ec;
  std::filesystem::rename(play / (id + ".part"), play / (id + ".request"), ec);
  if (ec) return false;
  if (!wait_until([&] { return std::filesystem::exists(done); }, deadline)) return false;
  std::string status;
  // The .done file can exist before its text is written, so an empty read is retried for up to 5
  // seconds. If it stays empty, the result is false.
  wait_until([&] { return !(status = read_text(done)).empty(); }, std::chrono::seconds(5));
  std::filesystem::remove(done, ec);
  return status == "0";
}

std::string wav_pcm(const std::filesystem::path& wav) {
  const std::string bytes = read_text(wav);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return {};
  }
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  // Chunks start after the 12-byte RIFF header. With a 16-byte format chunk first, the next one
  // starts at 12 + 8 + 16 = 36. The loop condition keeps the size field read by le32 inside the
  // file.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = le32(at + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // A data size larger than the rest of the file yields just the bytes present.
      return bytes.substr(at + 8, std::min<std::size_t>(size, bytes.size() - at - 8));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace quorix::test
