/*
 * Checks the three steps between a page's relative path and the file served for it, and the
 * content type given by its extension. gui_page_uri builds the encoded address, is_gui_uri decides
 * whether an address belongs to the program, and resolve_gui_file turns its path into an existing
 * file under the folder. Escapes are decoded before a path is judged, so a hidden ".." is refused
 * as a plain one is.
 */
#include "platform/native_host/gui_uri.h"

#include <gtest/gtest.h>

#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix::test {
namespace {

TEST(GuiUriTest, PageAddressesEncodeAndRefuseWhatLeavesTheFolder) {
  EXPECT_EQ(gui_page_uri("index.html"), "quorix://app/index.html");
  EXPECT_EQ(gui_page_uri("sub dir/é.html"), "quorix://app/sub%20dir/%C3%A9.html");
  for (const char* bad : {"", "/etc/passwd", "../x.html", "a/../../x", "a//b", "a\\b", "./x"}) {
    EXPECT_FALSE(gui_page_uri(bad)) << bad;
  }
}

TEST(GuiUriTest, OnlyAddressesOfTheGuiSchemeAreOurs) {
  struct Case {
    const char* uri;
    bool ours;
  };
  // Scheme and host match in any letter case. "a%2F..%2F..%2Fb" decodes to "a/../../b", which
  // climbs above the root, and "%zz" is no valid escape.
  const Case cases[] = {
      {"quorix://app/index.html", true},
      {"quorix://app/overlay.html?x=1#top", true},
      {"QUORIX://APP/index.html", true},
      {"quorix://app/", false},
      {"quorix://other/index.html", false},
      {"quorix://app/%2e%2e/secret.txt", false},
      {"quorix://app/a%2F..%2F..%2Fb", false},
      {"quorix://app/bad%zz", false},
      {"file:///work/gui/index.html", false},
      {"http://127.0.0.1/index.html", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_gui_uri(c.uri), c.ours) << c.uri;
}

TEST(GuiUriTest, ResolvesFilesInsideTheFolderOnly) {
  TempDir dir;
  write_text(dir / "gui/index.html", "<p>");
  write_text(dir / "gui/css/panel.css", "p{}");
  write_text(dir / "gui" / path_from_utf8("é t.js"), "1");
  write_text(dir / "secret.txt", "no");
  // A link out of the folder, where the system lets a test make one (not under Wine).
  std::error_code no_link;
  std::filesystem::create_symlink(dir / "secret.txt", dir / "gui/link.txt", no_link);
  std::filesystem::create_directories(dir / "gui/empty");
  // Canonical, so that the expected paths have no link left in them and can be compared exactly.
  const auto gui = std::filesystem::canonical(dir / "gui");

  EXPECT_EQ(resolve_gui_file(gui, "/index.html"), gui / "index.html");
  EXPECT_EQ(resolve_gui_file(gui, "/css/panel.css?v=2"), gui / "css/panel.css");
  EXPECT_EQ(resolve_gui_file(gui, "/%C3%A9%20t.js"), gui / path_from_utf8("é t.js"));
  for (const char* bad :
       {"/", "", "/missing.html", "/../secret.txt", "/%2e%2e/secret.txt",
        "/css/%2E%2E/%2E%2E/secret.txt", "/link.txt", "/empty", "/index.html%00", "/%"}) {
    // Without the link this name would be refused merely as missing, which would prove nothing
    // about links.
    if (no_link && std::string_view(bad) == "/link.txt") continue;
    EXPECT_FALSE(resolve_gui_file(gui, bad)) << bad;
  }
}

TEST(GuiUriTest, ContentTypesFollowTheExtension) {
  EXPECT_EQ(gui_mime_type("a/index.HTML"), "text/html");
  EXPECT_EQ(gui_mime_type("bridge.js"), "text/javascript");
  EXPECT_EQ(gui_mime_type("icon.svg"), "image/svg+xml");
  EXPECT_EQ(gui_mime_type("font.woff2"), "font/woff2");
  EXPECT_EQ(gui_mime_type("README"), "application/octet-stream");
}

}  // namespace
}  // namespace quorix::test
