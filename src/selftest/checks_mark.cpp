// The ask that follows the drawn mark: the question box submitted, the request that reached
// the mock server read header by header, the words of the mark after the question, and the
// card's place beside the mark.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "asking/ask.hpp"
#include "base/encoding.hpp"
#include "framework/app.hpp"
#include "selftest/checks.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;

// A missing header reads as empty text, so the callers treat absent and empty alike.
std::string header(const MockRequest& request, const std::string& name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? std::string() : it->second;
}

// Upper and lower case digits both pass. The lambda takes unsigned char because isxdigit is
// undefined for negative values other than EOF.
bool is_hex_hash(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Presence and type are tested before each value is read, so a body of another shape gives false
// instead of an exception from the JSON library.
bool streamed_notebook(const nlohmann::json& body) {
  if (!body.is_object()) return false;
  auto stream = body.find("stream");
  if (stream == body.end() || !stream->is_boolean() || !stream->get<bool>()) return false;
  auto system = body.find("system");
  if (system == body.end() || !system->is_array() || system->empty()) return false;
  const auto& first = (*system)[0];
  if (!first.is_object() || !first.contains("text") || !first["text"].is_string()) return false;
  // Only the length of the instructions is tested, so their wording can change without breaking
  // the check.
  return first["text"].get_ref<const std::string&>().size() >= 5000;
}

// Returns a pointer into the given body, valid only while that body lives, or nullptr for a body
// of another shape. Only the first message is looked at.
const nlohmann::json* first_content(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() ||
      body["messages"].empty())
    return nullptr;
  const auto& message = body["messages"][0];
  if (!message.is_object() || !message.contains("content")) return nullptr;
  return &message["content"];
}

}  // namespace

// A strict decoder: it skips nothing and gives the reason the text is not base64. Text without
// padding is accepted as long as its length can stand for whole bytes.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  auto shown = [](unsigned char c) {
    return c >= 0x20 && c < 0x7F ? fmt::format("'{}'", char(c)) : fmt::format("byte 0x{:02X}", c);
  };
  // Takes off at most two trailing '='. A third one stays in the data and is reported as invalid:
  // "A===" fails at offset 1.
  std::size_t data = text.size();
  while (data > 0 && text[data - 1] == '=' && text.size() - data < 2) --data;
  std::string out;
  // Each whole group gives three bytes, and a partial last group gives one or two more.
  out.reserve(data / 4 * 3 + 2);
  unsigned acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int v = value(c);
    if (v < 0) return std::unexpected(fmt::format("invalid {} at offset {}", shown(c), i));
    // acc is never cleared; older bits shift out at the top, and only its lowest `bits` bits are
    // still to be written. "TWFu" gives 19, 22, 5 and 46, which come out as the three bytes of
    // "Man".
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Padding has to complete the last group: "TQ==" passes, while "TQ=" is three characters long
  // and is refused.
  if (data < text.size() && text.size() % 4 != 0)
    return std::unexpected(
        fmt::format("padded to {} characters, not a whole number of groups of four", text.size()));
  // A single character left over carries 6 bits, too few for a byte.
  if (data % 4 == 1)
    return std::unexpected(fmt::format("{} characters cannot be base64", data));
  // Bits below the last full byte must be zero. In "TQ==" the Q is 16, binary 010000, and its low
  // four bits are clear; "TR==" leaves 0001 and fails at offset 1.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return std::unexpected(fmt::format("stray bits in the last character, at offset {}", data - 1));
  return out;
}

std::string decode_error_text(std::string_view error) {
  return fmt::format("the picture is not base64: {}", error);
}
std::string image_error_text(std::string_view error) {
  return fmt::format("the picture is not a PNG: {}", error);
}

// The tests run in a fixed order and the first finding is the failure: path, headers, body shape,
// picture, then text and mark. The picture is saved before the text and the blue pixels are
// judged, so a failure in either still leaves the file to look at.
std::expected<platform::Picture, std::string> inspect_ask_request(
    const MockRequest& request, std::string_view question, const PictureSaver& save) {
  auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  if (request.path != "/v1/claude/messages?kind=notebook") return fail(fmt::format("path {}", request.path));
  if (header(request, "authorization") != fmt::format("Bearer {}", kTestToken))
    return fail("no sign-in token");
  for (const char* name : {"x-device-id", "x-app-version", "anthropic-version"})
    if (header(request, name).empty()) return fail(fmt::format("no {} header", name));
  if (const auto hash = header(request, "x-device-hash"); !is_hex_hash(hash))
    return fail(fmt::format("no computer hash: {}", debug_quoted(hash)));
  if (const auto source = ask_source_header(request.headers); source != "mark")
    return fail(fmt::format("X-Ask-Source is {}, not mark", debug_optional(source)));
  if (!streamed_notebook(request.body)) return fail("not a streamed notebook request");
  const auto* content = first_content(request.body);
  if (!content || !content->is_array()) return fail("no content");
  const auto data = image_data(request.body);
  if (!data) return fail("no picture");
  const auto bytes = decode_base64(*data);
  if (!bytes) return fail(decode_error_text(bytes.error()));
  auto picture = decode_png(*bytes);
  if (!picture) return fail(image_error_text(picture.error()));
  if (auto saved = save(*picture); !saved) return fail(saved.error());
  const auto text = text_block(*content).value_or("");
  // The size in the text is compared with that of the decoded picture, so a picture resized after
  // the text was written fails here.
  if (!text.starts_with(fmt::format("The attached screenshot is {} x {} pixels", picture->width,
                                    picture->height)))
    return fail(fmt::format("the text does not give the picture's size: {}", cut_chars(text, 80)));
  // The question must stand after its label at the start of a line; the same words elsewhere in
  // the text do not count.
  if (text.find(fmt::format("\nQuestion: {}", question)) == std::string::npos)
    return fail(fmt::format("the question is missing: {}", cut_chars(text, 120)));
  // Blue pixels stand for the drawn mark. The floor of 50 keeps a few bluish pixels of the screen
  // from passing for it.
  if (const auto blue = blue_pixels(picture->rgba); blue < 50)
    return fail(fmt::format("the mark is not in the picture ({} blue pixels)", blue));
  // The picture sits inside a wrapper, so without the explicit move its pixels would be copied.
  return std::move(*picture);
}

CheckResult judge_mark_words(std::string_view context, const std::optional<std::string>& request_text) {
  if (!request_text) return fail_with("no request");
  // The empty context is ruled out first, because every text ends with the empty string and the
  // test would pass without any words.
  if (!context.empty() && request_text->ends_with(context) &&
      request_text->find("Text read from the marked area") != std::string::npos)
    return fmt::format("{} characters after the question: {}", char_count(context),
                       cut_chars(flatten_lines(context), 120));
  return fail_with(fmt::format("no words from the mark after the question: {}",
                               cut_chars(flatten_lines(*request_text), 200)));
}

// Gives the share of the mark's area under the card, after the card is shrunk by inset on each
// side. A card from 0 to 400 both ways with inset 26, over a mark 300 to 500 across and 100 to 200
// down, covers 74 x 100 of 200 x 100, or 0.37.
double covered_fraction(const framework::Rect& card, double inset, const framework::Rect& mark) {
  const double left = card.x + inset, top = card.y + inset;
  const double right = card.x + card.width - inset, bottom = card.y + card.height - inset;
  // The outer max turns a gap into 0; without it, gaps in both directions would multiply to a
  // positive area.
  const double across = std::max(0.0, std::min(right, mark.x + mark.width) - std::max(left, mark.x));
  const double down = std::max(0.0, std::min(bottom, mark.y + mark.height) - std::max(top, mark.y));
  // The divisor is at least 1, so a mark without area gives 0 instead of a division by zero.
  return across * down / std::max(mark.width * mark.height, 1.0);
}

Flow ask_request_rows(CheckContext& c) {
  // The count is taken before the question goes out; the checks below read what came after.
  const auto start = Clock::now();
  const auto before = model_requests(*c.mock.requests).size();
  // The question goes out through an event to the mark window, not by a direct call into ask.
  if (auto window = c.app.window("mark")) window->emit("selftest-submit", framework::Json::object());
  auto result = [&]() -> CheckResult {
    auto drawn = wait_card_drawn(c.app, kMarkQuestion);
    if (!drawn) return drawn;
    const auto requests = model_requests(*c.mock.requests);
    // Guards requests[before], the first request logged after the count was taken.
    if (requests.size() <= before) return fail_with("no request reached the server");
    auto picture = inspect_ask_request(requests[before], kMarkQuestion,
                                       [&](const platform::Picture& p) {
                                         return save_png(c.report.folder, "mark-picture.png", p);
                                       });
    if (!picture) return fail_with(picture.error());
    return fmt::format("{}; picture {}x{} with the mark in it, token + device + version headers",
                       *drawn, picture->width, picture->height);
  }();
  record(c.report, "Ask: picture + question to the server, answer streamed to the card", start,
         result);

  const auto words_start = Clock::now();
  std::string context;
  {
    // The text is copied under the state's lock, in a block of its own, so the lock is released
    // before the request log is read and the row recorded.
    auto& st = ask::get_state(c.app);
    std::lock_guard lock(st.mutex);
    context = st.context_text;
  }
  const auto requests = model_requests(*c.mock.requests);
  // Stays none when no request came or its first message has no content, which judge_mark_words
  // reports as "no request".
  std::optional<std::string> request_text;
  if (requests.size() > before)
    if (const auto* content = first_content(requests[before].body)) request_text = text_block(*content);
  record(c.report, "Words in the mark go with the question", words_start,
         judge_mark_words(context, request_text));
  // The pause falls between two rows, so neither row's time includes it.
  std::this_thread::sleep_for(700ms);

  const auto picture_start = Clock::now();
  record_soft(c.report, "Card picture (live answer beside the mark)", picture_start,
              window_picture(c.report.folder, c.app, "card", "card-live.png"));
  return Flow::Next;
}

// Relies on the card being open and the mark still set from the ask before it; if either is
// absent, that is the failure.
Flow card_beside_mark(CheckContext& c) {
  const auto start = Clock::now();
  auto result = [&]() -> CheckResult {
    auto window = c.app.window("card");
    if (!window) return fail_with("no card");
    // The marked region is kept in physical pixels of the desktop; the window's frame is in
    // points, so it is scaled by its monitor before the two are compared.
    const auto frame = window->frame();
    const double s = scale_at_frame(c.app, frame);
    const auto card = physical_frame(frame, s);
    const auto region = ask::marked_region(c.app);
    if (!region) return fail_with("no mark");
    // The inset is 26 points, scaled because card and region are both in physical pixels: at scale
    // 2 it is 52.
    const double fraction = covered_fraction(card, 26 * s, *region);
    const double percent = std::round(fraction * 100);
    // The unrounded fraction decides and the rounded one is only shown, so 0.252 fails although
    // its text says 25%.
    if (fraction > 0.25) return fail_with(fmt::format("the card covers {:.0f}% of the mark", percent));
    return fmt::format("{:.0f}% of the mark covered", percent);
  }();
  record(c.report, "Card sits beside the mark", start, result);
  return Flow::Next;
}

}  // namespace selftest
