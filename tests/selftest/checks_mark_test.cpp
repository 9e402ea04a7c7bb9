// The verdicts of the marked ask: the request read in its fixed order, the words of the
// mark, the card's cover of the mark, and the tools they lean on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "base/encoding.hpp"
#include "marking/capture.hpp"
#include "selftest/checks.hpp"
#include "selftest/tools.hpp"

namespace {

using selftest::MockRequest;

// Starts all white and opaque, then clears red and green in the first blue_count pixels, which
// leaves them pure blue (0, 0, 255). blue_count must not exceed w * h, as the loop writes without
// a bounds check.
platform::Picture filled(std::uint32_t w, std::uint32_t h, std::uint32_t blue_count) {
  platform::Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 255)};
  for (std::uint32_t i = 0; i < blue_count; ++i) {
    p.rgba[i * 4] = 0;
    p.rgba[i * 4 + 1] = 0;
  }
  return p;
}

std::string png_base64(const platform::Picture& picture) {
  auto png = capture::encode_png(picture);
  EXPECT_TRUE(png.has_value());
  return server::base64_encode(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

// 64 characters, all hex digits: the cases below show that 63 of them, or a "g" in the last place,
// are refused.
const std::string kHash(64, 'a');

// A request that passes every check of inspect_ask_request, for the tests to spoil in one place.
// The picture's size in the text comes from the picture itself, so the two agree for any size
// given.
MockRequest good_request(const platform::Picture& picture) {
  MockRequest r;
  r.path = "/v1/claude/messages?kind=notebook";
  r.headers = {{"authorization", "Bearer probe-bearer-x"},
               {"x-device-id", "dev"},
               {"x-app-version", "1.0"},
               {"anthropic-version", "2023-06-01"},
               {"x-device-hash", kHash},
               {"x-ask-source", "mark"}};
  // The line break before "Question:" matters: the same words after "pixels. " on one line are
  // reported as a missing question.
  const std::string text = fmt::format(
      "The attached screenshot is {} x {} pixels.\nQuestion: How does the F-35B hover?\n\nctx",
      picture.width, picture.height);
  // The extra braces around the system block and the message make arrays of one object, which the
  // cases index with [0]. The 5000 characters are the least that pass, as 4999 are refused.
  r.body = {{"stream", true},
            {"system", {{{"type", "text"}, {"text", std::string(5000, 's')}}}},
            {"messages",
             {{{"role", "user"},
               {"content",
                {{{"type", "image"}, {"source", {{"type", "base64"}, {"data", png_base64(picture)}}}},
                 {{"type", "text"}, {"text", text}}}}}}}};
  return r;
}

// A saver that always succeeds, so that inspection goes on past the saving of the picture.
std::expected<void, std::string> keep(const platform::Picture&) { return {}; }

// Each case spoils a good request and names the finding that must come back. Where a case breaks
// two things it also fixes their order: with an empty x-app-version and no anthropic-version the
// first is told, and the text with the sizes swapped, 10 x 12 for a 12 x 10 picture, lacks the
// question as well but is reported for its size.
TEST(AskRequest, FindingsInTheirOrder) {
  const auto picture = filled(12, 10, 60);
  struct Case {
    std::function<void(MockRequest&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {[](MockRequest& r) { r.path = "/v1/claude/messages?kind=other"; }, "path /v1/claude/messages?kind=other"},
      {[](MockRequest& r) { r.headers["authorization"] = "Bearer other"; }, "no sign-in token"},
      {[](MockRequest& r) { r.headers["x-app-version"] = ""; r.headers.erase("anthropic-version"); },
       "no x-app-version header"},
      {[](MockRequest& r) { r.headers["x-device-hash"] = std::string(63, 'a'); },
       "no computer hash: \"" + std::string(63, 'a') + "\""},
      {[](MockRequest& r) { r.headers["x-device-hash"] = std::string(63, 'a') + "g"; },
       "no computer hash: \"" + std::string(63, 'a') + "g\""},
      {[](MockRequest& r) { r.headers.erase("x-device-hash"); }, "no computer hash: \"\""},
      {[](MockRequest& r) { r.headers["x-ask-source"] = "typed"; }, "X-Ask-Source is Some(\"typed\"), not mark"},
      {[](MockRequest& r) { r.headers.erase("x-ask-source"); }, "X-Ask-Source is None, not mark"},
      {[](MockRequest& r) { r.body["system"][0]["text"] = std::string(4999, 's'); }, "not a streamed notebook request"},
      {[](MockRequest& r) { r.body["stream"] = "true"; }, "not a streamed notebook request"},
      {[](MockRequest& r) { r.body["messages"][0]["content"] = "text"; }, "no content"},
      {[](MockRequest& r) { r.body["messages"][0]["content"][0].erase("source"); }, "no picture"},
      {[](MockRequest& r) { r.body["messages"][0]["content"][0]["source"]["data"] = "**"; },
       "the picture is not base64: invalid '*' at offset 0"},
      {[](MockRequest& r) { r.body["messages"][0]["content"][0]["source"]["data"] = "aGVsbG8="; },
       "the picture is not a PNG: "},
      {[](MockRequest& r) { r.body["messages"][0]["content"][1]["text"] = "The attached screenshot is 10 x 12 pixels"; },
       "the text does not give the picture's size: The attached screenshot is 10 x 12 pixels"},
      {[](MockRequest& r) { r.body["messages"][0]["content"][1]["text"] = "The attached screenshot is 12 x 10 pixels. Question: How does the F-35B hover?"; },
       "the question is missing: The attached screenshot is 12 x 10 pixels. Question: How does the F-35B hover?"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that no change carries over into the next.
    auto r = good_request(picture);
    c.change(r);
    auto result = selftest::inspect_ask_request(r, selftest::kMarkQuestion, keep);
    ASSERT_FALSE(result.has_value()) << c.expected;
    // Only the start is compared, because some findings go on with text not fixed here, such as
    // what the PNG decoder says of "aGVsbG8=", which is good base64 for "hello" but no picture.
    EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
  }
  // The unspoiled request must pass, or the failures above would prove nothing. What comes back is
  // the decoded picture, with its width and its 60 blue pixels intact.
  auto ok = selftest::inspect_ask_request(good_request(picture), selftest::kMarkQuestion, keep);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->width, 12u);
  EXPECT_EQ(selftest::blue_pixels(ok->rgba), 60u);
}

TEST(AskRequest, FewBluePixelsAndSaveFailures) {
  // 49 blue pixels are too few, while the 60 used elsewhere are enough.
  auto few = selftest::inspect_ask_request(good_request(filled(12, 10, 49)), selftest::kMarkQuestion, keep);
  EXPECT_EQ(few.error(), "the mark is not in the picture (49 blue pixels)");
  // A picture that cannot be saved fails before its text is read.
  auto r = good_request(filled(12, 10, 60));
  // This text has neither size nor question and would fail by itself, so "disk full" shows that
  // saving comes first and that the saver's error is passed on unchanged.
  r.body["messages"][0]["content"][1]["text"] = "nothing";
  auto unsaved = selftest::inspect_ask_request(r, selftest::kMarkQuestion, [](const platform::Picture&) {
    return std::expected<void, std::string>(std::unexpected(std::string("disk full")));
  });
  EXPECT_EQ(unsaved.error(), "disk full");
}

// Base64 ends in "=" unless the byte count is a multiple of three, and the size of a PNG can't be
// told beforehand. So widths from 12 to 23 are tried until one gives padding, and the last check
// fails if none did, rather than letting the test pass without having tested anything.
TEST(AskRequest, PaddedBase64IsRead) {
  bool padded = false;
  for (std::uint32_t w = 12; w < 24 && !padded; ++w) {
    const auto r = good_request(filled(w, 10, 60));
    if (!selftest::image_data(r.body)->ends_with('=')) continue;
    padded = true;
    auto result = selftest::inspect_ask_request(r, selftest::kMarkQuestion, keep);
    EXPECT_TRUE(result.has_value()) << result.error();
  }
  EXPECT_TRUE(padded);
}

// A picture that does not decode says what the decoder found, and where.
TEST(AskRequest, Base64FailuresCarryTheDecodersText) {
  // Padding may be left out, but if present it must fill up a group of four: "aGVsbG8==" has 9
  // characters. Five characters leave one over, whose 6 bits are less than a byte. In "aGVsbG9="
  // the last three characters carry 18 bits for 2 bytes, and "9" (61, binary 111101) sets one of
  // the two spare bits, where "8" (60) leaves both zero.
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // none: the failure below
    std::string failure;
  } cases[] = {
      {"aGVsbG8=", "hello", ""},
      {"aGVsbG8", "hello", ""},
      {"aGk=", "hi", ""},
      {"", "", ""},
      {"aGV sbG8=", std::nullopt, "invalid ' ' at offset 3"},
      {"aGVs\nbG8=", std::nullopt, "invalid byte 0x0A at offset 4"},
      {"aG=sbG8=", std::nullopt, "invalid '=' at offset 2"},
      {"aGVsbG8==", std::nullopt, "padded to 9 characters, not a whole number of groups of four"},
      {"aGVsb", std::nullopt, "5 characters cannot be base64"},
      {"aGVsbG9=", std::nullopt, "stray bits in the last character, at offset 6"},
  };
  for (const auto& c : cases) {
    auto decoded = selftest::decode_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.bytes);
      continue;
    }
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.failure) << c.text;
    auto r = good_request(filled(12, 10, 60));
    // The same bad text inside a request must give the same failure behind the inspection's own
    // prefix.
    r.body["messages"][0]["content"][0]["source"]["data"] = c.text;
    auto result = selftest::inspect_ask_request(r, selftest::kMarkQuestion, keep);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the picture is not base64: " + c.failure);
  }
}

TEST(BluePixels, Thresholds) {
  // Blue of 120 is too little and 121 is enough, even with alpha 0, so alpha plays no part. (200,
  // 240, 255) has full blue and still does not count, so the other channels matter too.
  const std::vector<std::uint8_t> rgba = {0, 0, 255, 255,   0, 0, 120, 255,  180, 100, 220, 255,
                                          200, 240, 255, 255, 0, 0, 121, 0,  0, 0, 255};
  EXPECT_EQ(selftest::blue_pixels(rgba), 2u);  // (0,0,255) and (0,0,121); the tail is not a pixel
}

// The words must be the very end of the request, so one more line break after them fails. Line
// breaks are shown as " / " to keep the verdict on one line.
TEST(MarkWords, ContextMustEndTheRequest) {
  const std::string context = "Text read from the marked area of the screen:\nLift fan";
  EXPECT_EQ(selftest::judge_mark_words(context, "Question: x\n" + context).value(),
            fmt::format("{} characters after the question: Text read from the marked area of the "
                        "screen: / Lift fan",
                        context.size()));
  EXPECT_EQ(selftest::judge_mark_words(context, std::nullopt).error(), "no request");
  EXPECT_EQ(selftest::judge_mark_words(context, context + "\n").error(),
            "no words from the mark after the question: Text read from the marked area of the "
            "screen: / Lift fan / ");
  // Any text ends with an empty string, so an empty context has to be refused on its own account.
  EXPECT_FALSE(selftest::judge_mark_words("", "Text read from the marked area").has_value());
  // The request does end with these words, but they lack the heading "Text read from the marked
  // area", so they don't count as coming from the mark.
  EXPECT_FALSE(selftest::judge_mark_words("Lift fan", "Question: x\nLift fan").has_value());
}

TEST(CardBesideMark, CoveredFraction) {
  // The inner rectangle (outer shrunk by 26) covers the left half of the mark's top half.
  const framework::Rect mark{100, 100, 200, 200};
  // Shrunk by 26 on each side this is 100 x 100 at (100, 100), so it covers 10000 of the mark's
  // 40000, or 0.25.
  const framework::Rect card{100 - 26, 100 - 26, 100 + 52, 100 + 52};
  EXPECT_DOUBLE_EQ(selftest::covered_fraction(card, 26, mark), 0.25);
  // The inner rectangle starts at x = 426, past the mark's right edge at 300. The overlap must
  // stop at zero there, not turn negative.
  EXPECT_DOUBLE_EQ(selftest::covered_fraction({400, 0, 300, 300}, 26, mark), 0.0);
  EXPECT_DOUBLE_EQ(selftest::covered_fraction({0, 0, 1000, 1000}, 26, mark), 1.0);
  // A mark with no area divides by one, not by zero.
  EXPECT_DOUBLE_EQ(selftest::covered_fraction(card, 26, {110, 110, 0, 0}), 0.0);
}

TEST(MarkStroke, CentreRadiiAndClosure) {
  const double w = 1512, h = 982;
  // On a 1512 x 982 screen neither cap is reached: 181.44 stays below 190 and 88.38 below 100.
  const double rx = std::min(0.12 * w, 190.0), ry = std::min(0.09 * h, 100.0);
  EXPECT_NEAR(0.34 * w, 514.08, 1e-9);
  EXPECT_NEAR(0.42 * h, 412.44, 1e-9);
  EXPECT_NEAR(rx, 181.44, 1e-9);
  EXPECT_NEAR(ry, 88.38, 1e-9);
  const auto points = selftest::mark_stroke(0.34 * w, rx, 0.42 * h, ry);
  // 44 steps make 45 points. They start at angle -0.5 and go 1.08 turns round the ellipse, so the
  // stroke runs about 29 degrees past its start and closes the loop.
  ASSERT_EQ(points.size(), 45u);
  EXPECT_NEAR(points[0].x, 514.08 + rx * std::cos(-0.5), 1e-9);
  // The second point lies 1 to the right of the true ellipse, unlike the first, which is exactly
  // on it.
  EXPECT_NEAR(points[1].x, 514.08 + rx * std::cos(2 * M_PI * 1.08 / 44 - 0.5) + 1, 1e-9);
  EXPECT_NEAR(points[44].y, 412.44 + ry * std::sin(2 * M_PI * 1.08 - 0.5), 1e-9);
}

TEST(Tools, OutcomeAndPngText) {
  EXPECT_EQ(selftest::debug_outcome(std::nullopt), "None");
  ask::AskOutcome o;
  o.question = "Why?";
  o.error_message = "Busy";
  o.attempts = 2;
  EXPECT_EQ(selftest::debug_outcome(o),
            "Some(Outcome { question: \"Why?\", ok: false, error: Some(\"Busy\"), error_code: "
            "None, needs_sign_in: false, attempts: 2, answer_chars: 0, saved: false })");
  // PNG loses nothing, so the decoded picture must equal the first in size and in every byte.
  const auto picture = filled(3, 2, 1);
  auto png = capture::encode_png(picture);
  ASSERT_TRUE(png.has_value());
  auto back = selftest::decode_png(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, picture);
  EXPECT_FALSE(selftest::decode_png("not a png").has_value());
}

}  // namespace
