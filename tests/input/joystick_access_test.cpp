/*
 * Tests joystick access against a fake device layer and a clock moved by hand. Access starts the
 * layer on demand, keeps a device list for a short time, matches a stored description to a device
 * in it and reads the button. Failures are injected into the layer to check what is logged, what
 * is retained and when the held state becomes undeterminable.
 */
#include "input/joystick_access.h"

#include <gtest/gtest.h>

#include "platform/test/input/fake_joystick_layer.h"

namespace quorix {
namespace {

// The access object is declared last because it receives the layer and the clock and its logger
// writes to the list of lines. Members are built in declaration order and destroyed in reverse, so
// these outlive it.
class JoystickAccessTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  FakeJoystickLayer layer_;
  std::vector<std::string> logged_;
  JoystickAccess access_{&layer_, clock_,
                         [this](const std::string& line) { logged_.push_back(line); }};
};

// Blanks and case are ignored on both keys. An empty name matches nothing, and fields of the wrong
// type or a description that is not an object give no match instead of an error.
TEST(MatchJoystick, GuidFirstThenNameIgnoringCaseAndBlanks) {
  const std::vector<JoystickDeviceInfo> devices = {
      {1, "Throttle", std::string("0300aaaa"), 10},
      {2, "Stick", std::string("0300BBBB"), 8},
      {3, "Stick", std::nullopt, 8},
  };
  struct Case {
    Json info;
    std::optional<int> id;
  };
  const Case cases[] = {
      {{{"name", "Throttle"}, {"guid", " 0300bbbb "}}, 2},  // the GUID wins over the name
      {{{"name", " stick "}, {"guid", nullptr}}, 2},        // first by name
      {{{"name", "Throttle"}, {"guid", "ffff"}}, 1},        // no GUID match: by name
      {{{"name", ""}, {"guid", "ffff"}}, std::nullopt},
      {{{"name", 12}, {"guid", 5}}, std::nullopt},
      {Json::array(), std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = match_joystick(devices, c.info);
    EXPECT_EQ(found ? std::optional<int>(found->id) : std::nullopt, c.id) << c.info.dump();
  }
}

// Two starts are expected for three calls: the failed one and the one that succeeds. Once ready,
// the layer is not started again.
TEST_F(JoystickAccessTest, StartsOnceAndRetriesAfterAFailure) {
  layer_.fail_start("pas de pilote");
  EXPECT_FALSE(access_.ensure_ready());
  EXPECT_EQ(logged_, std::vector<std::string>{
                         "[Erreur joystick] Initialisation impossible : pas de pilote"});
  layer_.fail_start(std::nullopt);
  EXPECT_TRUE(access_.ensure_ready());
  EXPECT_TRUE(access_.ensure_ready());
  EXPECT_EQ(layer_.start_calls(), 2);
}

TEST_F(JoystickAccessTest, MissingLibraryGivesNothingAndSaysSo) {
  JoystickAccess missing(nullptr, clock_, nullptr);
  EXPECT_FALSE(missing.library_present());
  EXPECT_EQ(missing.library_name(), "SDL2");
  EXPECT_FALSE(missing.ensure_ready());
  EXPECT_TRUE(missing.get_joysticks(true).empty());
  EXPECT_EQ(missing.button_is_held(Json{{"name", "x"}, {"button", 0}}), std::nullopt);
}

// The forced read at 1.9 s restarts the two seconds. At 3.8 s the list is 1.9 s old and still
// served; at 3.9 s it is exactly 2.0 s old and is read again, which makes three enumerations.
TEST_F(JoystickAccessTest, DeviceListIsCachedForTwoSecondsUnlessForced) {
  layer_.plug("A", std::nullopt, 2);
  EXPECT_EQ(access_.get_joysticks().size(), 1u);
  layer_.plug("B", std::nullopt, 2);
  clock_.advance_s(1.9);
  EXPECT_EQ(access_.get_joysticks().size(), 1u);
  EXPECT_EQ(access_.get_joysticks(true).size(), 2u);
  layer_.plug("C", std::nullopt, 2);
  clock_.advance_s(1.9);
  EXPECT_EQ(access_.get_joysticks().size(), 2u);
  clock_.advance_s(0.1);
  EXPECT_EQ(access_.get_joysticks().size(), 3u);
  EXPECT_EQ(layer_.enumerate_calls(), 3);
}

TEST_F(JoystickAccessTest, FailedEnumerationKeepsThePreviousListAndLogs) {
  EXPECT_TRUE(access_.get_joysticks().empty());
  layer_.plug("A", std::nullopt, 2);
  // The read is forced because the clock has not moved since the first one.
  ASSERT_EQ(access_.get_joysticks(true).size(), 1u);
  layer_.fail_enumerate("bus USB en panne");
  EXPECT_EQ(access_.get_joysticks(true).size(), 1u);
  EXPECT_EQ(logged_, std::vector<std::string>{"[Erreur joystick] bus USB en panne"});
}

// With four buttons the valid indexes are 0 to 3, so 4 and -1 give nullopt, as do a string, a
// fraction, a missing button and an unknown device. None of these may be reported as merely not
// pressed.
TEST_F(JoystickAccessTest, HeldTestFollowsTheButtonAndIsUndeterminableOtherwise) {
  const int id = layer_.plug("Stick", std::string("0300abcd"), 4);
  const Json info = {{"name", "STICK"}, {"guid", nullptr}, {"button", 3}};
  EXPECT_EQ(access_.button_is_held(info), false);
  layer_.set_button(id, 3, true);
  EXPECT_EQ(access_.button_is_held(info), true);  // pumped by the test itself

  for (const Json& bad :
       {Json{{"name", "Stick"}, {"button", 4}}, Json{{"name", "Stick"}, {"button", -1}},
        Json{{"name", "Stick"}, {"button", "3"}}, Json{{"name", "Stick"}, {"button", 1.5}},
        Json{{"name", "Stick"}}, Json{{"name", "Other"}, {"button", 0}}}) {
    EXPECT_EQ(access_.button_is_held(bad), std::nullopt) << bad.dump();
  }
  layer_.fail_pump("pompe");
  EXPECT_EQ(access_.button_is_held(info), std::nullopt);
  layer_.fail_pump(std::nullopt);

  // Unplugged: the cached list still names it, the read fails; after the cache, no match.
  layer_.unplug(id);
  EXPECT_EQ(access_.button_is_held(info), std::nullopt);
  clock_.advance_s(2.0);
  EXPECT_EQ(access_.button_is_held(info), std::nullopt);
  EXPECT_TRUE(access_.get_joysticks().empty());
}

}  // namespace
}  // namespace quorix
