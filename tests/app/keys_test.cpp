/*
 * Checks how a key text such as "ctrl+shift+a" becomes input events and waits, through the
 * dispatch's press_keys and press_keys_repeated. Each test builds a controller, sends key texts,
 * then compares the recorder's events, the clock's sleeps or the journal lines. Some tests make
 * the input backend refuse a press or a release first. Events and sleeps add up during a test, so
 * a test that presses again clears the recorder or notes how many sleeps came before.
 */
#include "app/dispatch_texts.h"
#include "tests/app/api_fixture.h"

namespace quorix::test {
namespace {

class KeysTest : public ApiFixture {};

TEST_F(KeysTest, ChordsPressInOrderAndReleaseInReverse) {
  make_api();
  // Empty parts and spaces around names are ignored, so "a++b+" equals "a+b" and "+" presses
  // nothing. Of two mouse buttons only the last is clicked, and the click takes place while the
  // keys are held.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"shift", {"down shift", "up shift"}},
      {"ctrl+shift+a", {"down ctrl", "down shift", "down a", "up a", "up shift", "up ctrl"}},
      {"shift+mouseleft", {"down shift", "mouse_down left", "mouse_up left", "up shift"}},
      {"mouseleft+mouseright", {"mouse_down right", "mouse_up right"}},
      {" a + b ", {"down a", "down b", "up b", "up a"}},
      {"a++b+", {"down a", "down b", "up b", "up a"}},
      {"ctrl+iso102", {"down ctrl", "scan 86 down", "scan 86 up", "up ctrl"}},
      {"+", {}},
      {"", {}},
  };
  for (const auto& [keys, expected] : cases) {
    recorder.clear();
    api->dispatch().press_keys(keys);
    EXPECT_EQ(recorder.names(), expected) << keys;
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(KeysTest, TapAndHoldDurations) {
  make_api();
  api->dispatch().press_keys("shift");
  // A pause of 0.02 s follows each input call, with the 0.05 s tap between them. Down to up is
  // thus 0.02 + 0.05 = 0.07 s, and 2.02 s when held.
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{0.02, 0.05, 0.02}));
  auto events = recorder.events();
  EXPECT_NEAR(events[1].at_s - events[0].at_s, 0.07, 1e-6);
  recorder.clear();
  api->dispatch().press_keys("shift", /*hold=*/true);
  events = recorder.events();
  EXPECT_NEAR(events[1].at_s - events[0].at_s, 2.02, 1e-6);
}

TEST_F(KeysTest, WithoutTheFacilityOnlyTheIsoKeyWorks) {
  make_api(true, /*with_input=*/false);
  api->dispatch().press_keys("a");
  // One key that cannot be sent cancels the whole chord: the iso102 part would work alone but is
  // not pressed either.
  api->dispatch().press_keys("ctrl+iso102");
  EXPECT_TRUE(recorder.names().empty());
  api->dispatch().press_keys("iso102");
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"scan 86 down", "scan 86 up"}));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(KeysTest, AFailedPressReleasesWhatWasPressed) {
  make_api();
  input.fail_down("b");
  api->dispatch().press_keys("a+b+c");
  // The refused "b" ends the pressing, so "c" is never tried, and only "a" is down and needs a
  // release.
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"down a", "up a"}));
  EXPECT_EQ(log_lines(), (std::vector<std::pair<std::string, std::string>>{
                             {key_press_failed_text("a+b+c", "refused b"), "error"}}));
  // No tap wait after a failure.
  auto sleeps = clock.sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 0.05), 0);
}

TEST_F(KeysTest, AFailedReleaseIsLoggedAndTheOthersAreStillReleased) {
  make_api();
  input.fail_up("b");
  input.fail_mouse_up();
  api->dispatch().press_keys("a+b+mousemiddle");
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"down a", "down b", "mouse_down middle", "up a"}));
  // The errors come in release order, the mouse button first and then the keys in reverse. Neither
  // failure keeps "a" from being released.
  EXPECT_EQ(log_lines(),
            (std::vector<std::pair<std::string, std::string>>{
                {mouse_release_failed_text("a+b+mousemiddle", "refused mouse"), "error"},
                {key_release_failed_text("b", "refused b"), "error"}}));
}

TEST_F(KeysTest, RepetitionsWaitBetweenPressesOnly) {
  make_api();
  api->dispatch().press_keys_repeated("x", false, 3, 0.5);
  // Three presses of three sleeps each, with two waits of 0.5 s between them, make eleven; none
  // follows the last press.
  EXPECT_EQ(clock.sleeps(),
            (std::vector<double>{0.02, 0.05, 0.02, 0.5, 0.02, 0.05, 0.02, 0.5, 0.02, 0.05, 0.02}));
  EXPECT_EQ(recorder.names().size(), 6u);
  std::vector<double> none = {0.02, 0.05, 0.02, 0.02, 0.05, 0.02};
  auto before = clock.sleeps().size();
  api->dispatch().press_keys_repeated("x", false, 2, 0.0);
  auto sleeps = clock.sleeps();
  EXPECT_EQ(std::vector<double>(sleeps.begin() + static_cast<long>(before), sleeps.end()), none);
  recorder.clear();
  api->dispatch().press_keys_repeated("x", false, 0, 0.0);  // at least one press
  EXPECT_EQ(recorder.names().size(), 2u);
}

}  // namespace
}  // namespace quorix::test
