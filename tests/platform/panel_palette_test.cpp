// The windows that draw themselves take the panel's colours: a colour changed in the page's
// style sheet and not in the palette would leave the splash and the overlay off-colour.
#include "platform/panel_palette.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorix {
namespace {

TEST(PanelPaletteTest, SameColoursAsThePanelStyleSheet) {
  std::ifstream file(std::string(QUORIX_SOURCE_DIR) + "/gui/style.css");
  ASSERT_TRUE(file) << "gui/style.css";
  std::stringstream text;
  text << file.rdbuf();
  const std::string css = text.str();
  const struct {
    const char* variable;
    unsigned rgb;
  } cases[] = {
      {"--bg", PALETTE_BG},         {"--panel", PALETTE_PANEL},
      {"--track", PALETTE_TRACK},   {"--line", PALETTE_LINE},
      {"--text", PALETTE_TEXT},     {"--muted", PALETTE_MUTED},
      {"--accent", PALETTE_ACCENT}, {"--accent-dim", PALETTE_ACCENT_DIM},
      {"--ok", PALETTE_OK},         {"--err", PALETTE_ERR},
  };
  for (const auto& c : cases) {
    const std::string expected = std::string(c.variable) + ": " + palette_css_colour(c.rgb) + ";";
    EXPECT_NE(css.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace quorix
