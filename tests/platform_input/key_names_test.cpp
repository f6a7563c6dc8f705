// The Linux input backends press exactly the position names that the panel accepts.
#include "platform/linux/input/key_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "voice/key_names.h"

namespace quorix {
namespace {

TEST(LinuxKeyNames, TheTableHoldsEveryNameThePanelAcceptsAndNoOther) {
  std::vector<std::string> accepted(voice::position_key_names().begin(),
                                    voice::position_key_names().end());
  std::vector<std::string> pressed = all_key_names();
  std::sort(accepted.begin(), accepted.end());
  std::sort(pressed.begin(), pressed.end());
  EXPECT_EQ(pressed, accepted);
}

}  // namespace
}  // namespace quorix
