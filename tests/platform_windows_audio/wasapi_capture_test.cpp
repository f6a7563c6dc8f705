// WASAPI capture under Wine, whose audio driver reaches the private PulseAudio server of the
// Linux side (tools/audio_peer.py): espeak-ng speech played into the server's null sink comes
// out of the microphone that is the sink's monitor, in whole blocks, at the level the panel
// shows, sample for sample the played speech; through the engine's own conversion and through
// the mix format converted by us alike.
#include "platform/windows/wasapi_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "tests/platform_windows_audio/audio_peer_client.h"
#include "voice/mic_signal.h"

namespace quorix {
namespace {

// The null sink's description, which its monitor's name carries.
constexpr const char* PEER_SINK_NAME = "QUORIX-test";
constexpr int BLOCK_FRAMES = 8000;
constexpr std::size_t BLOCK_BYTES = BLOCK_FRAMES * 2;

#define REQUIRE_AUDIO_PEER(dir)                                    \
  auto dir##_found = test::peer_dir("QUORIX_AUDIO_PEER");          \
  if (!dir##_found) {                                              \
    GTEST_SKIP() << "QUORIX_AUDIO_PEER absent : lancer par ctest"; \
  }                                                                \
  const std::filesystem::path dir = *dir##_found

// Every block a stream delivered, and the calls that came when none should have.
struct Blocks {
  std::mutex mutex;
  std::string pcm;                 // under mutex
  std::vector<std::size_t> sizes;  // under mutex
  std::vector<int> levels;         // under mutex
  std::atomic<bool> expect_none{false};
  std::atomic<int> unexpected{0};

  AudioBlockCallback callback() {
    return [this](std::string_view block) {
      if (expect_none.load()) unexpected.fetch_add(1);
      std::lock_guard lock(mutex);
      pcm.append(block);
      sizes.push_back(block.size());
      levels.push_back(voice::compute_rms(block));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return sizes.size();
  }
};

std::int16_t sample(const std::string& pcm, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(pcm[2 * i]) | static_cast<unsigned char>(pcm[2 * i + 1]) << 8));
}

std::size_t onset(const std::string& pcm, std::size_t from) {
  for (std::size_t i = from; i < pcm.size() / 2; ++i) {
    if (std::abs(sample(pcm, i)) > 1000) return i;
  }
  return pcm.size() / 2;
}

// The best normalised correlation of the played speech with the capture, around where their
// onsets put it.
double best_correlation(const std::string& capture, const std::string& speech,
                        std::size_t capture_from) {
  const std::size_t ref_onset = onset(speech, 0);
  const std::size_t cap_onset = onset(capture, capture_from);
  const std::size_t n = speech.size() / 2;
  const std::size_t m = capture.size() / 2;
  if (ref_onset >= n || cap_onset >= m) return 0.0;
  double best = 0.0;
  const long long guess = static_cast<long long>(cap_onset) - static_cast<long long>(ref_onset);
  for (long long lag = guess - 800; lag <= guess + 800; ++lag) {
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const long long j = lag + static_cast<long long>(i);
      if (j < 0 || j >= static_cast<long long>(m)) continue;
      const double x = sample(speech, i);
      const double y = sample(capture, static_cast<std::size_t>(j));
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    if (xx > 0.0 && yy > 0.0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

std::optional<AudioDeviceInfo> peer_microphone(WasapiCapture& capture) {
  for (const auto& device : capture.devices()) {
    if (device.name.find(PEER_SINK_NAME) != std::string::npos) return device;
  }
  return std::nullopt;
}

TEST(WasapiCapture, MicrophonesAreListedByFriendlyNameWithTheDefaultAmongThem) {
  REQUIRE_AUDIO_PEER(peer);
  WasapiCapture capture;
  const auto devices = capture.devices();
  ASSERT_FALSE(devices.empty()) << "aucun micro : le pilote audio de Wine n'a pas joint le "
                                   "serveur PulseAudio";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i].index, static_cast<int>(i));
    EXPECT_FALSE(devices[i].name.empty());
    EXPECT_GE(devices[i].max_input_channels, 1) << devices[i].name;
  }
  const auto microphone = peer_microphone(capture);
  ASSERT_TRUE(microphone) << "pas de micro nommé d'après " << PEER_SINK_NAME;
  // The default is one of the listed devices, under the same index and name (Wine lists the
  // sound server's default source as a device of its own beside the monitor).
  const auto default_device = capture.default_input_device();
  ASSERT_TRUE(default_device);
  ASSERT_GE(default_device->index, 0);
  ASSERT_LT(default_device->index, static_cast<int>(devices.size()));
  EXPECT_EQ(devices[static_cast<std::size_t>(default_device->index)].name, default_device->name);
}

struct PathCase {
  const char* what;
  bool force_mix_format;
  const char* converted_by;
};

TEST(WasapiCapture, SpokenSpeechReachesTheMicrophoneChosenByName) {
  REQUIRE_AUDIO_PEER(peer);
  const std::string speech = test::wav_pcm(peer / "speech.wav");
  ASSERT_GT(speech.size(), 16000u);
  const PathCase cases[] = {
      {"the engine converts", false, "Windows"},
      {"the mix format, converted here", true, "QUORIX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WasapiCapture capture(WasapiCapture::Options{c.force_mix_format});
    const auto microphone = peer_microphone(capture);
    ASSERT_TRUE(microphone);
    Blocks blocks;
    AudioStreamRequest request;
    request.device = microphone->index;
    auto stream = capture.open_input(request, blocks.callback());
    EXPECT_NE(capture.last_stream_format().find(c.converted_by), std::string::npos)
        << capture.last_stream_format();
    stream->start();
    EXPECT_TRUE(stream->active());
    // A block of the idle sink first: the silence before the speech.
    ASSERT_TRUE(test::wait_until([&] { return blocks.count() >= 2; }));
    const std::size_t before = blocks.count();
    ASSERT_TRUE(test::play_through_peer(peer, "speech.wav"));
    // The speech has left the sink by now; the engine's buffer (at most one second) and a
    // block of margin follow it.
    ASSERT_TRUE(test::wait_until([&] { return blocks.count() >= before + 4; }));
    stream->stop();
    EXPECT_FALSE(stream->active());
    EXPECT_FALSE(stream->failure());

    std::lock_guard lock(blocks.mutex);
    for (std::size_t size : blocks.sizes) EXPECT_EQ(size, BLOCK_BYTES);
    EXPECT_LT(blocks.levels[0], 50) << "le puits muet n'est pas muet";
    // espeak-ng speaks near full scale: its loudest half second sits in the thousands.
    const int loudest = *std::max_element(blocks.levels.begin(), blocks.levels.end());
    EXPECT_GT(loudest, 1000);
    EXPECT_LT(loudest, 32768);
    const double correlation =
        best_correlation(blocks.pcm, speech, before * BLOCK_FRAMES - BLOCK_FRAMES);
    EXPECT_GT(correlation, 0.95);
    std::cout << c.what << " : " << capture.last_stream_format() << ", niveau " << loudest
              << ", corrélation " << correlation << "\n";
  }
}

TEST(WasapiCapture, NoBlockComesBetweenStopAndTheNextStart) {
  REQUIRE_AUDIO_PEER(peer);
  WasapiCapture capture;
  Blocks blocks;
  AudioStreamRequest request;
  request.frames_per_block = 1600;  // 0.1 s: many blocks in the test's time
  auto stream = capture.open_input(request, blocks.callback());
  for (int round = 0; round < 3; ++round) {
    const std::size_t before = blocks.count();
    blocks.expect_none = false;
    stream->start();
    ASSERT_TRUE(test::wait_until([&] { return blocks.count() >= before + 3; }));
    stream->stop();
    blocks.expect_none = true;
    EXPECT_FALSE(stream->active());
  }
  // A stopped stream is closed without another block.
  stream->close();
  EXPECT_EQ(blocks.unexpected.load(), 0);
  EXPECT_FALSE(stream->active());
  EXPECT_THROW(stream->start(), AudioError);
}

TEST(WasapiCapture, ACallbackThatThrowsEndsTheStreamWithItsReason) {
  REQUIRE_AUDIO_PEER(peer);
  WasapiCapture capture;
  std::atomic<int> calls{0};
  AudioStreamRequest request;
  request.frames_per_block = 1600;
  auto stream = capture.open_input(request, [&](std::string_view) {
    calls.fetch_add(1);
    throw std::runtime_error("plus de place pour le son");
  });
  stream->start();
  ASSERT_TRUE(test::wait_until([&] { return stream->failure().has_value(); }));
  EXPECT_EQ(stream->failure().value(), "plus de place pour le son");
  EXPECT_FALSE(stream->active());
  EXPECT_EQ(calls.load(), 1);
  stream->stop();
  // Started again, it captures again.
  stream->start();
  ASSERT_TRUE(test::wait_until([&] { return calls.load() >= 2; }));
}

TEST(WasapiCapture, RequestsItCannotServeAreRefusedClearly) {
  REQUIRE_AUDIO_PEER(peer);
  WasapiCapture capture;
  const int count = static_cast<int>(capture.devices().size());
  struct Case {
    const char* what;
    AudioStreamRequest request;
    const char* text;
  };
  const Case cases[] = {
      {"an index past the list", {count, 16000, 1, 8000}, "introuvable"},
      {"a negative index", {-1, 16000, 1, 8000}, "introuvable"},
      {"three channels", {std::nullopt, 16000, 3, 8000}, "non pris en charge"},
      {"a rate below any microphone's", {std::nullopt, 500, 1, 8000}, "non pris en charge"},
  };
  for (const auto& c : cases) {
    try {
      capture.open_input(c.request, [](std::string_view) {});
      ADD_FAILURE() << c.what << " : accepté";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos)
          << c.what << " : " << e.what();
    }
  }
}

}  // namespace
}  // namespace quorix
