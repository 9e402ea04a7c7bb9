// Text from outside made valid UTF-8, Unicode white space, and JSON refused when it nests
// deeper than the program copies and writes safely.
#include <gtest/gtest.h>

#include <string>

#include "framework/json.hpp"
#include "framework/utf8.hpp"

namespace utf8 = framework::utf8;
namespace json = framework::json;
using framework::Json;

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

}  // namespace

TEST(Utf8, RepairReplacesBadBytesAndDropsACutLetter) {
  // What the kernel keeps of a program named "Калькулятор": 15 bytes, the last one half
  // of "я".
  const std::string calculator = "Калькулятор";
  const std::string comm = calculator.substr(0, 15);
  ASSERT_FALSE(utf8::is_valid(comm));
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {calculator, calculator},
      {comm, "Калькул"},
      {"Caf\xE9 au lait", "Caf\xEF\xBF\xBD au lait"},          // a Latin-1 é inside a text
      {"Caf\xE9", "Caf"},  // at the end it reads as the lead byte of a cut letter
      {"\xE2\x82", ""},                                        // only a cut letter
      {"a\xE2\x82" "b", "a\xEF\xBF\xBD" "b"},                  // a cut letter inside is bad bytes
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"😀", "😀"},
      {std::string("\xF0\x9F\x98", 3), ""},
  };
  for (const auto& c : cases) {
    const std::string got = utf8::repair(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_TRUE(utf8::is_valid(got)) << c.in;
  }
  // Whatever comes out can be written as JSON by the strict writer.
  EXPECT_NO_THROW((void)Json(utf8::repair(comm)).dump());
  EXPECT_THROW((void)Json(comm).dump(), Json::type_error);
}

TEST(Utf8, Latin1BecomesTheSameLetters) {
  EXPECT_EQ(utf8::from_latin1("Caf\xE9 \xFC" "ber \xA0!"), "Café über \u00A0!");
  EXPECT_EQ(utf8::from_latin1("ascii"), "ascii");
  EXPECT_TRUE(utf8::is_valid(utf8::from_latin1(std::string("\x80\xFF\x00", 3))));
}

TEST(Utf8, UnicodeWhiteSpaceSplitsAndTrims) {
  struct Case {
    std::string in, collapsed, trimmed;
  } cases[] = {
      {"  a  b ", "a b", "a  b"},
      {"a\u00A0b", "a b", "a\u00A0b"},                 // no-break space
      {"\u3000a\u3000\u3000b\u3000", "a b", "a\u3000\u3000b"},  // ideographic space
      {"a\u202Fb\u2009c\u205Fd\u1680e\u0085f\u2028g", "a b c d e f g",
       "a\u202Fb\u2009c\u205Fd\u1680e\u0085f\u2028g"},
      {"\u00A0\u2003", "", ""},
      {"a\u200Bb", "a\u200Bb", "a\u200Bb"},  // a zero-width space is no white space
      {"\t\u00A0x\n", "x", "x"},
      {"\xC2", "\xC2", "\xC2"},  // a lone lead byte is kept as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::collapse_spaces(c.in), c.collapsed) << c.in;
    EXPECT_EQ(utf8::trim(c.in), c.trimmed) << c.in;
  }
}

TEST(Json, DepthIsCountedOutsideStrings) {
  EXPECT_FALSE(json::nests_deeper_than(nested(512)));
  EXPECT_TRUE(json::nests_deeper_than(nested(513)));
  EXPECT_TRUE(json::nests_deeper_than(nested(513, '{', '}')));
  EXPECT_FALSE(json::nests_deeper_than("[[[]]]", 3));
  EXPECT_TRUE(json::nests_deeper_than("[[[[]]]]", 3));
  // Brackets inside strings, also after an escaped quote, are text.
  EXPECT_FALSE(json::nests_deeper_than(R"(["[[[[", "\"[[[[", {"k[[[[": "{{{{"}])", 3));
  EXPECT_TRUE(json::nests_deeper_than(R"(["\\", [[[]]]])", 3));
  // Siblings do not add up.
  EXPECT_FALSE(json::nests_deeper_than("[[],[],[[]],{}]", 3));
}

TEST(Json, ParseRefusesTextNestedTooDeep) {
  auto ok = json::parse(nested(json::kMaxDepth));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_NO_THROW((void)ok->dump());

  for (std::size_t depth : {json::kMaxDepth + 1, std::size_t{100'000}}) {
    auto refused = json::parse(nested(depth));
    ASSERT_FALSE(refused) << depth;
    EXPECT_EQ(refused.error(), json::too_deep_message());
  }
  auto object = json::parse<nlohmann::json>("{\"a\":" + nested(100'000) + "}");
  EXPECT_FALSE(object);

  auto broken = json::parse("{not json");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error(), json::too_deep_message());
  EXPECT_FALSE(json::parse("[1] x"));
  EXPECT_EQ(*json::parse(" {\"k\":[1,\"[[\"]} "), (Json{{"k", Json::array({1, "[["})}}));
}

TEST(Json, UniqueKeysRefuseAKeyTwiceInOneObject) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{R"({"a":1,"b":{"a":2}})", true},          // the same key in two objects
                        Case{R"([{"a":1},{"a":2}])", true},
                        Case{R"({"a":1,"a":2})", false},
                        Case{R"({"x":{"b":1,"c":[{"d":1,"d":1}]}})", false},
                        Case{"{not json", false}}) {
    auto got = json::parse_unique_keys(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
  }
  EXPECT_EQ(json::parse_unique_keys(R"({"k":1,"k":2})").error(), "the key \"k\" appears twice");
  EXPECT_FALSE(json::parse_unique_keys(nested(json::kMaxDepth + 1)));
}
