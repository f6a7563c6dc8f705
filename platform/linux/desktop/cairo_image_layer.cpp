#include "platform/linux/desktop/cairo_image_layer.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace quorix {
namespace {

// Icons larger than this are refused rather than drawn: the layer draws tray icons.
constexpr int MAX_DRAWN_SIZE = 1024;
// Files whose image would take more than this are refused (a damaged header can claim any
// size).
constexpr long long MAX_LOADED_PIXELS = 4096LL * 4096LL;

struct SurfaceCloser {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextCloser {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct ObjectCloser {
  void operator()(void* object) const { g_object_unref(object); }
};

void set_colour(cairo_t* cr, const RgbaColour& colour) {
  cairo_set_source_rgba(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0);
}

}  // namespace

RgbaImage CairoImageLayer::draw_impl(const IconDrawing& drawing) {
  // Answered here rather than thrown: the caller's fallback for a failed drawing is an image
  // of the asked size, which for an absurd size could not be allocated.
  if (drawing.size <= 0 || drawing.size > MAX_DRAWN_SIZE) return RgbaImage{};
  std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, drawing.size, drawing.size));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cairo surface");
  }
  {
    std::unique_ptr<cairo_t, ContextCloser> cr(cairo_create(surface.get()));
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    // A new image surface is fully transparent already.
    if (drawing.outline.size() >= 2 && drawing.outline_width > 0.0) {
      cairo_move_to(cr.get(), drawing.outline[0].first, drawing.outline[0].second);
      for (std::size_t i = 1; i < drawing.outline.size(); ++i) {
        cairo_line_to(cr.get(), drawing.outline[i].first, drawing.outline[i].second);
      }
      cairo_close_path(cr.get());
      cairo_set_line_width(cr.get(), drawing.outline_width);
      set_colour(cr.get(), drawing.outline_colour);
      cairo_stroke(cr.get());
    }
    if (drawing.dot_radius > 0.0) {
      cairo_new_path(cr.get());
      cairo_arc(cr.get(), drawing.dot_centre.first, drawing.dot_centre.second, drawing.dot_radius,
                0.0, 2.0 * std::numbers::pi);
      set_colour(cr.get(), drawing.dot_colour);
      cairo_fill(cr.get());
    }
  }
  cairo_surface_flush(surface.get());

  RgbaImage image;
  image.width = image.height = drawing.size;
  image.rgba.resize(static_cast<std::size_t>(drawing.size) * drawing.size * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < drawing.size; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < drawing.size; ++x) {
      // ARGB32 is a native-endian 32-bit word with premultiplied colour.
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + x * 4, 4);
      const std::uint32_t a = pixel >> 24;
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * drawing.size + x) * 4];
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      const auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[0] = straight((pixel >> 16) & 0xff);
      out[1] = straight((pixel >> 8) & 0xff);
      out[2] = straight(pixel & 0xff);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

std::optional<RgbaImage> CairoImageLayer::load_impl(const std::filesystem::path& file) {
  // A quick look at the header first, so that a damaged file claiming a huge image is not
  // decoded at all.
  int claimed_width = 0, claimed_height = 0;
  if (gdk_pixbuf_get_file_info(file.c_str(), &claimed_width, &claimed_height) == nullptr) {
    return std::nullopt;
  }
  if (claimed_width <= 0 || claimed_height <= 0 ||
      static_cast<long long>(claimed_width) * claimed_height > MAX_LOADED_PIXELS) {
    return std::nullopt;
  }
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, ObjectCloser> pixbuf(gdk_pixbuf_new_from_file(file.c_str(), &error));
  if (error != nullptr) g_error_free(error);
  if (!pixbuf) return std::nullopt;

  GdkPixbuf* pb = pixbuf.get();
  const int width = gdk_pixbuf_get_width(pb);
  const int height = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const bool alpha = gdk_pixbuf_get_has_alpha(pb);
  if (width <= 0 || height <= 0 || gdk_pixbuf_get_bits_per_sample(pb) != 8 ||
      gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || channels < (alpha ? 4 : 3) ||
      static_cast<long long>(width) * height > MAX_LOADED_PIXELS) {
    return std::nullopt;
  }
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* pixels = gdk_pixbuf_read_pixels(pb);
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* in = row + x * channels;
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = alpha ? in[3] : 255;
    }
  }
  return image;
}

}  // namespace quorix
