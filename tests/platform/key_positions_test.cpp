// The portable key positions: a name's PC set-1 scan code and extended flag, which each
// system's backend turns into its own key code.
#include "platform/key_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace quorix {
namespace {

TEST(KeyPositionsTest, NamesGiveTheirSetOneScanCodes) {
  struct Case {
    std::string_view name;
    KeyPosition position;
  };
  // Keys that share a make code are told apart by the E0 prefix alone.
  const Case cases[] = {
      {"esc", {0x01, false}},        {"a", {0x1E, false}},       {"Q", {0x10, false}},
      {"enter", {0x1C, false}},      {"numenter", {0x1C, true}}, {"ctrl", {0x1D, false}},
      {"rctrl", {0x1D, true}},       {"alt", {0x38, false}},     {"altgr", {0x38, true}},
      {"num7", {0x47, false}},       {"home", {0x47, true}},     {"nummultiply", {0x37, false}},
      {"printscreen", {0x37, true}}, {"/", {0x35, false}},       {"numdivide", {0x35, true}},
      {"numlock", {0x45, false}},    {"pause", {0x45, true}},    {"iso102", {0x56, false}},
      {"f11", {0x57, false}},        {"f12", {0x58, false}},     {"f13", {0x64, false}},
      {"f23", {0x6E, false}},        {"f24", {0x76, false}},     {"win", {0x5B, true}},
      {"menu", {0x5D, true}},        {"volumeup", {0x30, true}}, {"mail", {0x6C, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_position_for_name(c.name), std::optional<KeyPosition>(c.position)) << c.name;
  }
  EXPECT_EQ(key_position_for_name("hyper"), std::nullopt);
}

TEST(KeyPositionsTest, PositionsAreListedOnceInOrder) {
  const std::vector<KeyPosition> positions = all_key_positions();
  ASSERT_FALSE(positions.empty());
  for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);
  for (const std::string& name : all_key_names()) {
    const auto position = key_position_for_name(name);
    ASSERT_TRUE(position) << name;
    EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), *position)) << name;
  }
}

}  // namespace
}  // namespace quorix
