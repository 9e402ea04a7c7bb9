// The tray's pictures: the icon with its badge, the reminder dots of the menu, drawn with
// cairo on image surfaces (no display needed).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "integration/tray.hpp"

namespace tray {
namespace {

// Pixels cross between three layouts here: straight RGBA bytes come in, cairo works on
// premultiplied 32-bit words, and the panel gets straight bytes in A, R, G, B order.
// surface_of_rgba and pixmap_of are the two crossings; draw_icon uses both and paints the badge in
// between, while write_png turns a finished pixmap back to RGBA and takes the first crossing
// again. Each function releases the surfaces it made, and no state is kept between calls.
struct Rgb {
  double r, g, b;
};
// The desktop palette's red and orange.
constexpr Rgb kRed{255 / 255.0, 59 / 255.0, 48 / 255.0};
constexpr Rgb kOrange{255 / 255.0, 149 / 255.0, 0 / 255.0};

// Straight RGBA bytes into a new premultiplied cairo surface.
cairo_surface_t* surface_of_rgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // A failed creation gives an error surface, not null, so it is handed back as it is and the
  // caller destroys it in either case.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  // Cairo chooses the row length in bytes, so rows are found by the stride and not by width * 4.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
      // A buffer too short for the size leaves its missing pixels transparent instead of being
      // read past its end.
      if (i + 3 >= rgba.size()) {
        row[x] = 0;
        continue;
      }
      const std::uint32_t a = rgba[i + 3];
      // The 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. A result
      // never exceeds alpha, as premultiplied pixels require.
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(rgba[i]) << 16) | (pre(rgba[i + 1]) << 8) | pre(rgba[i + 2]);
    }
  }
  // Cairo must be told of pixels written behind its back before it uses the surface again.
  cairo_surface_mark_dirty(s);
  return s;
}

platform::tray::Pixmap pixmap_of(cairo_surface_t* s) {
  platform::tray::Pixmap p;
  cairo_surface_flush(s);
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  p.argb.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t px = row[x];
      // Zero alpha has no colour to recover and would divide by zero. At alpha 128 a stored 100
      // becomes (25500 + 64) / 128 = 199, so a round trip from 200 may lose a step.
      const std::uint32_t a = px >> 24;
      // The tray's hosts read straight (not premultiplied) colour.
      const auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      auto* out = &p.argb[(static_cast<std::size_t>(y) * p.width + x) * 4];
      out[0] = static_cast<std::uint8_t>(a);
      out[1] = static_cast<std::uint8_t>(straight((px >> 16) & 0xFF));
      out[2] = static_cast<std::uint8_t>(straight((px >> 8) & 0xFF));
      out[3] = static_cast<std::uint8_t>(straight(px & 0xFF));
    }
  }
  return p;
}

// Cairo calls this once per chunk of the PNG, so it appends to the vector passed as closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<Badge> shown_badge(const Badge& counts, bool badge_on) {
  if (!badge_on || counts.count < 1) return std::nullopt;
  return counts;
}

std::string tooltip_text(const std::optional<Badge>& badge) {
  if (!badge) return "brisklet";
  // Overdue reminders take over the text: with three due and one overdue it says 1 overdue, while
  // the icon still shows 3.
  if (badge->overdue >= 1) return fmt::format("brisklet \u00B7 {} overdue", badge->overdue);
  return fmt::format("brisklet \u00B7 {} due today", badge->count);
}

std::vector<std::uint8_t> status_dot_rgba(bool overdue) {
  std::vector<std::uint8_t> out(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The centre of 32 pixels numbered 0 to 31 lies at 15.5.
      const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Alpha falls from 1 at distance 11.5 to 0 at 12.5, which smooths the outer edge.
      float a = std::clamp(12.5f - d, 0.0f, 1.0f);
      // The grey ring also fades inwards, from full at distance 10 to nothing at 9.
      if (!overdue) a *= std::clamp(d - 9.0f, 0.0f, 1.0f);
      auto* px = &out[(static_cast<std::size_t>(y) * 32 + x) * 4];
      if (overdue) {
        px[0] = 235, px[1] = 66, px[2] = 61;
      } else {
        px[0] = 142, px[1] = 142, px[2] = 147;
      }
      px[3] = static_cast<std::uint8_t>(std::min(255.0f, a * 255.0f));
    }
  return out;
}

std::vector<std::uint8_t> png_of_rgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::vector<std::uint8_t> out;
  cairo_surface_t* s = surface_of_rgba(rgba, width, height);
  // A write that fails midway has already appended bytes, so they are cleared to keep empty as the
  // sign of failure.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_write_to_png_stream(s, append_bytes, &out) != CAIRO_STATUS_SUCCESS)
    out.clear();
  cairo_surface_destroy(s);
  return out;
}

platform::tray::Pixmap draw_icon(const std::vector<std::uint8_t>& base_rgba, int base_size, int size,
                                 const std::optional<Badge>& badge) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  // Without a complete base picture the badge is still drawn, on a transparent ground.
  if (base_size > 0 && base_rgba.size() >= static_cast<std::size_t>(base_size) * base_size * 4) {
    cairo_surface_t* base = surface_of_rgba(base_rgba, base_size, base_size);
    cairo_save(cr);
    // From 32 to 22 pixels the factor is 0.6875; the save and restore keep it off the badge, which
    // is measured in target pixels.
    const double k = static_cast<double>(size) / base_size;
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, base, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(base);
  }
  if (badge) {
    const std::string digits = badge->count > 99 ? std::string("99+") : std::to_string(badge->count);
    const Rgb colour = badge->overdue >= 1 ? kRed : kOrange;
    // Two or three characters get a larger disc. At size 64 one digit gives radius 19.2 and centre
    // 44.8, so the disc just touches the right and bottom edges.
    const double r = size * (digits.size() > 1 ? 0.34 : 0.3);
    const double cx = size - r, cy = size - r;
    // A thin dark edge keeps the disc apart from a light or dark panel alike.
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r - std::max(1.0, size / 32.0), 0, 2 * M_PI);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_fill(cr);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, r * (digits.size() == 1 ? 1.35 : digits.size() == 2 ? 1.05 : 0.8));
    cairo_text_extents_t ext;
    cairo_text_extents(cr, digits.c_str(), &ext);
    // Subtracting the bearings centres the visible ink of the digits, not their text origin.
    cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, digits.c_str());
  }
  cairo_destroy(cr);
  auto p = pixmap_of(s);
  cairo_surface_destroy(s);
  return p;
}

std::expected<void, std::string> write_png(const platform::tray::Pixmap& pixmap,
                                           const std::filesystem::path& file) {
  std::vector<std::uint8_t> rgba(pixmap.argb.size());
  for (std::size_t i = 0; i + 3 < pixmap.argb.size(); i += 4) {
    rgba[i] = pixmap.argb[i + 1];
    rgba[i + 1] = pixmap.argb[i + 2];
    rgba[i + 2] = pixmap.argb[i + 3];
    rgba[i + 3] = pixmap.argb[i];
  }
  cairo_surface_t* s = surface_of_rgba(rgba, pixmap.width, pixmap.height);
  // An error surface returns its own status here, so a failed creation is reported too.
  const auto status = cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(status)));
  return {};
}

}  // namespace tray
