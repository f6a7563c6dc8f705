/*
 * Tests microphone capture through PortAudio against a private PulseAudio server, whose sink
 * monitor serves as the default input. Blocks arrive on the audio side and gather in a BlockLog,
 * while the test waits for a number of them before it plays a sound, goes on or closes the stream.
 * The captured bytes are then checked for block size, loudness, or an exact match with the played
 * samples.
 */
#include "platform/linux/audio/portaudio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_audio/test_signal.h"
#include "voice/mic_signal.h"

namespace quorix {
namespace {

constexpr double WAIT_S = 20.0;  // a safety limit for the audio to arrive, never a measure

// The blocks of one stream, as its callback receives them.
class BlockLog {
 public:
  // The callback keeps a pointer to this log, so the log must outlive the stream. The tests
  // declare it before the stream, which is therefore destroyed first.
  AudioBlockCallback callback() {
    return [this](std::string_view block) {
      {
        std::lock_guard lock(mutex_);
        blocks_.emplace_back(block);
      }
      // Notified after the lock is released, so a woken waiter does not at once block on the
      // mutex.
      cv_.notify_all();
    };
  }
  // Counts blocks since the log was made, not since the call, and returns false when the time
  // limit passes.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(WAIT_S),
                        [&] { return blocks_.size() >= count; });
  }
  // Returns a copy, so a caller can go through the blocks without holding the lock.
  std::vector<std::string> blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> blocks_;
};

// GTEST_SKIP returns from the enclosing function, so this must stand directly in the test body,
// before any audio is used.
#define REQUIRE_PULSE_SERVER()                             \
  do {                                                     \
    if (!test::PulseServer::instance().available()) {      \
      GTEST_SKIP() << test::PulseServer::instance().why(); \
    }                                                      \
  } while (false)

TEST(PortAudioCapture, ListsTheServersInputAsTheDefault) {
  REQUIRE_PULSE_SERVER();
  PortAudioCapture capture;
  const auto devices = capture.devices();
  ASSERT_FALSE(devices.empty());
  // An index must equal its position in the list, because the default input is looked up by index
  // below.
  for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(devices[i].index, static_cast<int>(i));
  const auto default_input = capture.default_input_device();
  ASSERT_TRUE(default_input.has_value());
  ASSERT_LT(default_input->index, static_cast<int>(devices.size()));
  EXPECT_EQ(devices[default_input->index].name, default_input->name);
  EXPECT_GE(default_input->max_input_channels, 1);
}

// Needs no server: the refusal is expected on any machine, as an AudioError that names the device.
TEST(PortAudioCapture, RefusesADeviceThatIsNotThere) {
  PortAudioCapture capture;
  BlockLog log;
  AudioStreamRequest request;
  request.device = 100000;
  try {
    capture.open_input(request, log.callback());
    FAIL() << "opened a device that does not exist";
  } catch (const AudioError& e) {
    EXPECT_STREQ(e.what(), "Périphérique audio 100000 introuvable");
  }
}

TEST(PortAudioCapture, DeliversWholeBlocksUntilClosed) {
  REQUIRE_PULSE_SERVER();
  PortAudioCapture capture;
  BlockLog log;
  AudioStreamRequest request;
  request.frames_per_block = voice::MONITOR_BLOCK_FRAMES;
  auto stream = capture.open_input(request, log.callback());
  EXPECT_FALSE(stream->active());
  stream->start();
  ASSERT_TRUE(log.wait_for(4));
  EXPECT_TRUE(stream->active());
  EXPECT_FALSE(stream->failure());
  stream->close();
  EXPECT_FALSE(stream->active());
  // Counted after the first close. The comparison at the end shows that no block arrives once the
  // stream is closed.
  const std::size_t delivered = log.size();
  for (const auto& block : log.blocks()) EXPECT_EQ(block.size(), 2u * 2048u);
  stream->close();  // twice is harmless
  EXPECT_EQ(log.size(), delivered);
}

TEST(PortAudioCapture, SpeechPlayedIntoTheSinkReachesTheDefaultInput) {
  REQUIRE_PULSE_SERVER();
  auto& server = test::PulseServer::instance();
  PortAudioCapture capture;
  BlockLog log;
  AudioStreamRequest request;  // 16 kHz, 8000 frames, mono, the default input
  auto stream = capture.open_input(request, log.callback());
  stream->start();
  // Waits until blocks are flowing, so the start of the speech cannot be missed.
  ASSERT_TRUE(log.wait_for(1));
  ASSERT_TRUE(server.play(server.speech_file()));
  // The size is read once playback has ended. With 7 blocks in by then, it waits for 9: the eighth
  // may still hold the end of the speech, the ninth starts after it.
  ASSERT_TRUE(log.wait_for(log.size() + 2));  // the tail of the speech, then silence
  stream->close();

  int loudest = 0;
  // No 16-bit level exceeds 32768, so the first block replaces this start value.
  int quietest = 32768;
  for (const auto& block : log.blocks()) {
    // 8000 mono frames of two bytes each.
    EXPECT_EQ(block.size(), 16000u);
    loudest = std::max(loudest, voice::compute_rms(block));
    quietest = std::min(quietest, voice::compute_rms(block));
  }
  EXPECT_GT(loudest, 500) << "the speech did not reach the stream";
  EXPECT_LT(quietest, 50) << "no silent block around the speech";
}

// Every played sample reaches the stream once, in order and unchanged: two sounds played one
// after the other into the sink (the second after a pause, as a second command would be) are
// both found whole in the concatenated blocks, and the host reported no overflow.
TEST(PortAudioCapture, SoundsPlayedIntoTheSinkArriveWholeAndInOrder) {
  REQUIRE_PULSE_SERVER();
  auto& server = test::PulseServer::instance();
  test::TempDir dir;
  const std::string first = test::coded_signal_pcm(1.3, 1);
  const std::string second = test::coded_signal_pcm(2.1, 2);
  ASSERT_TRUE(test::write_wav(dir / "first.wav", first));
  ASSERT_TRUE(test::write_wav(dir / "second.wav", second));

  PortAudioCapture capture;
  BlockLog log;
  AudioStreamRequest request;  // 16 kHz, 8000 frames, mono, the default input
  auto stream = capture.open_input(request, log.callback());
  stream->start();
  ASSERT_TRUE(log.wait_for(1));
  ASSERT_TRUE(server.play(dir / "first.wav"));
  // One more block between the two sounds makes the pause.
  ASSERT_TRUE(log.wait_for(log.size() + 1));
  ASSERT_TRUE(server.play(dir / "second.wav"));
  ASSERT_TRUE(log.wait_for(log.size() + 2));  // the tail of the sound, then silence
  stream->close();
  EXPECT_FALSE(stream->failure());

  // A sound spans several blocks and may start in the middle of one, so the search needs them
  // joined.
  std::string captured;
  for (const auto& block : log.blocks()) captured += block;
  const auto a = test::find_signal(captured, first);
  ASSERT_TRUE(a) << "the start of the first sound never arrived";
  EXPECT_EQ(a->intact_frames, first.size() / 2) << "the first sound broke off";
  // The search starts where the first sound ends, which proves the order. If that sound has 20000
  // frames and was found at frame 9000, it starts at frame 29000.
  const auto b = test::find_signal(captured, second, a->offset_frames + first.size() / 2);
  ASSERT_TRUE(b) << "the start of the second sound never arrived";
  EXPECT_EQ(b->intact_frames, second.size() / 2) << "the second sound broke off";
  EXPECT_EQ(capture.input_overflows(), 0u);
}

}  // namespace
}  // namespace quorix
