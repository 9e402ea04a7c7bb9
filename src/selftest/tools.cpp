/*
 * Gives the checks their shared means: polling, window pictures, PNG reading and writing, and
 * small readers of requests and texts. A window picture starts from the window's logical frame,
 * takes the scale of the monitor under it, and becomes an area in physical pixels that is
 * captured, encoded and saved. Waiting for an answer runs through wait_outcome() first and then,
 * in wait_card_drawn(), through the state the card page reports. Failures travel as texts in
 * std::expected, and the debug functions put the last value seen into them. No state is kept here
 * between calls.
 */
#include "selftest/tools.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include <thread>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "framework/app.hpp"
#include "marking/capture.hpp"

namespace selftest {

// `done` runs on the calling thread, at least once even with a limit of 0. With 250 ms and a quick
// `done`, the tries come at about 0, 100, 200 and 300 ms, so the call can outlast its limit by one
// sleep.
bool poll_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}
namespace {

// Works through nested values by calling itself. {"steps": [1, "a"], "x": null} becomes Object
// {"steps": Array [Number(1), String("a")], "x": Null}. Keys come out in sorted order, as
// nlohmann::json stores them.
std::string debug_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "Null";
    case nlohmann::json::value_t::boolean: return fmt::format("Bool({})", v.get<bool>());
    case nlohmann::json::value_t::string: return fmt::format("String({})", debug_quoted(v.get<std::string>()));
    case nlohmann::json::value_t::array: {
      std::string out = "Array [";
      bool first = true;
      for (const auto& item : v) {
        out += first ? "" : ", ";
        first = false;
        out += debug_value(item);
      }
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      std::string out = "Object {";
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        out += first ? "" : ", ";
        first = false;
        out += debug_quoted(key) + ": " + debug_value(item);
      }
      return out + "}";
    }
    // Signed, unsigned and floating-point numbers all land here; dump() keeps them apart, writing
    // 1 and 1.0.
    default: return fmt::format("Number({})", v.dump());
  }
}

}  // namespace

// The frame is logical and its scale is what is being looked for, so the centre is converted with
// each monitor's own scale in turn. A centre of (1000, 500) is tested as (2000, 1000) against a
// monitor of scale 2. The first monitor in list order that contains its converted point wins.
double scale_at_frame(const std::vector<framework::MonitorInfo>& monitors,
                      const framework::Rect& frame) {
  // Zero, negative and NaN scales all fail the comparison and count as 1.
  auto usable = [](double s) { return s > 0 ? s : 1.0; };
  const double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
  for (const auto& m : monitors) {
    // The centre in this monitor's pixels.
    const double s = usable(m.scale), px = cx * s, py = cy * s;
    // The right and bottom edges are excluded, so a point on the border between two adjoining
    // monitors is not counted as inside both.
    if (px >= m.frame.x && px < m.frame.x + m.frame.width && py >= m.frame.y &&
        py < m.frame.y + m.frame.height)
      return s;
  }
  for (const auto& m : monitors)
    if (m.primary) return usable(m.scale);
  return monitors.empty() ? 1.0 : usable(monitors.front().scale);
}

double scale_at_frame(framework::App& app, const framework::Rect& frame) {
  return scale_at_frame(app.monitors(), frame);
}

framework::Rect physical_frame(const framework::Rect& frame, double scale) {
  const double s = scale > 0 ? scale : 1.0;
  return {frame.x * s, frame.y * s, frame.width * s, frame.height * s};
}

// Positions keep their sign, since a monitor may lie left of or above the origin. Sizes are raised
// to 0 before the unsigned cast, where a negative value would wrap.
capture::Frame capture_frame(const framework::Rect& physical) {
  return {static_cast<std::int32_t>(std::lround(physical.x)),
          static_cast<std::int32_t>(std::lround(physical.y)),
          static_cast<std::uint32_t>(std::lround(std::max(0.0, physical.width))),
          static_cast<std::uint32_t>(std::lround(std::max(0.0, physical.height)))};
}

std::expected<platform::Picture, std::string> decode_png(std::string_view bytes) {
  png_image image{};
  // libpng's simplified interface checks this field, so it must be set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::unexpected(std::string(image.message));
  // The format is chosen between the two read calls: the first fills in width and height, and the
  // second converts to 8-bit RGBA whatever the file holds. PNG_IMAGE_SIZE depends on the format
  // too, so the buffer is sized after this line.
  image.format = PNG_FORMAT_RGBA;
  platform::Picture picture{image.width, image.height, {}};
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps, the layout the other picture functions here
  // index into.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(message);
  }
  return picture;
}

std::optional<CardDrawn> card_drawn_in(const std::optional<nlohmann::json>& state) {
  if (!state || !state->is_object()) return std::nullopt;
  auto steps = state->find("steps");
  auto streaming = state->find("streaming");
  if (steps == state->end() || !steps->is_array() || steps->empty()) return std::nullopt;
  // A missing or non-boolean "streaming" counts as not finished, just like true.
  if (streaming == state->end() || !streaming->is_boolean() || streaming->get<bool>()) return std::nullopt;
  CardDrawn drawn{steps->size(), ""};
  // The title is optional: without a text there, the answer still counts as drawn and the title
  // stays empty.
  if (auto title = state->find("title"); title != state->end() && title->is_string())
    drawn.title = title->get<std::string>();
  return drawn;
}

std::optional<CardDrawn> card_drawn(framework::App& app) {
  auto state = card::page_state(app);
  if (!state) return std::nullopt;
  // The state passes through its JSON text to become the nlohmann::json that card_drawn_in()
  // reads.
  return card_drawn_in(nlohmann::json::parse(state->dump()));
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Keeps no value and a JSON null apart: "None" against "Some(Null)".
std::string debug_json(const std::optional<nlohmann::json>& value) {
  return value ? fmt::format("Some({})", debug_value(*value)) : "None";
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", debug_quoted(*text)) : "None";
}

// Intersects the scaled frame with the bounds. A frame at (-10, 20) of 100x50 with scale 2 is
// (-20, 40) of 200x100 in pixels; on a 1920x1080 screen at the origin, the area is (0, 40) with
// 180x100.
std::optional<platform::ScreenArea> window_area(const framework::Rect& frame, double scale,
                                                const platform::ScreenArea& bounds) {
  const auto p = physical_frame(frame, scale);
  const double left = std::max(p.x, static_cast<double>(bounds.x));
  const double top = std::max(p.y, static_cast<double>(bounds.y));
  const double right = std::min(p.x + p.width, static_cast<double>(bounds.x) + bounds.width);
  const double bottom = std::min(p.y + p.height, static_cast<double>(bounds.y) + bounds.height);
  // Written as negated comparisons so that a NaN from the frame is turned away too.
  if (!(right - left >= 1) || !(bottom - top >= 1)) return std::nullopt;
  const auto x = static_cast<std::int32_t>(std::trunc(left));
  const auto y = static_cast<std::int32_t>(std::trunc(top));
  // The size comes from the truncated edges, not from a truncated width: edges at 10.6 and 20.4
  // give x 10 and width 10.
  return platform::ScreenArea{x, y, static_cast<std::uint32_t>(std::trunc(right) - x),
                              static_cast<std::uint32_t>(std::trunc(bottom) - y)};
}

std::expected<platform::Picture, std::string> capture_window(framework::App& app,
                                                             const framework::Window& window) {
  const auto frame = window.frame();
  // One scale serves the whole window, even when it spans two monitors: that of the monitor under
  // its centre.
  const double scale = scale_at_frame(app, frame);
  auto screen = platform::screen();
  auto bounds = screen->bounds();
  if (!bounds) return std::unexpected(fmt::format("screen picture failed: {}", bounds.error()));
  auto area = window_area(frame, scale, *bounds);
  if (!area) return std::unexpected(std::string("the window is off screen"));
  auto picture = screen->capture(*area);
  if (!picture) return std::unexpected(fmt::format("screen picture failed: {}", picture.error()));
  return std::move(*picture);
}

std::expected<void, std::string> save_png(const std::filesystem::path& folder,
                                          std::string_view file, const platform::Picture& picture) {
  auto png = capture::encode_png(picture);
  if (!png) return std::unexpected(png.error());
  const auto path = folder / std::string(file);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(fmt::format("{}: cannot be opened for writing", path.string()));
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // Flushing before the test brings out errors of the buffered write, which would otherwise appear
  // only in the destructor, where nobody sees them.
  out.flush();
  if (!out) return std::unexpected(fmt::format("{}: the write failed", path.string()));
  return {};
}

CheckResult window_picture(const std::filesystem::path& folder, framework::App& app,
                           std::string_view label, std::string_view file) {
  auto window = app.window(label);
  if (!window) return std::unexpected(fmt::format("no {} window", label));
  auto picture = capture_window(app, *window);
  if (!picture) return std::unexpected(picture.error());
  if (auto saved = save_png(folder, file, *picture); !saved) return std::unexpected(saved.error());
  return fmt::format("{} {}x{}", file, picture->width, picture->height);
}

// Averages blocks of 2x2 pixels, channel by channel. With an odd size the last column or row is
// left out: 5x3 becomes 2x1.
platform::Picture halve(const platform::Picture& picture) {
  platform::Picture out;
  out.width = picture.width / 2;
  out.height = picture.height / 2;
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        // Four bytes add up to at most 1020, so they need a wider type than the channel. The
        // division drops the remainder: 10, 11, 11, 11 give 10.
        unsigned sum = 0;
        for (std::uint32_t dy = 0; dy < 2; ++dy)
          for (std::uint32_t dx = 0; dx < 2; ++dx)
            sum += picture.rgba[((static_cast<std::size_t>(2 * y + dy) * picture.width) + 2 * x + dx) * 4 + c];
        out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] = static_cast<std::uint8_t>(sum / 4);
      }
  return out;
}

platform::Picture ruled_screen(std::uint32_t width, std::uint32_t height) {
  platform::Picture p{width, height, {}};
  p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Row 0 is a line as well, so a height of 96 has lines at rows 0 and 48.
    const bool line = y % 48 == 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* px = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      px[0] = line ? 210 : 236;
      px[1] = line ? 206 : 233;
      px[2] = line ? 198 : 226;
      px[3] = 255;
    }
  }
  return p;
}

std::vector<MockRequest> model_requests(RequestLog& log) {
  std::lock_guard lock(log.mutex);
  // The copy is complete before the lock is released, so the caller can read it while the log goes
  // on growing.
  return log.requests;
}

CheckResult fail_with(std::string_view text) { return std::unexpected(std::string(text)); }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points: "é"
// in two bytes counts as 1, but a letter followed by a combining accent counts as 2.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string cut_chars(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls just before the first byte of the next character, so a multi-byte character is
    // not split. "añb" cut to 2 stops at byte 3 and gives "añ"; a shorter text comes back whole.
    if (seen == chars) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string flatten_lines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The "\r" of a "\r\n" pair is skipped and its "\n" writes the separator, so the pair counts
    // once: "a\r\nb\rc" becomes "a / b / c".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') out += " / ";
    else out += text[i];
  }
  return out;
}

// Holds for a question, its answer and one further question, in that order.
bool follow_up_roles(std::string_view a, std::string_view b, std::string_view c) {
  return a == "user" && b == "assistant" && c == "user";
}

// Messages without a text role are skipped, so an index into the result need not match the index
// in "messages". A body of another shape gives an empty list.
std::vector<std::string> message_roles(const nlohmann::json& body) {
  std::vector<std::string> roles;
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return roles;
  for (const auto& m : body["messages"])
    if (m.is_object() && m.contains("role") && m["role"].is_string())
      roles.push_back(m["role"].get<std::string>());
  return roles;
}

std::size_t blue_pixels(const std::vector<std::uint8_t>& rgba) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    // Blue must be strong and clearly ahead of both red and green: (40, 90, 200) counts, white
    // does not. Alpha is ignored.
    if (b > 120 && b - r > 50 && b - g > 20) ++n;
  }
  return n;
}

std::vector<framework::Point> mark_stroke(double cx, double rx, double cy, double ry, int first,
                                          int last) {
  std::vector<framework::Point> points;
  for (int i = first; i <= last; ++i) {
    // The 1.08 takes the full stroke 8 percent past a whole turn, about 389 degrees, so its end
    // overlaps its start at -0.5 radians. The angle depends on `i` alone, so calls for 0 to 22 and
    // 23 to 44 give the same points as one call for all. The `i % 3` below shifts x by 0, 1 or 2,
    // which makes the loop slightly uneven.
    const double theta = static_cast<double>(i) / 44.0 * 2 * std::numbers::pi * 1.08 - 0.5;
    points.push_back({cx + rx * std::cos(theta) + (i % 3), cy + ry * std::sin(theta)});
  }
  return points;
}

std::optional<std::string> image_data(const nlohmann::json& body) {
  try {
    // at() throws on a missing key, a short array or a wrong type, so one handler turns every
    // other body shape into no value.
    const auto& data = body.at("messages").at(0).at("content").at(0).at("source").at("data");
    if (data.is_string()) return data.get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

std::optional<std::string> text_block(const nlohmann::json& content) {
  // The size is tested before the index because operator[] on a constant array does not check its
  // range. The text is expected as the second entry, after the picture that image_data() reads
  // from the first.
  if (!content.is_array() || content.size() < 2 || !content[1].is_object()) return std::nullopt;
  auto text = content[1].find("text");
  if (text == content[1].end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

std::optional<std::string> ask_source_header(const std::map<std::string, std::string>& headers) {
  // The map compares keys exactly, so the header is found only under its lower-case name.
  auto it = headers.find("x-ask-source");
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Some labels differ from the fields they show: `error_message` appears as error, `sign_in_needed`
// as needs_sign_in, `answer_length` as answer_chars and `shown_from_history` as saved.
std::string debug_outcome(const std::optional<ask::AskOutcome>& outcome) {
  if (!outcome) return "None";
  const auto& o = *outcome;
  return fmt::format(
      "Some(Outcome {{ question: {}, ok: {}, error: {}, error_code: {}, needs_sign_in: {}, "
      "attempts: {}, answer_chars: {}, saved: {} }})",
      debug_quoted(o.question), o.ok, debug_optional(o.error_message),
      debug_optional(o.error_code), o.sign_in_needed, o.attempts, o.answer_length,
      o.shown_from_history);
}

std::string debug_card_state(framework::App& app) {
  auto state = card::page_state(app);
  if (!state) return "None";
  return debug_json(nlohmann::json::parse(state->dump()));
}

std::expected<ask::AskOutcome, std::string> wait_outcome(framework::App& app,
                                                         std::string_view question) {
  using namespace std::chrono_literals;
  const auto deadline = Clock::now() + 30s;
  // The question text is all that ties an outcome to the ask, so an outcome for a different
  // question is passed over.
  auto matches = [&](const std::optional<ask::AskOutcome>& o) {
    return o && o->question == question;
  };
  while (true) {
    // The clock is read before the outcome so that a reading at the deadline still counts.
    const auto now = Clock::now();
    auto latest = ask::current_answer(app);
    if (matches(latest)) break;
    if (now >= deadline) return std::unexpected(fmt::format("no answer in 30 s (last: {})", debug_outcome(latest)));
    std::this_thread::sleep_for(100ms);
  }
  auto again = ask::current_answer(app);
  // A newer ask may have ended between the two readings; the matching one was seen.
  if (!matches(again))
    return std::unexpected(fmt::format("no answer in 30 s (last: {})", debug_outcome(again)));
  return *again;
}

// The two waits follow one another with separate deadlines, 30 s for the outcome and then 10 s for
// the drawing, so a call can take about 40 s.
CheckResult wait_card_drawn(framework::App& app, std::string_view question) {
  using namespace std::chrono_literals;
  auto outcome = wait_outcome(app, question);
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->ok)
    return std::unexpected(fmt::format("the ask failed: {}", debug_optional(outcome->error_message)));
  const auto deadline = Clock::now() + 10s;
  // Kept outside the loop as the fallback for the second reading below.
  std::optional<CardDrawn> first;
  while (true) {
    const auto now = Clock::now();
    first = card_drawn(app);
    if (first) break;
    if (now >= deadline)
      return std::unexpected(
          fmt::format("the card did not finish drawing: {}", debug_card_state(app)));
    std::this_thread::sleep_for(100ms);
  }
  // The page may have started something else since; the first reading then stands.
  auto drawn = card_drawn(app);
  // Only the steps and title can come from the newer reading; the character count is that of the
  // outcome already matched.
  if (!drawn) drawn = first;
  return fmt::format("{} characters streamed, {} steps, \"{}\"", outcome->answer_length,
                     drawn->steps, drawn->title);
}

}  // namespace selftest
