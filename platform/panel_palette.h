#pragma once
// The control panel's colours (gui/style.css), as 0xRRGGBB, for the windows that draw
// themselves instead of showing a page (the splash, the native overlay): they are meant to look
// like the panel, so a colour changed there is changed here once for all of them.
#include <cstdio>
#include <string>

namespace quorix {

inline constexpr unsigned PALETTE_BG = 0x0a0e14;
inline constexpr unsigned PALETTE_PANEL = 0x121822;
inline constexpr unsigned PALETTE_TRACK = 0x1a2230;
inline constexpr unsigned PALETTE_LINE = 0x243044;
inline constexpr unsigned PALETTE_TEXT = 0xdbe4ee;
inline constexpr unsigned PALETTE_MUTED = 0x7c8a9c;
inline constexpr unsigned PALETTE_ACCENT = 0x2dd4ff;
inline constexpr unsigned PALETTE_ACCENT_DIM = 0x0d3a45;
inline constexpr unsigned PALETTE_OK = 0x3ddc97;
inline constexpr unsigned PALETTE_ERR = 0xff5d73;

// A palette colour as the page writes it, "#rrggbb": a web view's background until its page
// has painted.
inline std::string palette_css_colour(unsigned rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
  return text;
}

}  // namespace quorix
