// The listening chain of the whole controller on real components: French speech played into a
// private PulseAudio server reaches PortAudio through the null sink's monitor, the captured
// blocks go through the controller's signal path to a recogniser stand-in, and the command's
// keys go out through XTest to a private X server, where a second client watches them. The
// push-to-talk key is pressed and released through XTest too, and read back by the X11
// keyboard hook. The last case is the real libvosk refusing a folder that holds no model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/api.h"
#include "platform/linux/audio/portaudio_capture.h"
#include "platform/linux/audio/vosk_speech.h"
#include "platform/linux/input/key_names.h"
#include "platform/linux/input/x11_keyboard_hook.h"
#include "platform/linux/input/x11_mouse_hook.h"
#include "platform/linux/input/xtest_input.h"
#include "platform/test/audio/fake_audio_capture.h"
#include "platform/test/audio/scripted_speech.h"
#include "platform/test/audio/tapped_capture.h"
#include "platform/test/recording_input.h"
#include "platform/test/recording_window.h"
#include "support/clock.h"
#include "support/page_script.h"
#include "tests/common/temp_dir.h"
#include "tests/platform_audio/pulse_server.h"
#include "tests/platform_input/x_observer.h"
#include "tests/platform_input/xvfb_server.h"
#include "voice/command_list.h"
#include "voice/mic_signal.h"

// After the test framework, whose names Xlib's macros (None) would clash with.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quorix {
namespace {

// Safety limits for audio and events to arrive on a loaded machine, never measures.
constexpr double WAIT_S = 30.0;

// Passes every call to the real capture and keeps the raw blocks its streams deliver, before
// the controller's callback gates, gains or queues them.
class TeeCapture final : public TappedCapture {
 public:
  using TappedCapture::TappedCapture;
  std::vector<std::string> raw_blocks() const {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  std::size_t raw_count() const {
    std::lock_guard lock(mutex_);
    return raw_.size();
  }
  bool wait_for_raw(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(WAIT_S),
                        [&] { return raw_.size() >= count; });
  }

 protected:
  void tap_block(std::string_view block) override {
    {
      std::lock_guard lock(mutex_);
      raw_.emplace_back(block);
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> raw_;
};

bool all_zero(std::string_view block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

int loudest(const std::vector<std::string>& blocks) {
  int level = 0;
  for (const std::string& b : blocks) level = std::max(level, voice::compute_rms(b));
  return level;
}

template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_S);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The messages of the activity-log lines pushed to the page, decoded from the scripts.
std::vector<std::string> log_messages(const RecordingWindow& window) {
  std::vector<std::string> out;
  const std::string prefix = "appendLog(";
  for (const std::string& script : window.calls_of("appendLog")) {
    Json args =
        Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 1) + "]");
    out.push_back(args.at(0).get<std::string>());
  }
  return out;
}

bool has_message(const RecordingWindow& window, const std::string& message) {
  const std::vector<std::string> lines = log_messages(window);
  return std::find(lines.begin(), lines.end(), message) != lines.end();
}

// The journal line of an utterance: what was heard (and the recogniser's confidence, when it
// gives one), then what came of it; an empty outcome matches any.
bool has_utterance_line(const RecordingWindow& window, const std::string& heard,
                        const std::string& outcome = "") {
  const std::string start = "Reconnu : « " + heard + " »";
  const std::string end = " → " + outcome;
  for (const std::string& line : log_messages(window)) {
    if (line.rfind(start, 0) != 0) continue;
    if (outcome.empty() ||
        (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0))
      return true;
  }
  return false;
}

// The raw event text that XObserver gives for a key position.
std::string key_event(std::string_view name, bool down) {
  return "key " + std::to_string(evdev_code_for_key_name(name).value() + X_KEYCODE_OFFSET) +
         (down ? " down" : " up");
}

constexpr const char* SPOKEN = "sortez le train d'atterrissage";
constexpr const char* GEAR_KEYS = "ctrl+g";

class ListeningEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      xvfb_ = std::make_unique<test::XvfbServer>();
    } catch (const std::exception& e) {
      xvfb_failure_ = e.what();
    }
  }
  static void TearDownTestSuite() { xvfb_.reset(); }

  void SetUp() override {
    if (!xvfb_) GTEST_SKIP() << "Xvfb indisponible : " << xvfb_failure_;
    if (!test::PulseServer::instance().available())
      GTEST_SKIP() << test::PulseServer::instance().why();
    // A French layout on the server: key names are positions, so it must change nothing.
    xvfb_->set_layout("fr");
    const std::string& display = xvfb_->display();
    observer_ = std::make_unique<test::XObserver>(display);
    input_ = std::make_unique<XTestInput>(clock_, display);
    scan_codes_ = std::make_unique<LinuxScanCodeSender>(*input_);
    keyboard_hook_ = std::make_unique<X11KeyboardHook>(display);
    mouse_hook_ = std::make_unique<X11MouseHook>(display);
    // The player's own finger on the push-to-talk key: a client of its own, no pause.
    finger_ = std::make_unique<XTestInput>(clock_, display, 0.0);
    real_capture_ = std::make_unique<PortAudioCapture>();
    tee_ = std::make_unique<TeeCapture>(*real_capture_);
    std::filesystem::create_directories(dir_ / "model");

    ApiServices s;
    s.start_daily_backup = false;  // not what this looks at
    s.base_dir = dir_.path();
    s.clock = &clock_;
    s.input = input_.get();
    s.scan_codes = scan_codes_.get();
    s.diagnostics = &diagnostics_;
    s.exit_process = [](int) {};
    s.start_speech_worker = false;  // no speech engine here: nothing is spoken
    s.keyboard_hook = keyboard_hook_.get();
    s.mouse_hook = mouse_hook_.get();
    s.audio_capture = tee_.get();
    s.speech_engine = &speech_;
    // The player's list, found by the first start (and taken into its first profile).
    const Json commands = Json::array({
        Json{{"phrase", "sortez le train"}, {"keys", GEAR_KEYS}},
        Json{{"phrase", "rentrez le train"}, {"keys", "h"}},
    });
    voice::write_commands_file(dir_ / voice::CONFIG_FILE_NAME, commands);
    api_ = std::make_unique<Api>(std::move(s));
    api_->set_window(&window_);
    ASSERT_EQ(api_->commands().size(), 2u);
    ASSERT_EQ(api_->commands()[0]["keys"], GEAR_KEYS);
  }

  void TearDown() override {
    if (api_) {
      api_->stop_listening();
      api_->set_listen_mode("always");  // ends the poll loop, so that the joins below return
      api_->join_input_threads_for_tests();
      api_->join_workers_for_tests();
    }
    if (finger_) finger_->key_up("f9");
    if (xvfb_) side_button(false);
    api_.reset();
  }

  // Plays the speech while listening and waits until the recogniser has been fed two blocks
  // more than were captured when the playback ended, so that the speech's last block and the
  // silence after it are in.
  void speak() {
    ASSERT_TRUE(test::PulseServer::instance().play(test::PulseServer::instance().speech_file()));
    ASSERT_TRUE(speech_.wait_for_blocks(tee_->raw_count() + 2, WAIT_S));
  }

  // The player's thumb on the mouse's back side button (button 8), which the synthetic input
  // does not offer: a client of its own.
  void side_button(bool down) {
    Display* dpy = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(dpy, nullptr);
    XTestFakeButtonEvent(dpy, 8, down ? True : False, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
  }

  void start_listening() {
    ASSERT_EQ(api_->start_listening((dir_ / "model").string()), (Json{{"ok", true}}));
    ASSERT_TRUE(tee_->wait_for_raw(1)) << "PortAudio delivered nothing";
  }

  static inline std::unique_ptr<test::XvfbServer> xvfb_;
  static inline std::string xvfb_failure_;

  test::TempDir dir_;
  SystemClock clock_;
  std::ostringstream diagnostics_;
  RecordingWindow window_;
  std::unique_ptr<test::XObserver> observer_;
  std::unique_ptr<XTestInput> input_;
  std::unique_ptr<LinuxScanCodeSender> scan_codes_;
  std::unique_ptr<X11KeyboardHook> keyboard_hook_;
  std::unique_ptr<X11MouseHook> mouse_hook_;
  std::unique_ptr<XTestInput> finger_;
  std::unique_ptr<PortAudioCapture> real_capture_;
  std::unique_ptr<TeeCapture> tee_;
  // An utterance is a block louder than this followed by one at or under it.
  ScriptedSpeechEngine speech_{50};
  std::unique_ptr<Api> api_;  // last: goes before the facilities it uses
};

TEST_F(ListeningEndToEnd, SpokenCommandPressesItsKeysOnTheXServer) {
  speech_.script_texts({SPOKEN});
  start_listening();
  speak();

  // The server saw the chord pressed in order and released in reverse, and nothing else.
  EXPECT_EQ(observer_->wait_events(4),
            (std::vector<std::string>{key_event("ctrl", true), key_event("g", true),
                                      key_event("g", false), key_event("ctrl", false)}));
  EXPECT_FALSE(observer_->keycode_down(evdev_code_for_key_name("g").value() + X_KEYCODE_OFFSET));
  EXPECT_TRUE(eventually(
      [&] { return has_utterance_line(window_, SPOKEN, "sortez le train [CTRL+G] (100 %)"); }));

  // The recogniser heard the captured speech as captured (gain 1, gate 0): real audio, loud.
  const std::vector<std::string> heard = speech_.accepted_blocks();
  const std::vector<std::string> raw = tee_->raw_blocks();
  ASSERT_LE(heard.size(), raw.size());
  for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], raw[i]) << "block " << i;
  EXPECT_GT(loudest(heard), 500);

  EXPECT_EQ(api_->stop_listening(), (Json{{"ok", true}}));
  api_->join_input_threads_for_tests();
  EXPECT_FALSE(api_->listening());
}

TEST_F(ListeningEndToEnd, PushToTalkPassesSpeechOnlyWhileTheKeyIsHeld) {
  api_->set_listen_mode("push_to_talk");
  const Json settings = api_->set_listen_hotkey("f9");
  ASSERT_EQ(settings["listenMode"], "push_to_talk");
  ASSERT_EQ(settings["listenHotkeyAvailable"], true);
  ASSERT_TRUE(api_->hotkey_poll_running());
  speech_.script_texts({SPOKEN});
  start_listening();
  ASSERT_TRUE(eventually([&] { return !api_->mic_gate_open(); }));

  // Key released: the speech is captured, but the recogniser hears only silence.
  speak();
  const std::size_t released_blocks = speech_.accepted_blocks().size();
  for (const std::string& block : speech_.accepted_blocks()) EXPECT_TRUE(all_zero(block));
  EXPECT_GT(loudest(tee_->raw_blocks()), 500) << "the speech must have been captured";
  EXPECT_FALSE(has_utterance_line(window_, SPOKEN));

  // Key held (pressed on the server, read back by the keyboard hook): the gate opens and the
  // same speech now reaches the recogniser and presses the command's keys.
  finger_->key_down("f9");
  ASSERT_TRUE(eventually([&] { return api_->mic_gate_open(); }));
  speak();
  std::vector<std::string> events = observer_->wait_events(5);
  finger_->key_up("f9");
  ASSERT_TRUE(eventually([&] { return !api_->mic_gate_open(); }));
  const std::vector<std::string> after_release = observer_->wait_events(1);
  events.insert(events.end(), after_release.begin(), after_release.end());

  // Nothing was pressed while the key was up: the first event is the push-to-talk key itself.
  EXPECT_EQ(events, (std::vector<std::string>{key_event("f9", true), key_event("ctrl", true),
                                              key_event("g", true), key_event("g", false),
                                              key_event("ctrl", false), key_event("f9", false)}));
  const std::vector<std::string> heard = speech_.accepted_blocks();
  ASSERT_GT(heard.size(), released_blocks);
  EXPECT_GT(loudest({heard.begin() + static_cast<std::ptrdiff_t>(released_blocks), heard.end()}),
            500);
  EXPECT_TRUE(eventually([&] { return has_utterance_line(window_, SPOKEN); }));
}

// The same with a mouse side button, read back by the X11 mouse hook.
TEST_F(ListeningEndToEnd, PushToTalkOnAMouseSideButton) {
  api_->set_listen_mode("push_to_talk");
  const Json settings = api_->set_listen_hotkey("mouse4");
  ASSERT_EQ(settings["listenHotkeyAvailable"], true);
  speech_.script_texts({SPOKEN});
  start_listening();
  ASSERT_TRUE(eventually([&] { return !api_->mic_gate_open(); }));
  speak();
  for (const std::string& block : speech_.accepted_blocks()) EXPECT_TRUE(all_zero(block));
  EXPECT_FALSE(has_utterance_line(window_, SPOKEN));

  side_button(true);
  ASSERT_TRUE(eventually([&] { return api_->mic_gate_open(); }));
  speak();
  EXPECT_EQ(
      observer_->wait_events(5),
      (std::vector<std::string>{"button 8 down", key_event("ctrl", true), key_event("g", true),
                                key_event("g", false), key_event("ctrl", false)}));
  side_button(false);
  ASSERT_TRUE(eventually([&] { return !api_->mic_gate_open(); }));
  EXPECT_TRUE(eventually([&] { return has_utterance_line(window_, SPOKEN); }));
}

// The real libvosk, a folder that looks like a model (am/, conf/) but holds none: the run
// starts, then fails with the model-load message and ends without opening the microphone.
TEST(RealVoskThroughController, AFolderWithoutAModelEndsTheRunWithTheLoadFailure) {
  const auto vosk_dir = std::filesystem::path(QUORIX_SOURCE_DIR) / "third_party/vosk";
  if (!std::filesystem::exists(vosk_dir / VOSK_LIBRARY_FILE))
    GTEST_SKIP() << "libvosk absente de " << vosk_dir << " (scripts/install-deps.sh)";
  test::TempDir dir;
  std::filesystem::create_directories(dir / "faux" / "am");
  std::filesystem::create_directories(dir / "faux" / "conf");
  SystemClock clock;
  InputRecorder recorder{clock};
  RecordingInput input{clock, recorder};
  FakeAudioCapture capture;
  VoskSpeechEngine engine({vosk_dir});
  RecordingWindow window;
  std::ostringstream diagnostics;
  ApiServices s;
  s.start_daily_backup = false;  // not what this looks at
  s.base_dir = dir.path();
  s.clock = &clock;
  s.input = &input;
  s.diagnostics = &diagnostics;
  s.exit_process = [](int) {};
  s.start_speech_worker = false;
  s.audio_capture = &capture;
  s.speech_engine = &engine;
  Api api(std::move(s));
  api.set_window(&window);

  const std::string folder = (dir / "faux").string();
  ASSERT_EQ(api.start_listening(folder), (Json{{"ok", true}}));
  api.join_input_threads_for_tests();

  const std::string error = "Échec de la création du modèle depuis « " + folder + " »";
  EXPECT_TRUE(has_message(window, "[Erreur] Impossible de charger le modèle : " + error))
      << ::testing::PrintToString(log_messages(window));
  const std::vector<std::string> statuses = window.calls_of("setStatus");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), page_call("setStatus", {"error", "Erreur", error}));
  EXPECT_FALSE(api.listening());
  EXPECT_FALSE(api.get_state()["listening"].get<bool>());
  EXPECT_TRUE(capture.opened_requests().empty());
  EXPECT_TRUE(recorder.names().empty());
}

}  // namespace
}  // namespace quorix
