// UTF-8 and UTF-16 at the Win32 boundary, and the environment read through it.
#include "platform/windows/basics/wide_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/environment.h"

namespace quorix::windows {
namespace {

TEST(WideText, RoundTripsAndRepairsWhatIsNotText) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"Hélène", L"H\u00e9l\u00e8ne"},
      {"modèle « vocal »", L"mod\u00e8le \u00ab vocal \u00bb"},
      {"\xF0\x9F\x9A\x80", L"\xD83D\xDE80"},  // outside the basic plane: a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_wide(c.utf8), c.wide);
    EXPECT_EQ(to_utf8(c.wide), c.utf8);
  }
  // Broken UTF-8 and a lone surrogate become U+FFFD rather than vanishing.
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            L"a\uFFFDb");
  EXPECT_EQ(to_utf8(std::wstring(L"a\xD800"
                                 L"b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(WideText, EnvironmentValuesKeepTheirAccents) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORIX_TEST_HOME", L"C:\\Users\\H\u00e9l\u00e8ne"));
  EXPECT_EQ(environment_variable("QUORIX_TEST_HOME"), "C:\\Users\\Hélène");
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORIX_TEST_HOME", L""));
  EXPECT_EQ(environment_variable("QUORIX_TEST_HOME"), "");
  SetEnvironmentVariableW(L"QUORIX_TEST_HOME", nullptr);
  EXPECT_EQ(environment_variable("QUORIX_TEST_HOME"), std::nullopt);
  EXPECT_EQ(host_system(), HostSystem::Windows);
}

}  // namespace
}  // namespace quorix::windows
