/*
 * Tests how the audio settings are read, bounded and saved, how a microphone's name becomes a
 * device index, and how the microphone monitor runs. The file tests write JSON into a temporary
 * folder and load it back, while the setter tests call the same settings' choice functions
 * directly. Device and monitor tests use a FakeAudioCapture whose lists, blocks and failures the
 * test decides, and a FakeClock sets the pace of the levels. Log lines and levels may come from
 * the monitor's own threads, so they are kept under mutexes and read as copies.
 */
#include "settings/audio_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/test/audio/fake_audio_capture.h"
#include "settings/mic_monitor.h"
#include "settings/settings_texts.h"
#include "support/clock.h"
#include "support/json_file.h"
#include "tests/common/temp_dir.h"

namespace quorix::settings {
namespace {

constexpr double WAIT_S = 10.0;  // a safety limit for the other threads, never a measure

// Keeps each log call as "kind:message", so an expected error reads "error:" followed by its text.
// fn() captures `this`: the object must outlive whatever holds the function.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogFn fn() {
    return [this](std::string_view msg, std::string_view kind) {
      std::lock_guard lock(mutex);
      lines.push_back(std::string(kind) + ":" + std::string(msg));
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

class AudioConfigFile : public ::testing::Test {
 public:
  // Writes over the same file each time, so a case sees nothing of the one before it.
  AudioConfig load_text(std::string_view text) {
    test::write_text(file, text);
    return load_audio_config(file);
  }
  test::TempDir dir;
  // Only the path: the file does not exist until a test writes it, which the "missing" check below
  // depends on.
  std::filesystem::path file = dir / AUDIO_CONFIG_FILE;
};

TEST_F(AudioConfigFile, UnusableFilesGiveTheDefaults) {
  const AudioConfig defaults;
  EXPECT_EQ(load_audio_config(file), defaults);  // missing
  // Broken JSON, valid JSON that is not an object, and an empty file all end the same way:
  // defaults, without an exception.
  for (std::string_view text : {"{ pas du json", "[1, 2]", "\"texte\"", "", "null"}) {
    EXPECT_EQ(load_text(text), defaults) << text;
  }
  // The values are also spelled out, since the comparisons above would hold whatever the defaults
  // were.
  EXPECT_EQ(defaults.mic_gain, 1.0);
  EXPECT_EQ(defaults.mic_gate, 0);
  EXPECT_EQ(defaults.listen_mode, "always");
  EXPECT_EQ(defaults.kb_layout, "azerty_fr");
  EXPECT_FALSE(defaults.input_device || defaults.listen_hotkey || defaults.profile_cycle_hotkey);
}

TEST_F(AudioConfigFile, EachValueIsConvertedAndBounded) {
  // `holds` checks the one field that its JSON sets; a lambda per case lets fields of different
  // types share the table.
  struct Case {
    const char* json;
    std::function<bool(const AudioConfig&)> holds;
  };
  // A number out of range goes to the nearest bound (gain 0.1 to 3.0, gate 0 to 4000), while a
  // value that can't be converted gives the default. The gate drops its decimals, 250.9 becoming
  // 250, yet as text it must be a whole number: " 12 " gives 12 but "12.5" gives 0. Choices must
  // match exactly, so "Push_To_Talk" falls back to "always". Hotkeys are trimmed and put in lower
  // case; blank text, false and an empty list mean none.
  const std::vector<Case> cases = {
      {R"({"mic_gain": 5})", [](const AudioConfig& c) { return c.mic_gain == 3.0; }},
      {R"({"mic_gain": 0})", [](const AudioConfig& c) { return c.mic_gain == 0.1; }},
      {R"({"mic_gain": "1.5"})", [](const AudioConfig& c) { return c.mic_gain == 1.5; }},
      {R"({"mic_gain": "fort"})", [](const AudioConfig& c) { return c.mic_gain == 1.0; }},
      {R"({"mic_gain": null})", [](const AudioConfig& c) { return c.mic_gain == 1.0; }},
      {R"({"mic_gate": -10})", [](const AudioConfig& c) { return c.mic_gate == 0; }},
      {R"({"mic_gate": 4001})", [](const AudioConfig& c) { return c.mic_gate == 4000; }},
      {R"({"mic_gate": 1e300})", [](const AudioConfig& c) { return c.mic_gate == 4000; }},
      {R"({"mic_gate": 250.9})", [](const AudioConfig& c) { return c.mic_gate == 250; }},
      {R"({"mic_gate": " 12 "})", [](const AudioConfig& c) { return c.mic_gate == 12; }},
      {R"({"mic_gate": "12.5"})", [](const AudioConfig& c) { return c.mic_gate == 0; }},
      {R"({"mic_gate": true})", [](const AudioConfig& c) { return c.mic_gate == 1; }},
      {R"({"listen_mode": "push_to_talk"})",
       [](const AudioConfig& c) { return c.listen_mode == "push_to_talk"; }},
      {R"({"listen_mode": "Push_To_Talk"})",
       [](const AudioConfig& c) { return c.listen_mode == "always"; }},
      {R"({"kb_layout": "qwerty"})", [](const AudioConfig& c) { return c.kb_layout == "qwerty"; }},
      {R"({"kb_layout": "dvorak"})",
       [](const AudioConfig& c) { return c.kb_layout == "azerty_fr"; }},
      {R"({"reactivity": "very_fast"})",
       [](const AudioConfig& c) { return c.reactivity == "very_fast"; }},
      {R"({"reactivity": "Rapide"})", [](const AudioConfig& c) { return c.reactivity == "fast"; }},
      {R"({"reactivity": 1})", [](const AudioConfig& c) { return c.reactivity == "fast"; }},
      {R"({"listen_hotkey": " CTRL+F9 "})",
       [](const AudioConfig& c) { return c.listen_hotkey == "ctrl+f9"; }},
      {R"({"listen_hotkey": " joy:{\"name\":\"Manette X\",\"button\":3} "})",
       [](const AudioConfig& c) {
         // The outer spaces go, but the capitals stay: after "joy:" comes JSON with a controller's
         // name, which lower case would change.
         return c.listen_hotkey == R"(joy:{"name":"Manette X","button":3})";
       }},
      {R"({"listen_hotkey": "   "})", [](const AudioConfig& c) { return !c.listen_hotkey; }},
      {R"({"listen_hotkey": false})", [](const AudioConfig& c) { return !c.listen_hotkey; }},
      {R"({"listen_hotkey": []})", [](const AudioConfig& c) { return !c.listen_hotkey; }},
      {R"({"profile_cycle_hotkey": "Ctrl+Shift+P"})",
       [](const AudioConfig& c) { return c.profile_cycle_hotkey == "ctrl+shift+p"; }},
      {R"({"profile_cycle_hotkey": ""})",
       [](const AudioConfig& c) { return !c.profile_cycle_hotkey; }},
      {R"({"input_device": "Micro [USB Audio]"})",
       [](const AudioConfig& c) { return c.input_device == "Micro [USB Audio]"; }},
      {R"({"input_device": 3})", [](const AudioConfig& c) { return !c.input_device; }},
  };
  // The failing case's JSON is printed, as the lambdas leave nothing else to tell the cases apart.
  for (const auto& c : cases) EXPECT_TRUE(c.holds(load_text(c.json))) << c.json;
}

TEST_F(AudioConfigFile, AHotkeyThatIsNotTextEndsTheReading) {
  // The number 5 as listen_hotkey stops the reading there. The four settings ahead of it keep the
  // file's values, while kb_layout and profile_cycle_hotkey keep their defaults although "qwerty"
  // and "f2" are valid. Compare false or [] above, which just mean no hotkey.
  const AudioConfig c = load_text(
      R"({"input_device": "Casque", "mic_gain": 2, "mic_gate": 30, "listen_mode": "toggle_key",)"
      R"( "listen_hotkey": 5, "kb_layout": "qwerty", "profile_cycle_hotkey": "f2"})");
  EXPECT_EQ(c.input_device, "Casque");
  EXPECT_EQ(c.mic_gain, 2.0);
  EXPECT_EQ(c.mic_gate, 30);
  EXPECT_EQ(c.listen_mode, "toggle_key");
  EXPECT_FALSE(c.listen_hotkey);
  EXPECT_EQ(c.kb_layout, "azerty_fr");
  EXPECT_FALSE(c.profile_cycle_hotkey);
}

TEST_F(AudioConfigFile, SavedInTheFilesFormatAndReadBack) {
  AudioConfig config;
  config.input_device = "Micro « Bureau »";
  // A whole gain must still be written as 1.0, not 1.
  config.mic_gain = 1.0;
  config.mic_gate = 250;
  config.listen_mode = "push_to_talk";
  config.listen_hotkey = R"(joy:{"name":"Pad"})";
  config.profile_cycle_hotkey = "ctrl+f10";
  config.reactivity = "standard";
  persist_audio_config(file, config);
  // The exact text is compared, so the order of the keys, the two-space indent, the unescaped
  // accents and quotes « » and the missing final line end are all fixed. kb_layout was not set
  // above and is still written, with its default.
  const std::string expected =
      "{\n"
      "  \"input_device\": \"Micro « Bureau »\",\n"
      "  \"mic_gain\": 1.0,\n"
      "  \"mic_gate\": 250,\n"
      "  \"listen_mode\": \"push_to_talk\",\n"
      "  \"listen_hotkey\": \"joy:{\\\"name\\\":\\\"Pad\\\"}\",\n"
      "  \"kb_layout\": \"azerty_fr\",\n"
      "  \"profile_cycle_hotkey\": \"ctrl+f10\",\n"
      "  \"reactivity\": \"standard\"\n"
      "}";
  EXPECT_EQ(test::read_text(file), expected);
  EXPECT_EQ(load_audio_config(file), config);

  // With a byte-order mark, and with the six keys that a reset writes.
  test::write_text(file, "\xEF\xBB\xBF" + expected);
  EXPECT_EQ(load_audio_config(file), config);
  Json six = audio_config_json(config);
  // Without these two keys, the load must give no cycle hotkey and the default reactivity.
  // `config` has "ctrl+f10" and "standard", so a value left over from the earlier file would show.
  six.erase("profile_cycle_hotkey");
  six.erase("reactivity");
  save_audio_config(file, six);
  AudioConfig without = config;
  without.profile_cycle_hotkey.reset();
  without.reactivity = DEFAULT_REACTIVITY;
  EXPECT_EQ(load_audio_config(file), without);
}

// The setters differ from the file's reading in what they do with a value they can't use: they
// return nothing, where the file gives the default. Text "fort" as a gain is refused here but
// reads as 1.0 from the file.
TEST(AudioSetterRules, ValuesInForceAfterTheirBounds) {
  EXPECT_EQ(mic_gain_choice("0"), 0.1);
  EXPECT_EQ(mic_gain_choice(2.5), 2.5);
  EXPECT_EQ(mic_gain_choice(9), 3.0);
  EXPECT_FALSE(mic_gain_choice("fort"));
  EXPECT_FALSE(mic_gain_choice(nullptr));
  EXPECT_EQ(mic_gate_choice(250.999), 250);
  EXPECT_EQ(mic_gate_choice("-3"), 0);
  // Text is read as a decimal number here, then cut and bounded: "1e9" gives 4000 and "12.7" gives
  // 12, while the file's reading turns "12.5" down.
  EXPECT_EQ(mic_gate_choice("1e9"), 4000);
  EXPECT_EQ(mic_gate_choice("12.7"), 12);
  EXPECT_FALSE(mic_gate_choice("beaucoup"));
  EXPECT_FALSE(mic_gate_choice(Json::array()));

  // Choices lose their outer white space, line ends included, but not their case: " toggle_key "
  // passes and "TOGGLE_KEY" does not.
  EXPECT_EQ(listen_mode_choice(" toggle_key "), "toggle_key");
  EXPECT_FALSE(listen_mode_choice("TOGGLE_KEY"));
  EXPECT_FALSE(listen_mode_choice(3));
  EXPECT_EQ(kb_layout_choice("azerty_be\n"), "azerty_be");
  EXPECT_FALSE(kb_layout_choice("bépo"));
  EXPECT_EQ(reactivity_choice(" very_fast "), "very_fast");
  EXPECT_FALSE(reactivity_choice("Très rapide"));
  EXPECT_FALSE(reactivity_choice(nullptr));

  EXPECT_EQ(listen_hotkey_choice(" Ctrl+F9 "), "ctrl+f9");
  // The space and the capitals inside the joy text must come through unchanged.
  EXPECT_EQ(listen_hotkey_choice(R"(joy:{"name":"Pad X"})"), R"(joy:{"name":"Pad X"})");
  EXPECT_EQ(listen_hotkey_choice("JOY:X"), "joy:x");  // the prefix is "joy:" exactly
  EXPECT_FALSE(listen_hotkey_choice(" "));
  EXPECT_FALSE(listen_hotkey_choice(nullptr));
  EXPECT_EQ(profile_cycle_hotkey_choice(" Joy:Z "), "joy:z");
  EXPECT_FALSE(profile_cycle_hotkey_choice(""));

  // Only the ends are trimmed. The name's case is kept, since resolve_input_device compares it
  // exactly.
  EXPECT_EQ(input_device_choice("  Casque USB "), "Casque USB");
  EXPECT_FALSE(input_device_choice("   "));
  EXPECT_FALSE(input_device_choice(nullptr));
  EXPECT_EQ(input_device_log_line(std::string("Casque USB")), mic_selected_text("Casque USB"));
  EXPECT_EQ(input_device_log_line(std::nullopt), MIC_DEFAULT_DEVICE_TEXT);
}

class AudioDevices : public ::testing::Test {
 public:
  AudioDevices() {
    // Each device is its index, its name and its number of input channels; 0 channels marks an
    // output. "Micro USB" appears three times, as two inputs and one output, so that a lookup by
    // name has to choose.
    capture.set_devices({
        {0, "Haut-parleurs", 0},
        {1, "Micro USB", 1},
        {2, "", 2},
        {3, "Micro USB", 0},  // an output with the same name
        {4, "micro usb", 1},
        {5, "Micro USB", 2},  // the same microphone through another host interface
    });
    // The default is index 5, not 1, though both have the same name; the page's list below depends
    // on this.
    capture.set_default_input(AudioDeviceInfo{5, "Micro USB", 2});
  }
  FakeAudioCapture capture;
  LogLines log;
};

TEST_F(AudioDevices, ResolutionByExactNameAmongInputs) {
  // No chosen name means the system's default: no index, and nothing in the log.
  EXPECT_EQ(resolve_input_device(&capture, std::nullopt, log.fn()), std::nullopt);
  // Inputs 1 and 5 both match, and the first wins. The other case, "micro usb", is a different
  // device, index 4.
  EXPECT_EQ(resolve_input_device(&capture, std::string("Micro USB"), log.fn()), 1);
  EXPECT_EQ(resolve_input_device(&capture, std::string("micro usb"), log.fn()), 4);
  EXPECT_TRUE(log.get().empty());

  // A name not in the list, a list that can't be read and a missing capture all give the same
  // result: no index and this one line, hence three copies of it at the end.
  const std::string warning = "error:" + mic_not_found_text("Casque");
  EXPECT_EQ(resolve_input_device(&capture, std::string("Casque"), log.fn()), std::nullopt);
  capture.fail_devices("liste illisible");
  EXPECT_EQ(resolve_input_device(&capture, std::string("Casque"), log.fn()), std::nullopt);
  EXPECT_EQ(resolve_input_device(nullptr, std::string("Casque"), log.fn()), std::nullopt);
  EXPECT_EQ(log.get(), (std::vector<std::string>{warning, warning, warning}));
}

TEST_F(AudioDevices, PageListOfInputs) {
  const Json payload =
      audio_devices_payload(&capture, std::string("Micro USB"), 1.5, 300, log.fn());
  // Outputs 0 and 3 are left out, and device 2, which has no name, gets a text made from its
  // index. The system default is marked by name, not by index: the default is 5, but 1 has the
  // same name and is marked too, while "micro usb" is not.
  const Json expected = {
      {"devices",
       {
           {{"index", 1}, {"name", "Micro USB"}, {"isSystemDefault", true}},
           {{"index", 2}, {"name", unnamed_device_text(2)}, {"isSystemDefault", false}},
           {{"index", 4}, {"name", "micro usb"}, {"isSystemDefault", false}},
           {{"index", 5}, {"name", "Micro USB"}, {"isSystemDefault", true}},
       }},
      {"selected", "Micro USB"},
      {"gain", 1.5},
      {"gate", 300},
      {"gateMax", 4000},
  };
  EXPECT_EQ(payload, expected);
  EXPECT_TRUE(log.get().empty());

  // Without a known default the list is still whole, with no device marked. The failure itself is
  // not logged: the check further down finds only the line about the list.
  capture.fail_default_input("pas de défaut");
  const Json without_default = audio_devices_payload(&capture, std::nullopt, 1.0, 0, log.fn());
  EXPECT_EQ(without_default["devices"].size(), 4u);
  for (const auto& d : without_default["devices"]) EXPECT_EQ(d["isSystemDefault"], false);

  // When the list fails, the page still gets its other fields, with `selected` null as no name was
  // passed, and the reason goes to the log.
  capture.fail_devices("liste illisible");
  const Json failed = audio_devices_payload(&capture, std::nullopt, 1.0, 0, log.fn());
  EXPECT_EQ(failed["devices"], Json::array());
  EXPECT_EQ(failed["selected"], nullptr);
  EXPECT_EQ(failed["gateMax"], 4000);
  EXPECT_EQ(log.get(),
            std::vector<std::string>{"error:" + device_list_failed_text("liste illisible")});

  EXPECT_EQ(audio_devices_payload(nullptr, std::nullopt, 1.0, 0, log.fn())["devices"],
            Json::array());
  // Still the one line from before: with no capture the list is empty without a word, whereas
  // resolve_input_device logs in that case.
  EXPECT_EQ(log.get().size(), 1u);
}

// Builds a monitor over the fake capture, with hooks that read and write this fixture. `monitor`
// is declared last so that it is destroyed first, while the clock, the capture, last_push and the
// members its hooks use still exist.
class MicMonitorTest : public ::testing::Test {
 public:
  MicMonitorTest() {
    MicMonitorHooks hooks;
    hooks.is_listening = [this] { return listening.load(); };
    // A fixed index, which the first test looks for in the request to open the stream.
    hooks.resolve_input_device = [] { return std::optional<int>(7); };
    hooks.push_mic_level = [this](int level) {
      std::lock_guard lock(mutex);
      levels.push_back(level);
    };
    hooks.log = log.fn();
    monitor = std::make_unique<MicMonitor>(&capture, clock, last_push, std::move(hooks));
  }
  std::vector<int> pushed() {
    std::lock_guard lock(mutex);
    return levels;
  }
  // One block of 2048 equal 16-bit samples, low byte first. The value is made unsigned before the
  // shift so that a negative one splits cleanly: -900 becomes 0xFC7C, sent as 7C then FC. With
  // equal samples, the expected level is simply the value without its sign.
  static std::string block(std::int16_t value) {
    std::string out;
    for (int i = 0; i < 2048; ++i) {
      out.push_back(static_cast<char>(static_cast<std::uint16_t>(value) & 0xFF));
      out.push_back(static_cast<char>(static_cast<std::uint16_t>(value) >> 8));
    }
    return out;
  }

  FakeClock clock;
  FakeAudioCapture capture;
  // Shared with the monitor, as the time of the last level pushed by either stream; the first test
  // sets it in the listening stream's place.
  std::atomic<double> last_push{0.0};
  std::atomic<bool> listening{false};
  LogLines log;
  std::mutex mutex;
  std::vector<int> levels;
  std::unique_ptr<MicMonitor> monitor;
};

TEST_F(MicMonitorTest, PushesTheRawLevelPacedWithTheListeningStream) {
  EXPECT_EQ(monitor->start_mic_monitor(), (Json{{"ok", true}}));
  EXPECT_EQ(monitor->start_mic_monitor(), (Json{{"ok", true}}));  // absorbed
  // The stream opens on the monitor's own thread, so the test must wait for it before it looks at
  // the requests or feeds a block.
  ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));
  const auto requests = capture.opened_requests();
  // One request after two starts: the second start joined the running monitor.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].device, std::optional<int>(7));
  EXPECT_EQ(requests[0].frames_per_block, 2048);
  EXPECT_EQ(requests[0].sample_rate_hz, 16000);
  EXPECT_EQ(requests[0].channels, 1);

  // Goes out at once. The block 0.064 s later is dropped, and the one 0.128 s after the first goes
  // out as 900, the size of -900. The last comes 0.1 s after last_push and is dropped too, which
  // leaves 700 and 900.
  ASSERT_TRUE(capture.feed(block(700)));
  clock.advance_s(0.064);
  ASSERT_TRUE(capture.feed(block(800)));  // too soon
  clock.advance_s(0.064);
  ASSERT_TRUE(capture.feed(block(-900)));
  last_push = clock.now_s();  // the listening stream pushed meanwhile
  clock.advance_s(0.1);
  ASSERT_TRUE(capture.feed(block(1000)));
  EXPECT_EQ(pushed(), (std::vector<int>{700, 900}));

  EXPECT_EQ(monitor->stop_mic_monitor(), (Json{{"ok", true}}));
  ASSERT_TRUE(capture.wait_for_all_closed(WAIT_S));
  // stop_mic_monitor only asks for the end; running() can be checked for certain once the threads
  // are done.
  monitor->wait_for_threads_for_tests();
  EXPECT_FALSE(monitor->running());
  EXPECT_TRUE(log.get().empty());
}

TEST_F(MicMonitorTest, NothingWhileListeningAndAStopThenStartKeepsAMonitor) {
  listening = true;
  monitor->start_mic_monitor();
  // No stop is needed here: with the listening on, the run ends by itself and never opens a
  // stream.
  monitor->wait_for_threads_for_tests();
  EXPECT_TRUE(capture.opened_requests().empty());
  EXPECT_FALSE(monitor->running());

  listening = false;
  monitor->start_mic_monitor();
  ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));
  // The start follows without waiting, so the first run may still be closing its stream when the
  // second begins.
  monitor->stop_mic_monitor();
  monitor->start_mic_monitor();
  EXPECT_TRUE(monitor->running());
  // The first run's stream closes; the second run opens its own and keeps it.
  ASSERT_TRUE(capture.wait_for_opened(2, WAIT_S));
  ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));
  // Checked again once the second stream is up: the end of the first run must not mark the second
  // as stopped.
  EXPECT_TRUE(monitor->running());
  monitor->stop_mic_monitor();
  ASSERT_TRUE(capture.wait_for_all_closed(WAIT_S));
}

TEST_F(MicMonitorTest, StreamFailuresAreLogged) {
  // With an empty reason, the text is just the part ahead of it, so each expected line is this
  // prefix plus the reason given to the fake.
  const std::string prefix = "error:" + mic_monitor_failed_text("");
  capture.fail_open("Périphérique occupé");
  monitor->start_mic_monitor();
  monitor->wait_for_threads_for_tests();
  EXPECT_EQ(log.get(), std::vector<std::string>{prefix + "Périphérique occupé"});
  EXPECT_FALSE(monitor->running());

  // Clears the planned failure, so that the next start can open its stream. It also shows that a
  // failed run does not block a new one.
  capture.fail_open(std::nullopt);
  monitor->start_mic_monitor();
  ASSERT_TRUE(capture.wait_for_started_stream(WAIT_S));
  // Breaks a stream that is already running, where the first failure came at its opening.
  capture.break_stream("Périphérique débranché");
  monitor->wait_for_threads_for_tests();
  // The last line only, as the log still holds the opening failure from above.
  EXPECT_EQ(log.get().back(), prefix + "Périphérique débranché");
  // A broken stream must be closed too, not only reported.
  EXPECT_EQ(capture.open_streams(), 0);

  // No capture at all, and only the log hook is given. start_mic_monitor still returns, and the
  // missing module is told through the log like any other failure.
  MicMonitor without(nullptr, clock, last_push,
                     MicMonitorHooks{nullptr, nullptr, nullptr, log.fn()});
  without.start_mic_monitor();
  without.wait_for_threads_for_tests();
  EXPECT_EQ(log.get().back(), prefix + "Le module PortAudio est manquant.");
}

}  // namespace
}  // namespace quorix::settings
