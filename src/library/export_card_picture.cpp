// The picture of a whole card: the export window's copy of the card drawn to its last step
// and photographed at twice its size. Saved and shared answers carry it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "library/export.hpp"

namespace export_ {
namespace {

using framework::Json;

constexpr double kScale = 2;

double side_or(const Json& reply, const char* key, double fallback) {
  auto it = reply.find(key);
  double v = (it != reply.end() && it->is_number()) ? it->get<double>() : fallback;
  if (!std::isfinite(v)) v = fallback;
  return std::round(std::clamp(v, 200.0, 2400.0));
}

}  // namespace

std::expected<std::string, std::string> render_card_picture(framework::App& app,
                                                            const std::string& scene,
                                                            const std::string& question) {
  auto window = open_window(app);
  if (!window) return std::unexpected(window.error());
  auto loaded = call_page(app, "load", Json::array({scene, question, false}));
  if (!loaded) return std::unexpected(loaded.error());
  const Json& reply = *loaded;
  std::uint64_t steps = 0;
  if (reply.is_object()) {
    auto it = reply.find("steps");
    if (it != reply.end() && it->is_number()) {
      const double s = it->get<double>();
      if (std::isfinite(s) && s >= 1 && s == std::floor(s) && s < 1e9) steps = static_cast<std::uint64_t>(s);
    }
  }
  if (steps == 0) return std::unexpected(std::string("no steps"));
  const double w = side_or(reply, "width", 600);
  const double h = side_or(reply, "height", 560);
  if (auto sized = resize_window(app, w, h); !sized) return std::unexpected(sized.error());
  if (auto stepped = call_page(app, "step", Json::array({steps - 1, false})); !stepped)
    return std::unexpected(stepped.error());
  // The last step's drawing must have been painted once before the picture is taken.
  if (auto painted = call_page(app, "frame", Json::array()); !painted)
    return std::unexpected(painted.error());
  auto picture = take_page_picture(app, w, h);
  if (!picture) return std::unexpected(picture.error());
  auto fitted = fit_picture(std::move(*picture), static_cast<std::uint32_t>(kScale * w),
                                     static_cast<std::uint32_t>(kScale * h));
  auto png = encode_png(fitted);
  if (!png) return std::unexpected(fmt::format("The picture could not be saved ({}).", png.error()));
  return std::string(png->begin(), png->end());
}

}  // namespace export_
