// Audio and listening settings through the controller: the file read at construction, the
// setters with their bounds and saves, the device list and the choice of the microphone.
#include "support/json_file.h"
#include "tests/app/input_api_fixture.h"

namespace quorix::test {
namespace {

// Gives the tests a view of the settings file next to the answers of the setters.
class AudioSettingsTest : public InputApiFixture {
 protected:
  // Read anew at each call, so it shows what is on disk and not what the controller holds in
  // memory.
  Json saved() const { return read_json_file(dir / "audio_config.json"); }
  // Serves to prove that a setter did not save: with the file absent beforehand, a save would
  // create it.
  bool saved_exists() const { return std::filesystem::exists(dir / "audio_config.json"); }
};

TEST_F(AudioSettingsTest, ConstructionReadsAndBoundsTheFile) {
  // The file has to be there before the controller is built. It starts with a UTF-8 byte order
  // mark, which must not spoil the reading, and its values are off in different ways: gain 5 is
  // cut to 3.0, gate -10 is raised to 0, the unknown mode and layout fall back to their defaults,
  // and the hotkeys are trimmed and lower-cased.
  write_file_atomic(dir / "audio_config.json",
                    "\xEF\xBB\xBF"
                    R"({"input_device":"USB Mic","mic_gain":5,"mic_gate":-10,
                        "listen_mode":"loud","listen_hotkey":"CTRL+F9","kb_layout":"dvorak",
                        "profile_cycle_hotkey":" Alt+P "})");
  make_input_api();
  const settings::AudioConfig config = api->listening_service().audio_settings();
  EXPECT_EQ(config.input_device, "USB Mic");
  EXPECT_EQ(config.mic_gain, 3.0);
  EXPECT_EQ(config.mic_gate, 0);
  EXPECT_EQ(config.listen_mode, "always");
  EXPECT_EQ(config.listen_hotkey, "ctrl+f9");
  EXPECT_EQ(config.kb_layout, "azerty_fr");
  EXPECT_EQ(config.profile_cycle_hotkey, "alt+p");
  const Json state = api->get_state();
  EXPECT_EQ(state["listenHotkey"], "ctrl+f9");
  EXPECT_EQ(state["profileCycleHotkey"], "alt+p");
  EXPECT_TRUE(state["listenHotkeyAvailable"].get<bool>());
}

TEST_F(AudioSettingsTest, SettersAnswerTheValueInForceAndSaveOnlyWhatTheyAccept) {
  make_input_api();
  // Text is no number, so the gain in force, 1.0, is answered and nothing is written. The 0
  // further down is a number: it is raised to the lower bound 0.1 and saved.
  EXPECT_EQ(api->listening_service().set_mic_gain("fort"), 1.0);
  EXPECT_FALSE(saved_exists());
  EXPECT_EQ(api->listening_service().set_mic_gain(0), 0.1);
  EXPECT_EQ(saved()["mic_gain"], 0.1);
  // Fractions are cut off, not rounded: 250.99 gives 250. A gate above the range becomes 4000, and
  // that value stays when text follows.
  EXPECT_EQ(api->listening_service().set_mic_gate(250.99), 250);
  EXPECT_EQ(api->listening_service().set_mic_gate(99999), 4000);
  EXPECT_EQ(api->listening_service().set_mic_gate("x"), 4000);
  EXPECT_EQ(saved()["mic_gate"], 4000);

  // Spaces around the mode are dropped, and the answer carries the related listening fields along
  // with the mode.
  Json payload = api->listening_service().set_listen_mode(" toggle_key ");
  EXPECT_EQ(payload, (Json{{"listenMode", "toggle_key"},
                           {"listenHotkey", nullptr},
                           {"listenHotkeyAvailable", true},
                           {"kbLayout", "azerty_fr"}}));
  EXPECT_EQ(api->listening_service().set_listen_mode("nope")["listenMode"], "toggle_key");
  // A joystick hotkey is trimmed but keeps its case, as the device name "Pad" is part of it; a
  // keyboard hotkey such as "Ctrl+A" is lower-cased.
  EXPECT_EQ(api->listening_service().set_listen_hotkey(R"( joy:{"name":"Pad","button":1} )")["listenHotkey"],
            R"(joy:{"name":"Pad","button":1})");
  EXPECT_EQ(api->listening_service().set_listen_hotkey("Ctrl+A")["listenHotkey"], "ctrl+a");
  // Blank text clears the hotkey, which then reads as null.
  EXPECT_EQ(api->listening_service().set_listen_hotkey("  ")["listenHotkey"], nullptr);

  EXPECT_EQ(api->listening_service().set_kb_layout("qwerty"), "qwerty");
  // With the file gone, any save by the calls that follow would show, because it would create the
  // file again.
  std::filesystem::remove(dir / "audio_config.json");
  EXPECT_EQ(api->listening_service().set_kb_layout("qwerty"), "qwerty");  // already in force: no save
  EXPECT_EQ(api->listening_service().set_kb_layout("colemak"), "qwerty");
  EXPECT_FALSE(saved_exists());

  EXPECT_EQ(api->listening_service().set_reactivity("fast"), "fast");  // the default, already in force: no save
  EXPECT_EQ(api->listening_service().set_reactivity("turbo"), "fast");
  EXPECT_FALSE(saved_exists());
  EXPECT_EQ(api->listening_service().set_reactivity(" very_fast "), "very_fast");
  EXPECT_EQ(api->get_state()["reactivity"], "very_fast");

  // The device name loses its outer spaces only; null goes back to the system's default device.
  EXPECT_EQ(api->listening_service().set_input_device("  Micro USB "), (Json{{"ok", true}, {"selected", "Micro USB"}}));
  EXPECT_TRUE(logged("Micro sélectionné : Micro USB"));
  EXPECT_EQ(api->listening_service().set_input_device(nullptr), (Json{{"ok", true}, {"selected", nullptr}}));
  EXPECT_TRUE(logged("Micro : retour au périphérique par défaut du système."));
  // The whole file is compared. It was removed further up, so the gain of 0.1 and the gate of 4000
  // can only have come from the settings held in memory: a save writes all fields, not just the
  // changed one.
  EXPECT_EQ(saved(), (Json{{"input_device", nullptr},
                           {"mic_gain", 0.1},
                           {"mic_gate", 4000},
                           {"listen_mode", "toggle_key"},
                           {"listen_hotkey", nullptr},
                           {"kb_layout", "qwerty"},
                           {"profile_cycle_hotkey", nullptr},
                           {"reactivity", "very_fast"}}));
}

TEST_F(AudioSettingsTest, DeviceListAndTheChosenMicrophoneByName) {
  // The entry whose last number is 0 is left out of the list below. Two devices share a name on
  // purpose, so that a choice by name is ambiguous.
  audio.set_devices(
      {{0, "Sortie HDMI", 0}, {1, "Micro USB", 1}, {2, "Interne", 2}, {3, "Micro USB", 1}});
  audio.set_default_input(AudioDeviceInfo{2, "Interne", 2});
  make_input_api();
  api->listening_service().set_input_device("Micro USB");
  const Json devices = api->listening_service().get_audio_devices();
  // Devices with the same name both stay in the list, told apart by their index, and the default
  // is marked by index 2.
  EXPECT_EQ(devices["devices"],
            (Json::array({{{"index", 1}, {"name", "Micro USB"}, {"isSystemDefault", false}},
                          {{"index", 2}, {"name", "Interne"}, {"isSystemDefault", true}},
                          {{"index", 3}, {"name", "Micro USB"}, {"isSystemDefault", false}}})));
  EXPECT_EQ(devices["selected"], "Micro USB");
  EXPECT_EQ(devices["gateMax"], 4000);

  EXPECT_EQ(api->listening_service().resolve_input_device(), 1);  // the first of two with that name
  // The name is accepted without such a device being present. Resolving it then gives no index,
  // which stands for the default device, and logs a warning.
  api->listening_service().set_input_device("Casque débranché");
  EXPECT_EQ(api->listening_service().resolve_input_device(), std::nullopt);
  EXPECT_TRUE(
      logged("[Avertissement] Micro sélectionné introuvable (Casque débranché), retour "
             "au périphérique par défaut."));
  EXPECT_EQ(api->listening_service().audio_settings().input_device, "Casque débranché");  // kept for later

  // A second controller without audio must still answer, with an empty list.
  Facilities no_audio;
  no_audio.audio = false;
  make_input_api(no_audio);
  EXPECT_EQ(api->listening_service().get_audio_devices()["devices"], Json::array());
}

TEST_F(AudioSettingsTest, MicMonitorFeedsTheMeterOnlyWhileNotListening) {
  make_input_api();
  EXPECT_EQ(api->listening_service().start_mic_monitor(), (Json{{"ok", true}}));
  // The stream is opened in the background, so the block may only be fed once it has started.
  ASSERT_TRUE(audio.wait_for_started_stream(10.0));
  EXPECT_EQ(audio.opened_requests().at(0).frames_per_block, 2048);
  // 4096 bytes are 2048 samples of 16 bits, low byte first: 0x10 and 0x27 make 0x2710, which is
  // 10000.
  std::string block(4096, '\0');
  block[0] = static_cast<char>(0x10);
  block[1] = static_cast<char>(0x27);  // 10000 in the first of 2048 samples
  audio.feed(block);
  // The level is the root mean square of the block: 10000 divided by the square root of 2048 is
  // about 220.97, cut to 220.
  EXPECT_EQ(pushes_of("micLevelUpdate").back(), Json::array({220}));

  // Listening takes the meter over: the monitor stops, and a start does nothing meanwhile.
  std::filesystem::create_directories(dir / "model");
  // An empty model folder is enough for the start to be accepted here.
  ASSERT_EQ(api->listening_service().start_listening((dir / "model").string())["ok"], true);
  // The second stream opened is the one for listening.
  ASSERT_TRUE(audio.wait_for_opened(2, 10.0));
  // The answer is ok although nothing is started; the count of two streams further down proves
  // that no third one was opened.
  EXPECT_EQ(api->listening_service().start_mic_monitor(), (Json{{"ok", true}}));
  api->listening_service().stop_listening();
  ASSERT_TRUE(audio.wait_for_all_closed(10.0));
  EXPECT_EQ(audio.opened_requests().size(), 2u);
  EXPECT_EQ(api->listening_service().stop_mic_monitor(), (Json{{"ok", true}}));
}

}  // namespace
}  // namespace quorix::test
