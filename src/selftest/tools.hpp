#pragma once
// The tools the checks share: reading the card page's report, window and screen pictures,
// copies of the mock's request log, and small readers of requests and texts.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "asking/ask.hpp"
#include "framework/backend.hpp"
#include "framework/geometry.hpp"
#include "marking/capture.hpp"
#include "platform/screen.hpp"
#include "selftest/mock_server.hpp"
#include "selftest/report.hpp"

namespace framework {
class App;
class Window;
}  // namespace framework

namespace selftest {

// Every 100 ms until `done` holds or the limit passes; after it one last reading decides,
// so a result that lands during the last sleep still counts.
bool poll_until(std::chrono::milliseconds limit, const std::function<bool()>& done);

// Waiting for an ask. The caller starts the ask first, then waits with the same question.
// The latest outcome once its question equals `question` byte for byte (polled every
// 100 ms, one last read at the 30 s deadline decides); else "no answer in 30 s (last: {})"
// with debug_outcome of the latest outcome.
std::expected<ask::AskOutcome, std::string> wait_outcome(framework::App& app,
                                                         std::string_view question);
// wait_outcome, then up to 10 s for the card to report a finished answer:
// "{} characters streamed, {} steps, \"{title}\""; failures are wait_outcome's text,
// "the ask failed: {}" (debug_optional of the outcome's error; the card is not looked at)
// or "the card did not finish drawing: {}" (debug_json of the page's last state).
CheckResult wait_card_drawn(framework::App& app, std::string_view question);
// "None", or "Some(Outcome { question: …, ok: …, error: …, error_code: …, needs_sign_in: …,
// attempts: …, answer_chars: …, saved: … })".
std::string debug_outcome(const std::optional<ask::AskOutcome>& outcome);
// The card page's last reported state in debug form ("None" or "Some(…)").
std::string debug_card_state(framework::App& app);

// What the card page reports of an answer it has finished drawing.
struct CardDrawn {
  std::size_t steps = 0;
  std::string title;
};
// Finished: an object whose "steps" is a non-empty array and whose "streaming" is false.
std::optional<CardDrawn> card_drawn_in(const std::optional<nlohmann::json>& state);
std::optional<CardDrawn> card_drawn(framework::App& app);

// "None", or "Some(" and the value with its kinds named and ")".
std::string debug_json(const std::optional<nlohmann::json>& value);
// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);
// "None", or "Some(" and the quoted text and ")".
std::string debug_optional(const std::optional<std::string>& text);

// A picture of the window's part of the screen, cut at the screen's edge; fails with
// "screen picture failed: {}", "the window is off screen" or the framework's text.
std::expected<platform::Picture, std::string> capture_window(framework::App& app,
                                                             const framework::Window& window);
// Units: the framework's monitor frames are physical pixels of the desktop (the screen's own
// pixels), a window's frame is logical points, physical ÷ the monitor's scale. These are the
// only conversions between the two.
//
// The scale factor of the monitor under the centre of a window's logical frame (the primary
// one, else the first, when none is; 1 without monitors).
double scale_at_frame(framework::App& app, const framework::Rect& frame);
double scale_at_frame(const std::vector<framework::MonitorInfo>& monitors,
                      const framework::Rect& frame);
// A window's logical frame in physical pixels of the desktop.
framework::Rect physical_frame(const framework::Rect& frame, double scale);
// A monitor's frame (physical already) as the capture takes it.
capture::Frame capture_frame(const framework::Rect& physical);
// An 8-bit RGBA picture from PNG bytes, or the decoder's text.
std::expected<platform::Picture, std::string> decode_png(std::string_view bytes);

// The part of the screen a window of logical frame `frame` covers, in physical pixels of
// the desktop cut to `bounds`; none when less than a pixel is left.
std::optional<platform::ScreenArea> window_area(const framework::Rect& frame, double scale,
                                                const platform::ScreenArea& bounds);
// Takes the picture and saves it as `file` in `folder`: "{file} {w}x{h}", or "no {label}
// window" or the capture's or the save's text.
CheckResult window_picture(const std::filesystem::path& folder, framework::App& app,
                           std::string_view label, std::string_view file);
std::expected<void, std::string> save_png(const std::filesystem::path& folder,
                                          std::string_view file, const platform::Picture& picture);

// Half the width and half the height (rounded down), each pixel the mean of those it covers.
platform::Picture halve(const platform::Picture& picture);
// The stand-in screen: a paper colour with a darker line on every 48th row.
platform::Picture ruled_screen(std::uint32_t width, std::uint32_t height);

std::vector<MockRequest> model_requests(RequestLog& log);
CheckResult fail_with(std::string_view text);
std::size_t char_count(std::string_view text);
// The first `chars` characters of `text`.
std::string cut_chars(std::string_view text, std::size_t chars);
// Every line end as " / ".
std::string flatten_lines(std::string_view text);
bool follow_up_roles(std::string_view a, std::string_view b, std::string_view c);
// The "role" texts of the body's "messages", in order.
std::vector<std::string> message_roles(const nlohmann::json& body);

// Pixels of the mark's blue in 8-bit RGBA bytes.
std::size_t blue_pixels(const std::vector<std::uint8_t>& rgba);
// The loop the marking check draws: 45 points from `first` to `last`.
std::vector<framework::Point> mark_stroke(double cx, double rx, double cy, double ry,
                                          int first = 0, int last = 44);
// The picture's base64 text of a request body, and the text block beside it.
std::optional<std::string> image_data(const nlohmann::json& body);
std::optional<std::string> text_block(const nlohmann::json& content);
std::optional<std::string> ask_source_header(const std::map<std::string, std::string>& headers);

}  // namespace selftest
