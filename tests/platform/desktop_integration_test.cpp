// The desktop integration's own checks, through the recording backend: which addresses reach
// the browser, and that a launcher that cannot be written never stops the program.
#include "platform/desktop_integration.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/test/recording_desktop_integration.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

// Each address goes both to web_address_to_open and to open_url, so the two cannot come to differ
// unnoticed. A refusal is an empty optional from the first and false from the second, not an
// exception.
TEST(DesktopIntegration, OnlyWebAddressesAreOpened) {
  const char* refused[] = {"",
                           "   ",
                           "ftp://example.org/f",
                           "file:///etc/passwd",
                           "javascript:alert(1)",
                           "example.org",
                           "HTTPS://EXAMPLE.ORG",
                           " mailto:a@b.c",
                           "https://exemple.org/a\nb",
                           "https://exemple.org/a\x7f",
                           "httpx://a",
                           "-https://a",
                           "http:/a"};
  RecordingDesktopIntegration desktop;
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(web_address_to_open(url));
    EXPECT_FALSE(desktop.open_url(url));
  }
  EXPECT_TRUE(desktop.opened().empty());

  // Pairs of the address given and the address opened. Tabs and line breaks at the ends are
  // trimmed like spaces, so the last row passes although it ends in a line break, and its accent
  // is not percent-encoded.
  const std::pair<const char*, const char*> opened[] = {
      {"  https://example.org/t?a=1&b='2' ; rm -rf ~  ",
       "https://example.org/t?a=1&b='2' ; rm -rf ~"},
      {"http://example.org", "http://example.org"},
      {"\thttps://exemple.org/é\n", "https://exemple.org/é"},
  };
  std::vector<std::string> expected;
  for (const auto& [url, address] : opened) {
    SCOPED_TRACE(url);
    EXPECT_EQ(web_address_to_open(url), std::optional<std::string>(address));
    EXPECT_TRUE(desktop.open_url(url));
    expected.emplace_back(address);
  }
  EXPECT_EQ(desktop.opened(), expected);
}

// The opener's exception comes through open_url unchanged, so a caller needs its own handler.
// False keeps a single meaning: the address was refused.
TEST(DesktopIntegration, AnOpenerThatFailsIsTheCallersToReport) {
  RecordingDesktopIntegration desktop;
  desktop.set_open_error("« xdg-open » est introuvable.");
  EXPECT_THROW(desktop.open_url("https://example.org"), std::runtime_error);
  // A refused address never reaches the opener, so nothing is thrown for it.
  EXPECT_FALSE(desktop.open_url("file:///etc/passwd"));
}

// A backend whose launchers can never be written.
class FailingLaunchers final : public DesktopIntegration {
 protected:
  fs::path data_dir_impl(const fs::path& exe_dir) const override { return exe_dir; }
  std::vector<fs::path> launcher_paths_impl() const override { return {}; }
  // Stands for a disk that is full. The public ensure_launchers calls this step and has to absorb
  // the exception.
  void ensure_launchers_impl(const fs::path&, const fs::path&) override {
    throw std::runtime_error("disque plein");
  }
  void open_url_impl(const std::string&) override {}
  std::optional<std::vector<std::string>> wav_player_command_impl(const fs::path&) const override {
    return std::nullopt;
  }
  std::vector<fs::path> tool_fallback_paths_impl(std::string_view) const override { return {}; }
};

TEST(DesktopIntegration, LaunchersThatCannotBeWrittenAreSilent) {
  FailingLaunchers desktop;
  EXPECT_NO_THROW(desktop.ensure_launchers("/opt/quorix/quorix", "/opt/quorix"));
}

// The probe really writes a file, so a true answer must also leave the directory empty. For a
// missing path or a plain file the answer is false, with no exception.
TEST(DesktopIntegration, WritableProbe) {
  test::TempDir dir;
  EXPECT_TRUE(is_writable_dir(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path())) << "the probe file is removed";
  EXPECT_FALSE(is_writable_dir(dir / "missing"));
  test::write_text(dir / "file", "x");
  EXPECT_FALSE(is_writable_dir(dir / "file"));
}

}  // namespace
}  // namespace quorix
