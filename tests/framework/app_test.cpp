#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <map>

#include "framework/headless/driver.hpp"
#include "support/wait.hpp"

using framework::Json;
using framework::headless::Driver;

namespace {

class MapAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

framework::AppContext test_context() {
  framework::AppContext ctx;
  ctx.config.identifier = "app.brisklet.test";
  ctx.assets = std::make_shared<MapAssets>();
  for (const char* cmd : {"echo", "later", "twice", "dropped", "unknown", "plugin:event|listen"})
    ctx.grants[cmd].push_back({{"main"}, {}});
  return ctx;
}

struct Counter {
  std::atomic<int> value{0};
};

bool handler(framework::App& app, framework::Invoke inv, framework::Reply reply) {
  if (inv.command == "echo") {
    reply.ok(inv.args);
    return true;
  }
  if (inv.command == "twice") {
    reply.ok("first");
    reply.ok("second");
    return true;
  }
  if (inv.command == "dropped") return true;  // the Reply goes away unsent
  if (inv.command == "later") {
    app.state<Counter>().value++;
    auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(),
                                                      std::chrono::milliseconds(50));
    timer->async_wait([timer, reply](const asio::error_code&) { reply.ok("done later"); });
    return true;
  }
  return false;
}

std::unique_ptr<Driver> start() {
  framework::Builder b;
  b.manage<Counter>();
  b.invoke_handler(handler);
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    framework::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    if (auto w = app.build_window(main); !w) return std::unexpected(w.error());
    main.label = "card";
    main.url = "card.html";
    if (auto w = app.build_window(main); !w) return std::unexpected(w.error());
    return {};
  });
  return std::make_unique<Driver>(std::move(b), test_context());
}

}  // namespace

TEST(CommandBridge, EveryCallGetsExactlyOneReply) {
  auto d = start();
  auto echoed = d->invoke("main", "echo", Json{{"a", 1}});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, (Json{{"a", 1}}));

  // Count the replies the page really gets, not just the first.
  std::atomic<int> replies{0};
  std::string first;
  std::mutex m;
  for (const char* cmd : {"twice", "dropped"}) {
    replies = 0;
    d->backend().page_message("main", "brisklet://localhost/index.html",
                              Json{{"cmd", cmd}, {"args", Json::object()}}.dump(),
                              [&](std::string text) {
                                std::lock_guard lock(m);
                                if (replies++ == 0) first = text;
                              });
    d->wait_idle();
    EXPECT_EQ(replies, 1) << cmd;
  }
  EXPECT_EQ(Json::parse(first)["ok"], false);  // the dropped one answers with a failure

  auto twice = d->invoke("main", "twice");
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, "first");
}

TEST(CommandBridge, AGrantedCommandNobodyServesIsNotFound) {
  auto d = start();
  auto r = d->invoke("main", "unknown");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command unknown not found");
}

TEST(CommandBridge, ArgumentsNestedTooDeepAreAnUnreadableMessage) {
  auto d = start();
  auto message = [](std::size_t depth) {
    return R"({"cmd":"echo","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  const auto broken = d->send_raw("main", R"({"cmd":"echo","args":{)");
  ASSERT_FALSE(broken);
  for (std::size_t depth : {std::size_t{511}, std::size_t{100'000}}) {
    auto r = d->send_raw("main", message(depth));
    ASSERT_FALSE(r) << depth;
    EXPECT_EQ(r.error(), broken.error()) << depth;
  }
  // Two levels for the message and its arguments: 510 arrays inside still go through.
  auto inside = d->send_raw("main", message(510));
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->at("a").dump().size(), 1020u);
}

TEST(CommandBridge, TaskRepliesAfterTheHandlerReturned) {
  auto d = start();
  auto r = d->invoke("main", "later");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "done later");
  EXPECT_EQ(d->app().state<Counter>().value, 1);
}

TEST(CommandBridge, GrantsFollowTheWindowLabel) {
  auto d = start();
  auto r = d->invoke("card", "echo");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command echo not allowed by ACL");
  // A window that may not listen gets nothing either.
  EXPECT_FALSE(d->listen("card", "ping"));
}

TEST(Events, ReachOnlyPagesThatListenUntilThePageReloads) {
  auto d = start();
  ASSERT_TRUE(d->listen("main", "ping"));
  std::thread([&] { d->app().emit_to("main", "ping", Json{{"n", 1}}); }).join();
  d->app().emit_to("main", "other", Json(2));
  d->app().emit_to("card", "ping", Json(3));
  auto got = d->wait_event("main", "ping");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Json{{"n", 1}}));
  d->wait_idle();
  EXPECT_EQ(d->events("main").size(), 1u);
  EXPECT_TRUE(d->events("card").empty());

  d->app().window("main")->load("index.html");
  d->wait_idle();
  d->app().emit_to("main", "ping", Json(4));
  d->wait_idle();
  EXPECT_EQ(d->events("main").size(), 1u);
}

// A call waiting for the main thread when the loop ends gets none instead of waiting for
// ever: the loop drops the queued call, and with it the only hold on its answer. (Pool jobs
// that asked the main thread for a window while a test app shut down used to wait here for
// good, and the app's destructor with them.)
TEST(App, AMainThreadCallTheEndedLoopDroppedReturnsNone) {
  auto d = start();
  std::promise<void> go;
  auto released = go.get_future().share();
  std::atomic<bool> busy{false};
  // The main thread is busy until the test lets it go; then it ends the loop.
  d->app().post([&, released] {
    busy = true;
    (void)released.wait_for(test_support::kWaitLimit);
    d->backend().quit(0);
  });
  ASSERT_TRUE(test_support::wait_until([&] { return busy.load(); }, "the main thread to be busy"));
  auto asked = std::make_shared<std::promise<bool>>();
  auto answer = asked->get_future();
  std::thread([asked, app = &d->app()] {
    asked->set_value(app->on_main([] { return 1; }).has_value());
  }).detach();
  ASSERT_TRUE(test_support::wait_until([&] { return d->backend().queued() == 1; },
                                       "the call to wait for the main thread"));
  go.set_value();
  ASSERT_TRUE(test_support::wait_ready(answer, "on_main to give up on the ended loop"));
  EXPECT_FALSE(answer.get());
  ASSERT_TRUE(d->wait_exit());
}

// The same for the driver's own waits: an app whose setup fails ends its loop with the
// driver's first wait still queued, and the driver comes back with the failure.
TEST(App, TheDriverComesBackWhenSetupFailsBeforeItsFirstWait) {
  framework::Builder b;
  b.setup([](framework::App&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no windows today"));
  });
  Driver d(std::move(b), test_context());
  auto ended = d.wait_exit();
  ASSERT_TRUE(ended);
  ASSERT_FALSE(*ended);
  EXPECT_EQ(ended->error(), "no windows today");
}

TEST(App, MainThreadCallsAndStates) {
  auto d = start();
  int answer = 0;
  std::thread([&] {
    answer = d->app().on_main([&] { return d->app().is_main_thread() ? 42 : -1; }).value_or(0);
  }).join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(d->app().try_state<std::string>(), nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(d->app().manage<Counter>(), "already managed");
}
