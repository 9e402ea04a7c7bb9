// The account, sign-in and plan commands as the main window calls them, against one local
// server standing in for both the maker's server and the sign-in service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "local_server.hpp"
#include "platform/paths.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"
#include "server/device.hpp"
#include "server/plan.hpp"
#include "server/server.hpp"
#include "support/fake_keychain.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"

using framework::Json;
using testing_server::LocalServer;
using testing_server::Reply;

namespace {

namespace fs = std::filesystem;

// Answers every path with nothing. The tests call the commands through the driver, so the window
// needs no page content.
class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

Reply ok(Json body) { return {200, body.dump(), "application/json", {}, {}}; }

// The ids inside must agree: last_active_session_id names the one session, and
// primary_email_address_id names the one address. Change an id only together with the entry it
// points at. The session id also appears in the paths the tests register.
Json client_with(std::string photo = "https://img.clerk.com/ada") {
  Json user{{"id", "user_1"},
            {"first_name", "Ada"},
            {"last_name", "Lovelace"},
            {"email_addresses", Json::array({{{"id", "e"}, {"email_address", "ada@example.com"}}})},
            {"primary_email_address_id", "e"},
            {"image_url", photo}};
  return {{"last_active_session_id", "sess_1"},
          {"sessions", Json::array({{{"id", "sess_1"}, {"status", "active"}, {"user", user}}})}};
}

// This file outlives a single test, which is why SetUp deletes it before each one.
fs::path photo_cache() {
  return platform::paths::data_dir(config::kIdentifier) / "account-photo.json";
}

// Collects the hook calls in order. The lock is there because hooks may run on other threads than
// the test's.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> list;
  void add(std::string c) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(c));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Empties the list as it hands it over, so each expectation covers only the calls since the
    // previous take.
    return std::exchange(list, {});
  }
};

// Builds a headless app with one window, "main", and the account, sign-in and plan commands. The
// sign-in state, token override, base addresses and hooks belong to the process, not to the app,
// so SetUp puts them back before the app is built.
class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both services share one local server, so the tests tell their requests apart by method and
    // path alone.
    server::set_base_url_override(local.url());
    clerk::set_base_override(local.url());
    *clerk::lock_state() = clerk::SignInState{};
    // A token left in the override or in the environment could stand in for a session and change
    // what a signed-out test sees.
    account::set_token_override(std::nullopt);
    unsetenv("BRISKLET_TOKEN");
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    fs::remove(photo_cache(), ec);
    // The first three hooks only write down that they were called, with the wipe or in/out flag
    // spelled into the text. The last one really shows the window, which the sign-in link test
    // relies on.
    account::set_hooks({[this](framework::App&, bool wipe) { calls.add(wipe ? "sync sign-out wipe" : "sync sign-out"); },
                        [this](framework::App&, bool in) { calls.add(in ? "sync in" : "sync out"); },
                        [this] { calls.add("menu"); },
                        [](framework::App& app) {
                          if (auto w = app.window("main")) w->show();
                        }});

    // Shared, because the handler below captures it and goes on using it after SetUp has returned.
    auto commands = std::make_shared<lib::Commands>();
    account::register_commands(*commands);
    clerk::register_commands(*commands);
    plan::register_commands(*commands);
    framework::Builder b;
    b.manage<plan::PlanState>();
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main"}); !built) return built;
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = config::kIdentifier;
    ctx.assets = std::make_shared<NoAssets>();
    // Grants the main window every command in the specs. Listening to events needs the separate
    // grant below, without which the listen at the end of SetUp could not be expected to succeed.
    for (const auto& entry : lib::command_specs())
      ctx.grants[std::string(entry.name)].push_back({{"main"}, {}});
    ctx.grants["plugin:event|listen"].push_back({{"main"}, {}});
    driver = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    ASSERT_TRUE(driver->built()) << driver->build_error();
    // Listening starts before any test body runs, so no announcement made by a test is missed.
    ASSERT_TRUE(driver->listen("main", "account-changed"));
  }
  // The app goes first, while the hooks and the members they use still exist. Then the hooks are
  // cleared, because they hold a pointer to this fixture, which is about to be destroyed.
  void TearDown() override {
    driver.reset();
    account::set_hooks({});
  }

  framework::CommandResult call(const std::string& cmd, Json args = Json::object()) {
    return driver->invoke("main", cmd, std::move(args));
  }
  // Nothing is removed from the driver's list, so the count grows over a test: one after the first
  // sign-out, two after the second.
  std::vector<Json> account_events() {
    std::vector<Json> out;
    for (auto& e : driver->events("main"))
      if (e.name == "account-changed") out.push_back(e.payload);
    return out;
  }
  // Signs in without any request, by feeding a made-up client answer to the function that takes in
  // the service's answers.
  void signed_in(std::string photo = "https://img.clerk.com/ada") {
    clerk::update_from_answer({clerk::Method::Get, "/v1/client", {}, {}}, {{"client", client_with(photo)}});
    // The local server is plain http, which the sign-in answers never give as a photo.
    clerk::lock_state()->person->photo_url = photo;
  }

  // The keychain must be declared before use_keychain, which is initialised from it; members are
  // built in the order they are declared.
  platform::testing::FakeKeychain keychain;
  platform::testing::UseKeychain use_keychain{keychain};
  LocalServer local;
  Calls calls;
  std::unique_ptr<framework::headless::Driver> driver;
};

// The exact answer of account_status and sign_out when nobody is signed in. The nulls are part of
// it, so a missing key would fail the comparison.
const Json kSignedOut = {{"signedIn", false}, {"person", nullptr}, {"error", nullptr}};

}  // namespace

TEST_F(Account, StatusAndSignOut) {
  setenv("BRISKLET_TOKEN", "dev-token", 1);
  EXPECT_EQ(call("account_status"), kSignedOut);  // the environment token is no person
  unsetenv("BRISKLET_TOKEN");

  signed_in();
  EXPECT_EQ(call("account_status"),
            (Json{{"signedIn", true},
                  {"person",
                   {{"id", "user_1"},
                    {"email", "ada@example.com"},
                    {"name", "Ada Lovelace"},
                    {"photoUrl", "https://img.clerk.com/ada"}}},
                  {"error", nullptr}}));

  fs::create_directories(photo_cache().parent_path());
  // The temporary stream closes at the end of the statement, so the file is on disk before
  // sign_out has to delete it.
  std::ofstream(photo_cache()) << "{}";
  local.on("POST", "/v1/client/sessions/sess_1/remove", ok({{"response", {}}}));
  EXPECT_EQ(call("sign_out"), kSignedOut);
  EXPECT_EQ(local.requests("POST", "/v1/client/sessions/sess_1/remove").size(), 1u);
  EXPECT_FALSE(fs::exists(photo_cache()));
  // The order is checked too: first the sync sign-out, then the signed-out notice, then the menu.
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"sync sign-out", "sync out", "menu"}));
  ASSERT_EQ(account_events().size(), 1u);
  EXPECT_EQ(account_events().back(), kSignedOut);

  // Without a session: no request to the sign-in service, and still the announcement.
  local.clear();
  EXPECT_EQ(call("sign_out", {{"wipe", true}}), kSignedOut);
  EXPECT_TRUE(local.requests().empty());
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"sync sign-out wipe", "sync out", "menu"}));
  EXPECT_EQ(account_events().size(), 2u);
  // A wipe that is not a boolean makes the command fail, and the empty list below shows that it
  // fails before any hook has run.
  EXPECT_FALSE(call("sign_out", {{"wipe", "yes"}}));
  EXPECT_TRUE(calls.take().empty());
}

// A keyring that does not answer holds up only the pool job that reads it: the main
// thread's readers answer from the sign-in state as it stands.
TEST_F(Account, ASlowKeychainHoldsUpOnlyTheLoadNotTheMainThread) {
  keychain.put(std::string(clerk::kAppId), std::string(clerk::kKeychainAccount), "client_tok");
  // Must come before the load is posted, otherwise the read could finish before anything is
  // tested.
  keychain.hold_reads();
  std::promise<void> load_done;
  auto loaded = load_done.get_future();
  driver->app().runtime().post_blocking([&] {
    clerk::ensure_loaded();
    load_done.set_value();
  });
  // Waits until the read is truly stuck. Without this, the checks below could pass merely because
  // the load had not started yet.
  ASSERT_TRUE(test_support::wait_until([&] { return keychain.waiting_reads() == 1; },
                                       "the start-up load to reach the keychain"));

  // The token is already in the keychain, yet the answer is signed out: the command reports the
  // state as it is and does not wait for the load.
  EXPECT_EQ(driver->invoke("main", "account_status", Json::object(), true, std::chrono::seconds(5)),
            kSignedOut);
  // The promise is shared and the thread detached, so if is_signed_in got stuck, the wait below
  // would fail instead of a join hanging the test. The thread's copy keeps the promise alive.
  auto asked = std::make_shared<std::promise<bool>>();
  auto answer = asked->get_future();
  std::thread([asked] { asked->set_value(account::is_signed_in()); }).detach();
  EXPECT_TRUE(test_support::wait_ready(answer, "account::is_signed_in while the keychain reads"));
  // Both answers came while the load was still unfinished, which is the point of the test.
  EXPECT_FALSE(clerk::loaded());

  keychain.release_reads();
  ASSERT_TRUE(test_support::wait_ready(loaded, "the load once the keychain answered"));
  EXPECT_TRUE(clerk::loaded());
  EXPECT_EQ(clerk::lock_state()->client_token, std::optional<std::string>("client_tok"));
  // get() would block if the answer had never come, so it is called only when the result is ready.
  if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    EXPECT_FALSE(answer.get());
  }
}

TEST_F(Account, EmailSignInRegistersTheComputerAndAnnounces) {
  // Both commands refuse before any reply is registered: "nobody" is not taken as an address, and
  // a code cannot be checked until one has been sent.
  EXPECT_EQ(call("sign_in_email_start", {{"email", "nobody"}}),
            std::unexpected(std::string("Enter an email address.")));
  EXPECT_EQ(call("sign_in_email_verify", {{"code", "1"}}),
            std::unexpected(std::string("Send a code first.")));

  // The ids link the replies: sia_1 from this one appears in the next two paths, and sess_1 from
  // the completed attempt appears in the tokens path. Changing one here means changing the path
  // that uses it.
  local.on("POST", "/v1/client/sign_ins",
           ok({{"response",
                {{"id", "sia_1"},
                 {"supported_first_factors",
                  Json::array({{{"strategy", "email_code"}, {"email_address_id", "idn"}}})}}}}));
  local.on("POST", "/v1/client/sign_ins/sia_1/prepare_first_factor", ok({{"response", {}}}));
  local.on("POST", "/v1/client/sign_ins/sia_1/attempt_first_factor",
           ok({{"response", {{"status", "complete"}, {"created_session_id", "sess_1"}}},
               {"client", client_with()}}));
  // This token must come back as the Bearer value of the device request, which shows that the new
  // session was used for it.
  local.on("POST", "/v1/client/sessions/sess_1/tokens", ok({{"jwt", "a.b.c"}}));
  local.on("POST", "/v1/devices", Reply{201, "{}", "application/json", {}, {}});
  local.on("PATCH", "/v1/me", ok({}));

  EXPECT_EQ(call("sign_in_email_start", {{"email", "ada@example.com"}}), Json(nullptr));
  auto status = call("sign_in_email_verify", {{"code", "123456"}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["signedIn"], true);
  EXPECT_EQ((*status)["person"]["email"], "ada@example.com");
  EXPECT_EQ((*status)["error"], nullptr);

  // Nothing is waited for here, so the computer must have been registered by the time the verify
  // command answers.
  auto devices = local.requests("POST", "/v1/devices");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].header("Authorization"), "Bearer a.b.c");
  auto body = Json::parse(devices[0].body);
  EXPECT_EQ(body, (Json{{"name", server::computer_name()},
                        {"platform", "linux"},
                        {"app_version", "1.2.1"},
                        {"os_version", server::os_version()}}));
  auto zones = local.requests("PATCH", "/v1/me");
  // The time zone may be unknown on the machine running the test, and then no PATCH may be sent at
  // all.
  if (auto zone = server::time_zone_name()) {
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(Json::parse(zones[0].body), (Json{{"timezone", *zone}}));
  } else {
    EXPECT_TRUE(zones.empty());
  }
  // One announcement for the whole flow: the two refused calls and the sending of the code
  // announce nothing.
  ASSERT_EQ(account_events().size(), 1u);
  EXPECT_EQ(account_events()[0]["signedIn"], true);
  EXPECT_EQ(calls.take(), (std::vector<std::string>{"sync in", "menu"}));
}

TEST_F(Account, SignInLinkWithNothingPendingShowsTheExpiredError) {
  // Hidden first, so that finding it visible at the end proves the link brought it up.
  driver->app().window("main")->hide();
  driver->wait_idle();
  account::handle_deep_link(driver->app(), "https://example.test/");
  account::handle_deep_link(driver->app(), "app.brisklet.desktop://callback?rotating_token_nonce=n");
  auto payload = driver->wait_event("main", "account-changed");
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, (Json{{"signedIn", false},
                            {"person", nullptr},
                            {"error", "This sign-in link has expired. Start again from brisklet."}}));
  // The window is shown right after the announcement, from the completion's thread.
  for (int i = 0; i < 1000 && !driver->window("main")->visible; ++i) {
    // At most 1000 turns of 5 ms, so about five seconds before the expectation below fails. Each
    // turn also waits for the app to go idle, so that queued window work gets done.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    driver->wait_idle();
  }
  EXPECT_TRUE(driver->window("main")->visible);
  // With no sign-in pending, the link is turned down locally and its nonce is not sent anywhere.
  EXPECT_TRUE(local.requests().empty());
  EXPECT_EQ(account_events().size(), 1u);  // the web address was ignored
}

TEST_F(Account, PlanStatusKeepsTheLastGoodAnswer) {
  // What the command answers without a session: a default plan with one 3D a day, not marked
  // stale, and no request made for it.
  const Json signed_out_default = {{"signedIn", false},
                                   {"name", "Pro"},
                                   {"admin", false},
                                   {"threeD", {{"limit", 1}, {"used", 0}, {"left", 1}, {"resetsAt", nullptr}}},
                                   {"stale", false}};
  EXPECT_EQ(call("plan_status"), signed_out_default);
  EXPECT_TRUE(local.requests().empty());

  // The override counts as a session on its own, so no person has to be signed in for the plan to
  // be fetched.
  account::set_token_override("tok");
  local.on("GET", "/v1/me",
           ok({{"plan", {{"name", "Team"}}},
               {"user", {{"role", "admin"}}},
               {"usage", {{"three_d", {{"limit", 3}, {"used", 1}, {"left", 2}, {"resets_at", 1767225600}}}}}}));
  const Json good = {{"signedIn", true},
                     {"name", "Team"},
                     {"admin", true},
                     {"threeD", {{"limit", 3}, {"used", 1}, {"left", 2}, {"resetsAt", 1767225600}}},
                     {"stale", false}};
  EXPECT_EQ(call("plan_status"), good);
  EXPECT_EQ(local.requests()[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(plan::tray_label(driver->app()),
            "Team \u00b7 explanations unlimited \u00b7 3D: 2 left today");
  // The first good answer refreshes the menu. The stale answers below leave it alone, as the empty
  // list after them shows.
  EXPECT_EQ(calls.take(), std::vector<std::string>{"menu"});

  // An answer without the quota, or a failing server: the kept answer, stale.
  Json stale = good;
  stale["stale"] = true;
  // The reply is valid JSON with a new plan name, but without usage it is dropped whole: the
  // answer still says "Team", not "Other".
  local.on("GET", "/v1/me", ok({{"plan", {{"name", "Other"}}}}));
  EXPECT_EQ(call("plan_status"), stale);
  local.on("GET", "/v1/me", Reply{502, "", "text/plain", {}, {}});
  EXPECT_EQ(call("plan_status"), stale);
  EXPECT_TRUE(calls.take().empty());

  // No session empties the kept status.
  account::set_token_override(std::nullopt);
  EXPECT_EQ(call("plan_status"), signed_out_default);
  EXPECT_EQ(plan::tray_label(driver->app()), std::nullopt);
  // The server still answers 502 and nothing is kept any more, so the defaults come back as signed
  // in and stale. Had the earlier status survived, "Team" would show here.
  account::set_token_override("tok");
  Json made_up = signed_out_default;
  made_up["signedIn"] = true;
  made_up["stale"] = true;
  EXPECT_EQ(call("plan_status"), made_up);
  account::set_token_override(std::nullopt);
}

TEST(Plan, ReadingTheQuotaAndTheMenuLine) {
  // A null name leaves the whole plan object out, which is a different case from a name of the
  // wrong type.
  auto read = [](Json three_d, Json name = "P") {
    Json me{{"usage", {{"three_d", three_d}}}};
    if (!name.is_null()) me["plan"] = {{"name", name}};
    return plan::read_status(me);
  };
  // A dash stands for no label at all.
  auto label = [](const std::optional<plan::PlanStatus>& s) {
    plan::PlanState state;
    state.last = s;
    return plan::tray_label_of(state).value_or("-");
  };
  // A null limit means no limit, and the 7 left is then dropped, since a remainder makes no sense
  // without a limit.
  auto s = read({{"limit", nullptr}, {"used", 2}, {"left", 7}});
  EXPECT_EQ(s->three_d, (plan::ThreeDQuota{std::nullopt, 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(label(s), "P \u00b7 explanations unlimited \u00b7 3D: no limit");
  // Without "left" the line gives the daily limit; with "left" at 0 it says "used today".
  EXPECT_EQ(label(read({{"limit", 5}})), "P \u00b7 explanations unlimited \u00b7 3D: 5 a day");
  EXPECT_EQ(label(read({{"limit", 5}, {"left", 0}})), "P \u00b7 explanations unlimited \u00b7 3D: used today");
  // An empty name is kept in the status and replaced by "Pro" only when the label is made. A wrong
  // type or a missing plan becomes "Pro" already on reading.
  EXPECT_EQ(label(read({{"limit", 5}}, "")), "Pro \u00b7 explanations unlimited \u00b7 3D: 5 a day");
  EXPECT_EQ(read({{"limit", 5}}, "")->name, "");
  EXPECT_EQ(read({{"limit", 5}}, 7)->name, "Pro");
  EXPECT_EQ(read({{"limit", 5}}, nullptr)->name, "Pro");

  // Unusable numbers fall back instead of failing: a limit of -1 reads as none and 1.5 used as 0.
  // The reset time just loses its fraction.
  s = read({{"limit", -1}, {"used", 1.5}, {"resets_at", 1767225600.75}});
  EXPECT_EQ(s->three_d, (plan::ThreeDQuota{std::nullopt, 0, std::nullopt, 1767225600}));
  // Too large a limit is held at the top of the unsigned 32-bit range.
  EXPECT_EQ(read({{"limit", 99999999999LL}})->three_d.limit, 4294967295u);
  // Held at the lowest 64-bit value; converting such a double directly would be undefined
  // behaviour.
  EXPECT_EQ(read({{"resets_at", -1e300}})->three_d.resets_at, std::numeric_limits<std::int64_t>::min());
  // A three_d of the wrong type still gives a status with an empty quota, while a missing three_d
  // gives none. That second case is what makes plan_status fall back to its kept answer.
  EXPECT_EQ(read("not an object")->three_d, (plan::ThreeDQuota{std::nullopt, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(plan::read_status({{"usage", Json::object()}}), std::nullopt);
}

TEST_F(Account, PhotoIsFetchedOnceAndCached) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  local.on("GET", "/pic", Reply{200, png, "image/png", {}, {}});
  signed_in(local.url() + "/pic");
  const std::string data = "data:image/png;base64," + server::base64_encode(png);
  EXPECT_EQ(call("account_photo"), Json(data));
  EXPECT_EQ(call("account_photo"), Json(data));
  EXPECT_EQ(local.requests("GET", "/pic").size(), 1u);  // the second came from the cache
  EXPECT_EQ(local.requests("GET", "/pic")[0].raw_query, "");  // not the image host: as it is

  // A cache for another picture is ignored and replaced.
  local.on("GET", "/other", Reply{200, "GIF89a...", "image/gif", {}, {}});
  signed_in(local.url() + "/other");
  EXPECT_EQ(call("account_photo"), Json("data:image/gif;base64," + server::base64_encode("GIF89a...")));
  std::ifstream in(photo_cache());
  // The stored address ties the cache to one picture; here it has moved on from /pic to /other.
  EXPECT_EQ(Json::parse(in)["url"], local.url() + "/other");

  // Not found, not a picture, too large: null, and the cache stays.
  for (auto reply : {Reply{404, "", "text/plain", {}, {}}, Reply{200, "GIF8xa", "image/gif", {}, {}},
                     Reply{200, std::string(account::kMaxPictureBytes + 1, '\xff'), "image/jpeg", {}, {}}}) {
    // Registering the same path again replaces the reply, so each round gets its own bad answer.
    local.on("GET", "/bad", reply);
    signed_in(local.url() + "/bad");
    EXPECT_EQ(call("account_photo"), Json(nullptr));
  }
  std::ifstream again(photo_cache());
  EXPECT_EQ(Json::parse(again)["url"], local.url() + "/other");

  // Exactly the maximum size, which must still be accepted; the loop above refused one byte more.
  std::string largest(account::kMaxPictureBytes, 'x');
  // Overwrites three bytes in place, so the picture starts like a JPEG and its length stays at the
  // limit.
  largest.replace(0, 3, "\xFF\xD8\xFF");
  local.on("GET", "/big", Reply{200, largest, "image/jpeg", {}, {}});
  signed_in(local.url() + "/big");
  auto big = call("account_photo");
  ASSERT_TRUE(big && big->is_string());
  // The bytes FF D8 FF fill exactly one base64 group, "/9j/", so the start of the data can be
  // checked without encoding the whole picture.
  EXPECT_TRUE(big->get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));

  *clerk::lock_state() = clerk::SignInState{};
  // Without a person there is no picture, even though the cache file is still there.
  EXPECT_EQ(call("account_photo"), Json(nullptr));
}

TEST(Photo, CandidatesAndFormats) {
  using V = std::vector<std::string>;
  // For this image host a small version is tried first and the plain address second. An address
  // that already has a query, or one on another host, is used only as it stands.
  EXPECT_EQ(account::photo_candidates("https://img.clerk.com/abc"),
            (V{"https://img.clerk.com/abc?width=128", "https://img.clerk.com/abc"}));
  EXPECT_EQ(account::photo_candidates("https://img.clerk.com/abc?x=1"), V{"https://img.clerk.com/abc?x=1"});
  EXPECT_EQ(account::photo_candidates("https://lh3.google.test/a"), V{"https://lh3.google.test/a"});

  // The samples with a length in their constructor need it: the RIFF ones contain zero bytes, at
  // which a plain C string would end. They also mark the edges: seven bytes of the PNG signature
  // are not enough, and WebP needs something after its twelve-byte header.
  struct Case {
    std::string bytes;
    std::optional<std::string_view> format;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), "png"},
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {"\xFF\xD8\xFF", "jpeg"},
      {std::string("RIFF\0\0\0\0WEBP", 12), std::nullopt},
      {std::string("RIFF\0\0\0\0WEBPx", 13), "webp"},
      {"GIF87a", "gif"},
      {"GIF8zz", std::nullopt},
  };
  // Prints the sample's size on failure, since the bytes themselves are not readable text.
  for (const auto& c : cases) EXPECT_EQ(account::picture_format(c.bytes), c.format) << c.bytes.size();
}
