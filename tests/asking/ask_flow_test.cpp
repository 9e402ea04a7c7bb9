// The card's road end to end on the headless framework, against a local model server that
// streams a recorded answer: what the card is told and in which order, what is sent to the
// model, what the history keeps, and when a saved answer plays without a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../server/local_server.hpp"
#include "asking/ask.hpp"
#include "asking/history.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "server/account.hpp"
#include "server/asks.hpp"
#include "server/server.hpp"
#include "server/sse.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"

using framework::Json;
using framework::headless::Driver;
using settings::ExplainLevel;
using testing_server::LocalServer;
using testing_server::Reply;
using namespace std::chrono_literals;

namespace {

// Stubs and lookups are keyed by this path without its query; the tests check the "kind=..." query
// separately through raw_query.
constexpr const char* kPath = "/v1/claude/messages";

// Each piece travels in its own chunk and is expected back as its own "feed" call. The last piece
// has no newline, so the joined text ends exactly where the stream does.
const std::vector<std::string> kPieces = {"{\"t\":\"card\",\"w\":600,\"h\":400}\n",
                                          "{\"t\":\"step\",\"title\":\"Two strands\"}\n",
                                          "{\"t\":\"say\",\"text\":\"A twisted ladder.\"}"};
// Gives the whole answer as the history file and the assistant turn of a follow-up hold it.
// Nothing is put between the pieces, since they bring their own newlines.
std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

// The shape of one text delta in the model's stream, the form in which answer text reaches the
// client.
Json text_event(const std::string& t) {
  return {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", t}}}};
}

// The recorded answer as server-sent events, one chunk per text piece.
// Unless `stop` is false (a stream that ends cleanly but early), it ends with its stop reason.
Reply streamed(const std::vector<std::string>& pieces, bool cut_off = false, bool stop = true) {
  Reply r{200, "", "text/event-stream", {}, {}};
  // A blank line ends a server-sent event, hence the two newlines. dump() escapes the newline
  // inside a piece, so the data stays on one line.
  for (const auto& p : pieces) r.chunks.push_back("event: x\ndata: " + text_event(p).dump() + "\n\n");
  // There are three endings: by default an end_turn event closes the answer, with `stop` false the
  // stream closes without one, and with `cut_off` the event is left out too and the server is told
  // to break the reply.
  if (!cut_off && stop)
    r.chunks.push_back("event: x\ndata: " +
                       Json{{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}.dump() +
                       "\n\n");
  r.cut_off = cut_off;
  return r;
}

// An error reply with a JSON body. The status decides what the client does next: the tests below
// expect one retry after 503 and none after 400.
Reply failing(int status) {
  return {status, Json{{"error", {{"message", "nope"}}}}.dump(), "application/json", {}, {}};
}

using Call = test_support::CardCall;

// Runs the whole application for one test, with a model server and a history folder of its own.
// The server address, retry pause and token are set through free functions rather than on the
// application, so two fixtures must not be alive at once; tests that need several put each in its
// own scope.
struct Fixture {
  LocalServer local;
  std::filesystem::path folder;
  // Held by pointer because it can be built only after the overrides and the builder are ready,
  // and has to go before the folder is removed.
  std::unique_ptr<Driver> d;
  // The delays the retry code asked for, in order. They are recorded and not waited out.
  std::vector<std::chrono::milliseconds> pauses;
  std::mutex pauses_mutex;

  explicit Fixture(std::function<bool(framework::App&, const std::string&)> task_hook = {}) {
    static int counter = 0;
    // The process id keeps parallel test processes apart and the counter keeps fixtures of one
    // process apart, for example ask-flow-4242-1 and then ask-flow-4242-2.
    folder = std::filesystem::temp_directory_path() /
             ("ask-flow-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // A folder left by an earlier process with the same id would bring old entries into the
    // history, and the tests count entries from zero.
    std::filesystem::remove_all(folder);
    server::set_base_url_override(local.url());
    // Returning at once makes the retry follow without delay, so a test can check the 1500 ms
    // pause without spending it.
    server::set_retry_pause([this](std::chrono::milliseconds delay, std::stop_token) {
      std::lock_guard lock(pauses_mutex);
      pauses.push_back(delay);
    });
    account::set_token_override("tok-ask");

    auto commands = std::make_shared<lib::Commands>();
    card::register_commands(*commands);
    ask::register_commands(*commands);
    mark::register_commands(*commands);
    pointer::register_commands(*commands);
    framework::Builder b;
    b.manage<card::CardState>();
    b.manage<ask::AskState>();
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<pointer::PointerState>();
    b.manage<history::HistoryState>(history::load(folder));
    // Without a hook no TaskHook is managed at all. The test of the function comes before the
    // move, which may leave it empty.
    if (task_hook) b.manage<ask::TaskHook>(ask::TaskHook{std::move(task_hook)});
    test_support::dispatch_to(b, commands);
    // The three windows carry the labels that the tests invoke commands from and listen on. The
    // first one that cannot be made ends the setup with its error.
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
      if (auto w = mark::ensure_window(app); !w) return std::unexpected(w.error());
      framework::WindowOptions main;
      main.label = "main";
      main.url = "index.html";
      main.visible = false;
      if (auto w = app.build_window(main); !w) return std::unexpected(w.error());
      return {};
    });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{{0, 0, 1280, 800}, 1.0}});
    // Listening starts before a test acts, so an event sent during an ask is there for a later
    // wait_event.
    EXPECT_TRUE(d->listen("card", "nb"));
    EXPECT_TRUE(d->listen("card", "ask-mode"));
    EXPECT_TRUE(d->listen("main", "account-needed"));
    EXPECT_TRUE(d->listen("main", "history-changed"));
    // The expected calls and requests depend on these two settings, so each test starts from
    // normal and auto whatever was stored before.
    settings::update(app(), [](settings::Settings& s) {
      s.explainLevel = "normal";
      s.askMode = "auto";
    });
    // Plays the card page's report that it has loaded. It leaves no card call behind: the first
    // ask test compares the calls from index 0 and finds "reset" first.
    event({{"type", "ready"}});
  }

  ~Fixture() {
    // Jobs still waiting for the page end at their next check once the card moves on.
    card::reset(app());
    // A running job still uses the application's state, so the driver is kept until the count
    // falls to zero or the wait runs out.
    wait_until([&] {
      auto& st = ask::get_state(app());
      std::lock_guard lock(st.mutex);
      return st.running_jobs == 0;
    });
    // The application goes first, while the pause hook, the token and the folder it works with are
    // still in place.
    d.reset();
    server::set_retry_pause({});
    account::set_token_override(std::nullopt);
    std::filesystem::remove_all(folder);
  }

  framework::App& app() { return d->app(); }

  // An ASSERT in a helper leaves the helper and not the test, so after a refused event the test
  // goes on with the failure recorded.
  void event(const Json& msg) {
    auto replied = d->invoke("card", "card_event", {{"msg", msg}});
    ASSERT_TRUE(replied) << replied.error();
  }
  // The card page reports it finished drawing.
  void page_done(const std::string& title = "DNA", bool streaming = false) {
    // Carries one step, which is where the saved entry's step_count of 1 comes from. With
    // `streaming` true the page is still drawing, and the answer must not be saved yet.
    event({{"type", "snapshot"},
           {"title", title},
           {"steps", {{{"title", "Two strands"}, {"caption", "A twisted ladder."}}}},
           {"streaming", streaming}});
  }

  std::vector<Call> calls() { return test_support::card_calls(*d); }
  std::vector<Call> calls_named(const std::string& fn) {
    std::vector<Call> out;
    // calls() returns a fresh list, so moving its elements out does not disturb the record for
    // later checks.
    for (auto& c : calls())
      if (c.fn == fn) out.push_back(std::move(c));
    return out;
  }
  // `from` is an index into the calls of all names. Take calls().size() before a step and pass it
  // here to see just what that step told the card.
  std::vector<std::string> fns_since(std::size_t from) {
    std::vector<std::string> out;
    auto all = calls();
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].fn);
    return out;
  }
  // Checks every 5 ms and once more after the deadline, so a condition that came true during the
  // last sleep still counts. The condition runs without a lock held and takes the locks it needs
  // itself.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }
  // `count` is the total since the fixture began, not the number of new calls: after
  // ask_and_finish the next answer is the second "end".
  bool wait_calls(const std::string& fn, std::size_t count) {
    return wait_until([&] { return calls_named(fn).size() >= count; });
  }
  // Counts what reached the server, so failed attempts and retries are included.
  std::size_t model_requests() { return local.requests("POST", kPath).size(); }
  // at() throws when there is no such request, so wait for the count before reading a body.
  Json request_body(std::size_t i) { return Json::parse(local.requests("POST", kPath).at(i).body); }
  // Copies the list while the store is locked, so the caller can read it without holding up the
  // jobs.
  std::vector<history::SavedAnswer> entries() {
    auto store = ask::history_state(app()).lock();
    return store->entries;
  }
  // The last job must be over before its result is read. This takes the ask state's mutex, so it
  // must not be called with that mutex held. Without an answer the test is marked failed and a
  // default outcome lets it run on.
  ask::AskOutcome outcome() {
    std::optional<ask::AskOutcome> o;
    wait_until([&] {
      auto& st = ask::get_state(app());
      std::lock_guard lock(st.mutex);
      return st.running_jobs == 0;
    });
    o = ask::current_answer(app());
    EXPECT_TRUE(o);
    return o.value_or(ask::AskOutcome{});
  }

  // A first question answered and saved to the history.
  void ask_and_finish(const std::string& question = "What is DNA?") {
    local.on("POST", kPath, streamed(kPieces));
    // Counted beforehand, so the helper also works when the card has heard "end" already.
    const auto ends = calls_named("end").size();
    ask::start(app(), question, ask::AskMode::Auto);
    ASSERT_TRUE(wait_calls("end", ends + 1));
    // Taken before page_done(), because the page's report is what lets the entry be saved; a later
    // count could already include it.
    const auto saved = entries().size();
    page_done();
    ASSERT_TRUE(wait_until([&] { return entries().size() > saved; }));
    // The job can outlive the moment its entry appears. Waiting for it here means the test's next
    // step starts with no job running.
    ASSERT_TRUE(wait_until([&] {
      auto& st = ask::get_state(app());
      std::lock_guard lock(st.mutex);
      return st.running_jobs == 0;
    }));
  }
};

// Asks wait on the model server for as long as it takes; meanwhile the short jobs of the
// blocking pool (here a sample played from the main window) still run at once.
TEST(AskFlow, ShortJobsRunWhileAsksWaitForTheServer) {
  Fixture f;
  std::promise<void> go;
  // Shared, because the handler runs once for each ask and all of them wait on the same release.
  auto released = go.get_future().share();
  std::atomic<int> waiting{0};
  // Each request is counted and then held, so the asks stay unanswered while the sample is tried.
  f.local.on("POST", kPath, [&, released](const testing_server::Recorded&) {
    ++waiting;
    (void)released.wait_for(test_support::kWaitLimit);
    return streamed(kPieces);
  });
  constexpr int kAsks = 4;  // as many as the pool keeps threads
  for (int i = 0; i < kAsks; ++i) ask::start(f.app(), "question " + std::to_string(i), ask::AskMode::Auto);
  // Playing the sample earlier would prove nothing, as the asks might not have taken their threads
  // yet.
  ASSERT_TRUE(test_support::wait_until([&] { return waiting.load() == kAsks; },
                                       "every ask to wait at the server"));

  auto played = f.d->invoke("main", "play_sample", {{"name", "f35"}}, true, 10s);
  EXPECT_TRUE(played) << played.error();
  EXPECT_EQ(released.wait_for(0s), std::future_status::timeout) << "the asks were still waiting";
  // Lets the held replies go, so the jobs can finish before the fixture waits for them in its
  // destructor.
  go.set_value();
}

TEST(AskFlow, AnAskStreamsIntoTheCardAndIsSavedOnceThePageIsDone) {
  Fixture f;
  f.local.on("POST", kPath, streamed(kPieces));
  // The spaces around the question are dropped: "start", the request and the saved entry all hold
  // "What is DNA?".
  ask::start(f.app(), "  What is DNA?  ", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("end", 1));
  EXPECT_EQ(f.fns_since(0), (std::vector<std::string>{"reset", "setFollowup", "start", "level",
                                                      "feed", "feed", "feed", "end"}));
  EXPECT_EQ(f.calls_named("start")[0].args, Json::array({"What is DNA?"}));
  // The arguments are the level on show, the levels that have a kept answer, and whether a redraw
  // is still awaited. Nothing is kept yet, so the list is empty.
  EXPECT_EQ(f.calls_named("level")[0].args, Json::array({"normal", Json::array(), false}));
  const auto feeds = f.calls_named("feed");
  for (std::size_t i = 0; i < kPieces.size(); ++i) EXPECT_EQ(feeds[i].args, Json::array({kPieces[i]}));

  auto sent = f.local.requests("POST", kPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].raw_query, "kind=notebook");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-ask");
  EXPECT_EQ(sent[0].header("X-Ask-Source"), "typed");
  auto body = Json::parse(sent[0].body);
  EXPECT_EQ(body["system"][0]["text"], std::string(*server::instruction_text(server::Instructions::DrawingCard)));
  // A first question has no earlier turns, so one user message is all that is sent.
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["content"],
            Json::array({{{"type", "text"}, {"text", "Question: What is DNA?"}}}));

  // Nothing is kept until the page reports the finished drawing.
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(f.entries().empty());
  // A snapshot taken while the page is still drawing must not start the save; the pause gives a
  // wrong save time to show.
  f.page_done("DNA", /*streaming=*/true);
  std::this_thread::sleep_for(250ms);
  EXPECT_TRUE(f.entries().empty());
  f.page_done("DNA");
  ASSERT_TRUE(f.wait_until([&] { return f.entries().size() == 1; }));
  // Once the answer is kept the card hears "level" again, now with "normal" in the list.
  EXPECT_EQ(f.calls_named("level").back().args, Json::array({"normal", Json::array({"normal"}), false}));
  const auto entry = f.entries()[0];
  EXPECT_EQ(entry.question, "What is DNA?");
  EXPECT_EQ(entry.title, "DNA");
  EXPECT_EQ(entry.step_count, 1u);
  EXPECT_TRUE(entry.is_notebook());
  EXPECT_FALSE(entry.has_picture);
  EXPECT_EQ(history::read_answer(f.folder, entry.id), joined(kPieces));
  EXPECT_TRUE(f.d->wait_event("main", "history-changed"));

  const auto outcome = f.outcome();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.attempts, 1u);
  EXPECT_EQ(outcome.answer_length, ask::char_count(joined(kPieces)));
  EXPECT_FALSE(outcome.shown_from_history);
  auto& st = ask::get_state(f.app());
  // Locked last on purpose: outcome() above takes the same mutex and would block if it were
  // already held here.
  std::lock_guard lock(st.mutex);
  EXPECT_EQ(st.history_id, entry.id);
}

TEST(AskFlow, TheSameQuestionPlaysTheSavedAnswerAndTryAgainAsksAfresh) {
  Fixture f;
  f.ask_and_finish("What is DNA?");
  ASSERT_EQ(f.model_requests(), 1u);
  const auto before = f.calls().size();

  // Differs from the saved question in case, in spacing and in the missing question mark, and must
  // still match it.
  ask::start(f.app(), "what is   DNA", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("end", 2));
  EXPECT_EQ(f.model_requests(), 1u);
  // A saved answer is fed in one piece, so there is one "feed" where the streamed answer had
  // three.
  EXPECT_EQ(f.fns_since(before),
            (std::vector<std::string>{"reset", "setFollowup", "start", "level", "feed", "end"}));
  EXPECT_EQ(f.calls_named("feed").back().args, Json::array({joined(kPieces)}));
  EXPECT_EQ(f.calls_named("level").back().args, Json::array({"normal", Json::array({"normal"}), false}));
  EXPECT_EQ(f.entries()[0].times_shown, 1u);
  auto outcome = f.outcome();
  EXPECT_TRUE(outcome.shown_from_history);
  // No request was made, so no attempt is counted.
  EXPECT_EQ(outcome.attempts, 0u);

  // Asked in words, the drawn entry does not count.
  f.local.on("POST", kPath, streamed(kPieces));
  // The saved entry is a drawing, so an ask for words has to go to the model, with the
  // instructions for words.
  ask::start(f.app(), "What is DNA?", ask::AskMode::Text);
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 2; }));
  EXPECT_EQ(f.local.requests("POST", kPath)[1].raw_query, "kind=notebook");
  EXPECT_EQ(f.request_body(1)["system"][0]["text"],
            std::string(*server::instruction_text(server::Instructions::WordsCard)));
  ASSERT_TRUE(f.wait_calls("end", 3));

  // Try again never plays the saved answer.
  ask::start(f.app(), "What is DNA?", ask::AskMode::Auto);
  // The fourth "end" comes with the request count still at 2: the drawn entry played again. The
  // answer in words was not saved, as the page sent no finished snapshot for it.
  ASSERT_TRUE(f.wait_calls("end", 4));
  EXPECT_EQ(f.model_requests(), 2u);
  // Repeats the question that was just played from the history, so a third request shows that the
  // history was passed over.
  ask::retry(f.app());
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 3; }));
}

TEST(AskFlow, FollowUpsCarryTheEarlierTurns) {
  Fixture f;
  f.ask_and_finish();
  // A follow-up of blanks is dropped before it becomes a request.
  ask::follow_up(f.app(), "   ");
  f.d->wait_idle();
  EXPECT_EQ(f.model_requests(), 1u);

  const std::vector<std::string> second = {"{\"t\":\"card\"}\n", "{\"t\":\"step\",\"title\":\"Bases\"}\n"};
  f.local.on("POST", kPath, streamed(second));
  ask::follow_up(f.app(), " and the bases? ");
  ASSERT_TRUE(f.wait_calls("end", 2));
  ask::follow_up(f.app(), "why four?");
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 3; }));

  auto messages = f.request_body(2)["messages"];
  // Five turns: the question, its answer, the first follow-up, its answer, and the new follow-up.
  // The roles alternate and the answers go back whole.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[1], (Json{{"role", "assistant"}, {"content", joined(kPieces)}}));
  EXPECT_EQ(messages[2]["content"][0]["text"],
            "Follow-up question about the same marked part: and the bases?");
  EXPECT_EQ(messages[3], (Json{{"role", "assistant"}, {"content", joined(second)}}));
  EXPECT_EQ(messages[4]["content"][0]["text"], "Follow-up question about the same marked part: why four?");
  ASSERT_TRUE(f.wait_calls("end", 3));
  f.page_done();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.entries().size(), 1u);  // follow-ups are never saved
}

// However a follow-up fails, on a card that answered an ask or one reopened from the recent
// answers, the card is told to keep the answer on show aside ("reset" [true]) and then hears
// the one "failed" that brings it back, never "end"; a new question keeps nothing.
TEST(AskFlow, AFollowUpThatFailsAsksTheCardToKeepItsAnswer) {
  const Json overloaded = {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "busy"}}}};
  // The reply starts with status 200 and one line of answer, and the error arrives inside the
  // stream. Text has been shown by then, so this is not the case that gets a retry.
  Reply busy_midway = streamed({kPieces[0]}, /*cut_off=*/false, /*stop=*/false);
  busy_midway.chunks.push_back("event: error\ndata: " + overloaded.dump() + "\n\n");
  struct Failure {
    const char* name;
    // Two replies stand where a retry is expected, so that it fails as well; one reply stands
    // where the first failure should be final.
    std::vector<Reply> replies;  // none: the server is gone
  } failures[] = {
      {"very busy, twice", {failing(529), failing(529)}},
      {"rate limited", {failing(429)}},
      {"server errors, twice", {failing(503), failing(502)}},
      {"no server", {}},
      {"very busy after its first line", {busy_midway}},
      {"broken off midway", {streamed({kPieces[0], kPieces[1]}, /*cut_off=*/true)}},
  };
  // Twelve runs, six failures on a fresh card and six on a reopened one, each with a fixture of
  // its own so that no call or reply carries over.
  for (const bool reopened : {false, true})
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(reopened ? "reopened: " : "fresh: ") + failure.name);
      Fixture f;
      f.ask_and_finish();
      EXPECT_EQ(f.calls_named("reset").back().args, Json::array());
      if (reopened) {
        ASSERT_TRUE(ask::open_saved_answer(f.app(), f.entries().at(0).id));
        EXPECT_EQ(f.calls_named("reset").back().args, Json::array());
      }
      // The follow-up must meet a refused connection, so the address is changed only now, after
      // the first question was answered.
      if (failure.replies.empty()) server::set_base_url_override("http://127.0.0.1:1");
      else f.local.queue("POST", kPath, failure.replies);
      const auto before = f.calls().size();
      const auto failed = f.calls_named("failed").size();
      ask::follow_up(f.app(), "and the bases?");
      ASSERT_TRUE(f.wait_calls("failed", failed + 1));
      f.outcome();  // the job is over
      const auto calls = f.calls();
      // calls[before] is read next and exists only if the follow-up told the card something.
      ASSERT_GT(calls.size(), before);
      EXPECT_EQ(calls[before].fn, "reset");
      EXPECT_EQ(calls[before].args, Json::array({true}));
      const auto fns = f.fns_since(before);
      // Counted after the job is over, so a late second "failed" or a stray "end" would be seen.
      EXPECT_EQ(std::count(fns.begin(), fns.end(), "failed"), 1);
      EXPECT_EQ(std::count(fns.begin(), fns.end(), "end"), 0);
      EXPECT_EQ(std::count(fns.begin(), fns.end(), "reset"), 1);
      server::set_base_url_override(f.local.url());
    }
}

TEST(AskFlow, AFailedAskIsNoTurnOfTheNextFollowUp) {
  Fixture f;
  f.local.on("POST", kPath, failing(400));
  ask::start(f.app(), "first", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("failed", 1));
  f.local.on("POST", kPath, streamed(kPieces));
  ask::follow_up(f.app(), "second");
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 2; }));
  auto messages = f.request_body(1)["messages"];
  // The failed question left no answer, so it is not sent along, and the follow-up is worded as a
  // first question with "Question: " in front.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["content"][0]["text"], "Question: second");
}

// A stream that ends without its stop reason and "message_stop" broke off: the card says so,
// the cut answer is not saved (the same question asks the model again) and is no turn of a
// follow-up.
TEST(AskFlow, AStreamThatEndsEarlyBrokeOffAndNothingOfItIsKept) {
  Fixture f;
  f.local.on("POST", kPath, streamed(kPieces, /*cut_off=*/false, /*stop=*/false));
  ask::start(f.app(), "What is DNA?", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("failed", 1));
  EXPECT_EQ(f.calls_named("failed")[0].args,
            Json::array({"The answer broke off: the stream ended before the answer did. Try again."}));
  EXPECT_TRUE(f.calls_named("end").empty());
  // Even a page that reports a finished drawing must not get the cut answer saved.
  f.page_done();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(f.entries().empty());
  EXPECT_FALSE(f.outcome().ok);

  f.local.on("POST", kPath, streamed(kPieces));
  ask::follow_up(f.app(), "and the bases?");
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 2; }));
  EXPECT_EQ(f.request_body(1)["messages"].size(), 1u);
  ASSERT_TRUE(f.wait_calls("end", 1));

  // Nothing was saved for this question, so asking it again costs a third request instead of
  // playing the history.
  ask::start(f.app(), "What is DNA?", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == 3; }));
}

// An endless answer ends with a failure at a fixed size instead of filling memory until the
// request's time-out.
TEST(AskFlow, AnEndlessAnswerFailsAtAFixedSize) {
  Fixture f;
  // The division rounds down and ten pieces are added, so the text passes the limit by more than
  // nine pieces of 4096 bytes, whatever the limit is.
  std::vector<std::string> pieces(server::kMaxAnswerBytes / 4096 + 10, std::string(4096, 'x'));
  f.local.on("POST", kPath, streamed(pieces));
  ask::start(f.app(), "What is DNA?", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("failed", 1));
  EXPECT_EQ(f.calls_named("failed")[0].args,
            Json::array({"The answer ran far past the length an answer can have and was stopped. Try again."}));
  // Each piece is one feed of 4096 bytes, so this product is the amount shown; the card must not
  // get more than the limit.
  EXPECT_LE(f.calls_named("feed").size() * 4096, server::kMaxAnswerBytes);
  EXPECT_TRUE(f.entries().empty());
}

TEST(AskFlow, OneRetryOnlyForRetryableFailuresBeforeAnyText) {
  {
    Fixture f;
    // Queued replies are given in order: the first request fails with 503 and the retry gets the
    // answer.
    f.local.queue("POST", kPath, {failing(503), streamed(kPieces)});
    ask::start(f.app(), "q", ask::AskMode::Auto);
    ASSERT_TRUE(f.wait_calls("end", 1));
    EXPECT_EQ(f.model_requests(), 2u);
    EXPECT_EQ(f.outcome().attempts, 2u);
    std::lock_guard lock(f.pauses_mutex);
    // One pause of 1500 ms was asked for, between the two attempts, and none after the success.
    EXPECT_EQ(f.pauses, (std::vector<std::chrono::milliseconds>{1500ms}));
  }
  {
    Fixture f;
    f.local.queue("POST", kPath, {failing(503), failing(502)});
    ask::start(f.app(), "q", ask::AskMode::Auto);
    ASSERT_TRUE(f.wait_calls("failed", 1));
    EXPECT_EQ(f.model_requests(), 2u);
    const auto outcome = f.outcome();
    EXPECT_FALSE(outcome.ok);
    // The server saw two requests, yet a failed ask reports 1 here. Do not read attempts as the
    // number of requests sent.
    EXPECT_EQ(outcome.attempts, 1u);
  }
  {
    Fixture f;
    f.local.on("POST", kPath, failing(400));
    ask::start(f.app(), "q", ask::AskMode::Auto);
    ASSERT_TRUE(f.wait_calls("failed", 1));
    EXPECT_EQ(f.model_requests(), 1u);
    EXPECT_TRUE(f.calls_named("end").empty());
    // For this failure the card shows the outcome's message unchanged. When signed out the two
    // texts differ, as the next test shows.
    EXPECT_EQ(f.calls_named("failed")[0].args[0], f.outcome().error_message.value());
  }
  {
    Fixture f;  // the stream breaks after some text: the card keeps it and hears "failed"
    f.local.on("POST", kPath, streamed({kPieces[0]}, /*cut_off=*/true));
    ask::start(f.app(), "q", ask::AskMode::Auto);
    ASSERT_TRUE(f.wait_calls("failed", 1));
    EXPECT_EQ(f.model_requests(), 1u);
    // The text already on the card rules out a second attempt, which would feed the answer's
    // beginning again.
    EXPECT_EQ(f.calls_named("feed").size(), 1u);
    EXPECT_TRUE(f.calls_named("end").empty());
  }
}

TEST(AskFlow, SignedOutAsksForTheAccountAndSendsNothing) {
  Fixture f;
  // The token can come from the override or from the environment variable, so both are removed to
  // be signed out.
  account::set_token_override(std::nullopt);
  ::unsetenv("BRISKLET_TOKEN");
  ask::start(f.app(), "q", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("failed", 1));
  EXPECT_EQ(f.calls_named("failed")[0].args,
            Json::array({"Sign in to ask: the brisklet window is open for it. Then press Try again."}));
  EXPECT_TRUE(f.d->wait_event("main", "account-needed"));
  // The missing token is noticed before anything is sent.
  EXPECT_EQ(f.model_requests(), 0u);
  const auto outcome = f.outcome();
  EXPECT_EQ(outcome.error_message, "Sign in to ask.");
  EXPECT_EQ(outcome.error_code, "signed_out");
  EXPECT_TRUE(outcome.sign_in_needed);
}

TEST(AskFlow, ARedrawAtAnotherLevelIsKeptBesideTheSavedEntry) {
  Fixture f;
  f.ask_and_finish();
  const auto id = f.entries().at(0).id;
  const std::vector<std::string> kid = {"{\"t\":\"card\"}\n", "{\"t\":\"step\",\"title\":\"A ladder\"}"};
  f.local.on("POST", kPath, streamed(kid));
  const auto before = f.calls().size();
  ask::change_level(f.app(), ExplainLevel::Kid);
  ASSERT_TRUE(f.wait_calls("end", 2));
  // Unlike a plain ask, a redraw adds "waiting" before "level", so the card can say what it is
  // working on.
  EXPECT_EQ(f.fns_since(before), (std::vector<std::string>{"reset", "setFollowup", "start", "waiting",
                                                           "level", "feed", "feed", "end"}));
  EXPECT_EQ(f.calls_named("waiting").back().args, Json::array({true, "Making it simpler…"}));
  // While the redraw runs, "kid" is the level on show but not yet in the kept list, and the last
  // argument is true.
  EXPECT_EQ(f.calls_named("level").back().args, Json::array({"kid", Json::array({"normal"}), true}));
  EXPECT_EQ(settings::load(f.app()).explainLevel, "kid");

  auto sent = f.local.requests("POST", kPath);
  ASSERT_EQ(sent.size(), 2u);
  // A redraw is sent under another kind than a question and names no source.
  EXPECT_EQ(sent[1].raw_query, "kind=other");
  EXPECT_FALSE(sent[1].has_header("X-Ask-Source"));
  auto messages = Json::parse(sent[1].body)["messages"];
  // The model gets the question, the answer at the old level and then the request to redraw it.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["content"][0]["text"], "Question: What is DNA?");  // normal: no level text
  EXPECT_EQ(messages[1]["content"], joined(kPieces));
  EXPECT_EQ(messages[2]["content"][0]["text"], ask::redraw_message(ExplainLevel::Kid, false));

  f.page_done("A ladder");
  ASSERT_TRUE(f.wait_until([&] { return std::filesystem::exists(history::level_answer_path(f.folder, id, ExplainLevel::Kid)); }));
  // With the kid answer kept, both levels are listed and the redraw is no longer awaited.
  EXPECT_EQ(f.calls_named("level").back().args,
            Json::array({"kid", Json::array({"kid", "normal"}), false}));

  // Back at normal the kept answer plays at once; the same question at kid opens the kid file.
  const auto requests = f.model_requests();
  ask::change_level(f.app(), ExplainLevel::Normal);
  ASSERT_TRUE(f.wait_calls("end", 3));
  EXPECT_EQ(f.calls_named("feed").back().args, Json::array({joined(kPieces)}));
  // Changes the setting without touching the card, so the next ask starts at kid and has to find
  // the kid answer of the same entry.
  settings::set_explain_level(f.app(), ExplainLevel::Kid);
  ask::start(f.app(), "What is DNA?", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("end", 4));
  EXPECT_EQ(f.calls_named("feed").back().args, Json::array({joined(kid)}));
  EXPECT_EQ(f.calls_named("level").back().args, Json::array({"kid", Json::array({"kid", "normal"}), false}));
  // Neither the way back to normal nor the repeated question reached the model.
  EXPECT_EQ(f.model_requests(), requests);
}

TEST(AskFlow, NothingToRedrawAfterAnAskWithoutText) {
  Fixture f;
  f.local.on("POST", kPath, failing(400));
  ask::start(f.app(), "q", ask::AskMode::Auto);
  ASSERT_TRUE(f.wait_calls("failed", 1));
  {
    // The state is changed under its mutex, in a block of its own so that the lock is released
    // before change_level() runs.
    auto& st = ask::get_state(f.app());
    std::lock_guard lock(st.mutex);
    st.kept[ExplainLevel::Normal] = " ";  // a level to switch from, with nothing in it
  }
  ask::change_level(f.app(), ExplainLevel::Expert);
  ASSERT_TRUE(f.wait_calls("failed", 2));
  EXPECT_EQ(f.calls_named("failed").back().args,
            Json::array({"There is no answer here to draw again. Ask again."}));
  auto& st = ask::get_state(f.app());
  std::lock_guard lock(st.mutex);
  // The failed redraw must not leave a level pending, or the card would still count as waiting for
  // it.
  EXPECT_FALSE(st.pending_level);
}

// Played answers are not about the marking on record: a follow-up on them must not carry
// the earlier marking's application, window or selection.
TEST(AskFlow, PlayedAnswersForgetTheEarlierMarkingsContext) {
  Fixture f;
  f.ask_and_finish("What is DNA?");
  const auto id = f.entries().at(0).id;
  auto mark_something = [&] {
    mark::MarkContext context;
    context.app = "Safari";
    context.title = "Private window";
    context.selection = "an unrelated selection";
    ask::set_context(f.app(), context, {});
  };
  // `request` is the index of the follow-up's request and also the number of requests made before
  // it: 1 after the first question, then 2.
  auto follow_up_carries_no_context = [&](std::size_t request) {
    f.local.on("POST", kPath, streamed(kPieces));
    ask::follow_up(f.app(), "tell me more");
    ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == request + 1; }));
    // The messages only: the instruction text describes the context block itself.
    const auto body = Json::parse(f.local.requests("POST", kPath)[request].body)["messages"].dump();
    EXPECT_EQ(body.find("Safari"), std::string::npos);
    EXPECT_EQ(body.find("unrelated selection"), std::string::npos);
    EXPECT_EQ(body.find("screen_context"), std::string::npos);
  };

  mark_something();
  // An answer played without a question is shown under the title "Explain this".
  ASSERT_TRUE(ask::show_saved_answer(f.app(), "", joined(kPieces)));
  EXPECT_EQ(f.calls_named("start").back().args, Json::array({"Explain this"}));
  EXPECT_EQ(f.calls_named("level").back().args, Json::array({"normal", Json::array({"normal"}), false}));
  EXPECT_EQ(f.calls_named("feed").back().args, Json::array({joined(kPieces)}));
  follow_up_carries_no_context(1);

  // Marked again, because playing the first answer has already cleared the earlier context.
  mark_something();
  ASSERT_TRUE(ask::open_saved_answer(f.app(), id));
  EXPECT_EQ(f.calls_named("start").back().args, Json::array({"What is DNA?"}));
  // Opening an entry counts as one showing. The answer played before it was given as bare text and
  // did not count for the entry.
  EXPECT_EQ(f.entries()[0].times_shown, 1u);
  follow_up_carries_no_context(2);
  auto messages = f.request_body(2)["messages"];
  // The question, the saved answer and the new follow-up. The follow-up asked on the previously
  // played answer is not carried over.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["content"][0]["text"], "Question: What is DNA?");

  EXPECT_EQ(ask::open_saved_answer(f.app(), "00000000-0000-4000-8000-000000000000").error(),
            "That explanation is no longer saved.");
}

TEST(AskFlow, TheMarkPageRoutesByModeAndTheTaskHookComesFirst) {
  // Declared before the fixture so that it outlives it, since the hook keeps a reference to it.
  std::vector<std::string> offered;
  Fixture f([&offered](framework::App&, const std::string& q) {
    offered.push_back(q);
    // Returning true takes the question as a task: the card is not started for it. Returning false
    // lets it go on as an ask.
    return q.starts_with("open ");
  });
  ASSERT_TRUE(f.d->invoke("mark", "mark_ask", {{"question", "open the calculator"}}));
  f.d->wait_idle();
  EXPECT_TRUE(f.calls_named("start").empty());

  const auto words = std::string(*server::instruction_text(server::Instructions::WordsCard));
  f.local.on("POST", kPath, streamed(kPieces));
  // "summary please" is answered in words unless a known mode says otherwise. The mode is read
  // without regard to case and outer spaces, so " VISUAL " means visual.
  struct Case {
    Json args;
    bool words;
  } cases[] = {
      {{{"question", "summary please"}}, true},
      {{{"question", "summary please"}, {"mode", " VISUAL "}}, false},
      {{{"question", "draw it"}, {"mode", "text"}}, true},
      {{{"question", "summary please"}, {"mode", "bogus"}}, true},  // the settings' mode
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(f.d->invoke("mark", "mark_ask", c.args));
    ASSERT_TRUE(f.wait_until([&] { return f.model_requests() == n + 1; })) << c.args.dump();
    EXPECT_EQ(f.request_body(n)["system"][0]["text"] == words, c.words) << c.args.dump();
    ++n;
  }
  // One task and four asks: the hook is offered each question, including those that name a mode.
  EXPECT_EQ(offered.size(), 5u);
}

TEST(AskModes, Commands) {
  Fixture f;
  EXPECT_EQ(*f.d->invoke("mark", "ask_mode_get"), "auto");
  // An unknown mode is refused with the list of valid ones, and the setting stays as it was.
  EXPECT_EQ(f.d->invoke("mark", "ask_mode_set", {{"mode", "visually"}}).error(), "auto, visual or text");
  EXPECT_EQ(settings::load(f.app()).askMode, "auto");
  ASSERT_TRUE(f.d->invoke("mark", "ask_mode_set", {{"mode", " TEXT "}}));
  EXPECT_EQ(settings::load(f.app()).askMode, "text");
  // The card hears the cleaned form that was stored, "text", and not the " TEXT " that was sent.
  EXPECT_EQ(f.d->wait_event("card", "ask-mode"), Json("text"));
  EXPECT_EQ(*f.d->invoke("mark", "ask_mode_get"), "text");

  // The stored mode is "text" by now, yet a call without a mode is answered as auto. Compared as
  // text, so the order of the keys counts too.
  EXPECT_EQ(f.d->invoke("mark", "ask_mode_pick", {{"question", "summary please"}, {"marked", false}})->dump(),
            R"({"mode":"auto","picks":"text"})");
  EXPECT_EQ(*f.d->invoke("mark", "ask_mode_pick",
                         {{"question", "summary please"}, {"marked", true}, {"mode", "bogus"}}),
            (Json{{"mode", "auto"}, {"picks", "text"}}));
  // A mode that was named outright wins over the wording: "in words" alone does not turn visual
  // into text.
  EXPECT_EQ(*f.d->invoke("mark", "ask_mode_pick",
                         {{"question", "in words"}, {"marked", true}, {"mode", "visual"}}),
            (Json{{"mode", "visual"}, {"picks", "visual"}}));
  // The mode may be left out, but without "marked" the command fails.
  EXPECT_FALSE(f.d->invoke("mark", "ask_mode_pick", {{"question", "x"}}));
}

}  // namespace
