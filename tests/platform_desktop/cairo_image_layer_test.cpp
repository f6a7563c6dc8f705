/*
 * Checks that the image layer draws a tray icon and loads image files into rows of straight RGBA,
 * four bytes a pixel, with colours not multiplied by alpha. The drawing tests share one hexagon
 * with a dot and compare chosen pixels with its geometry, so a change to the shape means working
 * out those pixels again. The loading tests compare small sample files pixel by pixel, and expect
 * an empty result, not an exception, for files that cannot be read.
 */
#include "platform/linux/desktop/cairo_image_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

using test::data_file;

constexpr RgbaColour CYAN{45, 212, 255, 255};

// Corners lie every 60 degrees, starting at the top since y grows downwards: the first is (32,
// 5.12), the second about (55.28, 18.56). The first corner is not repeated at the end.
IconDrawing tray_icon() {
  IconDrawing drawing;
  drawing.size = 64;
  for (int i = 0; i < 6; ++i) {
    const double angle = (-90.0 + 60.0 * i) * std::numbers::pi / 180.0;
    drawing.outline.emplace_back(32 + 26.88 * std::cos(angle), 32 + 26.88 * std::sin(angle));
  }
  drawing.outline_width = 4.0;
  drawing.outline_colour = CYAN;
  drawing.dot_centre = {32.0, 32.0};
  drawing.dot_radius = 5.12;
  drawing.dot_colour = CYAN;
  return drawing;
}

// Rows follow each other without padding: in an image 3 wide, (1, 1) starts at byte (3 + 1) * 4 =
// 16. The coordinates are not checked. Returning ints makes failures print as numbers.
std::array<int, 4> pixel(const RgbaImage& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

constexpr std::array<int, 4> OPAQUE_CYAN{45, 212, 255, 255};
constexpr std::array<int, 4> CLEAR{0, 0, 0, 0};

TEST(CairoImageLayerDraw, HexagonOutlineAndDotOnATransparentSquare) {
  CairoImageLayer layer;
  const RgbaImage image = layer.draw(tray_icon());
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 64);
  ASSERT_EQ(image.rgba.size(), 64u * 64u * 4u);

  // The four corners, then two points between the dot, which spans about 26.9 to 37.1, and the
  // outline: the hexagon must not be filled.
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 20}, {32, 44}}) {
    EXPECT_EQ(pixel(image, x, y), CLEAR) << x << "," << y;
  }
  // On the outline: near the top corner (32, 5.12), on the right edge, near the bottom corner.
  for (auto [x, y] : {std::pair{31, 5}, {32, 5}, {55, 32}, {32, 58}, {8, 32}}) {
    // These pixels are wholly covered by the line. The right side runs at x = 55.28 and is 4 wide,
    // so it spans 53.28 to 57.28, and pixel 55 lies inside.
    EXPECT_EQ(pixel(image, x, y), OPAQUE_CYAN) << x << "," << y;
  }
  // The dot's centre and its body.
  for (auto [x, y] : {std::pair{32, 32}, {31, 31}, {30, 33}}) {
    EXPECT_EQ(pixel(image, x, y), OPAQUE_CYAN) << x << "," << y;
  }
}

// Cairo's surfaces hold premultiplied colour, so edge pixels would come out too dark if the
// division by alpha were left out. Pixels with alpha 0 must have no colour left.
TEST(CairoImageLayerDraw, EdgePixelsKeepTheStraightColour) {
  CairoImageLayer layer;
  const RgbaImage image = layer.draw(tray_icon());
  int partial = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto [r, g, b, a] = pixel(image, x, y);
      if (a == 0) {
        EXPECT_EQ(r + g + b, 0) << x << "," << y;
      } else if (a < 255) {
        ++partial;
        // Premultiplied values, once divided back, give the drawing colour within the rounding
        // of the premultiplied value (half a step, magnified by 255 / alpha).
        const double tolerance = 1.0 + 128.0 / a;
        // At alpha 64 the tolerance is 3; at very low alpha it is so wide that the check says
        // little.
        EXPECT_NEAR(r, 45, tolerance) << x << "," << y << " alpha " << a;
        EXPECT_NEAR(g, 212, tolerance) << x << "," << y << " alpha " << a;
        EXPECT_NEAR(b, 255, tolerance) << x << "," << y << " alpha " << a;
      }
    }
  }
  EXPECT_GT(partial, 50);  // the outline is antialiased
}

TEST(CairoImageLayerDraw, SizeOutOfRangeGivesAnEmptyImage) {
  CairoImageLayer layer;
  IconDrawing drawing = tray_icon();
  drawing.size = 0;
  const RgbaImage image = layer.draw(drawing);
  EXPECT_EQ(image.width, 0);
  EXPECT_TRUE(image.rgba.empty());
  // A square with this side would need 4 TiB, far beyond what a cairo image surface can hold.
  drawing.size = 1 << 20;
  EXPECT_TRUE(layer.draw(drawing).rgba.empty());
}

TEST(CairoImageLayerLoad, PngWithAlphaIsReadStraight) {
  CairoImageLayer layer;
  const std::optional<RgbaImage> image = layer.load(data_file("platform_desktop/rgba.png"));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 3);
  ASSERT_EQ(image->height, 2);
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*image, 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(*image, 2, 0), (std::array<int, 4>{0, 0, 255, 255}));
  // Left premultiplied, this half-transparent white would read 128, 128, 128.
  EXPECT_EQ(pixel(*image, 0, 1), (std::array<int, 4>{255, 255, 255, 128}));
  EXPECT_EQ(pixel(*image, 1, 1), (std::array<int, 4>{0, 0, 0, 255}));
  // Only alpha is compared, because the colour under a fully transparent pixel has no visible
  // meaning.
  EXPECT_EQ(pixel(*image, 2, 1)[3], 0);
}

TEST(CairoImageLayerLoad, PngWithoutAlphaIsOpaque) {
  CairoImageLayer layer;
  const std::optional<RgbaImage> image = layer.load(data_file("platform_desktop/rgb.png"));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 2);
  // The three channels differ, so a swap of red and blue would show.
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(pixel(*image, 1, 0), (std::array<int, 4>{200, 100, 50, 255}));
}

TEST(CairoImageLayerLoad, IcoIsRead) {
  CairoImageLayer layer;
  const std::optional<RgbaImage> image = layer.load(data_file("platform_desktop/icon.ico"));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 2);
  ASSERT_EQ(image->height, 2);
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*image, 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(*image, 0, 1), (std::array<int, 4>{0, 0, 255, 255}));
  // With rounding to nearest, 45 at alpha 100 premultiplies to 18 and comes back as 46; the exact
  // 45 needs the straight value from the file.
  EXPECT_EQ(pixel(*image, 1, 1), (std::array<int, 4>{45, 212, 255, 100}));
}

// The last three paths are a file of no bytes, a name that does not exist and a folder. An
// exception from load() would fail the test as well.
TEST(CairoImageLayerLoad, DamagedMissingOrForeignFilesGiveNothing) {
  CairoImageLayer layer;
  test::TempDir dir;
  test::write_text(dir / "empty.ico", "");
  for (const std::filesystem::path& file :
       {data_file("platform_desktop/damaged.png"), data_file("platform_desktop/not_an_image.png"),
        dir / "empty.ico", dir / "missing.png", dir.path()}) {
    EXPECT_FALSE(layer.load(file)) << file;
  }
}

}  // namespace
}  // namespace quorix
