// The referral programme: the prompt rule, the claim's multipart body, the link guards, and
// the commands in the whole application against a local server standing in for the maker's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "base/encoding.hpp"
#include "config/context.hpp"
#include "config/hosts.hpp"
#include "framework/headless/driver.hpp"
#include "local_server.hpp"
#include "platform/opener.hpp"
#include "server/referrals.hpp"
#include "server/server.hpp"
#include "shell/lib.hpp"

using framework::Json;
using testing_server::LocalServer;
using testing_server::Reply;

namespace {

// Ages in the table are in milliseconds, and kNow is a fixed instant handed to should_prompt, so
// no result depends on the real clock.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

// An account is asked while its age is within new_account_days: two days old passes a window of
// three, four days old does not. A missing or fractional new_account_days falls back to a default
// that lets six days through and stops eight. The flag must be the boolean true, not the string
// "true", and invited stops the prompt when false but not when null.
TEST(ReferralPrompt, AsksOnlyNewAccountsOfAnOpenProgramme) {
  const Json three_days = {{"program", {{"enabled", true}, {"new_account_days", 3}}}};
  // Takes Json rather than a number so that rows can also pass strings, a double or an unsigned
  // value. Integers and strings of digits, with or without a plus, are read as times. double(kNow)
  // would be an age of zero and yet gives false, so a floating-point time is not taken.
  auto account = [](Json created) { return Json{{"user", {{"created_at", created}}}}; };
  struct Case {
    Json programme, account;
    bool ask;
  } cases[] = {
      {three_days, account(kNow - 2 * kDay), true},
      {three_days, account(kNow - 4 * kDay), false},
      {three_days, account(kNow + kDay), true},  // a creation time ahead of the clock
      {{{"program", {{"enabled", "true"}, {"new_account_days", 3}}}}, account(kNow - kDay), false},
      {{{"program", {{"enabled", true}}}, {"invited", false}}, account(kNow - kDay), false},
      {{{"program", {{"enabled", true}}}, {"invited", nullptr}}, account(kNow - 6 * kDay), true},
      {{{"program", {{"enabled", true}, {"new_account_days", 1.5}}}}, account(kNow - 6 * kDay), true},
      {{{"program", {{"enabled", true}}}}, account(kNow - 8 * kDay), false},
      {three_days, account("+" + std::to_string(kNow - kDay)), true},
      {three_days, account(std::to_string(kNow - kDay)), true},
      {three_days, account("4e2"), false},
      {three_days, account(""), false},
      {three_days, account("-"), false},
      {three_days, account(double(kNow)), false},
      {three_days, account(std::uint64_t(1) << 63), false},
      {three_days, Json{{"user", nullptr}}, false},
      // Extreme numbers from the server neither wrap nor crash.
      {{{"program", {{"enabled", true}, {"new_account_days", INT64_MAX}}}}, account(INT64_MIN), true},
      {{{"program", {{"enabled", true}, {"new_account_days", INT64_MIN}}}}, account(INT64_MAX), false},
      {{{"program", {{"enabled", true}, {"new_account_days", -1}}}}, account(kNow), false},
      {Json::array(), account(kNow), false},
  };
  // The rows carry no names, so a failure prints both documents to show which one it was.
  for (const auto& c : cases)
    EXPECT_EQ(referrals::should_prompt(c.programme, c.account, kNow), c.ask)
        << c.programme.dump() << " " << c.account.dump();
}

TEST(ReferralText, CodesIdsNamesAndLinks) {
  // Dashes and spaces go and letters become capitals; characters outside ASCII are dropped as
  // well, so a code can end up empty.
  EXPECT_EQ(referrals::clean_code("ab-12 cd"), "AB12CD");
  EXPECT_EQ(referrals::clean_code(" -\u00e9 "), "");
  EXPECT_TRUE(referrals::is_claim_id("claim_1-A"));
  // 64 characters is the longest id taken; the list below starts with 65.
  EXPECT_TRUE(referrals::is_claim_id(std::string(64, 'a')));
  for (std::string bad : {std::string(65, 'a'), std::string(""), std::string("a/b"), std::string("a b")})
    EXPECT_FALSE(referrals::is_claim_id(bad)) << bad;
  // Spaces, brackets, slashes and line ends are removed while dots, letters and their case stay,
  // so "../../etc/passwd" keeps its four dots but no path. If nothing is left, or no name was
  // given, the name is "id-card". The result is cut at 80 characters.
  EXPECT_EQ(referrals::photo_file_name("ID card (front).JPG"), "IDcardfront.JPG");
  EXPECT_EQ(referrals::photo_file_name("   "), "id-card");
  EXPECT_EQ(referrals::photo_file_name(std::nullopt), "id-card");
  EXPECT_EQ(referrals::photo_file_name("../../etc/passwd\r\n"), "....etcpasswd");
  EXPECT_EQ(referrals::photo_file_name(std::string(100, 'x')), std::string(80, 'x'));

  const std::string web(config::web_host());
  // Spaces around a link are tolerated, as the second entry shows.
  for (const std::string& ok : std::vector<std::string>{"https://wa.me/?text=hi", " https://api.whatsapp.com/send?text=x ",
                         "https://" + web + "/invite/AB12", "https://www." + web})
    EXPECT_TRUE(referrals::may_open(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"http://wa.me/", "https://evil.wa.me/", "https://wa.me.evil.com/", "HTTPS://wa.me/",
                          "https://wa.me@evil.com/", "https://wa.me:8443/", "https://app." + web + "/",
                          "javascript:alert(1)", ""})
    EXPECT_FALSE(referrals::may_open(bad)) << bad;
}

// A valid claim that the tests copy and then alter in one place. It fills in the UPI id and the
// bank account together, so a test can see which of the two sets reaches the body.
Json claim_json() {
  return {{"collegeName", "IIT Bombay"},
          {"payeeName", "Zoë\r\nX"},
          {"payoutMethod", "UPI"},
          {"upiId", "zoe@upi"},
          {"accountNo", "123"},
          {"accountNoConfirm", "123"},
          {"ifsc", "SBIN0001"},
          {"confirm", true}};
}

TEST(ReferralClaim, BodyFieldByField) {
  auto claim = referrals::read_claim(claim_json());
  ASSERT_TRUE(claim) << claim.error();
  // "UPI" is not "upi": a bank transfer. Line ends inside a value become spaces.
  auto part = [](const char* name, const char* value) {
    // The exact bytes of one text field: delimiter, disposition header, empty line, value, line
    // end. The comparisons are on whole strings, so the order of the fields counts too.
    return std::string("--B\r\nContent-Disposition: form-data; name=\"") + name + "\"\r\n\r\n" + value + "\r\n";
  };
  // The carriage return and the line feed in the name each become a space, hence two spaces in
  // "Zoë  X". The upiId from the record is left out of a bank transfer.
  EXPECT_EQ(referrals::claim_body(*claim, "B"),
            part("college_name", "IIT Bombay") + part("payee_name", "Zoë  X") + part("payout_method", "UPI") +
                part("account_no", "123") + part("account_no_confirm", "123") + part("ifsc", "SBIN0001") +
                part("confirm", "true") + "--B--\r\n");

  Json upi = claim_json();
  upi["payoutMethod"] = "upi";
  upi["photo"] = server::base64_encode(std::string("\x89PNG\r\n", 6));
  // A quote or a line end in the file name would end the quoted value or the header line early, so
  // both must be gone: the name arrives as "..idcard.png".
  upi["photoName"] = "../id\r\ncard\".png";
  claim = referrals::read_claim(upi);
  ASSERT_TRUE(claim) << claim.error();
  const std::string body = referrals::claim_body(*claim, "B");
  EXPECT_NE(body.find(part("upi_id", "zoe@upi")), std::string::npos);
  // This also rules out account_no_confirm, which contains the same text.
  EXPECT_EQ(body.find("account_no"), std::string::npos);
  // The photo's bytes are sent unchanged, unlike text values: its own line end stays, followed by
  // the one that closes the part and then the final delimiter.
  EXPECT_TRUE(body.ends_with(
      "--B\r\nContent-Disposition: form-data; name=\"id_card\"; filename=\"..idcard.png\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n\x89PNG\r\n\r\n--B--\r\n"))
      << body;
}

TEST(ReferralClaim, PhotoLimitsAndBadRecords) {
  const std::size_t limit = 5u * 1024 * 1024;
  Json c = claim_json();
  // A photo of exactly 5,242,880 bytes is still accepted; the limit counts decoded bytes, not
  // base64 characters.
  c["photo"] = server::base64_encode(std::string(limit, 'p'));
  auto claim = referrals::read_claim(c);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_EQ(claim->photo->size(), limit);

  // The first row is one byte over. In base64 it is as long as a photo at the limit, 6,990,508
  // characters, because one ends in padding and the other does not, so the length of the text
  // alone cannot tell them apart. The 8 MiB of text in the second row would decode to 6,291,456
  // bytes.
  struct Case {
    Json photo;
    std::string error;
  } cases[] = {
      {server::base64_encode(std::string(limit + 1, 'p')), "The photo can be at most 5 MB."},
      {std::string(8 * 1024 * 1024, 'A'), "The photo can be at most 5 MB."},  // refused unread
      {"AAA", "The photo could not be read. Choose it again."},               // padding required
      {"AA==AA==", "The photo could not be read. Choose it again."},
      {"AAA*", "The photo could not be read. Choose it again."},
  };
  for (const auto& k : cases) {
    c["photo"] = k.photo;
    auto got = referrals::read_claim(c);
    // Stops the test here on success, since error() may not be called on a result that holds a
    // value.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), k.error);
  }
  // The confirmation is required, and a field of the wrong type is an error rather than being
  // turned into text. The record is rebuilt in between so that each check has a single cause.
  Json missing = claim_json();
  missing.erase("confirm");
  EXPECT_FALSE(referrals::read_claim(missing));
  missing = claim_json();
  missing["payeeName"] = 5;
  EXPECT_FALSE(referrals::read_claim(missing));
}

struct Clip {
  std::mutex mutex;
  std::vector<std::string> copied;
  std::vector<std::string> opened;
};
// One record for the whole process, which the fixture does not empty. CopyAndOpenAreGuarded
// expects exactly one copied text, so another test here that copies something would have to clear
// the list first.
Clip& clip() {
  static Clip c;
  return c;
}

class Referrals : public ::testing::Test {
 protected:
  // The address, the token and the opener are in place before the application is built, so it
  // never runs against the real server or opens a browser.
  void SetUp() override {
    server::set_base_url_override(local.url());
    setenv("BRISKLET_TOKEN", "ref-token", 1);
    platform::set_url_opener([](const std::string& url) -> std::expected<void, std::string> {
      std::lock_guard lock(clip().mutex);
      clip().opened.push_back(url);
      return {};
    });
    lib::BuildOptions options;
    options.args = {"brisklet"};
    options.single_instance = false;
    // Several tests check that no request was sent, so nothing may talk to the server on its own.
    options.background_threads = false;
    options.clipboard = [](framework::App&) {
      framework::Clipboard c;
      c.write_text = [](std::string_view text) -> std::expected<void, std::string> {
        std::lock_guard lock(clip().mutex);
        clip().copied.emplace_back(text);
        return {};
      };
      return c;
    };
    d = std::make_unique<framework::headless::Driver>(lib::builder(options), lib::build_context());
    ASSERT_TRUE(d->built()) << d->build_error();
  }
  void TearDown() override {
    // The application goes first, while the opener and the token it may use are still set.
    d.reset();
    platform::set_url_opener({});
    unsetenv("BRISKLET_TOKEN");
  }
  framework::CommandResult call(const std::string& cmd, Json args = Json::object()) {
    return d->invoke("main", cmd, std::move(args));
  }
  // Declared before d, so the server is listening before SetUp asks for its address and is still
  // there when the application is destroyed.
  LocalServer local;
  std::unique_ptr<framework::headless::Driver> d;
};

TEST_F(Referrals, CommandsPassTheServersJsonAndItsRefusals) {
  local.on("POST", "/v1/referrals/accept", Reply{200, R"({"ok":true,"invited":{"by":"R"}})"});
  auto got = call("referrals_accept", {{"code", "ab-12 cd"}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["invited"]["by"], "R");
  auto sent = local.requests("POST", "/v1/referrals/accept");
  ASSERT_EQ(sent.size(), 1u);
  // The command cleans the code before sending and adds the source itself.
  EXPECT_EQ(Json::parse(sent[0].body), Json({{"code", "AB12CD"}, {"source", "app_code"}}));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer ref-token");

  local.on("GET", "/v1/referrals/me", Reply{200, R"({"program":{"enabled":true,"new_account_days":3}})"});
  // A creation time of 0 lies far outside three days, so ask is false. The prompt combines two
  // answers, the programme and the account, and passes the programme along.
  local.on("GET", "/v1/me", Reply{200, R"({"user":{"created_at":0}})"});
  got = call("referrals_prompt");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, Json::parse(R"({"ask":false,"program":{"enabled":true,"new_account_days":3}})"));

  local.on("POST", "/v1/referrals/join", Reply{500, R"({"error":{"code":"x","message":"The programme is closed."}})"});
  got = call("referrals_join", {{"confirm", true}});
  ASSERT_FALSE(got);
  // The message in the server's error body is passed on as it is, in place of its status or code.
  EXPECT_EQ(got.error(), "The programme is closed.");

  // Clearing also removes the recorded requests, so an empty list afterwards proves that the
  // malformed id, and then the missing token, were refused without contacting the server.
  local.clear();
  got = call("referrals_cancel", {{"id", "../me"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "That claim is not known.");
  EXPECT_TRUE(local.requests().empty());

  unsetenv("BRISKLET_TOKEN");
  got = call("referrals_me");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "sign_in");
  EXPECT_TRUE(local.requests().empty());
}

TEST_F(Referrals, AClaimIsUploadedAsMultipart) {
  local.on("POST", "/v1/referrals/claims", Reply{201, R"({"claim":{"id":"c1","status":"open"}})"});
  Json c = claim_json();
  c["photo"] = server::base64_encode("jpeg bytes");
  auto got = call("referrals_claim", {{"claim", c}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["claim"]["id"], "c1");
  auto sent = local.requests("POST", "/v1/referrals/claims");
  ASSERT_EQ(sent.size(), 1u);
  const std::string type = sent[0].header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=brisklet-";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // After the fixed prefix the boundary is 32 lower-case hex digits.
  const std::string hex = type.substr(prefix.size());
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  // As a multipart reader of another make sees it, part by part.
  std::vector<std::string> parts;
  for (const auto& p : sent[0].parts)
    parts.push_back(p.name + "=" + p.content + (p.filename.empty() ? "" : " (" + p.filename + ", " + p.content_type + ")"));
  // The server keeps parts in a map sorted by name, so this order is alphabetical and not the
  // order sent. Without a photoName the file is called "id-card".
  EXPECT_EQ(parts, (std::vector<std::string>{"account_no=123", "account_no_confirm=123", "college_name=IIT Bombay",
                                             "confirm=true", "id_card=jpeg bytes (id-card, application/octet-stream)",
                                             "ifsc=SBIN0001", "payee_name=Zoë  X", "payout_method=UPI"}));
  // header() gives an empty string for an absent header, so this covers both a missing and a blank
  // one.
  EXPECT_FALSE(sent[0].header("X-Device-Id").empty());

  // A photo over the limit is refused before anything is sent.
  local.clear();
  c["photo"] = server::base64_encode(std::string(5u * 1024 * 1024 + 1, 'p'));
  got = call("referrals_claim", {{"claim", c}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The photo can be at most 5 MB.");
  EXPECT_TRUE(local.requests().empty());

  // Nothing is expected to listen on port 1, so the connection fails. The oversized photo has to
  // go first, or its refusal would come before any attempt to connect.
  server::set_base_url_override("http://127.0.0.1:1");
  c.erase("photo");
  got = call("referrals_claim", {{"claim", c}});
  ASSERT_FALSE(got);
  // The reason in the middle comes from the network layer, so just the two ends are compared.
  EXPECT_TRUE(got.error().starts_with("Couldn't reach brisklet's server: ")) << got.error();
  EXPECT_TRUE(got.error().ends_with(". Check the connection and try again.")) << got.error();
}

TEST_F(Referrals, CopyAndOpenAreGuarded) {
  // 601 characters in 603 bytes. The 500th character is the first é, which occupies bytes 500 and
  // 501, so a cut at 500 bytes would split it.
  const std::string long_text = std::string(499, 'a') + "\u00e9\u00e9" + std::string(100, 'b');
  ASSERT_TRUE(call("referrals_copy", {{"text", long_text}}));
  ASSERT_TRUE(call("referrals_open", {{"url", "  https://wa.me/?text=AB12  "}}));
  auto refused = call("referrals_open", {{"url", "http://wa.me/"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "That link does not open from here.");
  // Locked after the calls, because the clipboard and opener callbacks take the same mutex and
  // would otherwise block.
  std::lock_guard lock(clip().mutex);
  ASSERT_EQ(clip().copied.size(), 1u);
  EXPECT_EQ(clip().copied[0], std::string(499, 'a') + "\u00e9");  // 500 characters, not bytes
  // One entry shows two things: the spaces were trimmed before opening, and the refused link never
  // reached the opener.
  EXPECT_EQ(clip().opened, std::vector<std::string>{"https://wa.me/?text=AB12"});
}

}  // namespace
