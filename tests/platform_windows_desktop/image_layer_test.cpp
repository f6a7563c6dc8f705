// The tray's drawn icon through GDI, icons made from images and read back, and .ico files
// (written here in the format's own layout) loaded by the image layer.
#include "platform/windows/gdi_image_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tray_menu.h"
#include "platform/windows/gdi_icon.h"
#include "support/path_text.h"
#include "tests/common/temp_dir.h"

namespace quorix {
namespace {

const std::uint8_t* pixel(const RgbaImage& image, int x, int y) {
  return &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

void expect_pixel(const RgbaImage& image, int x, int y, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b, std::uint8_t a) {
  const std::uint8_t* p = pixel(image, x, y);
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{r, g, b, a}))
      << "pixel (" << x << ", " << y << ")";
}

TEST(GdiImageLayerTest, DrawsTheCyanHexagonWithItsDotOnATransparentSquare) {
  GdiImageLayer layer;
  const RgbaImage image = layer.draw(tray_icon_drawing());
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 64);
  ASSERT_EQ(image.rgba.size(), 64u * 64u * 4u);
  // Corners and the space between the outline and the dot stay fully transparent.
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 16}, {44, 32}, {20, 32}})
    expect_pixel(image, x, y, 0, 0, 0, 0);
  // The dot's middle, and the outline's right and left sides (x 55.279 and 8.721) halfway down.
  for (auto [x, y] : {std::pair{32, 32}, {31, 31}, {55, 32}, {8, 32}})
    expect_pixel(image, x, y, 45, 212, 255, 255);
  // The outline's outer edge is smoothed: partly covered, in the same colour.
  const std::uint8_t* edge = pixel(image, 57, 32);
  EXPECT_GT(edge[3], 0);
  EXPECT_LT(edge[3], 255);
  EXPECT_EQ(edge[1], 212);
}

TEST(GdiImageLayerTest, SizesNoIconHasGiveNoImage) {
  GdiImageLayer layer;
  for (int size : {0, -4, ImageLayer::MAX_ICON_SIZE + 1}) {
    IconDrawing drawing = tray_icon_drawing();
    drawing.size = size;
    const RgbaImage image = layer.draw(drawing);
    EXPECT_EQ(image.width, 0) << size;
    EXPECT_TRUE(image.rgba.empty()) << size;
  }
}

RgbaImage sample_image(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distinct red, green and blue, and every kind of alpha along the rows.
      image.rgba.push_back(static_cast<std::uint8_t>(x * 8));
      image.rgba.push_back(static_cast<std::uint8_t>(y * 8));
      image.rgba.push_back(static_cast<std::uint8_t>(200 - x));
      image.rgba.push_back(y < 4 ? 0 : (y < 8 ? 128 : 255));
    }
  }
  return image;
}

TEST(GdiIconTest, AnIconMadeFromAnImageGivesTheSamePixelsBack) {
  const RgbaImage image = sample_image(16, 12);
  UniqueIcon icon = icon_from_image(image);
  ASSERT_TRUE(icon);
  const std::optional<RgbaImage> back = image_from_icon(icon.get());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 16);
  EXPECT_EQ(back->height, 12);
  // Fully transparent pixels keep no colour worth comparing.
  for (int y = 4; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* want = pixel(image, x, y);
      expect_pixel(*back, x, y, want[0], want[1], want[2], want[3]);
    }
  for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(*back, x, 0)[3], 0);
}

TEST(GdiIconTest, ImagesOfNoUsableSizeGiveNoIcon) {
  RgbaImage short_buffer = sample_image(8, 8);
  short_buffer.rgba.pop_back();
  for (const RgbaImage& image : {RgbaImage{}, short_buffer, RgbaImage{0, 8, {}}}) {
    EXPECT_FALSE(icon_from_image(image));
  }
}

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// An .ico file with one 32-bit image: the directory, then a bitmap header of twice the height
// (colour and mask), the rows bottom up in blue, green, red, alpha, and an all-clear mask.
std::string ico_file(const RgbaImage& image) {
  const int w = image.width, h = image.height;
  const std::uint32_t mask_row = ((w + 31) / 32) * 4;
  const std::uint32_t bytes = 40 + w * h * 4 + mask_row * h;
  std::string out;
  put16(out, 0);
  put16(out, 1);  // icons
  put16(out, 1);  // one image
  out += static_cast<char>(w);
  out += static_cast<char>(h);
  out += '\0';
  out += '\0';
  put16(out, 1);
  put16(out, 32);
  put32(out, bytes);
  put32(out, 22);
  put32(out, 40);
  put32(out, w);
  put32(out, h * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, w * h * 4 + mask_row * h);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = pixel(image, x, y);
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      out += static_cast<char>(p[3]);
    }
  out.append(static_cast<std::size_t>(mask_row) * h, '\0');
  return out;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(GdiImageLayerTest, LoadsAnIcoFileAndRefusesDamagedOrMissingOnes) {
  test::TempDir dir;
  const RgbaImage image = sample_image(24, 24);
  const std::filesystem::path good = dir.path() / path_from_utf8("icône.ico");
  write_file(good, ico_file(image));
  const std::filesystem::path damaged = dir.path() / "damaged.ico";
  write_file(damaged, ico_file(image).substr(0, 30));
  const std::filesystem::path garbage = dir.path() / "garbage.ico";
  write_file(garbage, std::string(400, 'x'));

  GdiImageLayer layer;
  const std::optional<RgbaImage> loaded = layer.load(good);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->width, 24);
  ASSERT_EQ(loaded->height, 24);
  for (auto [x, y] : {std::pair{0, 5}, {10, 6}, {23, 20}, {5, 23}}) {
    const std::uint8_t* want = pixel(image, x, y);
    expect_pixel(*loaded, x, y, want[0], want[1], want[2], want[3]);
  }
  for (const auto& bad : {damaged, garbage, dir.path() / "missing.ico"})
    EXPECT_FALSE(layer.load(bad).has_value()) << path_to_utf8(bad);
}

}  // namespace
}  // namespace quorix
