/*
 * Checks the microphone signal functions by themselves, then the whole listen loop on its own
 * threads with a fake capture, a scripted recogniser, a fake clock and a fake speech state. The
 * tests feed audio blocks to the capture, and what the loop reports through its hooks lands as
 * short texts in one Recorder, which keeps their order. As the loop works on other threads, a test
 * waits for a started stream, a number of blocks or an event before it looks at results. It joins
 * the threads before it checks how a run ended.
 */
#include "voice/listen_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "support/clock.h"
#include "tests/common/temp_dir.h"
#include "voice/voice_texts.h"

namespace quorix::voice {
namespace {

constexpr double WAIT_S = 10.0;  // a safety limit for the other threads, never a measure

// The status lines as the recorder writes them: "status:{state}:{label}:{detail}".
const std::string LISTENING_STATUS =
    std::string("status:listening:") + LISTENING_STATUS_TEXT + ":" + MIC_ACTIVE_STATUS_TEXT;
// A normal stop and a broken stream show the same label; the state and the detail tell them apart,
// so the tests compare the whole line.
const std::string STANDBY_STATUS =
    std::string("status:idle:") + STOPPED_STATUS_TEXT + ":" + STANDBY_STATUS_TEXT;
const std::string BROKEN_STATUS =
    std::string("status:error:") + STOPPED_STATUS_TEXT + ":" + STREAM_BROKEN_STATUS_TEXT;

// Packs samples as 16-bit little-endian bytes, low byte first: -2 is 0xFFFE and becomes FE FF. The
// cast to unsigned comes first so that the shift yields the plain high byte, without copies of the
// sign bit.
std::string pcm(const std::vector<std::int16_t>& samples) {
  std::string out;
  for (std::int16_t s : samples) {
    auto bits = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<char>(bits & 0xFF));
    out.push_back(static_cast<char>(bits >> 8));
  }
  return out;
}

// The inverse of pcm, which ignores an odd last byte. The bytes are read as unsigned char because
// a negative char would spread its sign over the high byte when the two are joined.
std::vector<std::int16_t> samples_of(std::string_view data) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    auto lo = static_cast<unsigned char>(data[i]);
    auto hi = static_cast<unsigned char>(data[i + 1]);
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
  }
  return out;
}

// With equal samples the RMS level is the absolute value of the sample, so a test picks the level
// of a block directly: -499 gives 499.
std::string constant_block(std::int16_t value, std::size_t frames = LISTEN_BLOCK_FRAMES) {
  return pcm(std::vector<std::int16_t>(frames, value));
}

bool all_zero(std::string_view data) {
  return std::all_of(data.begin(), data.end(), [](char c) { return c == '\0'; });
}

// ---- Signal path ----

TEST(MicSignalPath, RmsLevel) {
  struct Case {
    std::string data;
    // An int and not a 16-bit value, because a block of -32768 has the level 32768, one more than
    // a 16-bit sample can hold.
    int level;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {std::string("\x01", 1), 0},  // not whole samples
      {constant_block(499, 10), 499},
      {constant_block(-499, 10), 499},
      {constant_block(-32768, 4), 32768},
      {pcm({3, 4}), 3},  // sqrt(12.5), truncated
      {pcm({30000, -30000, 30000, -30000}), 30000},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_rms(c.data), c.level) << c.data.size();
}

TEST(MicSignalPath, GainTruncatesAndSaturates) {
  struct Case {
    double gain;
    std::vector<std::int16_t> in, out;
  };
  // With a gain of 3.0, 16000 would become 48000 and is held at 32767, while -16000 is held at
  // -32768; without the limit the values would wrap round to the other sign. With 0.1, 32767
  // becomes 3276.7 and is cut to 3276.
  const std::vector<Case> cases = {
      {3.0, {16000, -16000, 100}, {32767, -32768, 300}},
      {2.0, {-3, 3, 0}, {-6, 6, 0}},
      {1.5, {3, -3}, {4, -4}},  // 4.5 and -4.5 truncated toward zero
      {0.1, {9, -9, 32767}, {0, 0, 3276}},
      {1.0, {32767, -32768}, {32767, -32768}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(samples_of(apply_mic_gain(pcm(c.in), c.gain)), c.out) << c.gain;
  }
  // Three bytes aren't whole samples, so the block must come back unchanged, neither shortened nor
  // partly amplified.
  const std::string odd("\x10\x20\x30", 3);
  EXPECT_EQ(apply_mic_gain(odd, 2.0), odd);
  EXPECT_EQ(apply_mic_gain("", 2.0), "");
}

TEST(MicSignalPath, GatesAndGainInTheirOrder) {
  const std::string loud = constant_block(1000, 4);
  const std::string at_gate = constant_block(500, 4);
  const std::string under_gate = constant_block(499, 4);
  struct Case {
    const char* what;
    // Points to one of the three blocks above, which live as long as the table does.
    const std::string* block;
    ListenMode mode;
    bool gate_open;
    std::int64_t noise_gate;
    double gain;
    std::vector<std::int16_t> expected;
  };
  // The noise gate compares the level measured before the gain. At level 499 with a gate of 500
  // and a gain of 3.0 the block is silenced, though the amplified level would be 1497. The limit
  // itself passes: 500 against 500 is heard. A closed microphone gate silences the block in the
  // two key modes, whatever its level.
  const std::vector<Case> cases = {
      {"push-to-talk, key released", &loud, ListenMode::PushToTalk, false, 0, 2.0, {0, 0, 0, 0}},
      {"toggle, microphone off", &loud, ListenMode::ToggleKey, false, 0, 1.0, {0, 0, 0, 0}},
      {"always ignores the gate",
       &loud,
       ListenMode::Always,
       false,
       0,
       1.0,
       {1000, 1000, 1000, 1000}},
      {"push-to-talk, key held",
       &loud,
       ListenMode::PushToTalk,
       true,
       0,
       2.0,
       {2000, 2000, 2000, 2000}},
      {"under the noise gate", &under_gate, ListenMode::Always, true, 500, 3.0, {0, 0, 0, 0}},
      {"at the noise gate", &at_gate, ListenMode::Always, true, 500, 1.0, {500, 500, 500, 500}},
      {"gain after the noise gate",
       &at_gate,
       ListenMode::Always,
       true,
       500,
       2.0,
       {1000, 1000, 1000, 1000}},
      {"noise gate off", &under_gate, ListenMode::Always, true, 0, 1.0, {499, 499, 499, 499}},
  };
  for (const auto& c : cases) {
    const std::string out =
        condition_block(*c.block, compute_rms(*c.block), c.mode, c.gate_open, c.noise_gate, c.gain);
    EXPECT_EQ(samples_of(out), c.expected) << c.what;
  }
}

// A refused call must leave the time stamp alone. Had the call at 100.119 stored its own time, the
// one at 100.13 would come only 0.011 s later and be refused as well. An accepted call stores its
// time, and the next interval counts from there.
TEST(MicSignalPath, LevelPushSlotIsPaced) {
  std::atomic<double> last{0.0};
  EXPECT_TRUE(take_level_push_slot(last, 100.0));
  EXPECT_FALSE(take_level_push_slot(last, 100.0));
  EXPECT_FALSE(take_level_push_slot(last, 100.119));
  EXPECT_TRUE(take_level_push_slot(last, 100.13));
  EXPECT_DOUBLE_EQ(last.load(), 100.13);
}

TEST(MicSignalPath, ListenModeTexts) {
  for (ListenMode mode : {ListenMode::Always, ListenMode::ToggleKey, ListenMode::PushToTalk}) {
    EXPECT_EQ(listen_mode_from_text(listen_mode_text(mode)), mode);
  }
  // The stored texts are matched exactly, including upper and lower case; an unknown or empty text
  // gives no mode instead of a default one.
  EXPECT_FALSE(listen_mode_from_text("Always"));
  EXPECT_FALSE(listen_mode_from_text(""));
}

TEST(UtteranceText, TakesTheTrimmedTextMember) {
  // Broken JSON, a list, a missing member and a member that isn't a text all give an empty string,
  // not an exception, so a bad recogniser result reads as "nothing said".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"text" : " ouvre le train "})", "ouvre le train"},
      {R"({"text": ""})", ""},
      {R"({"result": [], "text": "salut"})", "salut"},
      {R"({})", ""},
      {R"({"text": 5})", ""},
      {R"(["text"])", ""},
      {"pas du json", ""},
      {"", ""},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(utterance_text(json), text) << json;
}

// ---- The listen loop ----

class FakeSpeech final : public SpeechActivity {
 public:
  // The test thread sets these while the listen thread reads or counts them, hence the atomics.
  std::atomic<bool> speaking{false};
  std::atomic<double> mute_until{0.0};
  std::atomic<int> interrupts{0};
  // Guards stop_checks, which the listen thread fills. Both are mutable because is_stop_phrase is
  // const in the interface and still has to record its calls.
  mutable std::mutex mutex;
  mutable std::vector<std::string> stop_checks;

  bool is_speaking() const override { return speaking; }
  double speech_mute_until_s() const override { return mute_until; }
  // Records each text it is asked about, so a test can check both that the loop asks in lower case
  // and when it asks at all. Both words must occur, in either order.
  bool is_stop_phrase(std::string_view text_lower) const override {
    std::lock_guard lock(mutex);
    stop_checks.emplace_back(text_lower);
    return text_lower.find("tarsa") != std::string_view::npos &&
           text_lower.find("stop") != std::string_view::npos;
  }
  void interrupt_speech() override { ++interrupts; }
};

// Everything the loop tells the controller, in order, as short texts.
class Recorder {
 public:
  void add(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    // Notifies after the lock is released, so a woken waiter can take the mutex at once.
    cv_.notify_all();
  }
  // Returns a copy taken under the lock, so the caller can go through it while the loop's threads
  // keep adding events.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Looks once and doesn't wait. It suits events that must already be there, after a join or a
  // started stream; use wait_for for those still to come.
  bool has(const std::string& event) const {
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  // Searches the whole list, so an event that came before the call counts too, as does one from an
  // earlier run in the same test. The text must match completely. It returns false once WAIT_S has
  // passed.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(WAIT_S), [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }
  std::vector<std::string> starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      // rfind with position 0 tries the start of the text and nothing else, which makes it a
      // prefix test.
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

class ListenLoopTest : public ::testing::Test {
 public:
  ListenLoopTest() {
    // Device 2, "Casque", is the default input, so its name appears in the log when a test leaves
    // the device unset.
    capture.set_devices({{0, "Sortie HDMI", 0}, {1, "Micro USB", 1}, {2, "Casque", 2}});
    capture.set_default_input(AudioDeviceInfo{2, "Casque", 2});
  }

  // The hooks capture the fixture and run on whichever thread the loop calls them from, so what
  // they touch is either atomic, locked inside the Recorder, or set by the test before the run
  // starts.
  ListenHooks hooks() {
    ListenHooks h;
    h.handle_text = [this](std::string_view text, std::optional<double> confidence) {
      // Throws before anything is recorded, so a failed dispatch leaves no "text:" event behind.
      if (throw_in_dispatch) throw std::runtime_error("commande invalide");
      rec.add("text:" + std::string(text));
      // A separate event after the text: a test that has seen the text must still wait for the
      // confidence. to_string writes six decimals, so 0.75 is recorded as "0.750000".
      if (confidence) rec.add("confidence:" + std::to_string(*confidence));
    };
    h.log = [this](std::string_view msg, std::string_view kind) {
      rec.add("log:" + std::string(kind) + ":" + std::string(msg));
    };
    h.status = [this](std::string_view status, std::string_view label,
                      std::optional<std::string> sub) {
      rec.add("status:" + std::string(status) + ":" + std::string(label) + ":" + sub.value_or("-"));
    };
    h.push_mic_level = [this](int level) { rec.add("level:" + std::to_string(level)); };
    h.push_mic_gate = [this](bool open) { rec.add(open ? "gate:on" : "gate:off"); };
    h.overlay_set_mic = [this](bool on) {
      // The flag holds the latest state and the event keeps the history; tests use the flag when
      // the number of pushes doesn't matter.
      overlay_mic = on;
      rec.add(on ? "overlay_mic:on" : "overlay_mic:off");
    };
    h.overlay_set_listening = [this](bool on) {
      overlay_listening = on;
      rec.add(on ? "overlay_listening:on" : "overlay_listening:off");
    };
    h.stop_mic_monitor = [this] { rec.add("stop_mic_monitor"); };
    h.resolve_input_device = [this] { return device; };
    h.missing_input_component = [this] { return missing_input; };
    h.store_model_path = [this](const std::filesystem::path& p) { rec.add("model:" + p.string()); };
    return h;
  }

  // Replaces the loop but keeps the recorder, capture, engine and signal, so events and opened
  // streams from earlier runs in the same test stay visible.
  ListenLoop& make_loop(AudioCapture* cap, SpeechEngine* eng) {
    loop = std::make_unique<ListenLoop>(cap, eng, speech, signal, clock, hooks(), dir.path());
    return *loop;
  }
  ListenLoop& make_loop() { return make_loop(&capture, &engine); }

  // Starts a run and waits for its stream.
  void start_running() {
    // start_listening answers before the stream is open, so blocks can be fed only after the wait
    // below. A failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_EQ(loop->start_listening(dir.path().string())["ok"], true);
    ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));
  }
  // Counts the block for speak_and_settle. Blocks given straight to capture.feed aren't counted,
  // so a test shouldn't mix the two ways before it settles.
  void feed(const std::string& block) {
    ASSERT_TRUE(capture.feed(block));
    ++fed;
  }
  // One utterance: a loud block then a silent one.
  void speak() {
    feed(constant_block(3000));
    feed(constant_block(0));
  }
  // An utterance, then one more block: once the recogniser has that one, the utterance has
  // been handled (the listen thread takes one block at a time).
  void speak_and_settle() {
    speak();
    feed(constant_block(0));
    // The count runs from the start of the test, not from this utterance: after two settled
    // utterances it is 6.
    ASSERT_TRUE(engine.wait_for_blocks(fed, WAIT_S));
  }
  // Stopping answers before the run has ended. The join makes sure that the final status and
  // overlay events are recorded before a test reads them.
  void stop_and_join() {
    loop->stop_listening();
    loop->wait_for_threads_for_tests();
  }

  test::TempDir dir;
  FakeClock clock;
  FakeAudioCapture capture;
  ScriptedSpeechEngine engine;
  FakeSpeech speech;
  MicSignal signal;
  Recorder rec;
  std::size_t fed = 0;
  std::optional<int> device;
  std::optional<std::string> missing_input;
  std::atomic<bool> throw_in_dispatch{false};
  std::atomic<bool> overlay_mic{false}, overlay_listening{false};
  // Declared last so that it is destroyed first: the loop holds references to the clock, speech,
  // signal and fakes above, and its hooks use the recorder.
  std::unique_ptr<ListenLoop> loop;
};

TEST_F(ListenLoopTest, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    Json path;
    // Left empty when a case needs no preparation; calling an empty std::function would throw,
    // hence the test before the call.
    std::function<void(ListenLoopTest&)> arrange;
    std::string error;
  };
  const std::string existing = dir.path().string();
  const std::vector<Case> cases = {
      {"empty path", "", nullptr, model_folder_missing_text("")},
      {"null path", nullptr, nullptr, model_folder_missing_text("")},
      {"missing folder, trimmed", "  " + existing + "/absent \t", nullptr,
       model_folder_missing_text(existing + "/absent")},
      {"a file, not a folder", (dir / "f.txt").string(),
       [](ListenLoopTest& t) { test::write_text(t.dir / "f.txt", "x"); },
       model_folder_missing_text((dir / "f.txt").string())},
      {"synthetic input missing", existing, [](ListenLoopTest& t) { t.missing_input = "xtest"; },
       "Le module xtest est manquant."},
      {"recognition library missing", existing,
       [](ListenLoopTest& t) { t.engine.set_available(false); }, "Le module vosk est manquant."},
  };
  for (const auto& c : cases) {
    ListenLoopTest& t = *this;
    // Undoes what the previous case arranged, since the cases share one fixture. Without it the
    // missing input module would still be reported in the case after it.
    t.missing_input.reset();
    t.engine.set_available(true);
    if (c.arrange) c.arrange(t);
    auto& l = make_loop();
    Json answer = l.start_listening(c.path);
    EXPECT_EQ(answer, (Json{{"ok", false}, {"error", c.error}})) << c.what;
    EXPECT_FALSE(l.listening()) << c.what;
  }
  // Checked once after all the cases: a refusal comes straight from start_listening, before a hook
  // is called, a model is loaded or a stream is opened.
  EXPECT_TRUE(rec.events().empty());
  EXPECT_TRUE(engine.loaded_folders().empty());
  EXPECT_TRUE(capture.opened_requests().empty());

  // A null capture or engine stands for a library that isn't there; the answer must be the
  // ordinary refusal, not a crash.
  make_loop(nullptr, &engine);
  EXPECT_EQ(loop->start_listening(existing)["error"], "Le module PortAudio est manquant.");
  make_loop(&capture, nullptr);
  EXPECT_EQ(loop->start_listening(existing)["error"], "Le module vosk est manquant.");
}

TEST_F(ListenLoopTest, StartOpensTheStreamAndReportsTheDevice) {
  make_loop();
  device = 1;
  // Closed beforehand so that the opening done by the "always" mode can be seen.
  signal.mic_gate_open = false;
  ASSERT_EQ(loop->start_listening(" " + dir.path().string() + " "), (Json{{"ok", true}}));
  EXPECT_TRUE(loop->listening());
  // The second start is refused while the first is still under way. It adds no event, which the
  // exact list further down confirms.
  EXPECT_EQ(loop->start_listening(dir.path().string()),
            (Json{{"ok", false}, {"error", ALREADY_LISTENING_TEXT}}));
  ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));

  EXPECT_TRUE(signal.mic_gate_open);  // "always" opens the gate
  // Taken as soon as the stream has started, so the test counts on the success line and the
  // listening status being reported by then.
  const auto events = rec.events();
  const std::vector<std::string> expected = {
      "stop_mic_monitor",
      "gate:on",
      "model:" + dir.path().string(),
      "overlay_mic:on",
      "overlay_listening:on",
      "log:success:" + model_loaded_text("Micro USB"),
      LISTENING_STATUS,
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(engine.log_levels(), std::vector<int>{-1});
  EXPECT_EQ(engine.loaded_folders(), std::vector<std::filesystem::path>{dir.path()});
  const auto requests = capture.opened_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].device, std::optional<int>(1));
  EXPECT_EQ(requests[0].sample_rate_hz, 16000);
  EXPECT_EQ(requests[0].frames_per_block, 1600);  // 0.1 s
  EXPECT_EQ(requests[0].channels, 1);
  stop_and_join();
}

TEST_F(ListenLoopTest, DeviceLabelOfTheDefaultAndItsFallback) {
  make_loop();
  signal.listen_mode = ListenMode::PushToTalk;  // the gate is left as it is
  start_running();
  EXPECT_TRUE(rec.has("log:success:" + model_loaded_text("Casque")));
  EXPECT_FALSE(rec.has("gate:on"));
  stop_and_join();

  // The name of the default device can't be read, but the run still starts; only the label in the
  // log changes to the general one.
  capture.fail_default_input("pas de serveur");
  start_running();
  EXPECT_TRUE(rec.has("log:success:" + model_loaded_text(DEFAULT_DEVICE_LABEL_TEXT)));
  stop_and_join();
}

TEST_F(ListenLoopTest, ModelLoadFailureEndsTheRun) {
  make_loop();
  engine.fail_loads("Échec de la création du modèle");
  // Still answers ok, because the model is loaded after the answer has been given. The failure
  // reaches the user through the log and the status instead.
  ASSERT_EQ(loop->start_listening(dir.path().string())["ok"], true);
  loop->wait_for_threads_for_tests();
  EXPECT_FALSE(loop->listening());
  EXPECT_FALSE(overlay_mic);
  EXPECT_FALSE(overlay_listening);
  const auto logs = rec.starting_with("log:");
  EXPECT_EQ(logs, std::vector<std::string>{
                      "log:error:" + model_load_failed_text("Échec de la création du modèle")});
  EXPECT_EQ(rec.starting_with("status:"),
            std::vector<std::string>{"status:error:" + std::string(ERROR_STATUS_TEXT) +
                                     ":Échec de la création du modèle"});
  EXPECT_TRUE(capture.opened_requests().empty());
}

// A result that lists its words hands their mean confidence to the dispatch with the text.
TEST_F(ListenLoopTest, TheWordsMeanConfidenceGoesWithTheText) {
  make_loop();
  // The mean is (0.9 + 0.6 + 0.75) / 3 = 0.75.
  engine.script_raw_results({R"({"text": "ouvre le train", "result": [
      {"word": "ouvre", "conf": 0.9}, {"word": "le", "conf": 0.6}, {"word": "train", "conf": 0.75}]})"});
  start_running();
  speak();
  ASSERT_TRUE(rec.wait_for("text:ouvre le train"));
  ASSERT_TRUE(rec.wait_for("confidence:" + std::to_string(0.75)));
  stop_and_join();
}

TEST_F(ListenLoopTest, FinishedUtterancesAreDispatched) {
  make_loop();
  // The raw results are used up before the scripted texts, so the first two utterances get the
  // unusable ones and the third gets the real text.
  engine.script_raw_results({"pas du json", R"({"text": "  "})"});
  engine.script_texts({"ouvre le train"});
  start_running();
  speak();  // a broken result: nothing
  speak();  // blanks only: nothing
  speak();
  // Utterances are handled in order, so once the third text has arrived the first two are known to
  // have been handled without a dispatch.
  ASSERT_TRUE(rec.wait_for("text:ouvre le train"));
  EXPECT_EQ(rec.starting_with("text:"), std::vector<std::string>{"text:ouvre le train"});
  // The dispatch writes the utterance's journal line, not the loop.
  EXPECT_TRUE(rec.starting_with("log:info:Reconnu").empty());
  // A result without words gives no confidence.
  EXPECT_TRUE(rec.starting_with("confidence:").empty());
  stop_and_join();
  EXPECT_EQ(rec.starting_with("status:").back(), STANDBY_STATUS);
  EXPECT_FALSE(overlay_mic);
  EXPECT_FALSE(overlay_listening);
  EXPECT_EQ(capture.open_streams(), 0);
}

TEST_F(ListenLoopTest, SpeechMutesRecognitionExceptForTheStopPhrase) {
  make_loop();
  // One text for each of the five utterances below, in this order.
  engine.script_texts({"Tarsa STOP", "ouvre le train", "Tarsa stop", "feux", "après"});
  start_running();

  speech.speaking = true;
  // The listen thread reads the speaking flag when it handles the result, so each utterance must
  // be settled before the flag or the clock changes. With speak alone, the result could be judged
  // by the next state.
  speak_and_settle();  // stop phrase while speaking: interrupts
  speak_and_settle();  // any other text while speaking: dropped
  speech.speaking = false;
  // The grace time ends 0.6 s from now on the fake clock, which moves only when the test advances
  // it; the 0.7 s below passes that end.
  speech.mute_until = clock.now_s() + 0.6;
  speak_and_settle();  // stop phrase in the grace time: dropped, no interruption
  speak_and_settle();  // dropped
  clock.advance_s(0.7);
  speak();
  ASSERT_TRUE(rec.wait_for("text:après"));

  EXPECT_EQ(speech.interrupts, 1);
  EXPECT_EQ(rec.starting_with("text:"), std::vector<std::string>{"text:après"});
  // The log line keeps the recogniser's own spelling, although the check was made on the
  // lower-case text.
  EXPECT_EQ(rec.starting_with("log:info:"),
            (std::vector<std::string>{"log:info:" + speech_interrupted_text("Tarsa STOP")}));
  {
    // Two entries for five utterances: the stop phrase is looked for while the system speaks, and
    // neither in the grace time nor afterwards.
    std::lock_guard lock(speech.mutex);
    EXPECT_EQ(speech.stop_checks,
              (std::vector<std::string>{"tarsa stop", "ouvre le train"}));  // lower case
  }
  stop_and_join();
}

// With a grammar, a stop phrase said while the system speaks is taken as the grammar heard it:
// nothing is heard again free-form, which would only add a delay to the interruption.
TEST_F(ListenLoopTest, WhileSpeakingTheGrammarsStopPhraseInterruptsAtOnce) {
  // Has to be set before the run starts, and the extra hooks must be in place before the loop is
  // built, because the loop takes the hooks over in its constructor.
  engine.set_grammar_support(true);
  auto h = hooks();
  h.grammar_groups = [] {
    return std::make_shared<const std::vector<GrammarGroup>>(
        grammar_groups(Json::array({Json{{"phrase", "feux"}, {"keys", "l"}}}), "tarsa", {"stop"}));
  };
  h.addressed_to_assistant = [](std::string_view text) {
    return text.find("tarsa") != std::string_view::npos;
  };
  h.recognition_mode = [this](std::optional<RecognitionMode> mode) {
    rec.add(std::string("mode:") + (mode ? recognition_mode_text(*mode) : "none"));
  };
  loop = std::make_unique<ListenLoop>(&capture, &engine, speech, signal, clock, std::move(h),
                                      dir.path());
  // The first result is complete. The second addresses the assistant but has an unknown part, so
  // the loop has to hear the same audio again without the grammar, which gives the text scripted
  // below.
  engine.script_grammar_texts({"tarsa stop", "tarsa [unk]"});
  engine.script_texts({"tarsa quelle heure est-il"});
  start_running();
  EXPECT_TRUE(rec.wait_for("mode:grammar"));
  speech.speaking = true;
  speak_and_settle();
  EXPECT_EQ(speech.interrupts, 1);
  // Still one recogniser, so the interruption came from the grammar's result alone. The second one
  // appears further down, when the free-form hearing is needed.
  EXPECT_EQ(engine.recognizers().size(), 1u);
  speech.speaking = false;
  speak();  // not speaking: heard again free-form
  ASSERT_TRUE(rec.wait_for("text:tarsa quelle heure est-il"));
  EXPECT_EQ(engine.recognizers().size(), 2u);
  stop_and_join();
  // The end of the run reports that no mode is active any more.
  EXPECT_EQ(rec.starting_with("mode:"), (std::vector<std::string>{"mode:grammar", "mode:none"}));
}

TEST_F(ListenLoopTest, ClosedGateFeedsSilenceWhileTheMeterMoves) {
  make_loop();
  signal.listen_mode = ListenMode::PushToTalk;
  signal.mic_gate_open = false;
  engine.script_texts({"ne doit pas passer"});
  start_running();
  for (int i = 0; i < 3; ++i) {
    // Each block has its own level, so the meter events show which blocks were measured. Their
    // order also shows that the level is taken from the incoming sound, before the closed gate
    // replaces it with silence.
    ASSERT_TRUE(capture.feed(constant_block(static_cast<std::int16_t>(2000 + i))));
    // Long enough to free the next level push; without it the pacing would drop the second and
    // third levels.
    clock.advance_s(0.5);
  }
  ASSERT_TRUE(engine.wait_for_blocks(3, WAIT_S));
  for (const auto& block : engine.accepted_blocks()) {
    // Silence keeps the length of the block, 1600 samples of 2 bytes, so the recogniser still
    // receives audio without gaps in time.
    EXPECT_EQ(block.size(), 3200u);
    EXPECT_TRUE(all_zero(block));
  }
  EXPECT_EQ(rec.starting_with("level:"),
            (std::vector<std::string>{"level:2000", "level:2001", "level:2002"}));

  // The gate, the threshold and the gain are read on every block.
  loop->set_mic_gate(true);
  signal.mic_gain = 2.0;
  signal.mic_gate = 1500;
  // Silenced: the level 1000 is under the threshold of 1500, even though the gain of 2.0 would
  // lift it to 2000. The next block is exactly at the threshold, passes and is doubled to 3000.
  ASSERT_TRUE(capture.feed(constant_block(1000)));
  ASSERT_TRUE(capture.feed(constant_block(1500)));
  ASSERT_TRUE(engine.wait_for_blocks(5, WAIT_S));
  const auto blocks = engine.accepted_blocks();
  EXPECT_TRUE(all_zero(blocks[3]));
  EXPECT_EQ(samples_of(blocks[4]).front(), 3000);
  EXPECT_TRUE(rec.starting_with("text:").empty());
  stop_and_join();
}

TEST_F(ListenLoopTest, LevelPushesArePacedOnTheSharedTimeStamp) {
  make_loop();
  start_running();
  // The first three blocks come 0, 0.1 and 0.15 s after this stamp. The first two are too early,
  // and the third is pushed and moves the stamp. The fourth comes at the same instant as the third
  // and is dropped.
  signal.last_level_push_s = clock.now_s();  // the mic monitor has just pushed
  ASSERT_TRUE(capture.feed(constant_block(100)));
  clock.advance_s(0.1);
  ASSERT_TRUE(capture.feed(constant_block(200)));
  clock.advance_s(0.05);
  ASSERT_TRUE(capture.feed(constant_block(300)));
  ASSERT_TRUE(capture.feed(constant_block(400)));
  EXPECT_EQ(rec.starting_with("level:"), std::vector<std::string>{"level:300"});
  EXPECT_DOUBLE_EQ(signal.last_level_push_s.load(), clock.now_s());
  stop_and_join();
}

TEST_F(ListenLoopTest, FailuresEndTheRunWithTheAudioError) {
  struct Case {
    const char* what;
    std::function<void(ListenLoopTest&)> cause;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"device unplugged",
       [](ListenLoopTest& t) { t.capture.break_stream("Périphérique débranché"); },
       "log:error:" + audio_error_text("Périphérique débranché")},
      {"dispatch failure",
       [](ListenLoopTest& t) {
         t.throw_in_dispatch = true;
         t.engine.script_texts({"feux"});
         t.speak();
       },
       "log:error:" + audio_error_text("commande invalide")},
      {"recogniser failure",
       [](ListenLoopTest& t) {
         t.engine.fail_next_accept("décodage impossible");
         ASSERT_TRUE(t.capture.feed(constant_block(10)));
       },
       "log:error:" + audio_error_text("décodage impossible")},
  };
  for (const auto& c : cases) {
    make_loop();
    start_running();
    c.cause(*this);
    // No stop is requested: the join can return only because the failure ended the run by itself.
    loop->wait_for_threads_for_tests();
    EXPECT_TRUE(rec.has(c.log)) << c.what;
    EXPECT_EQ(rec.starting_with("status:").back(), BROKEN_STATUS) << c.what;
    EXPECT_FALSE(loop->listening()) << c.what;
    EXPECT_FALSE(overlay_mic) << c.what;
    EXPECT_EQ(capture.open_streams(), 0) << c.what;
    // Cleared for the next case, which shares the fixture and would otherwise fail in the
    // dispatch.
    throw_in_dispatch = false;
  }

  make_loop();
  // The stream never starts here, so start_running can't be used: it would wait for a started
  // stream until its time limit.
  capture.fail_open("Périphérique occupé");
  ASSERT_EQ(loop->start_listening(dir.path().string())["ok"], true);
  loop->wait_for_threads_for_tests();
  EXPECT_TRUE(rec.has("log:error:" + audio_error_text("Périphérique occupé")));
  EXPECT_EQ(rec.starting_with("status:").back(), BROKEN_STATUS);
}

TEST_F(ListenLoopTest, ARestartIsNeverUndoneByTheOldRun) {
  make_loop();
  // Holds both runs inside the model load, so the old run is certain to finish only after the new
  // one has begun.
  engine.hold_loads();
  ASSERT_EQ(loop->start_listening(dir.path().string())["ok"], true);
  // Without this wait the stop could come before the first run has reached the load, and the
  // overlap under test wouldn't happen.
  ASSERT_TRUE(engine.wait_for_loads_begun(1, WAIT_S));
  loop->stop_listening();
  ASSERT_EQ(loop->start_listening(dir.path().string())["ok"], true);
  ASSERT_TRUE(engine.wait_for_loads_begun(2, WAIT_S));
  engine.release_loads();
  ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));
  engine.script_texts({"feux"});
  speak();
  ASSERT_TRUE(rec.wait_for("text:feux"));
  // The old run ended without a word: one start line, one status, one stream.
  EXPECT_EQ(rec.starting_with("log:success:").size(), 1u);
  // A standby status from the old run would appear here and tell the user that listening had
  // stopped while the new run goes on.
  EXPECT_EQ(rec.starting_with("status:"), std::vector<std::string>{LISTENING_STATUS});
  EXPECT_EQ(capture.opened_requests().size(), 1u);
  EXPECT_TRUE(loop->listening());
  // The old run's ending must not switch off the overlay that the new run has switched on.
  EXPECT_TRUE(overlay_listening);

  stop_and_join();
  EXPECT_EQ(rec.starting_with("status:").back(), STANDBY_STATUS);
  EXPECT_FALSE(loop->listening());
}

TEST_F(ListenLoopTest, StopAnswersAtOnceAndNothingIsDispatchedAfterIt) {
  make_loop();
  engine.script_texts({"feux"});
  start_running();
  // Half an utterance: the loud block is in, and the silent one that would complete it comes after
  // the stop.
  ASSERT_TRUE(capture.feed(constant_block(3000)));
  EXPECT_EQ(loop->stop_listening(), (Json{{"ok", true}}));
  // Checked before the join, because the stop itself has to clear the state and the overlay
  // without waiting for the thread.
  EXPECT_FALSE(loop->listening());
  EXPECT_FALSE(overlay_mic);
  EXPECT_FALSE(overlay_listening);
  // The result is ignored on purpose, since the stream may already be closed.
  capture.feed(constant_block(0));  // may still reach the stopping run
  loop->wait_for_threads_for_tests();
  EXPECT_TRUE(rec.starting_with("text:").empty());
  EXPECT_EQ(rec.starting_with("status:").back(), STANDBY_STATUS);
}

TEST_F(ListenLoopTest, MicrophoneGate) {
  make_loop();
  loop->set_mic_gate(false);
  EXPECT_FALSE(signal.mic_gate_open);
  loop->set_mic_gate(true);  // not listening: the overlay stays off
  EXPECT_TRUE(signal.mic_gate_open);
  // In this mode the start leaves the gate alone, so each gate event in the list below comes from
  // a set_mic_gate call.
  signal.listen_mode = ListenMode::ToggleKey;
  start_running();
  loop->set_mic_gate(true);
  loop->set_mic_gate(true);  // pushed again, unchanged
  loop->set_mic_gate(false);
  stop_and_join();
  // Each call to set_mic_gate gives a gate event and then an overlay event. The overlay follows
  // the gate while the loop listens and is off otherwise. An unchanged value is pushed again, not
  // filtered out.
  std::vector<std::string> gate_and_mic;
  for (const auto& e : rec.events()) {
    if (e.rfind("gate:", 0) == 0 || e.rfind("overlay_mic:", 0) == 0) gate_and_mic.push_back(e);
  }
  const std::vector<std::string> expected = {
      "gate:off",        "overlay_mic:off", "gate:on",         "overlay_mic:off",  // not listening
      "overlay_mic:on",                                                            // the start
      "gate:on",         "overlay_mic:on",  "gate:on",         "overlay_mic:on",  "gate:off",
      "overlay_mic:off", "overlay_mic:off", "overlay_mic:off",  // stop, then the run's end
  };
  EXPECT_EQ(gate_and_mic, expected);
}

TEST_F(ListenLoopTest, ShutdownJoinsARunningLoop) {
  make_loop();
  start_running();
  loop->shutdown();
  EXPECT_FALSE(loop->listening());
  // Checked with no separate join: shutdown returns after the run has ended and its stream is
  // closed.
  EXPECT_EQ(capture.open_streams(), 0);
  // The folder is valid, so the refusal comes from the shutdown itself, which is final for this
  // loop.
  EXPECT_EQ(loop->start_listening(dir.path().string())["ok"], false);
}

}  // namespace
}  // namespace quorix::voice
