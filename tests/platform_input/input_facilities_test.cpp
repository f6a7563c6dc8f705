// The input facilities made one by one: a session without a usable X display keeps whatever does
// not need one, and says why each of the others is missing.
#include "platform/linux/input/input_facilities.h"

#include <gtest/gtest.h>

#include "support/clock.h"
#include "tests/platform_input/x11_test_fixture.h"

namespace quorix {
namespace {

class InputFacilitiesTest : public test::XServerTest {
 protected:
  FakeClock clock_;
};

TEST_F(InputFacilitiesTest, OnAnXDisplayEveryFacilityIsThere) {
  LinuxInputFacilities inputs(clock_, display(), "/nonexistent/uinput");
  EXPECT_TRUE(inputs.synthetic_input());
  const auto* backend = dynamic_cast<const LinuxSyntheticInput*>(inputs.input());
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->backend_name(), "XTest");
  EXPECT_NE(inputs.scan_codes(), nullptr);
  EXPECT_TRUE(inputs.keyboard());
  EXPECT_TRUE(inputs.mouse());
  EXPECT_TRUE(inputs.joystick());
  for (const std::string& cause :
       {inputs.synthetic_input_cause(), inputs.keyboard_cause(), inputs.mouse_cause()})
    EXPECT_EQ(cause, "");
}

TEST_F(InputFacilitiesTest, WithoutTheDisplayEachIsMissingOnItsOwnWithItsCause) {
  LinuxInputFacilities inputs(clock_, ":987654", "/nonexistent/uinput");
  EXPECT_FALSE(inputs.keyboard());
  EXPECT_FALSE(inputs.mouse());
  EXPECT_FALSE(inputs.synthetic_input());
  // The joystick layer needs no display.
  EXPECT_TRUE(inputs.joystick());
  EXPECT_NE(inputs.joysticks(), nullptr);
  EXPECT_EQ(inputs.keyboard_hook(), nullptr);
  EXPECT_EQ(inputs.mouse_hook(), nullptr);
  EXPECT_EQ(inputs.input(), nullptr);
  EXPECT_EQ(inputs.keyboard_cause(), "impossible d'ouvrir l'affichage X « :987654 »");
  EXPECT_EQ(inputs.mouse_cause(), "impossible d'ouvrir l'affichage X « :987654 »");
  EXPECT_EQ(inputs.synthetic_input_cause(),
            "/nonexistent/uinput n'est pas accessible en écriture ; XTest : impossible d'ouvrir "
            "l'affichage X « :987654 »");
}

}  // namespace
}  // namespace quorix
