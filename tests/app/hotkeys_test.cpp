// The listen hotkey's poll loop (push-to-talk and toggle), its start and stop rules, and the
// profile-cycle hotkey, on the recording keyboard hook and the fake joystick layer.
#include <algorithm>
#include <string>
#include <vector>

#include "app/listening_texts.h"
#include "support/json_file.h"
#include "tests/app/input_api_fixture.h"

namespace quorix::test {
namespace {

// The poll loop wakes only once the clock has reached the end of its sleep. A value shorter than
// the loop's own wait would leave it asleep, and step() would then give up after its ten seconds
// of real time and return false.
constexpr double PASS_S = 0.05;  // longer than one pass: each step runs exactly one

// Time stands still between steps, so the test thread decides when the poll loop runs. Keys,
// buttons and pads are changed between passes, and the loop sees them when the next step wakes it.
class HotkeysTest : public InputApiFixture {
 protected:
  // Runs passes until `condition` holds, at most `max_passes`.
  bool passes_until(const std::function<bool()>& condition, int max_passes = 100) {
    for (int i = 0; i < max_passes; ++i) {
      // Tested before the first step, so a condition that already holds costs no pass.
      if (condition()) return true;
      // A false step means that no thread slept, or none went back to sleep, in the time allowed.
      // The loop has ended or is stuck, so more passes would only add more waiting.
      if (!step_clock.step(PASS_S)) return false;
    }
    // The loop above tests before each pass, so the effect of the last one is looked at here: with
    // max_passes at 2, the condition is tested up to three times.
    return condition();
  }
  void passes(int n) {
    // ASSERT_TRUE returns from this helper only. The calling test is marked as failed but runs on
    // to its next line.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(step_clock.step(PASS_S));
  }
  std::vector<std::string> gate_pushes() const {
    std::vector<std::string> out;
    // Each push is an array of decoded arguments. The first one is turned back into JSON text, so
    // the gate's states compare as "true" and "false".
    for (const Json& args : pushes_of("micGateUpdate")) out.push_back(args[0].dump());
    return out;
  }
  // The keyboard hook records its queries as text, "name f9" for a key tested by its name. Keys
  // tested by scan code are recorded as "scan 86" and are not counted here.
  std::size_t name_queries(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& call : keyboard.calls())
      if (call == "name " + name) ++n;
    return n;
  }
  void start_listening_on_a_folder() {
    // An empty folder is enough, since the scripted speech engine stands in for a real model.
    // Tests that call this end with stop_listening().
    std::filesystem::create_directories(dir / "model");
    ASSERT_EQ(api->listening_service().start_listening((dir / "model").string())["ok"], true);
  }
};

TEST_F(HotkeysTest, PushToTalkFollowsTheWholeCombination) {
  make_input_api();
  // The hotkey is given in mixed case while the keys are pressed as "ctrl" and "f9", so the test
  // also needs the names to match whatever their case.
  api->listening_service().set_listen_hotkey("Ctrl+F9");
  api->listening_service().set_listen_mode("push_to_talk");
  EXPECT_TRUE(api->listening_service().hotkey_poll_running());
  EXPECT_FALSE(api->listening_service().mic_gate_open());  // shut as soon as the mode is chosen
  EXPECT_EQ(gate_pushes().back(), "false");

  keyboard.press("ctrl");
  passes(2);
  EXPECT_FALSE(api->listening_service().mic_gate_open());  // one key of two
  keyboard.press("f9");
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); }, 2));
  // F9 stays down: losing one key of the combination is enough to shut the gate.
  keyboard.release("ctrl");
  EXPECT_TRUE(passes_until([&] { return !api->listening_service().mic_gate_open(); }, 2));
}

TEST_F(HotkeysTest, LayoutTranslatesTheTestedNames) {
  struct Case {
    const char* layout;
    const char* pressed;
    bool opens;
  };
  // The hotkey is "ctrl+q" in each case and only the layout changes the name that is tested. Under
  // azerty_fr, q is looked up as "a", so pressing "a" opens the gate and pressing "q" does not;
  // under qwerty it is the reverse.
  for (const Case& c :
       {Case{"azerty_fr", "a", true}, Case{"azerty_fr", "q", false}, Case{"azerty_be", "a", true},
        Case{"qwerty", "q", true}, Case{"qwerty", "a", false}}) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.pressed);
    // The keyboard belongs to the fixture and outlives each controller, so a key left down by one
    // case would still be held in the next.
    keyboard.release("a");
    keyboard.release("q");
    make_input_api();
    api->listening_service().set_kb_layout(c.layout);
    api->listening_service().set_listen_hotkey("ctrl+q");
    api->listening_service().set_listen_mode("push_to_talk");
    keyboard.press("ctrl");
    keyboard.press(c.pressed);
    // The cases that must stay shut need passes that really ran with the keys down; otherwise a
    // shut gate would prove nothing.
    passes(3);
    EXPECT_EQ(api->listening_service().mic_gate_open(), c.opens);
    keyboard.release("ctrl");
  }
}

TEST_F(HotkeysTest, ToggleFlipsOncePerPressAndOnlyWhileListening) {
  make_input_api();
  api->listening_service().set_kb_layout("qwerty");
  // The iso102 key is followed by scan code 86 and not by name, which is why it is pressed with
  // press_scan_code and why a "scan 86" query is looked for at the end.
  api->listening_service().set_listen_hotkey("ctrl+iso102");
  api->listening_service().set_listen_mode("toggle_key");
  EXPECT_TRUE(api->listening_service().mic_gate_open());  // toggle keeps the gate as it was

  keyboard.press("ctrl");
  keyboard.press_scan_code(86);
  passes(5);  // held for several passes: one press
  EXPECT_TRUE(api->listening_service().mic_gate_open());
  const std::string label = "ctrl + < > \\";
  // A press while nothing listens leaves the gate alone and says so in the journal, once for the
  // whole press and not once per pass.
  EXPECT_EQ(count_logged_prefix(toggle_key_not_listening_text(label)), 1u);
  keyboard.release_scan_code(86);
  // The loop has to see the key up before the next press can count as a new one. Without these
  // passes, the release and the press could fall between two passes and look like one long hold.
  passes(2);

  start_listening_on_a_folder();
  keyboard.press_scan_code(86);
  passes(5);
  EXPECT_FALSE(api->listening_service().mic_gate_open());
  EXPECT_EQ(count_logged_prefix(toggle_key_text(false, label)), 1u);
  keyboard.release_scan_code(86);
  passes(2);
  keyboard.press_scan_code(86);
  passes(2);
  EXPECT_TRUE(api->listening_service().mic_gate_open());
  EXPECT_TRUE(logged(toggle_key_text(true, label)));
  const std::vector<std::string> calls = keyboard.calls();
  EXPECT_GT(std::count(calls.begin(), calls.end(), "scan 86"), 0);
  api->listening_service().stop_listening();
}

// A mouse side button as push-to-talk: followed through the mouse hook while the loop runs, and
// only while the hotkey names a mouse button.
TEST_F(HotkeysTest, PushToTalkOnAMouseSideButton) {
  make_input_api();
  api->listening_service().set_listen_hotkey("mouse4");
  const Json settings = api->listening_service().set_listen_mode("push_to_talk");
  EXPECT_EQ(settings["listenHotkeyAvailable"], true);
  EXPECT_TRUE(api->listening_service().hotkey_poll_running());
  // The hook is put in place while the loop runs, so it is awaited over a few passes. The button
  // events below need it installed.
  ASSERT_TRUE(passes_until([&] { return mouse.installed() == 1; }, 3));
  EXPECT_FALSE(api->listening_service().mic_gate_open());
  mouse.emit(MouseHookAction::Down, MouseHookButton::Back, 8);
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); }, 2));
  mouse.emit(MouseHookAction::Down, MouseHookButton::Forward, 9);  // another button: no change
  // The Forward button is still down here, so a gate that shuts shows that Back alone, the button
  // named by mouse4, decides.
  mouse.emit(MouseHookAction::Up, MouseHookButton::Back, 8);
  EXPECT_TRUE(passes_until([&] { return !api->listening_service().mic_gate_open(); }, 2));
  EXPECT_TRUE(keyboard.calls().empty());  // a mouse button asks nothing of the keyboard

  // Back to a key: the mouse is no longer followed.
  api->listening_service().set_listen_hotkey("f9");
  EXPECT_TRUE(passes_until([&] { return mouse.installed() == 0; }, 3));
}

TEST_F(HotkeysTest, ToggleOnAMouseButtonAndItsLabel) {
  make_input_api();
  start_listening_on_a_folder();
  api->listening_service().set_listen_hotkey("mousemiddle");
  api->listening_service().set_listen_mode("toggle_key");
  ASSERT_TRUE(passes_until([&] { return mouse.installed() == 1; }, 3));
  // The single flip expected below must start from an open gate, or the shut state checked
  // afterwards would prove nothing.
  ASSERT_TRUE(api->listening_service().mic_gate_open());
  mouse.emit(MouseHookAction::Down, MouseHookButton::Middle, 2);
  EXPECT_TRUE(passes_until([&] { return !api->listening_service().mic_gate_open(); }, 2));
  passes(3);  // held: one flip only
  mouse.emit(MouseHookAction::Up, MouseHookButton::Middle, 2);
  passes(2);
  // Still shut after the hold and the release: a second flip, on a later pass or on the button's
  // way up, would have opened it again.
  EXPECT_FALSE(api->listening_service().mic_gate_open());
  EXPECT_TRUE(logged(toggle_key_text(false, "Clic milieu")));
  api->listening_service().stop_listening();
}

TEST_F(HotkeysTest, AMouseHotkeyWithoutTheMouseHookSaysWhichFacilityIsMissing) {
  Facilities no_mouse;
  no_mouse.mouse = false;
  make_input_api(no_mouse);
  api->listening_service().set_listen_hotkey("mouse5");
  const Json settings = api->listening_service().set_listen_mode("push_to_talk");
  EXPECT_EQ(settings["listenHotkeyAvailable"], false);
  EXPECT_FALSE(api->listening_service().hotkey_poll_running());
  // Push-to-talk normally shuts the gate as soon as it is chosen. With no hook to open it again,
  // the user would stay mute, so it is left open.
  EXPECT_TRUE(api->listening_service().mic_gate_open());
  EXPECT_TRUE(logged(hotkey_module_missing_text(MOUSE_HOOK_COMPONENT)));
}

TEST_F(HotkeysTest, JoystickLossOpensTheGateAndWarnsOncePerLoss) {
  const int pad = joysticks.plug("Pad X", "ABCDEF", 4);
  make_input_api();
  // The pad is matched by name and by guid whatever the guid's case: "abcdef" here, "ABCDEF" when
  // plugged. Buttons count from 0, so button 2 is shown as "Bouton 3" in the warning below.
  api->listening_service().set_listen_hotkey(R"(joy:{"name":"Pad X","guid":"abcdef","button":2})");
  api->listening_service().set_listen_mode("push_to_talk");
  // Several pumps of the joystick layer show that the loop is really reading the pad before the
  // shut gate is checked.
  ASSERT_TRUE(passes_until([&] { return joysticks.pump_calls() >= 4; }));
  EXPECT_FALSE(api->listening_service().mic_gate_open());
  joysticks.set_button(pad, 2, true);
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); }, 3));
  joysticks.set_button(pad, 2, false);
  EXPECT_TRUE(passes_until([&] { return !api->listening_service().mic_gate_open(); }, 3));

  const std::string warning = hotkey_pad_missing_text("🕹 Bouton 3", NO_PAD_CONNECTED_TEXT);
  // The text up to the first parenthesis is enough to count the warnings, whatever detail follows
  // in them.
  const std::string warning_start = warning.substr(0, warning.find('('));
  joysticks.unplug(pad);
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); },
                           3));  // never left mute
  // Ten more passes without the pad must not repeat the warning.
  passes(10);
  EXPECT_EQ(count_logged_prefix(warning_start), 1u);
  EXPECT_TRUE(logged(warning));

  const int again = joysticks.plug("Pad X", "ABCDEF", 4);  // the cache renews within 2 s
  // Sixty passes of 0.05 s move the clock by 3 s, more than the 2 s the cache may take to notice
  // the pad. Its button is up, so finding it again shuts the gate.
  EXPECT_TRUE(passes_until([&] { return !api->listening_service().mic_gate_open(); }, 60));
  joysticks.set_button(again, 2, true);
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); }, 3));
  joysticks.unplug(again);
  // Finding the pad again arms the warning anew, so the second loss brings the count to 2.
  EXPECT_TRUE(passes_until([&] { return count_logged_prefix(warning_start) == 2; }, 10));
}

TEST_F(HotkeysTest, MissingFacilityMeansNoLoopAnOpenGateAndAnError) {
  struct Case {
    const char* hotkey;
    bool keyboard;
    bool joysticks;
    const char* module;
  };
  // Each case removes only the facility that its hotkey needs and keeps the other. What is
  // required therefore depends on the hotkey and not on the mode.
  for (const Case& c : {Case{"ctrl+f9", false, true, "touches globales"},
                        Case{R"(joy:{"name":"P","button":1})", true, false, "SDL2"}}) {
    SCOPED_TRACE(c.hotkey);
    // Pushes left by the previous case would otherwise be mixed with those of this one.
    window.clear();
    Facilities f;
    f.keyboard = c.keyboard;
    f.joysticks = c.joysticks;
    make_input_api(f);
    api->listening_service().set_listen_hotkey(c.hotkey);
    api->listening_service().set_listen_mode("toggle_key");
    EXPECT_FALSE(api->listening_service().hotkey_poll_running());
    EXPECT_TRUE(api->listening_service().mic_gate_open());
    EXPECT_EQ(gate_pushes().back(), "true");
    EXPECT_TRUE(logged(hotkey_module_missing_text(c.module)));
    EXPECT_FALSE(api->get_state()["listenHotkeyAvailable"].get<bool>());
  }
}

TEST_F(HotkeysTest, NotAJoystickValueIsAnUntestableCombinationThatLeavesTheGateOpen) {
  keyboard.make_unknown("joy:not json");  // as a real facility, it knows no such key
  make_input_api();
  api->listening_service().set_listen_hotkey("joy:not json");
  api->listening_service().set_listen_mode("push_to_talk");
  ASSERT_TRUE(api->listening_service()
                  .hotkey_poll_running());  // a keyboard combination for the keyboard hook
  // Shut when the mode is chosen, then opened by the first pass, which cannot tell.
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); }, 3));
  const std::vector<std::string> pushes = gate_pushes();
  ASSERT_GE(pushes.size(), 2u);
  // Only the last two pushes are compared, as earlier ones may come from setting up the controller
  // and the hotkey. The size check above keeps end() - 2 within the vector.
  EXPECT_EQ(std::vector<std::string>(pushes.end() - 2, pushes.end()),
            (std::vector<std::string>{"false", "true"}));
}

TEST_F(HotkeysTest, AlwaysStopsTheLoopAndOpensTheGate) {
  make_input_api();
  api->listening_service().set_listen_hotkey("f9");
  api->listening_service().set_listen_mode("push_to_talk");
  passes(2);
  api->listening_service().set_listen_mode("always");
  EXPECT_FALSE(api->listening_service().hotkey_poll_running());
  EXPECT_TRUE(api->listening_service().mic_gate_open());
  keyboard.clear_calls();
  EXPECT_TRUE(step_clock.wait_for_no_sleeper());  // the loop has ended, not gone back to sleep
  // advance_s is used because step() would wait for a sleeper that no longer exists. One second is
  // worth twenty passes, so a loop still alive would have queried the keyboard.
  step_clock.advance_s(1.0);
  EXPECT_TRUE(keyboard.calls().empty());
}

TEST_F(HotkeysTest, StopsAndStartsInARowLeaveExactlyOneLoop) {
  make_input_api();
  api->listening_service().set_listen_hotkey("f9");
  for (int i = 0; i < 20; ++i) {
    api->listening_service().set_listen_mode("push_to_talk");
    api->listening_service().set_listen_mode("toggle_key");
    api->listening_service().set_listen_mode("always");
  }
  api->listening_service().set_listen_mode("push_to_talk");
  // The first pass of the final loop is left out of the count by clearing the calls after it.
  passes(1);
  keyboard.clear_calls();
  passes(5);
  // A step wakes every sleeper on the clock, so a loop left over from the sixty earlier mode
  // changes would add its own queries and push the count above five.
  EXPECT_EQ(name_queries("f9"), 5u);  // one held test per pass: one loop
}

TEST_F(HotkeysTest, ConfiguredModeStartsPollingAtConstruction) {
  write_file_atomic(dir / "audio_config.json",
                    R"({"listen_mode":"push_to_talk","listen_hotkey":"F9"})");
  // No window is attached, so polling has to start from the stored settings alone.
  make_input_api(Facilities{}, false);
  EXPECT_TRUE(api->listening_service().hotkey_poll_running());
  EXPECT_FALSE(api->listening_service().mic_gate_open());
  keyboard.press("f9");
  EXPECT_TRUE(passes_until([&] { return api->listening_service().mic_gate_open(); }, 3));
}

TEST_F(HotkeysTest, ProfileCycleHotkeyIsStoredRegisteredAndCyclesProfiles) {
  make_input_api();
  // Creating a profile sleeps on the step clock for its new id, so it would block for good if the
  // time did not move meanwhile.
  while_time_moves([&] { return api->profiles().create("Second"); });
  const auto first = api->profiles().active_id();
  Json answer = api->listening_service().set_profile_cycle_hotkey("  CTRL+Shift+F1 ");
  // The spaces around the text are dropped and the letters lowered; this one form is then
  // answered, registered, logged and stored.
  EXPECT_EQ(answer, (Json{{"ok", true}, {"hotkey", "ctrl+shift+f1"}}));
  EXPECT_TRUE(logged(profile_hotkey_set_text("ctrl+shift+f1")));
  EXPECT_EQ(keyboard.registered(), std::vector<std::string>{"ctrl+shift+f1"});
  EXPECT_EQ(read_json_file(dir / "audio_config.json")["profile_cycle_hotkey"], "ctrl+shift+f1");
  EXPECT_EQ(while_time_moves([&] { return keyboard.fire("ctrl+shift+f1"); }), 1);
  EXPECT_NE(api->profiles().active_id(), first);

  answer = api->listening_service().set_profile_cycle_hotkey("");
  // An empty text turns the hotkey off: the answer carries null, and the registration made above
  // is removed.
  EXPECT_EQ(answer, (Json{{"ok", true}, {"hotkey", nullptr}}));
  EXPECT_TRUE(logged(PROFILE_HOTKEY_OFF_TEXT));
  EXPECT_TRUE(keyboard.registered().empty());

  keyboard.refuse_hotkey("alt+x");
  answer = api->listening_service().set_profile_cycle_hotkey("alt+x");
  // A hotkey that the keyboard hook refuses still answers ok. The refusal shows only in the
  // journal and in the empty list of registrations.
  EXPECT_EQ(answer["ok"], true);
  EXPECT_TRUE(keyboard.registered().empty());
  EXPECT_EQ(count_logged_prefix(profile_hotkey_invalid_text("")), 1u);
}

TEST_F(HotkeysTest, StoredProfileCycleHotkeyIsRegisteredAtConstructionAndRemovedAtTheEnd) {
  write_file_atomic(dir / "audio_config.json", R"({"profile_cycle_hotkey":"Ctrl+F2"})");
  make_input_api();
  EXPECT_EQ(keyboard.registered(), std::vector<std::string>{"ctrl+f2"});
  // The keyboard hook outlives the controller, so a registration left behind would still be
  // visible in it. TearDown resets the same pointer again, which does nothing once it is null.
  api.reset();
  EXPECT_TRUE(keyboard.registered().empty());
}

}  // namespace
}  // namespace quorix::test
