// SendInput as another program's low-level hook sees it: the scan code, the extended flag,
// the injected flag and a virtual key for every key, and the mouse buttons.
#include "platform/windows/send_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/clock.h"
#include "tests/common/eventually.h"
#include "watcher_client.h"

namespace quorix {
namespace {

// A key's name as given to key_down, with what the watcher must report for it. The scan code
// stands without its E0 prefix, which `extended` tells instead: "enter" and "numenter" share 0x1C
// and differ only by that flag.
struct SentKey {
  const char* name;
  unsigned scan_code;
  bool extended;
  unsigned virtual_key;  // 0: any but 0 (depends on the keypad's state or the system)
};

// Letters and digits by US position, whatever the layout; the extended block; the 102nd key.
const SentKey KEY_TABLE[] = {
    {"a", 0x1E, false, 0x41},     {"q", 0x10, false, 0x51},       {"M", 0x32, false, 0x4D},
    {"1", 0x02, false, 0x31},     {"f1", 0x3B, false, 0x70},      {"f12", 0x58, false, 0x7B},
    {"space", 0x39, false, 0x20}, {"enter", 0x1C, false, 0x0D},   {"esc", 0x01, false, 0x1B},
    {"lshift", 0x2A, false, 0},   {"lctrl", 0x1D, false, 0},      {"num5", 0x4C, false, 0},
    {"numenter", 0x1C, true, 0},  {"rctrl", 0x1D, true, 0},       {"ralt", 0x38, true, 0},
    {"up", 0x48, true, 0x26},     {"left", 0x4B, true, 0x25},     {"delete", 0x53, true, 0x2E},
    {"home", 0x47, true, 0x24},   {"pagedown", 0x51, true, 0x22}, {"numdivide", 0x35, true, 0},
    {"insert", 0x52, true, 0x2D}, {"iso102", 0x56, false, 0},
};

// Builds a watcher's line up to, but without, its virtual key; it must keep to the format that
// key_watcher prints. ("down", 0x1E, false) gives "key down sc=1e ext=0 inj=1". As "inj=1" is
// fixed, a key that was not injected never matches.
std::string key_line(const char* action, unsigned scan_code, bool extended) {
  char line[64];
  std::snprintf(line, sizeof line, "key %s sc=%02x ext=%d inj=1", action, scan_code,
                extended ? 1 : 0);
  return line;
}

// The virtual key of a watcher's line, or -1 when the line is not that key.
long virtual_key_of(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix + " vk=", 0) != 0) return -1;
  // The 4 skips " vk=": a line ending in "vk=41" gives 0x41, which is 65.
  return std::stol(line.substr(prefix.size() + 4), nullptr, 16);
}

// Waits for a key line whatever its virtual key; its index and virtual key.
std::pair<long, long> wait_key(const test::KeyWatcher& watcher, const std::string& prefix,
                               std::size_t from) {
  // Stays {-1, -1} when the deadline passes, so the result of eventually() is not needed.
  std::pair<long, long> found{-1, -1};
  test::eventually([&] {
    const std::vector<std::string> lines = watcher.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      long vk = virtual_key_of(lines[i], prefix);
      // A virtual key of 0 still counts as found, so that the caller can report it as such instead
      // of as a key that never came.
      if (vk >= 0) {
        found = {static_cast<long>(i), vk};
        return true;
      }
    }
    return false;
  });
  return found;
}

class SendInputTest : public ::testing::Test {
 protected:
  // ASSERT macros need a function that returns void, so this check can't stand in a constructor.
  // When it fails, the test's body does not run.
  void SetUp() override { ASSERT_TRUE(watcher.ready()) << "key_watcher did not start"; }

  FakeClock clock;
  SendInputSyntheticInput input{clock};
  test::KeyWatcher watcher;
};

TEST_F(SendInputTest, EveryKeyReachesAnotherProgramByScanCodeAndExtendedFlag) {
  // Index 0 is the "ready" line, which matches no key. After each key, `from` moves past its
  // release, so a line already matched can't be taken for a later key's.
  std::size_t from = 0;
  for (const SentKey& key : KEY_TABLE) {
    SCOPED_TRACE(key.name);
    input.key_down(key.name);
    input.key_up(key.name);
    auto [down, down_vk] = wait_key(watcher, key_line("down", key.scan_code, key.extended), from);
    ASSERT_GE(down, 0) << "lines: " << watcher.lines().size();
    // Searching from down + 1 proves the order too: a release written before its press would not
    // be found.
    auto [up, up_vk] = wait_key(watcher, key_line("up", key.scan_code, key.extended), down + 1);
    ASSERT_GT(up, down);
    EXPECT_NE(down_vk, 0) << "a key without its virtual key is dropped by some systems";
    EXPECT_EQ(up_vk, down_vk);
    if (key.virtual_key != 0) {
      EXPECT_EQ(down_vk, static_cast<long>(key.virtual_key));
    }
    from = static_cast<std::size_t>(up) + 1;
  }
}

TEST_F(SendInputTest, RawScanCodesGoAsTheyAreAndE0MeansExtended) {
  // The second argument tells a release from a press. 86 is 0x56 and comes out as "sc=56 ext=0";
  // 0xE01D loses its prefix and comes out as "sc=1d ext=1". Each wait starts after the line found
  // before it, so the four events must also come in the order sent.
  SendInputScanCodeSender sender;
  sender.send(86, false);
  sender.send(86, true);
  sender.send(0xE01D, false);
  sender.send(0xE01D, true);
  long down = wait_key(watcher, key_line("down", 0x56, false), 0).first;
  ASSERT_GE(down, 0);
  long up = wait_key(watcher, key_line("up", 0x56, false), down + 1).first;
  ASSERT_GT(up, down);
  long right_ctrl = wait_key(watcher, key_line("down", 0x1D, true), up + 1).first;
  ASSERT_GT(right_ctrl, up);
  EXPECT_GT(wait_key(watcher, key_line("up", 0x1D, true), right_ctrl + 1).first, right_ctrl);
}

TEST_F(SendInputTest, MouseButtonsReachAnotherProgramAsInjected) {
  const std::pair<MouseButton, const char*> buttons[] = {
      {MouseButton::Left, "left"}, {MouseButton::Right, "right"}, {MouseButton::Middle, "middle"}};
  long from = 0;
  for (const auto& [button, name] : buttons) {
    SCOPED_TRACE(name);
    input.mouse_down(button);
    input.mouse_up(button);
    // Mouse lines have no virtual key at their end, so the whole line is compared, and "inj=1" is
    // part of what must match.
    long down = watcher.wait_for(std::string("mouse ") + name + " down inj=1", from);
    ASSERT_GE(down, 0);
    long up = watcher.wait_for(std::string("mouse ") + name + " up inj=1", down + 1);
    ASSERT_GT(up, down);
    from = up + 1;
  }
}

TEST_F(SendInputTest, UnknownNamesAndCodesAreRefusedAndSendNothing) {
  // key_down takes one key, so a combination such as "ctrl+a" is an unknown name like the others.
  // The message must quote the name as it was given.
  for (const char* name : {"nosuchkey", "", "ctrl+a", "f25"}) {
    SCOPED_TRACE(name);
    try {
      input.key_down(name);
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("« ") + name + " »"), std::string::npos)
          << error.what();
    }
  }
  SendInputScanCodeSender sender;
  // Unlike an unknown name, a code that can't be sent is dropped without an error; the check on
  // f11 below is what shows that nothing went out.
  for (int code : {0, -1, 0x1FF, 0xE000, 0x10000}) sender.send(code, false);  // never throws
  // The next key is the first the watcher sees after "ready".
  input.key_down("f11");
  input.key_up("f11");
  long seen = wait_key(watcher, key_line("down", 0x57, false), 0).first;
  EXPECT_EQ(seen, 1) << "events before f11: " << seen - 1;
}

}  // namespace
}  // namespace quorix
