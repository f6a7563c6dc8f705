// Mouse and joystick button captures: their outcomes, time-outs and cancels, pushed once each.
#include "app/listening_texts.h"
#include "tests/app/input_api_fixture.h"

namespace quorix::test {
namespace {

// Captures answer at once and deliver their outcome later as a push. The tests move them along
// through step_clock and wait in real time for that push.
class CaptureTest : public InputApiFixture {
 protected:
  // The outcome is the first argument of each push; the joystick version reads its own pushes the
  // same way.
  std::vector<Json> mouse_results() const {
    std::vector<Json> out;
    for (const Json& args : pushes_of("mouseCaptureResult")) out.push_back(args[0]);
    return out;
  }
  std::vector<Json> joystick_results() const {
    std::vector<Json> out;
    for (const Json& args : pushes_of("joystickCaptureResult")) out.push_back(args[0]);
    return out;
  }
  // Exactly one, not at least one: if a duplicate is already there, the wait fails.
  bool one_mouse_result() {
    return eventually([&] { return mouse_results().size() == 1; });
  }
  bool one_joystick_result() {
    return eventually([&] { return joystick_results().size() == 1; });
  }
  std::function<void()> stepper;  // moves the capture along, once started
  // Devices plugged in by the current case, to be unplugged after it, since the joystick double
  // outlives the controller of each case.
  std::vector<int> plugged;
};

TEST_F(CaptureTest, MouseCaptureTakesTheFirstMainButtonDown) {
  make_input_api();
  EXPECT_EQ(api->listening_service().capture_mouse_button(), (Json{{"ok", true}}));
  // Once the capture sleeps on the clock its hook is in place; events emitted earlier could be
  // missed.
  ASSERT_TRUE(step_clock.wait_for_sleeper());
  ASSERT_EQ(mouse.installed(), 1);
  // The wheel, a side button pressed and a main button released: a plain capture passes over all
  // three.
  mouse.emit(MouseHookAction::Wheel, MouseHookButton::Other);
  mouse.emit(MouseHookAction::Down, MouseHookButton::Back, 8);
  mouse.emit(MouseHookAction::Up, MouseHookButton::Left);
  ASSERT_TRUE(step_clock.step(0.05));
  EXPECT_TRUE(mouse_results().empty());  // none of those counts
  // Both presses fall within the same turn, and the earlier one wins: the result is the right
  // button.
  mouse.emit(MouseHookAction::Down, MouseHookButton::Right);
  mouse.emit(MouseHookAction::Down, MouseHookButton::Left);
  // The capture ends on this turn instead of going back to sleep, so the result is what is waited
  // for next.
  step_clock.advance_s(0.05);
  ASSERT_TRUE(one_mouse_result());
  EXPECT_EQ(mouse_results()[0], (Json{{"ok", true}, {"button", "mouseright"}}));
  // The result can show up before the capture thread has ended; after the join the hook must be
  // gone.
  api->listening_service().join_threads_for_tests();
  EXPECT_EQ(mouse.installed(), 0);
}

// For a listen hotkey the side buttons count too: they are what players hold to talk.
TEST_F(CaptureTest, AHotkeyCaptureTakesTheSideButtons) {
  make_input_api();
  EXPECT_EQ(api->listening_service().capture_mouse_button(true), (Json{{"ok", true}}));
  ASSERT_TRUE(step_clock.wait_for_sleeper());
  mouse.emit(MouseHookAction::Wheel, MouseHookButton::Other);
  // With true as argument a side button is accepted, and Forward is reported as "mouse5". The
  // wheel before it still does not count.
  mouse.emit(MouseHookAction::Down, MouseHookButton::Forward, 9);
  step_clock.advance_s(0.05);
  ASSERT_TRUE(one_mouse_result());
  EXPECT_EQ(mouse_results()[0], (Json{{"ok", true}, {"button", "mouse5"}}));
  api->listening_service().join_threads_for_tests();
}

TEST_F(CaptureTest, MouseCaptureEndsByTimeOutOrCancel) {
  make_input_api();
  api->listening_service().capture_mouse_button();
  ASSERT_TRUE(step_clock.wait_for_sleeper());
  // One jump of 15 s reaches the time limit without 300 turns of 0.05 s.
  step_clock.advance_s(15.0);
  ASSERT_TRUE(one_mouse_result());
  EXPECT_EQ(mouse_results()[0], (Json{{"ok", false}, {"reason", "timeout"}}));
  api->listening_service().join_threads_for_tests();

  // Forgets the time-out result, so that the count of one below refers to the second capture.
  window.clear();
  api->listening_service()
      .cancel_mouse_capture();  // no capture: only the flag, cleared by the next start
  api->listening_service().capture_mouse_button();
  // A full turn without a result shows that the cancel given before the start did not carry over.
  ASSERT_TRUE(step_clock.step(0.05));
  EXPECT_TRUE(mouse_results().empty());
  api->listening_service().cancel_mouse_capture();
  step_clock.advance_s(0.05);
  ASSERT_TRUE(one_mouse_result());
  EXPECT_EQ(mouse_results()[0], (Json{{"ok", false}, {"reason", "cancelled"}}));
  api->listening_service().join_threads_for_tests();
  EXPECT_EQ(mouse.installed(), 0);
}

TEST_F(CaptureTest, MouseCaptureWithoutOrWithABrokenHook) {
  Facilities none;
  none.mouse = false;
  make_input_api(none);
  // The call answers ok even without the mouse facility; the reason comes as a push. It is read
  // here without a wait, so it has to be sent before the call returns.
  EXPECT_EQ(api->listening_service().capture_mouse_button(), (Json{{"ok", true}}));
  EXPECT_EQ(mouse_results(), std::vector<Json>{(Json{{"ok", false}, {"reason", "no_mouse_lib"}})});

  window.clear();
  make_input_api();
  // The page is told only "error"; the detail goes to the log.
  mouse.fail_next_install("XInput2 absent");
  api->listening_service().capture_mouse_button();
  ASSERT_TRUE(one_mouse_result());
  EXPECT_EQ(mouse_results()[0], (Json{{"ok", false}, {"reason", "error"}}));
  EXPECT_TRUE(logged(mouse_watch_failed_text("XInput2 absent")));
}

TEST_F(CaptureTest, JoystickCaptureIgnoresAButtonHeldBeforeTheStart) {
  const int first = joysticks.plug("Stick A", "AAAA", 3);
  const int second = joysticks.plug("Throttle B", std::nullopt, 5);
  joysticks.set_button(first, 1, true);  // held since before the capture
  make_input_api();
  api->listening_service().capture_joystick_button();
  // Six turns go by with the button held, and it must not be taken for a new press.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(step_clock.step(0.05));
  EXPECT_TRUE(joystick_results().empty());
  // Button 1 is let go and a turn passes before the others are pressed, so the release itself is
  // also shown not to count.
  joysticks.set_button(first, 1, false);
  ASSERT_TRUE(step_clock.step(0.05));
  // Button 4 is set before button 2, yet 2 is reported: within one turn the lowest number wins,
  // not the order of pressing as with the mouse.
  joysticks.set_button(second, 4, true);
  joysticks.set_button(second, 2, true);
  step_clock.advance_s(0.05);
  ASSERT_TRUE(one_joystick_result());
  EXPECT_EQ(joystick_results()[0],
            (Json{{"ok", true}, {"name", "Throttle B"}, {"guid", nullptr}, {"button", 2}}));
}

TEST_F(CaptureTest, JoystickCaptureOutcomesWithoutDevicesLibraryOrTime) {
  // prepare runs before the controller exists and sets up devices and faults. Whatever needs a
  // running capture goes into stepper, which is called after the start.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* reason;
    std::string log_line = {};  // empty: none
  };
  const std::vector<Case> cases = {
      {"no device", [] {}, "no_device"},
      {"library fails to start", [this] { joysticks.fail_start(std::string("pas de pilote")); },
       "no_joystick_lib"},
      {"time runs out",
       [this] {
         plugged.push_back(joysticks.plug("Pad", "01", 2));
         // Four turns with the capture under way, then a jump of 15 s to the limit.
         stepper = [this] {
           for (int i = 0; i < 4; ++i) step_clock.step(0.05);
           step_clock.advance_s(15.0);
         };
       },
       "timeout"},
      {"cancelled",
       [this] {
         plugged.push_back(joysticks.plug("Pad", "01", 2));
         stepper = [this] {
           for (int i = 0; i < 4; ++i) step_clock.step(0.05);
           api->listening_service().cancel_joystick_capture();
           step_clock.advance_s(0.05);
         };
       },
       "cancelled"},
      {"read failure",
       [this] {
         // A device must be present, or the outcome would be "no_device" before any read could
         // fail.
         plugged.push_back(joysticks.plug("Pad", "01", 2));
         joysticks.fail_pump(std::string("périphérique perdu"));
       },
       "error", joystick_capture_failed_text("périphérique perdu")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.clear();
    // Without this the read failure case would run the stepper left by the cancelled case.
    stepper = nullptr;
    c.prepare();
    make_input_api();
    api->listening_service().capture_joystick_button();
    if (stepper) stepper();
    ASSERT_TRUE(one_joystick_result());
    EXPECT_EQ(joystick_results()[0], (Json{{"ok", false}, {"reason", c.reason}}));
    if (!c.log_line.empty()) {
      EXPECT_TRUE(logged(c.log_line));
    }
    // The controller goes first, so that it no longer uses the joysticks when the faults are
    // lifted and the devices unplugged for the next case.
    api.reset();
    joysticks.fail_start(std::nullopt);
    joysticks.fail_pump(std::nullopt);
    for (int device : plugged) joysticks.unplug(device);
    plugged.clear();
  }
}

TEST_F(CaptureTest, ListJoysticksGivesNamesAndButtonCountsInOrder) {
  // The devices are expected in the order of plugging, and one without buttons is still listed.
  joysticks.plug("Stick A", "AAAA", 12);
  joysticks.plug("Pedals", std::nullopt, 0);
  make_input_api();
  EXPECT_EQ(api->listening_service().list_joysticks(),
            (Json{{"ok", true},
                  {"devices",
                   {{{"name", "Stick A"}, {"num_buttons", 12}},
                    {{"name", "Pedals"}, {"num_buttons", 0}}}}}));

  // Even the failed answer holds a devices list, empty, so a caller can read that field in both
  // cases.
  Facilities none;
  none.joysticks = false;
  make_input_api(none);
  EXPECT_EQ(
      api->listening_service().list_joysticks(),
      (Json{{"ok", false}, {"error", "Le module SDL2 est manquant."}, {"devices", Json::array()}}));
}

}  // namespace
}  // namespace quorix::test
