// The task card in the whole application on the headless backend: a typed request through
// the task hook, the planner answered by a local server, the page's events, the executor
// with recording openers and clipboard over the real notes and reminders stores.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <date/tz.h>

#include "agent/executor.hpp"
#include "agent/taskcard.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/env_guard.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "server/local_server.hpp"
#include "server/server.hpp"
#include "services/notice.hpp"
#include "shell/lib.hpp"
#include "support/fake_clock.hpp"

using framework::Json;
using framework::headless::Driver;

namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> copied;
  std::optional<std::string> open_error;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

std::vector<std::string> opened() {
  std::lock_guard lock(recorder().mutex);
  return recorder().opened;
}
std::vector<std::string> copied() {
  std::lock_guard lock(recorder().mutex);
  return recorder().copied;
}

std::string plan_reply(const std::string& plan) {
  Json reply = {{"content", Json::array({{{"type", "text"}, {"text", plan}}})}, {"stop_reason", "end_turn"}};
  return reply.dump();
}

class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(recorder().mutex);
      recorder().opened.clear();
      recorder().copied.clear();
      recorder().open_error.reset();
    }
    platform::set_url_opener([](const std::string& url) -> std::expected<void, std::string> {
      std::lock_guard lock(recorder().mutex);
      if (recorder().open_error) return std::unexpected(*recorder().open_error);
      recorder().opened.push_back(url);
      return {};
    });
    platform::set_app_launcher([](const std::filesystem::path& p) -> std::expected<void, std::string> {
      std::lock_guard lock(recorder().mutex);
      recorder().opened.push_back(p.string());
      return {};
    });
    ::setenv("BRISKLET_TOKEN", "test-token", 1);
    server::set_base_url_override(server_.url());

    lib::BuildOptions options;
    options.args = {"brisklet"};
    options.single_instance = false;
    options.background_threads = false;
    options.clipboard = [](framework::App&) {
      framework::Clipboard c;
      c.write_text = [](std::string_view text) -> std::expected<void, std::string> {
        std::lock_guard lock(recorder().mutex);
        recorder().copied.emplace_back(text);
        return {};
      };
      return c;
    };
    d_ = std::make_unique<Driver>(lib::builder(options), lib::build_context());
    ASSERT_TRUE(d_->built()) << d_->build_error();
    auto& hooks = app().state<taskcard::Hooks>();
    hooks.front_context = [](framework::App&) {
      platform::accessibility::FrontWindowContext c;
      c.app = "Firefox";
      c.title = "Shopping";
      c.url = "https://www.shop.example/list";
      c.window_text = "milk eggs";
      c.source = "screen";
      return c;
    };
    hooks.ask = [this](framework::App&, const std::string& q, bool keep) {
      std::lock_guard lock(asked_mutex_);
      asked_.emplace_back(q, keep);
    };
    ASSERT_TRUE(d_->listen("task", "task-view"));
    // The stores live in the test's home folder and outlast each app of this process.
    notes_before_ = notes::count_notes(app());
    reminders_before_ = reminders::list_reminders(app()).size();
  }
  std::size_t new_notes() { return notes::count_notes(app()) - notes_before_; }
  void TearDown() override {
    d_.reset();
    platform::set_url_opener({});
    platform::set_app_launcher({});
  }

  framework::App& app() { return d_->app(); }

  // Waits (polling) until the card shows `phase`.
  bool wait_phase(const std::string& phase) {
    for (int i = 0; i < 200; ++i) {
      if (taskcard::current_phase(app()) == phase) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return taskcard::current_phase(app()) == phase;
  }

  // A card in the phase "ready" with `steps` waiting for the confirmation.
  std::uint64_t ready_card(std::vector<agent::TaskStep> steps) {
    auto st = taskcard::lock_state(app());
    agent::TaskPlan plan;
    plan.kind = agent::TaskKind::Task;
    plan.steps = std::move(steps);
    st->plan = plan;
    st->view.phase = "ready";
    return ++st->generation;
  }

  testing_server::LocalServer server_;
  std::unique_ptr<Driver> d_;
  std::mutex asked_mutex_;
  std::vector<std::pair<std::string, bool>> asked_;
  std::size_t notes_before_ = 0;
  std::size_t reminders_before_ = 0;
};

agent::TaskStep step(agent::TaskAction action, std::string text = {}, std::string url = {}) {
  agent::TaskStep s;
  s.action = action;
  s.text = std::move(text);
  s.url = std::move(url);
  return s;
}

TEST_F(Card, TypedNoteIsPlannedShownAndMadeOnConfirm) {
  server_.on("POST", "/v1/claude/messages",
             testing_server::Reply{200, plan_reply(R"({"kind":"task","title":"Grocery note","say":"A note is saved.",
               "reason":"","steps":[{"action":"note","url":"","app":"","to":"","subject":"","title":"groceries",
               "text":"milk, eggs","start":"","end":""}]})")});
  ASSERT_TRUE(taskcard::take_typed_request(app(), "make a note called groceries: milk, eggs"));
  ASSERT_TRUE(wait_phase("ready"));

  auto requests = server_.requests("POST", "/v1/claude/messages");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw_query, "kind=task_plan");
  EXPECT_EQ(requests[0].header("X-Ask-Source"), "typed");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer test-token");
  auto body = Json::parse(requests[0].body);
  const std::string message = body["messages"][0]["content"];
  EXPECT_TRUE(message.starts_with("<task>make a note called groceries: milk, eggs</task>")) << message;
  EXPECT_NE(message.find("App: Firefox\nWindow: Shopping\nLink: https://www.shop.example/list"), std::string::npos);

  auto view = taskcard::build_view(app());
  EXPECT_EQ(view.title, "Grocery note");
  EXPECT_EQ(view.icon, "note");
  EXPECT_EQ(view.context, "Firefox \u00B7 shop.example");
  EXPECT_EQ(view.draft, "milk, eggs");
  EXPECT_EQ(view.draftLabel, "Note (you can edit it here)");
  EXPECT_EQ(view.lines, (std::vector<std::string>{"A new note in brisklet Notes: \u201Cgroceries\u201D."}));
  EXPECT_TRUE(d_->window("task")->visible);
  auto shown = d_->wait_event("task", "task-view");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["phase"], "ready");
  EXPECT_EQ(shown->begin().key(), "phase");

  EXPECT_EQ(new_notes(), 0u);  // nothing happens until the user says yes
  ASSERT_TRUE(d_->invoke("task", "task_event", {{"event", {{"type", "confirm"}, {"draft", "milk, eggs, bread"}}}}));
  ASSERT_TRUE(wait_phase("done"));
  EXPECT_EQ(taskcard::build_view(app()).result, "Saved in brisklet Notes.");
  ASSERT_EQ(new_notes(), 1u);
  auto store = notes::get_state(app()).lock();
  EXPECT_EQ(store->notes.back().title, "groceries");
  EXPECT_EQ(store->notes.back().body, "milk, eggs, bread");
}

// A planning job that breaks off with an exception (text the request writer could not
// take, for one) fails on the task card like any other planning failure, and the
// program goes on.
TEST_F(Card, APlanningJobThatThrowsFailsOnTheCard) {
  app().state<taskcard::Hooks>().front_context = [](framework::App&) -> platform::accessibility::FrontWindowContext {
    throw std::runtime_error("[json.exception.type_error.316] invalid UTF-8 byte at index 5");
  };
  ASSERT_TRUE(taskcard::take_typed_request(app(), "make a note called groceries: milk, eggs"));
  ASSERT_TRUE(wait_phase("failed"));
  auto view = taskcard::build_view(app());
  EXPECT_EQ(view.result,
            "brisklet could not plan this task. Try again. [[json.exception.type_error.316] invalid "
            "UTF-8 byte at index 5]");
  EXPECT_TRUE(view.canRetry);
  EXPECT_TRUE(server_.requests("POST", "/v1/claude/messages").empty());
}

TEST_F(Card, SecondConfirmDoesNotRunTheStepsTwice) {
  ready_card({step(agent::TaskAction::Note, "once")});
  // Both presses reach the main thread back to back, before the executor can start.
  d_->on_main([this] {
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(taskcard::handle_event(app(), {{"type", "confirm"}, {"draft", nullptr}}));
  });
  ASSERT_TRUE(wait_phase("done"));
  // Give a second run, were there one, the time to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(new_notes(), 1u);
  // A confirm in another phase does nothing either.
  ASSERT_TRUE(d_->invoke("task", "task_event", {{"event", {{"type", "confirm"}}}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(new_notes(), 1u);
}

TEST_F(Card, ExecutorRunsInOrderAndStopsAtTheFirstFailure) {
  auto g = ready_card({});
  taskcard::run_steps_now(app(),
                          {step(agent::TaskAction::OpenUrl, "", " https://Example.COM "),
                           step(agent::TaskAction::CopyText, "copied words")},
                          g, false);
  auto view = taskcard::build_view(app());
  EXPECT_EQ(view.phase, "done");
  EXPECT_EQ(view.result, "Opened example.com.\nCopied. Paste it anywhere with Ctrl+V.");
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.com/"}));
  EXPECT_EQ(copied(), (std::vector<std::string>{"copied words"}));

  // A bad link stops the run before the note.
  g = ready_card({});
  taskcard::run_steps_now(app(), {step(agent::TaskAction::OpenUrl, "", "file:///etc/passwd"),
                                  step(agent::TaskAction::Note, "never")},
                          g, false);
  view = taskcard::build_view(app());
  EXPECT_EQ(view.phase, "failed");
  EXPECT_EQ(view.result, "This link can't be opened.");
  EXPECT_FALSE(view.canRetry);
  EXPECT_EQ(new_notes(), 0u);

  // The opener's failure is the step's message, and the copy after it is not done.
  {
    std::lock_guard lock(recorder().mutex);
    recorder().open_error = "no browser here";
  }
  g = ready_card({});
  taskcard::run_steps_now(app(), {step(agent::TaskAction::GmailCompose, "hi"), step(agent::TaskAction::CopyText, "x")},
                          g, false);
  EXPECT_EQ(taskcard::build_view(app()).result, "no browser here");
  EXPECT_EQ(copied().size(), 1u);

  // A run whose card was closed meanwhile stops silently.
  g = ready_card({});
  taskcard::hide_window(app());
  taskcard::run_steps_now(app(), {step(agent::TaskAction::Note, "late")}, g, false);
  EXPECT_EQ(new_notes(), 0u);
  EXPECT_NE(taskcard::build_view(app()).result, "Saved in brisklet Notes.");
}

TEST_F(Card, OutcomesSayOnlyWhatHappened) {
  {
    std::lock_guard lock(recorder().mutex);
    recorder().open_error = "no browser here";
  }
  auto g = ready_card({});
  agent::TaskStep notion = step(agent::TaskAction::NotionPage, "- a point");
  taskcard::run_steps_now(app(), {notion}, g, false);
  auto view = taskcard::build_view(app());
  EXPECT_EQ(view.phase, "done");
  EXPECT_EQ(copied(), (std::vector<std::string>{"# brisklet summary\n\n- a point"}));
  EXPECT_NE(view.result.find("Notion could not be opened: open it"), std::string::npos) << view.result;
  EXPECT_EQ(view.result.find("Notion is open"), std::string::npos);

  g = ready_card({});
  agent::TaskStep no_time = step(agent::TaskAction::Reminder, "rent bharna");
  no_time.start = "tomorrow";
  agent::TaskStep on_day = step(agent::TaskAction::Reminder, "call mom");
  on_day.start = "2025-03-10";
  taskcard::run_steps_now(app(), {no_time, on_day}, g, false);
  view = taskcard::build_view(app());
  EXPECT_EQ(view.result,
            "Reminder saved without a time: \u201Crent bharna\u201D. Add the time in brisklet Reminders, or it "
            "will not alert you.\nReminder set: \u201Ccall mom\u201D.");
  auto list = reminders::list_reminders(app());
  ASSERT_EQ(list.size(), reminders_before_ + 2);
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(reminders_before_));
  for (const auto& r : list) {
    if (r.title == "rent bharna") {
      EXPECT_FALSE(r.due_at);
    } else {
      ASSERT_TRUE(r.due_at);
      auto local = date::current_zone()->to_local(date::floor<std::chrono::seconds>(*r.due_at));
      EXPECT_EQ(date::format("%F %R", local), "2025-03-10 09:00");
    }
  }

  // Test mode records the steps instead of doing them.
  taskcard::set_test_hooks(app(), std::string("{}"), true);
  g = ready_card({});
  taskcard::run_steps_now(app(), {step(agent::TaskAction::Note, "n"), step(agent::TaskAction::OpenApp)}, g, false);
  EXPECT_EQ(taskcard::build_view(app()).result, "(test) note not run\n(test) open_app not run");
  EXPECT_EQ(new_notes(), 0u);
}

// The task agent reads the plan's local times in the zone the rest of the program uses:
// "TZ" when it is set, as the reminders store does.
TEST_F(Card, TaskTimesAreInTheZoneOfTZ) {
  platform::testing::EnvGuard tz("TZ", "Asia/Kolkata");
  EXPECT_EQ(taskcard::local_time_zone(), std::optional<std::string>("Asia/Kolkata"));
  EXPECT_EQ(&reminders::local_zone(), date::locate_zone("Asia/Kolkata"));

  auto g = ready_card({});
  agent::TaskStep at_five = step(agent::TaskAction::Reminder, "chai break");
  at_five.start = "2026-12-27T17:00";
  taskcard::run_steps_now(app(), {at_five}, g, false);
  std::optional<reminders::Reminder> made;
  for (const auto& r : reminders::list_reminders(app()))
    if (r.title == "chai break") made = r;
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->due_at);
  // 17:00 in India is 11:30 UTC.
  EXPECT_EQ(date::format("%FT%RZ", date::floor<std::chrono::minutes>(*made->due_at)),
            "2026-12-27T11:30Z");
  EXPECT_EQ(reminders::format_short_date(*made->due_at).find("17:00") != std::string::npos, true)
      << reminders::format_short_date(*made->due_at);

  agent::TaskStep meeting = step(agent::TaskAction::CalendarEvent);
  meeting.title = "standup";
  meeting.start = "2026-12-27T17:00";
  EXPECT_NE(taskcard::calendar_url(meeting, taskcard::local_time_zone()).find("&ctz=Asia%2FKolkata"),
            std::string::npos);

  // The planner's "today" is the program's clock in that zone.
  platform::testing::FakeClock clock(date::sys_days(date::year(2026) / 12 / 27) +
                                     std::chrono::hours(11) + std::chrono::minutes(30));
  platform::testing::UseClock use_clock(clock);
  EXPECT_EQ(taskcard::today_text(), "Sunday, 27 December 2026, 17:00 (Asia/Kolkata)");
}

TEST_F(Card, QuestionsGoToTheAskAndTheLogKeepsTheWordsOut) {
  taskcard::set_test_hooks(app(), std::string(R"({"kind":"question"})"), true);
  taskcard::start(app(), "  write why the sky is secretword blue  ", false, std::nullopt, "", "");
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(asked_mutex_);
      if (!asked_.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  {
    std::lock_guard lock(asked_mutex_);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].first, "write why the sky is secretword blue");
    EXPECT_FALSE(asked_[0].second);
  }
  d_->wait_idle();
  EXPECT_FALSE(d_->window("task")->visible);
  framework::log::flush();
  std::ifstream in(platform::paths::state_dir(config::kIdentifier) / "brisklet.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("task: planning a request of 40 characters"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("secretword"), std::string::npos);
}

TEST_F(Card, PageEventsAreCheckedAndSizeIsClamped) {
  auto refused = d_->invoke("task", "task_event", {{"event", {{"type", "Cancel"}}}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `event` for command `task_event`")) << refused.error();
  EXPECT_FALSE(d_->invoke("task", "task_event", {{"event", {{"type", "copy"}}}}));
  EXPECT_FALSE(d_->invoke("task", "task_event", {{"event", {{"type", "size"}, {"h", "40"}}}}));

  ASSERT_TRUE(d_->invoke("task", "task_event", {{"event", {{"type", "size"}, {"h", 40}}}}));
  EXPECT_EQ(taskcard::lock_state(app())->page_height, 120);
  ASSERT_TRUE(d_->invoke("task", "task_event", {{"event", {{"type", "size"}, {"h", 2000}}}}));
  EXPECT_EQ(taskcard::lock_state(app())->page_height, 900);

  ASSERT_TRUE(d_->invoke("task", "task_event", {{"event", {{"type", "copy"}, {"text", "abc"}}}}));
  EXPECT_EQ(copied(), (std::vector<std::string>{"abc"}));
  // A link that is not a web page closes the card and opens nothing.
  ASSERT_TRUE(d_->invoke("task", "task_event", {{"event", {{"type", "open"}, {"link", "file:///etc"}}}}));
  EXPECT_TRUE(opened().empty());
  // An open request is opened at once, without the model or the card.
  ASSERT_TRUE(taskcard::take_typed_request(app(), "youtube kholo"));
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://www.youtube.com/"}));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(taskcard::take_typed_request(app(), "what is a monad"));
}

}  // namespace

// An open request that fails says so to the user, not only to the log: without a
// notification service on this desktop, at the top of the main window.
TEST_F(Card, AFailedOpenRequestIsToldToTheUser) {
  {
    std::lock_guard lock(recorder().mutex);
    recorder().open_error = "the browser is gone";
  }
  ASSERT_TRUE(d_->listen("main", "app-notice"));
  bool taken = false;
  d_->on_main([&] { taken = taskcard::take_typed_request(app(), "open youtube"); });
  EXPECT_TRUE(taken);
  // The main thread hands the notification over and goes on; its failure to show reaches
  // the main window a moment later.
  EXPECT_TRUE(d_->wait_event("main", "app-notice"));
  std::optional<notice::Notice> told;
  for (const auto& n : notice::in_main(app()))
    if (n.title == "Couldn't open YouTube") told = n;
  ASSERT_TRUE(told);
  EXPECT_EQ(told->body, "the browser is gone");
}
