// Share links: the readers and rules, and a share of the card's answer in the whole
// application against a local server standing in for the maker's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "asking/card.hpp"
#include "config/context.hpp"
#include "config/hosts.hpp"
#include "framework/headless/driver.hpp"
#include "library/export.hpp"
#include "library/share.hpp"
#include "local_server.hpp"
#include "server/server.hpp"
#include "shell/lib.hpp"
#include "support/wait.hpp"

using framework::Json;
using testing_server::LocalServer;
using testing_server::Reply;

namespace {

// One JSON object per line: a scene followed by a single step, which is where the step_count of 1
// further down comes from.
const std::string kScene = R"({"t":"scene","title":"Wolken"})" "\n" R"({"t":"step","title":"Dampf steigt"})";

TEST(ShareRules, LinksEntriesAndSentences) {
  const std::string web(config::web_host());
  EXPECT_EQ(share::check_share_link("https://" + web + "/s/Ab12Cd"), std::nullopt);
  EXPECT_EQ(share::check_share_link("https://www." + web + "/s/" + std::string(64, 'x')), std::nullopt);
  for (const std::string& bad : std::vector<std::string>{
           "http://" + web + "/s/Ab12Cd", "https://" + web + "/s/Ab12C", "https://" + web + "/s/Ab12Cd/x",
           "https://" + web + "/s/Ab12Cd?x=1", "https://evil." + web + "/s/Ab12Cd", "https://" + web + ".evil/s/Ab12Cd"})
    EXPECT_EQ(share::check_share_link(bad), "That isn\u2019t a brisklet share link.") << bad;

  auto entry = [](Json e) { return share::read_share(e); };
  // The blank title is replaced by the trimmed question, while the question itself keeps its
  // spaces. The host "x" is accepted: read_share wants https but leaves the check of the host to
  // check_share_link.
  Json good = {{"id", "Ab12Cd"}, {"url", "https://x/s/Ab12Cd"}, {"title", "  "}, {"question", " Warum? "}, {"views", 3}};
  auto read = entry(good);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->title, "Warum?");
  // Compared as text, so the order of the keys matters. The id is written as code, and a missing
  // creation time becomes 0.
  EXPECT_EQ(share::write_share(*read).dump(),
            R"({"code":"Ab12Cd","url":"https://x/s/Ab12Cd","title":"Warum?","question":" Warum? ","views":3,"createdAt":0})");
  // Each pair spoils one key of the good entry, so that key alone causes the refusal. An entry
  // without live is accepted; one with live set to false is not.
  for (auto [key, value] : {std::pair<const char*, Json>{"live", false}, {"id", std::string(65, 'a')},
                            {"id", "ab-12cd"}, {"url", "http://x/s/Ab12Cd"}}) {
    Json bad = good;
    bad[key] = value;
    EXPECT_FALSE(entry(bad)) << bad.dump();
  }

  // A null code leaves the error's code at its default, so that the status alone picks the
  // sentence.
  auto says = [](const char* code, std::uint16_t status) {
    share::ShareError e;
    if (code) e.code = code;
    e.status = status;
    return share::error_message(e);
  };
  EXPECT_EQ(says("signed_out", 401), "Sign in to brisklet to share a link.");
  // The code wins over the status: invalid_token asks for a sign-in even with a 500. Status 0
  // stands for no answer at all, and a status without its own sentence is named by number, as with
  // 503.
  EXPECT_EQ(says("invalid_token", 500), "Sign in to brisklet to share a link.");
  EXPECT_EQ(says(nullptr, 0), "Couldn\u2019t reach brisklet. Check your internet and try again.");
  EXPECT_EQ(says("not_shareable", 409), "Only explanations on this card can be shared for now.");
  EXPECT_EQ(says(nullptr, 413), "This explanation is too big to share.");
  EXPECT_EQ(says(nullptr, 429), "Too many links at once. Wait a minute and try again.");
  EXPECT_EQ(says(nullptr, 503), "Couldn\u2019t make the link (error 503). Try again in a moment.");

  // The same user and scene always give the same version 5 id.
  const std::string id = share::explanation_id("user_1", kScene);
  EXPECT_EQ(id, share::explanation_id("user_1", kScene));
  EXPECT_NE(id, share::explanation_id("user_2", kScene));
  ASSERT_EQ(id.size(), 36u);
  // In the form 8-4-4-4-12, position 14 holds the version digit and position 19 the variant, which
  // is 8, 9, a or b. The search also requires lower case.
  EXPECT_EQ(id[14], '5');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
}

struct Copied {
  std::mutex mutex;
  std::vector<std::string> texts;
};
// Shared by the tests in this process and not emptied between them, so a check looks at the last
// text, not at the count.
Copied& copied() {
  static Copied c;
  return c;
}

class Share : public ::testing::Test {
 protected:
  void SetUp() override {
    server::set_base_url_override(local.url());
    setenv("BRISKLET_TOKEN", "share-token", 1);
    lib::BuildOptions options;
    options.args = {"brisklet"};
    options.single_instance = false;
    options.background_threads = false;
    options.clipboard = [](framework::App&) {
      framework::Clipboard c;
      c.write_text = [](std::string_view text) -> std::expected<void, std::string> {
        std::lock_guard lock(copied().mutex);
        copied().texts.emplace_back(text);
        return {};
      };
      return c;
    };
    d = std::make_unique<framework::headless::Driver>(lib::builder(options), lib::build_context());
    ASSERT_TRUE(d->built()) << d->build_error();
    // Subscribed before any share runs, so the event is caught even when it is sent before the
    // test starts waiting.
    ASSERT_TRUE(d->listen("main", "shares-changed"));
    // Without pages the export window never answers: its picture fails fast, and a share
    // goes on without one.
    auto& ex = export_::get_state(d->app());
    std::lock_guard lock(ex.mutex);
    ex.limits.ready = ex.limits.call = ex.limits.picture = std::chrono::milliseconds(50);
  }
  void TearDown() override {
    d.reset();
    unsetenv("BRISKLET_TOKEN");
  }
  framework::CommandResult call(const std::string& cmd, Json args = Json::object()) {
    return d->invoke("main", cmd, std::move(args));
  }
  std::string link() const { return "https://" + std::string(config::web_host()) + "/s/Ab12Cd"; }
  // Answers the four requests of a share: who is signed in, the upload, the record and the link.
  // The upload path contains the id computed from this user and scene, so a share that derived
  // another id would get a 404. A test passes kept to change what the server says about the
  // record.
  void serve_a_share(const Json& kept = {{"results", Json::array({{{"status", "saved"}}})}}) {
    local.on("GET", "/v1/me", Reply{200, R"({"user":{"id":"user_1"}})"});
    const std::string id = share::explanation_id("user_1", kScene);
    local.on("PUT", "/v1/files/answers/" + id, Reply{200, R"({"key":"u/1/answers/x"})"});
    local.on("POST", "/v1/sync/explanations", Reply{200, kept.dump()});
    local.on("POST", "/v1/shares", Reply{200, Json{{"url", link()}, {"existing", false}}.dump()});
  }
  LocalServer local;
  std::unique_ptr<framework::headless::Driver> d;
};

TEST_F(Share, AShareUploadsRecordsLinksAndCopies) {
  serve_a_share();
  // The share has finished when this returns, so the recorded requests can be read at once.
  share::share_explanation(d->app(), kScene, " Wie entstehen Wolken? ", "");
  const std::string id = share::explanation_id("user_1", kScene);
  auto answer = local.requests("PUT", "/v1/files/answers/" + id);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].body, kScene);
  EXPECT_EQ(answer[0].header("Content-Type"), "application/x-ndjson; charset=utf-8");
  EXPECT_EQ(answer[0].header("Authorization"), "Bearer share-token");
  auto records = local.requests("POST", "/v1/sync/explanations");
  ASSERT_EQ(records.size(), 1u);
  // The record refers to the upload by the key the server returned, not by the path it was sent
  // to.
  auto record = Json::parse(records[0].body)["items"][0];
  EXPECT_EQ(record["id"], id);
  EXPECT_EQ(record["question"], "Wie entstehen Wolken?");
  EXPECT_EQ(record["title"], "Wie entstehen Wolken?");  // no title: the question
  EXPECT_EQ(record["answer_r2_key"], "u/1/answers/x");
  EXPECT_EQ(record["step_count"], 1);
  EXPECT_EQ(record["mode"], "quick");
  EXPECT_TRUE(record["note_id"].is_null());
  EXPECT_TRUE(record["thumb_r2_key"].is_null());  // no picture: shared without one
  EXPECT_EQ(Json::parse(local.requests("POST", "/v1/shares")[0].body), Json({{"explanation_id", id}}));
  {
    // The block releases the lock before the rest of the test, since the clipboard callback needs
    // it too.
    std::lock_guard lock(copied().mutex);
    ASSERT_FALSE(copied().texts.empty());
    EXPECT_EQ(copied().texts.back(), link());
  }
  EXPECT_TRUE(d->wait_event("main", "shares-changed"));
  EXPECT_EQ(share::last_link(d->app()), link());

  // Stopping that link forgets it; a link the server no longer has counts as stopped.
  local.on("DELETE", "/v1/shares/Ab12Cd", Reply{404, R"({"error":{"code":"not_found"}})"});
  auto stopped = call("share_stop", {{"code", "Ab12Cd"}});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(share::last_link(d->app()), std::nullopt);
  // A malformed code gets its own message, unlike a well-formed one the server does not know.
  auto bad = call("share_stop", {{"code", "ab-12"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "That isn\u2019t a share link.");
}

TEST_F(Share, ARecordTheServerDidNotKeepIsAFailure) {
  // The request itself succeeds with 200, and the refusal is in the status of the item. Without a
  // kept record no link may be requested. The status "stale", used further down, counts as kept,
  // so that share goes through.
  serve_a_share({{"results", Json::array({{{"status", "invalid"}}})}});
  share::share_explanation(d->app(), kScene, "q", "t");
  EXPECT_TRUE(local.requests("POST", "/v1/shares").empty());
  EXPECT_EQ(share::last_link(d->app()), std::nullopt);
  // The busy flag is down again: the next share runs.
  local.on("POST", "/v1/sync/explanations", Reply{200, R"({"results":[{"status":"stale"}]})"});
  {
    auto& st = d->app().state<share::ShareState>();
    // Held just for this check and released before the next share, which works with the same
    // state.
    std::lock_guard lock(st.mutex);
    EXPECT_FALSE(st.busy);
  }
  share::share_explanation(d->app(), kScene, "q", "t");
  EXPECT_EQ(share::last_link(d->app()), link());
}

TEST_F(Share, TheListAndTheLinkCommands) {
  // The second entry is marked as not live, so one of the two remains.
  local.on("GET", "/v1/shares",
           Reply{200, Json{{"shares", Json::array({{{"id", "Ab12Cd"}, {"url", link()}, {"title", "W"}},
                                                    {{"id", "Zz99Yy"}, {"url", link()}, {"live", false}}})}}
                          .dump()});
  auto list = call("shares_list");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["code"], "Ab12Cd");

  ASSERT_TRUE(call("share_copy", {{"url", link()}}));
  auto refused = call("share_open", {{"url", "http://" + std::string(config::web_host()) + "/s/Ab12Cd"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "That isn\u2019t a brisklet share link.");

  // Replaces the earlier answer for the same method and path. The empty body carries no error
  // code, so the sentence comes from the status.
  local.on("GET", "/v1/shares", Reply{503, ""});
  list = call("shares_list");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Couldn\u2019t make the link (error 503). Try again in a moment.");
}

}  // namespace
