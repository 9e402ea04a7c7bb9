// The Notion connection: its link and title readers, and the three commands and a task's
// Notion step in the whole application, against a local server standing in for Notion's API
// and an in-memory keychain.
#include <gtest/gtest.h>

#include "agent/executor.hpp"
#include "agent/notion.hpp"
#include "agent/taskcard.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "server/local_server.hpp"
#include "services/settings.hpp"
#include "shell/lib.hpp"
#include "support/fake_keychain.hpp"

using framework::Json;
using framework::headless::Driver;
using testing_server::Reply;

namespace {

// The service and account pair names the keychain entry the commands use. The tests look in the
// fake keychain under the same pair, so a change to either name must be made on both sides.
constexpr const char* kService = "app.brisklet.desktop.notion";
constexpr const char* kAccount = "integration-secret";
constexpr const char* kSecret = "ntn_0123456789abcdefghij";
// The same 32 hex digits in two forms: bare, as a page link ends with them, and grouped
// 8-4-4-4-12, as the request path and the settings carry them.
constexpr const char* kId = "0123456789abcdef0123456789abcdef";
constexpr const char* kDashed = "01234567-89ab-cdef-0123-456789abcdef";

TEST(NotionLink, PageIdFromLink) {
  struct Case {
    const char* link;
    std::optional<std::string> id;
  } cases[] = {
      {"https://www.notion.so/team/Plans-0123456789ABCDEF0123456789abcdef?pvs=4", kDashed},
      {"  https://www.notion.so/Plans-0123456789abcdef0123456789abcdef#part/ ", kDashed},
      {"https://www.notion.so/Plans-0123456789abcdef0123456789abcdef///", kDashed},
      {kId, kDashed},
      {kDashed, kDashed},
      {"https://www.notion.so/Plans-123456789abcdef0123456789abcdef", std::nullopt},  // 31 digits
      {"https://www.notion.so/Plans-0123456789abcdef0123456789abcdeg", std::nullopt},
      {"", std::nullopt},
  };
  // The accepted forms show what is ignored: surrounding spaces, upper case, a query, a fragment
  // and trailing slashes. The id needs its full 32 hex digits, so a final "g" spoils it just as a
  // missing digit does.
  for (const auto& c : cases) EXPECT_EQ(notion::page_id_from_link(c.link), c.id) << c.link;
}

TEST(NotionLink, PageTitle) {
  // The title is found by the property's type, not by its name or by the presence of a "title"
  // key, which is why "Tags" holds a decoy. Text pieces are joined in order and one without
  // "plain_text" is skipped: "Pläne " and "2027" give "Pläne 2027".
  const Json titled = Json::parse(R"({"properties":{
      "Tags":{"type":"multi_select","title":[{"plain_text":"no"}]},
      "Name":{"type":"title","title":[{"plain_text":"Pläne "},{"annotations":{}},{"plain_text":"2027"}]}}})");
  EXPECT_EQ(notion::page_title(titled), "Pläne 2027");
  // No title property, a title that is not a list, an empty list and a null page must each fall
  // back to the same name without failing.
  for (const char* page : {R"({"properties":{}})", R"({"properties":{"N":{"type":"title","title":"x"}}})",
                           R"({"properties":{"N":{"type":"title","title":[]}}})", "null"})
    EXPECT_EQ(notion::page_title(Json::parse(page)), "Untitled") << page;
}

// Runs the real commands through a headless application. Requests go to the local server and
// secrets to the fake keychain, so a test can check both ends of a command.
class Notion : public ::testing::Test {
 protected:
  // The API base is process-wide state and is set before the application is built, so no command
  // here can run against the real service.
  void SetUp() override {
    notion::set_api_base_override(notion_.url());
    lib::BuildOptions options;
    options.args = {"brisklet"};
    options.single_instance = false;
    options.background_threads = false;
    d_ = std::make_unique<Driver>(lib::builder(options), lib::build_context());
    // A fatal failure in SetUp skips the test body, so app() and call() are not used on a driver
    // that did not build.
    ASSERT_TRUE(d_->built()) << d_->build_error();
    // Each test starts disconnected.
    settings::update(app(), [](settings::Settings& s) {
      s.notionPageId.reset();
      s.notionPageName.reset();
    });
  }
  // The application goes first, while the server and keychain still exist. Clearing the override
  // then keeps later tests from inheriting the address of a stopped server.
  void TearDown() override {
    d_.reset();
    notion::set_api_base_override(std::nullopt);
  }
  framework::App& app() { return d_->app(); }
  framework::CommandResult call(const std::string& command, Json args = Json::object()) {
    return d_->invoke("main", command, std::move(args));
  }
  // Tests compare dumps, so the order of the keys counts: "connected" comes before "pageName".
  static Json status(bool connected, const std::string& name) {
    return Json{{"connected", connected}, {"pageName", name}};
  }
  // Registering a reply again replaces the earlier one for that path, which lets one test move
  // from success to refusal.
  void page_reply(Reply reply) { notion_.on("GET", std::string("/v1/pages/") + kDashed, std::move(reply)); }

  // Members are destroyed in reverse order, so the keychain must be declared before use_, which
  // refers to it, and the driver last.
  platform::testing::FakeKeychain keychain_;
  platform::testing::UseKeychain use_{keychain_};
  testing_server::LocalServer notion_;
  std::unique_ptr<Driver> d_;
};

TEST_F(Notion, ConnectReadsThePageThenKeepsSecretAndPage) {
  page_reply({200, R"({"object":"page","properties":{"title":{"type":"title","title":[{"plain_text":"Plans"}]}}})"});
  // The secret is padded with spaces and a line break as a paste might be. The checks below expect
  // it trimmed both in the header and in the keychain.
  auto done = call("notion_connect", {{"secret", std::string("  ") + kSecret + "\n"},
                                      {"link", std::string("https://www.notion.so/Plans-") + kId}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->dump(), status(true, "Plans").dump());  // keys in their order
  auto read = notion_.requests("GET", std::string("/v1/pages/") + kDashed);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].header("Authorization"), std::string("Bearer ") + kSecret);
  EXPECT_EQ(read[0].header("Notion-Version"), "2026-03-11");
  EXPECT_FALSE(read[0].has_header("X-Device-Id"));
  EXPECT_EQ(keychain_.get(kService, kAccount), kSecret);
  // The link held the bare digits; what is kept is the dashed form.
  EXPECT_EQ(settings::load(app()).notionPageId, kDashed);
  EXPECT_EQ(call("notion_status")->dump(), status(true, "Plans").dump());

  // A page the integration cannot see: the message, and the connection stays as it was.
  page_reply({404, R"({"object":"error","code":"object_not_found","message":"x"})"});
  // This secret is well formed, so the refusal comes from the server's answer and not from the
  // input check. The first secret must survive it, so nothing may be overwritten before the page
  // has been read.
  done = call("notion_connect", {{"secret", "ntn_another_secret_of_length"}, {"link", kId}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Notion page not found. Open that page \u2192 \u2022\u2022\u2022 \u2192 Connections and add your integration.");
  EXPECT_EQ(keychain_.get(kService, kAccount), kSecret);
  EXPECT_EQ(call("notion_status")->dump(), status(true, "Plans").dump());

  // Disconnecting forgets both.
  EXPECT_EQ(call("notion_disconnect")->dump(), status(false, "").dump());
  EXPECT_EQ(keychain_.get(kService, kAccount), std::nullopt);
  EXPECT_EQ(settings::load(app()).notionPageId, std::nullopt);
  EXPECT_EQ(call("notion_disconnect")->dump(), status(false, "").dump());  // again: nothing to do
}

TEST_F(Notion, BadInputIsRefusedBeforeAnyRequest) {
  const std::string bad_secret =
      "That does not look like a Notion secret. Copy it from https://www.notion.so/profile/integrations.";
  // White space inside a secret, plain or no-break, is refused and not stripped, unlike the
  // padding around it. The last case pairs a good secret with a link that has no id, so the link's
  // own message appears.
  struct Case {
    std::string secret, link, error;
  } cases[] = {
      {"ntn_0123456789abcde", kId, bad_secret},  // 19 bytes
      {"ntn_01234567 89abcdefghij", kId, bad_secret},
      {"ntn_01234567\u00A089abcdefghij", kId, bad_secret},
      {kSecret, "https://www.notion.so/Plans", "Paste the link of a Notion page (Share \u2192 Copy link)."},
  };
  for (const auto& c : cases) {
    auto done = call("notion_connect", {{"secret", c.secret}, {"link", c.link}});
    ASSERT_FALSE(done) << c.secret;
    EXPECT_EQ(done.error(), c.error) << c.secret;
  }
  // The first three cases carry a valid page id, so a request sent before the secret was checked
  // would show up in this list.
  EXPECT_TRUE(notion_.requests("GET", std::string("/v1/pages/") + kDashed).empty());
}

TEST_F(Notion, RefusalsBecomeTheirSentences) {
  // Either the error code or the status can pick the sentence: a 400 with "restricted_resource"
  // reads the same as a bare 403. Other failures quote Notion's own message, or the status number
  // when the body is empty.
  struct Case {
    Reply reply;
    std::string error;
  } cases[] = {
      {{401, R"({"code":"unauthorized"})"}, "Notion did not accept the secret. Paste a new one in Settings \u2192 Tasks."},
      {{400, R"({"code":"restricted_resource"})"}, "The integration may not write on this page (it needs Insert content)."},
      {{403, ""}, "The integration may not write on this page (it needs Insert content)."},
      {{429, ""}, "Notion is busy right now. Try again in a moment."},
      {{500, R"({"message":"x"})"}, "Notion: x"},
      {{500, ""}, "Notion: status 500"},
      // A success without a readable page is not taken for one.
      {{200, "<html>captive portal</html>", "text/html"}, "Notion: status 200 without a readable answer"},
  };
  for (const auto& c : cases) {
    page_reply(c.reply);
    auto done = call("notion_connect", {{"secret", kSecret}, {"link", kId}});
    ASSERT_FALSE(done) << c.error;
    EXPECT_EQ(done.error(), c.error);
  }
  // Every refusal above used a well-formed secret, and none of them may leave it in the keychain.
  EXPECT_EQ(keychain_.get(kService, kAccount), std::nullopt);
  // Nothing is expected to listen on this port, so the connection itself fails. Only the start of
  // the message is fixed; the cause after it may vary.
  notion::set_api_base_override("http://127.0.0.1:1");
  auto done = call("notion_connect", {{"secret", kSecret}, {"link", kId}});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Couldn't reach Notion: ")) << done.error();
}

TEST_F(Notion, KeychainFailuresAreSaid) {
  page_reply({200, R"({"properties":{}})"});
  // The page reads well here, so the failure comes at the point where the secret is stored. The
  // fake's own text must reach the user unchanged.
  keychain_.fail_writes("the keyring is locked");
  auto done = call("notion_connect", {{"secret", kSecret}, {"link", kId}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the keyring is locked");
  EXPECT_EQ(settings::load(app()).notionPageId, std::nullopt);  // settings stay as they were

  // A secret the keychain will not let go of: the page is forgotten and the user told.
  keychain_.fail_writes(std::nullopt);
  ASSERT_TRUE(call("notion_connect", {{"secret", kSecret}, {"link", kId}}));
  // The reply had no title property, so the stored name is the fallback.
  EXPECT_EQ(settings::load(app()).notionPageName, "Untitled");
  // The same switch makes removal fail as well. Disconnecting then reports an error, yet the page
  // settings are cleared.
  keychain_.fail_writes("the keyring is locked");
  done = call("notion_disconnect");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Notion is disconnected, but its secret could not be removed from the keychain: the keyring is locked");
  EXPECT_EQ(settings::load(app()).notionPageId, std::nullopt);
  keychain_.fail_writes(std::nullopt);

  // No keychain at all.
  platform::set_keychain(nullptr);
  // With no keychain, connecting is refused with its own sentence, while disconnecting an already
  // disconnected application still succeeds.
  done = call("notion_connect", {{"secret", kSecret}, {"link", kId}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "This computer has no keychain brisklet can use.");
  EXPECT_EQ(call("notion_disconnect")->dump(), status(false, "").dump());
  platform::set_keychain(&keychain_);
}

TEST_F(Notion, AConnectedTaskStepMakesAPage) {
  page_reply({200, R"({"properties":{"t":{"type":"title","title":[{"plain_text":"Inbox"}]}}})"});
  ASSERT_TRUE(call("notion_connect", {{"secret", kSecret}, {"link", kId}}));
  notion_.on("POST", "/v1/pages", Reply{200, R"({"object":"page","url":"https://www.notion.so/Summary-1"})"});

  agent::TaskStep step;
  step.action = agent::TaskAction::NotionPage;
  // Longer than the 200 characters sent as the page title, so the cut shows in the request while
  // the message to the user keeps all 230.
  step.title = std::string(230, 'T');
  auto outcome = taskcard::carry_out(app(), step, std::nullopt);
  EXPECT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.message, "Notion page made: \u201C" + step.title + "\u201D (inside \u201CInbox\u201D).");
  EXPECT_EQ(outcome.link, "https://www.notion.so/Summary-1");
  auto made = notion_.requests("POST", "/v1/pages");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].header("Content-Type"), "application/json");
  auto body = Json::parse(made[0].body);
  // The page chosen when connecting becomes the parent of each page a step makes, again in its
  // dashed form.
  EXPECT_EQ(body["parent"], Json({{"page_id", kDashed}}));
  EXPECT_EQ(body["properties"]["title"]["title"][0]["text"]["content"], std::string(200, 'T'));
  EXPECT_EQ(body["markdown"], " ");  // an empty text is one space

  // Notion refusing the page fails the step with its sentence.
  notion_.on("POST", "/v1/pages", Reply{403, ""});
  // Same step, same connection: only the server's reply differs, so the failed outcome comes from
  // the 403 alone.
  outcome = taskcard::carry_out(app(), step, std::nullopt);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "The integration may not write on this page (it needs Insert content).");
}

}  // namespace
