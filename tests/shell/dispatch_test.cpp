/*
 * Checks the command table, the reading of call arguments by that table, and the dispatcher that
 * turns a handler's outcome into a reply. The first tests use the table, Args and Commands
 * directly; the Dispatch tests build a Fixture, whose headless Driver sends calls as a named
 * window. A call that passes the access gate reaches a wrapper, which runs the dispatcher and
 * notes in Probe whether the reply was out when it returned. Many handlers just echo their
 * arguments, while plan_status blocks in TaskGate so that a test can hold tasks in flight.
 * Handlers and test bodies run on different threads, so Probe and TaskGate lock their state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "base/commands.hpp"

using framework::Json;
using framework::headless::Driver;
using lib::ArgKind;
using lib::CommandKind;

namespace {

// Replies with every argument as the handler read it through the typed getters; absent
// optionals are left out.
framework::CommandResult echo(framework::App&, const framework::Invoke&, const lib::Args& args) {
  // Starting from an object rather than a null Json makes a call without arguments answer {},
  // which is what the note_create case with no keys compares against.
  Json out = Json::object();
  for (const auto& arg : args.entry().args) {
    std::string key(arg.key);
    switch (arg.kind) {
      case ArgKind::Text:
        out[key] = args.text(key);
        break;
      case ArgKind::OptionalText:
        // A missing key and an explicit null both come back as nullopt, so {"title": "T",
        // "folder": null} is echoed as {"title": "T"}.
        if (auto v = args.optional_text(key)) out[key] = *v;
        break;
      case ArgKind::Bool:
        out[key] = args.boolean(key);
        break;
      case ArgKind::OptionalBool:
        if (auto v = args.optional_bool(key)) out[key] = *v;
        break;
      case ArgKind::Whole:
        out[key] = args.whole(key);
        break;
      case ArgKind::OptionalWhole:
        if (auto v = args.optional_whole(key)) out[key] = *v;
        break;
      case ArgKind::Any:
      case ArgKind::Record:
        // No presence check is needed here: a missing required key has already failed the call
        // before the handler runs. A null under an Any key is a real value and is echoed as null,
        // as the export_reply case expects.
        out[key] = args.json(key);
        break;
      case ArgKind::OptionalRecord:
        // The has() check keeps a null record out of the reply: note_save with "attachments": null
        // is echoed with its id alone.
        if (args.has(key)) out[key] = args.json(key);
        break;
    }
  }
  return out;
}

// Holds task handlers until the test opens it, or until `release_at` of them are inside.
struct TaskGate {
  // Guards inside and open. release_at is set by a test without the lock, so it has to be set
  // before the first call starts.
  std::mutex mutex;
  std::condition_variable changed;
  // Counts entries and is not lowered when a handler leaves, so a waiter cannot miss a handler
  // that has already come and gone.
  int inside = 0;
  // 1 << 30 is far more handlers than a test starts, so by default the count does not open the
  // gate and only release() does.
  int release_at = 1 << 30;
  bool open = false;

  // Runs inside the plan_status handler. It counts itself, wakes the others so that they check the
  // count again, then waits. The result is the count at the time of waking: with release_at = 2
  // the first call enters as 1, sleeps, and returns 2 once the second has entered.
  int enter() {
    std::unique_lock lock(mutex);
    int seen = ++inside;
    changed.notify_all();
    // The bound only keeps a broken run from hanging; a passing run never reaches it.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open || inside >= release_at; });
    return std::max(seen, inside);
  }
  // Lets the test thread wait until n handlers have really started, instead of sleeping and
  // hoping. It gives false after 20 seconds, so callers must check the result.
  bool wait_inside(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= n; });
  }
  void release() {
    // The flag is set under the lock so that a handler between its check and its sleep cannot miss
    // the wake-up. It stays set, so handlers that enter later pass straight through.
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Whether each call had its reply when dispatch returned.
struct Probe {
  std::mutex mutex;
  // One entry per dispatch, in the order the dispatches returned. Commands refused at the gate
  // leave no entry, which is how a test tells a refusal there from a failure further on.
  std::map<std::string, std::vector<bool>> replied_on_return;
  void record(const std::string& command, bool replied) {
    std::lock_guard lock(mutex);
    replied_on_return[command].push_back(replied);
  }
  // Returns a copy, so the caller can compare it without holding the lock. A command that was not
  // dispatched gives an empty list, because operator[] creates one.
  std::vector<bool> of(const std::string& command) {
    std::lock_guard lock(mutex);
    return replied_on_return[command];
  }
};

// Builds an app with a small set of handlers, one group for each way a reply can come about: at
// once, from a task, from a thread of the handler's own, by an exception, or with text that cannot
// be written as JSON. The gate and probe are shared with the handlers' closures, so they live as
// long as the last closure that uses them.
struct Fixture {
  std::shared_ptr<TaskGate> gate = std::make_shared<TaskGate>();
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  // Declared last and therefore destroyed first, while the fixture still holds its gate and probe.
  std::unique_ptr<Driver> driver;

  Fixture() {
    // Shared because the invoke handler below captures it: the handlers have to outlive this
    // constructor.
    auto commands = std::make_shared<lib::Commands>();
    for (const char* name :
         {"note_delete", "set_pill_on", "note_create", "set_shortcut", "history_list",
          "set_backups", "set_notch", "export_reply", "note_save", "snippet_restore", "pill_event"})
      commands->immediate(name, echo);
    // Registered as a task because it blocks: on the main thread it would hold up the very calls
    // that the tests send while it waits. Its reply carries the number the gate returned.
    commands->task("plan_status",
                   [gate = gate](framework::App&, const framework::Invoke&,
                                 const lib::Args&) -> framework::CommandResult {
                     return Json{{"inside", gate->enter()}};
                   });
    // Throws instead of returning, to show that the dispatcher catches the exception and puts its
    // text into the failure reply.
    commands->immediate(
        "platform_info",
        [](framework::App&, const framework::Invoke&,
           const lib::Args&) -> framework::CommandResult { throw std::runtime_error("boom"); });
    // The handler itself succeeds; the byte 0xFF occurs nowhere in valid UTF-8, so the trouble
    // only shows when the reply is written out as JSON.
    commands->immediate(
        "update_status",
        [](framework::App&, const framework::Invoke&,
           const lib::Args&) -> framework::CommandResult { return Json(std::string("\xff")); });
    // Deferred: replies from a thread of its own once the dispatcher has long returned.
    commands->deferred("tour_show", [](framework::App&, const framework::Invoke&, const lib::Args&,
                                       framework::Reply reply) {
      // The thread keeps its own copy of the reply and touches nothing of the fixture, so it can
      // be detached.
      std::thread([reply] { reply.ok("later"); }).detach();
    });
    // The same kind of unwritable reply, but sent from another thread after the dispatcher has
    // returned, and nested in an array in an object. The byte 0xC3 opens a two-byte character and
    // 0x28 cannot continue it.
    commands->deferred("update_install", [](framework::App&, const framework::Invoke&,
                                            const lib::Args&, framework::Reply reply) {
      std::thread([reply] {
        reply.ok(Json{{"a", Json::array({"ok", std::string("\xc3\x28")})}});
      }).detach();
    });

    framework::Builder b;
    // Wraps the dispatcher to observe it. A refusal by the access gate comes before this point, so
    // it leaves the probe untouched.
    b.invoke_handler([commands, probe = probe](framework::App& app, framework::Invoke invoke,
                                               framework::Reply reply) {
      framework::Reply mine = reply;  // copies share the one reply
      // The name has to be copied now, since the next line moves the invoke away.
      std::string name = invoke.command;
      bool handled = commands->dispatch(app, std::move(invoke), std::move(reply));
      // Asked after dispatch has returned: true for a handler that answered at once, false for a
      // task still at work. The caller may get its reply before this line has run, so a test must
      // let the main thread catch up before it reads the probe.
      probe->record(name, mine.sent());
      return handled;
    });
    driver = std::make_unique<Driver>(std::move(b), lib::build_context());
  }
};

// Builds the whole failure text expected for a bad argument; key "id", command "note_delete" and
// cause "x" give: invalid args `id` for command `note_delete`: x.
std::string args_error(const char* key, const char* command, const std::string& cause) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + cause;
}

}  // namespace

TEST(CommandTable, HoldsEveryCommandOnceWithItsKind) {
  const auto& specs = lib::command_specs();
  // Adding or removing a command means changing this total, the matching count per kind below (100
  // + 25 + 11 = 136), and the number of missing handlers in HandlersMustMatchTheTable.
  EXPECT_EQ(specs.size(), 136u);
  std::map<CommandKind, int> kinds;
  std::set<std::string_view> names;
  // Argument keys are single lowercase words, without the underscores that command names may have.
  const std::regex word("[a-z]+");
  for (const auto& entry : specs) {
    kinds[entry.kind]++;
    // insert() reports false in second when the name is already there, so a duplicate fails here
    // under its own name.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_TRUE(std::regex_match(std::string(entry.name), std::regex("[a-z]+(_[a-z]+)*")))
        << entry.name;
    // Compares addresses: the lookup must return the table's own entry, not a copy or another
    // entry of the same name.
    EXPECT_EQ(lib::find_spec(entry.name), &entry) << entry.name;
    std::set<std::string_view> keys;
    for (const auto& arg : entry.args) {
      EXPECT_TRUE(std::regex_match(std::string(arg.key), word)) << entry.name << " " << arg.key;
      EXPECT_TRUE(keys.insert(arg.key).second) << entry.name << " " << arg.key;
    }
  }
  EXPECT_EQ(kinds[CommandKind::Immediate], 100);
  EXPECT_EQ(kinds[CommandKind::Task], 25);
  EXPECT_EQ(kinds[CommandKind::Inline], 11);
  // Exact, whole, case-sensitive names only.
  for (const char* other : {"Note_create", "note_creat", "note_create ", "", "plugin:app|name"})
    EXPECT_EQ(lib::find_spec(other), nullptr) << other;
}

// Spells out the arguments of selected commands. Their order matters as well as their kinds,
// because the first argument in table order that fails decides the error a caller sees.
TEST(CommandTable, ArgumentKindsAndOrder) {
  struct Case {
    const char* command;
    CommandKind kind;
    std::vector<std::pair<std::string_view, ArgKind>> args;
  } cases[] = {
      {"set_notch",
       CommandKind::Immediate,
       {{"size", ArgKind::OptionalText},
        {"open", ArgKind::OptionalText},
        {"close", ArgKind::OptionalText},
        {"remember", ArgKind::OptionalBool},
        {"dot", ArgKind::OptionalBool},
        {"sort", ArgKind::OptionalText}}},
      {"mark_save_text",
       CommandKind::Immediate,
       {{"text", ArgKind::Text}, {"snippet", ArgKind::Bool}}},
      {"snippet_restore", CommandKind::Immediate, {{"snippet", ArgKind::Record}}},
      {"export_reply",
       CommandKind::Immediate,
       {{"id", ArgKind::Whole}, {"ok", ArgKind::Bool}, {"value", ArgKind::Any}}},
      {"perm_helper_event", CommandKind::Immediate, {{"msg", ArgKind::Record}}},
      {"hq_event", CommandKind::Inline, {{"msg", ArgKind::Any}}},
      {"mark_done", CommandKind::Task, {{"points", ArgKind::Record}, {"view", ArgKind::Record}}},
      {"mark_hide", CommandKind::Immediate, {{"run", ArgKind::OptionalWhole}}},
      {"sign_out", CommandKind::Task, {{"wipe", ArgKind::OptionalBool}}},
      {"sync_previous_items", CommandKind::Immediate, {{"send", ArgKind::Bool}}},
      {"set_backups", CommandKind::Immediate, {{"on", ArgKind::Bool}, {"keep", ArgKind::Whole}}},
      {"note_save",
       CommandKind::Immediate,
       {{"id", ArgKind::Text},
        {"title", ArgKind::OptionalText},
        {"html", ArgKind::OptionalText},
        {"text", ArgKind::OptionalText},
        {"attachments", ArgKind::OptionalRecord},
        {"brief", ArgKind::OptionalBool},
        {"token", ArgKind::OptionalText},
        {"parts", ArgKind::OptionalWhole}}},
      {"note_save_part",
       CommandKind::Immediate,
       {{"id", ArgKind::Text},
        {"token", ArgKind::Text},
        {"part", ArgKind::Whole},
        {"html", ArgKind::OptionalText},
        {"text", ArgKind::OptionalText}}},
      {"snippet_create", CommandKind::Immediate, {{"edit", ArgKind::OptionalRecord}}},
      {"notion_connect", CommandKind::Task, {{"secret", ArgKind::Text}, {"link", ArgKind::Text}}},
      {"copy_text", CommandKind::Immediate, {{"text", ArgKind::Text}}},
      {"library_list", CommandKind::Inline, {}},
  };
  for (const auto& c : cases) {
    const lib::CommandSpec* entry = lib::find_spec(c.command);
    // Stops the test before the lines below would dereference a null entry.
    ASSERT_NE(entry, nullptr) << c.command;
    EXPECT_EQ(entry->kind, c.kind) << c.command;
    // The sizes must agree before the loop indexes both lists with the same i.
    ASSERT_EQ(entry->args.size(), c.args.size()) << c.command;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(entry->args[i].key, c.args[i].first) << c.command;
      EXPECT_EQ(entry->args[i].kind, c.args[i].second) << c.command << " " << c.args[i].first;
    }
  }
}

TEST(CommandTable, HandlersMustMatchTheTable) {
  // In this style the test binary is started afresh for each death check, so the child does not
  // inherit a half-finished state from threads that other tests may have started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto none = [](framework::App&, const framework::Invoke&,
                 const lib::Args&) -> framework::CommandResult { return nullptr; };
  lib::Commands commands;
  commands.immediate("note_delete", none);
  commands.task("plan_status", none);
  commands.immediate("hq_event", none);  // inline commands answer at once too
  EXPECT_TRUE(commands.has_handler("note_delete"));
  EXPECT_FALSE(commands.has_handler("Note_delete"));
  auto missing = commands.missing_handlers();
  // The table's 136 commands less the three registered above.
  EXPECT_EQ(missing.size(), 133u);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), "plan_status"), 0);
  EXPECT_EQ(missing.front(), "copy_text");

  // Each wrong registration must end the process with a message that contains the given words. It
  // runs in a child process, so the table in this process keeps its three handlers. The four cases
  // are a second handler for one command, an unknown name, a task handler for an immediate
  // command, and an immediate handler for a task.
  EXPECT_DEATH(commands.immediate("note_delete", none), "two handlers");
  EXPECT_DEATH(commands.immediate("note_frobnicate", none), "not a command");
  EXPECT_DEATH(commands.task("note_create", none), "not a task");
  EXPECT_DEATH(commands.immediate("sign_out", none), "is a task");
}

TEST(Args, PayloadShapesTheFrameworkNeverSends) {
  // The two commands differ in what they need: note_delete cannot do without its id, while
  // note_create accepts a call with no keys. The same odd payload therefore fails for one and
  // passes for the other.
  const auto& del = *lib::find_spec("note_delete");
  const auto& create = *lib::find_spec("note_create");
  // Anything but an object counts as an object without keys.
  EXPECT_EQ(lib::Args::read(del, Json::array({"n1"})).error(),
            args_error("id", "note_delete", "command note_delete missing required key id"));
  auto created = lib::Args::read(create, Json("text"));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->optional_text("folder"), std::nullopt);
  EXPECT_EQ(lib::Args::read(del, Json::binary({1, 2})).error(),
            args_error("id", "note_delete",
                       "command note_delete expected a value for key id but the IPC call used a "
                       "bytes payload"));
  // A bytes payload is not an error in itself: it failed above at the key id, but notes_all reads
  // without complaint.
  EXPECT_TRUE(lib::Args::read(*lib::find_spec("notes_all"), Json::binary({1})));
  // A non-negative whole number built in code (signed) reads like a parsed one.
  auto backups = lib::Args::read(*lib::find_spec("set_backups"), Json{{"on", true}, {"keep", 3}});
  ASSERT_TRUE(backups);
  EXPECT_EQ(backups->whole("keep"), 3u);
  // A handler can refuse a value that has the right type, here for its size, and invalid() gives
  // that refusal the same wording as the table's own errors.
  EXPECT_EQ(backups->invalid("keep", "too many"),
            "invalid args `keep` for command `set_backups`: too many");
}

// Sends each payload through the whole path, from window to echo handler, and compares the reply
// exactly. Unknown keys are ignored and key names are case-sensitive. Whole numbers are not
// converted from other types: 2.0 and "3" fail and so does -1, while 18446744073709551615, the
// largest 64-bit unsigned value, comes back unchanged.
TEST(Dispatch, ArgumentsAreReadByTheTable) {
  Fixture f;
  auto& d = *f.driver;
  struct Case {
    const char* label;
    const char* command;
    Json args;
    // Holding a value means the call must succeed with it; nullopt means it must fail with the
    // error text below.
    std::optional<Json> value;  // the success reply, or
    std::string error;          // the failure text
  } cases[] = {
      {"main", "note_delete", Json::object(), std::nullopt,
       args_error("id", "note_delete", "command note_delete missing required key id")},
      {"main",
       "set_pill_on",
       {{"on", "yes"}},
       std::nullopt,
       args_error("on", "set_pill_on", "invalid type: string \"yes\", expected a boolean")},
      {"main", "note_create", Json::object(), Json::object(), ""},
      {"main", "note_create", {{"title", "T"}, {"folder", nullptr}}, Json{{"title", "T"}}, ""},
      {"main", "set_shortcut", {{"kind", "ask"}, {"keys", nullptr}}, Json{{"kind", "ask"}}, ""},
      {"main", "set_shortcut", {{"kind", "ask"}}, Json{{"kind", "ask"}}, ""},
      {"main", "note_delete", {{"id", "n1"}, {"extra", {1, 2}}, {"ID", 3}}, Json{{"id", "n1"}}, ""},
      {"main",
       "note_delete",
       {{"id", nullptr}},
       std::nullopt,
       args_error("id", "note_delete", "invalid type: null, expected a string")},
      {"main",
       "note_delete",
       {{"id", Json::object()}},
       std::nullopt,
       args_error("id", "note_delete", "invalid type: map, expected a string")},
      {"main",
       "note_delete",
       {{"id", Json::array()}},
       std::nullopt,
       args_error("id", "note_delete", "invalid type: sequence, expected a string")},
      {"main",
       "note_delete",
       {{"id", 5}},
       std::nullopt,
       args_error("id", "note_delete", "invalid type: integer `5`, expected a string")},
      {"main", "note_delete", {{"id", "say \"hi\""}}, Json{{"id", "say \"hi\""}}, ""},
      {"main",
       "set_pill_on",
       {{"on", 1.5}},
       std::nullopt,
       args_error("on", "set_pill_on", "invalid type: floating point `1.5`, expected a boolean")},
      // The first failing argument in table order ends the call.
      {"main",
       "set_backups",
       {{"keep", "x"}},
       std::nullopt,
       args_error("on", "set_backups", "command set_backups missing required key on")},
      {"main",
       "set_backups",
       {{"on", 1}, {"keep", "x"}},
       std::nullopt,
       args_error("on", "set_backups", "invalid type: integer `1`, expected a boolean")},
      {"main",
       "set_backups",
       {{"on", true}, {"keep", -1}},
       std::nullopt,
       args_error("keep", "set_backups", "invalid value: integer `-1`, expected u64")},
      {"main",
       "set_backups",
       {{"on", true}, {"keep", 2.0}},
       std::nullopt,
       args_error("keep", "set_backups", "invalid type: floating point `2.0`, expected u64")},
      {"main",
       "set_backups",
       {{"on", false}, {"keep", "3"}},
       std::nullopt,
       args_error("keep", "set_backups", "invalid type: string \"3\", expected u64")},
      {"main",
       "set_backups",
       {{"on", false}, {"keep", 18446744073709551615u}},
       Json{{"on", false}, {"keep", 18446744073709551615u}},
       ""},
      {"main", "history_list", {{"limit", nullptr}}, Json::object(), ""},
      {"main", "history_list", {{"limit", 5}}, Json{{"limit", 5}}, ""},
      {"main",
       "history_list",
       {{"limit", true}},
       std::nullopt,
       args_error("limit", "history_list", "invalid type: boolean `true`, expected u64")},
      {"main",
       "set_notch",
       {{"size", "big"}, {"remember", false}},
       Json{{"size", "big"}, {"remember", false}},
       ""},
      {"main",
       "set_notch",
       {{"dot", "x"}},
       std::nullopt,
       args_error("dot", "set_notch", "invalid type: string \"x\", expected a boolean")},
      // Any: null is a value; only a missing key fails.
      {"export",
       "export_reply",
       {{"id", 7}, {"ok", false}, {"value", nullptr}},
       Json{{"id", 7}, {"ok", false}, {"value", nullptr}},
       ""},
      {"export",
       "export_reply",
       {{"id", 7}, {"ok", true}},
       std::nullopt,
       args_error("value", "export_reply", "command export_reply missing required key value")},
      // Records: objects or lists, read further by their handler.
      {"main",
       "snippet_restore",
       {{"snippet", {{"id", "s1"}}}},
       Json{{"snippet", {{"id", "s1"}}}},
       ""},
      {"main",
       "snippet_restore",
       {{"snippet", "s1"}},
       std::nullopt,
       args_error("snippet", "snippet_restore",
                  "invalid type: string \"s1\", expected a map or a sequence")},
      {"main",
       "snippet_restore",
       {{"snippet", nullptr}},
       std::nullopt,
       args_error("snippet", "snippet_restore",
                  "invalid type: null, expected a map or a sequence")},
      {"main", "note_save", {{"id", "n"}, {"attachments", nullptr}}, Json{{"id", "n"}}, ""},
      {"main",
       "note_save",
       {{"id", "n"}, {"attachments", Json::array({"a.png"})}},
       Json{{"id", "n"}, {"attachments", Json::array({"a.png"})}},
       ""},
      {"pill", "pill_event", Json::object(), std::nullopt,
       args_error("event", "pill_event", "command pill_event missing required key event")},
  };
  for (const auto& c : cases) {
    auto got = d.invoke(c.label, c.command, c.args);
    // Names the case in a failure message, since many cases share a command and differ only in
    // their arguments.
    std::string what = std::string(c.command) + " " + c.args.dump();
    if (c.value) {
      // ASSERT rather than EXPECT because the next line dereferences the result. The first case
      // with the wrong outcome therefore ends the test and the later ones do not run.
      ASSERT_TRUE(got) << what << ": " << got.error();
      EXPECT_EQ(*got, *c.value) << what;
    } else {
      ASSERT_FALSE(got) << what << ": " << got->dump();
      EXPECT_EQ(got.error(), c.error) << what;
    }
  }
}

// Tells three refusals apart: a granted command without a handler is "not found", while an unknown
// spelling and a command not granted to the calling window are both "not allowed by ACL". The
// empty probe shows that the last two did not get as far as the dispatcher.
TEST(Dispatch, GateAndTableDecideWhatReachesAHandler) {
  Fixture f;
  auto& d = *f.driver;
  // Granted, but nothing serves it (yet).
  EXPECT_EQ(d.invoke("main", "notes_all").error(), "Command notes_all not found");
  // A name that differs only in case never passes the gate.
  EXPECT_EQ(d.invoke("main", "Note_create").error(), "Command Note_create not allowed by ACL");
  EXPECT_TRUE(f.probe->of("Note_create").empty());
  // Served, but not granted to this window.
  EXPECT_EQ(d.invoke("mark", "note_delete", {{"id", "n1"}}).error(),
            "Command note_delete not allowed by ACL");
  EXPECT_TRUE(f.probe->of("note_delete").empty());
}

TEST(Dispatch, ImmediateRepliesBeforeReturningTaskAfter) {
  Fixture f;
  auto& d = *f.driver;
  ASSERT_TRUE(d.invoke("main", "note_create"));
  d.wait_idle();  // the probe is written once dispatch has returned on the main thread
  EXPECT_EQ(f.probe->of("note_create"), std::vector<bool>{true});

  // invoke() returns only once the reply is there, so the call needs a thread of its own while the
  // gate holds its task.
  auto pending = std::async(std::launch::async, [&] { return d.invoke("main", "plan_status"); });
  // Without this wait the checks below could run before the task has started and would prove
  // nothing.
  ASSERT_TRUE(f.gate->wait_inside(1));
  // The main thread is free while the task works: an immediate command gets through.
  EXPECT_EQ(*d.invoke("main", "note_delete", {{"id", "n2"}}), (Json{{"id", "n2"}}));
  // No wait_idle is needed here: note_delete was answered on the main thread, which must have
  // finished dispatching plan_status first. The false says that dispatch returned with the reply
  // still owed.
  EXPECT_EQ(f.probe->of("plan_status"), std::vector<bool>{false});
  // A wait of zero seconds only asks for the state: the caller still has no reply, even though
  // another command has been served meanwhile.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  f.gate->release();
  auto got = pending.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["inside"], 1);
}

TEST(Dispatch, TwoTaskCallsRunTogetherAndBothReply) {
  Fixture f;
  // Has to come before the calls start, because the handlers read it under a lock that is not
  // taken here.
  f.gate->release_at = 2;  // each call waits until the other one is running too
  auto& d = *f.driver;
  auto a = std::async(std::launch::async, [&] { return d.invoke("main", "plan_status"); });
  auto b = std::async(std::launch::async, [&] { return d.invoke("main", "plan_status"); });
  for (auto* call : {&a, &b}) {
    auto got = call->get();
    ASSERT_TRUE(got) << got.error();
    // Both calls report 2 only if they were inside together. Run one after the other, the first
    // would sit out the gate's 20 seconds and report 1.
    EXPECT_EQ((*got)["inside"], 2);
  }
}

TEST(Dispatch, RepliesThatCannotBeSentBecomeFailures) {
  Fixture f;
  auto& d = *f.driver;
  // A handler that breaks off is logged and answered; the app keeps serving.
  EXPECT_EQ(d.invoke("main", "platform_info").error(), "Command platform_info failed. [boom]");
  // The reply can arrive before the wrapper has written to the probe, so the main thread must
  // finish first.
  d.wait_idle();
  // Even for a handler that threw, the failure reply was sent before dispatch returned.
  EXPECT_EQ(f.probe->of("platform_info"), std::vector<bool>{true});
  EXPECT_TRUE(d.invoke("main", "note_create"));
  // Text that is not UTF-8 cannot be written as JSON: the writer's message is the reply.
  EXPECT_EQ(d.invoke("main", "update_status").error(),
            "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
  auto bad_later = d.invoke("main", "update_install");
  ASSERT_FALSE(bad_later);
  // Only the start of the message is compared, which leaves out the byte position and value that
  // the writer adds after it.
  EXPECT_TRUE(bad_later.error().starts_with("[json.exception.type_error.316] invalid UTF-8 byte"))
      << bad_later.error();
  // A deferred handler replies whenever it likes, from any thread.
  EXPECT_EQ(*d.invoke("main", "tour_show"), Json("later"));
}
