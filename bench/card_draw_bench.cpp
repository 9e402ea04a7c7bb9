// A streamed piece of an answer, from the moment the stream reader hands it over
// (ask::feed_delta) to the moment the card page's document has changed for it, in a real web
// view. Needs a display: scripts/with-display build/bench/card_draw_bench
//
// The page's change is seen by a mutation observer put into the card page, which stamps it
// with the page's clock (on the same epoch as the native side's) and tells the bench through
// the card's own command. Each round starts a fresh answer, feeds its card and first step,
// waits for the page to settle, then times each drawing line of that step, fed one whole
// line at a time. Prints the median and the slowest of all the timed pieces.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "marking/mark.hpp"

using namespace std::chrono_literals;

namespace {

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  long count = 0;
  double at_ms = 0;  // the page's time of its latest change, milliseconds since 1970
} seen;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The page's changes after `count`, waited for up to `limit`; the time of the last one.
std::optional<double> change_after(long count, std::chrono::milliseconds limit) {
  std::unique_lock lock(seen.mutex);
  if (!seen.changed.wait_for(lock, limit, [&] { return seen.count > count; })) return std::nullopt;
  return seen.at_ms;
}

long changes() {
  std::lock_guard lock(seen.mutex);
  return seen.count;
}

// Waits until the page has had no change for `quiet`.
void settle(std::chrono::milliseconds quiet) {
  for (;;) {
    const long before = changes();
    std::this_thread::sleep_for(quiet);
    if (changes() == before) return;
  }
}

constexpr std::string_view kObserver = R"JS((() => {
  const bridge = window.__BRISKLET__;
  if (!bridge || window.__benchObserver) return;
  window.__benchObserver = new MutationObserver(() => {
    bridge.invoke('card_event', { msg: { type: 'bench', t: performance.timeOrigin + performance.now() } });
  });
  window.__benchObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
})();)JS";

std::vector<std::string> sample_lines() {
  std::ifstream in(BRISKLET_SAMPLE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line + "\n");
  return lines;
}

int run_bench(framework::App& app) {
  auto lines = sample_lines();
  // The card line and the first step, then the drawing lines up to the second step.
  std::size_t second = 2;
  while (second < lines.size() && lines[second].find(R"("t":"step")") == std::string::npos) ++second;
  if (lines.size() < 4 || second <= 2) {
    std::fprintf(stderr, "card_draw_bench: the sample answer has no drawing lines\n");
    return 1;
  }
  for (int i = 0; i < 200 && !card::page_state(app); ++i) std::this_thread::sleep_for(20ms);
  auto window = app.window("card");
  if (!window) return 1;
  window->show();
  std::vector<double> times;
  int missed = 0;
  for (int round = 0; round < 12; ++round) {
    auto generation = card::begin_ask(app, framework::Rect{100, 100, 400, 300}, "bench");
    if (!generation) {
      std::fprintf(stderr, "card_draw_bench: %s\n", generation.error().c_str());
      return 1;
    }
    window->evaluate_script(std::string(kObserver));
    std::this_thread::sleep_for(100ms);
    (void)ask::feed_delta(app, *generation, lines[0]);
    (void)ask::feed_delta(app, *generation, lines[1]);
    settle(300ms);
    for (std::size_t i = 2; i < second; ++i) {
      const long before = changes();
      const double sent = now_ms();
      (void)ask::feed_delta(app, *generation, lines[i]);
      if (auto at = change_after(before, 2s)) {
        if (round > 0) times.push_back(*at - sent);  // the first round warms the page up
      } else {
        ++missed;
      }
      settle(60ms);
    }
  }
  if (times.empty()) {
    std::fprintf(stderr, "card_draw_bench: the page never changed for a piece\n");
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("streamed piece -> card page's document changed: median %.2f ms, slowest %.2f ms "
              "(%zu pieces, %d without a change)\n",
              times[times.size() / 2], times.back(), times.size(), missed);
  return 0;
}

}  // namespace

int main() {
  auto commands = std::make_shared<lib::Commands>();
  card::register_commands(*commands);
  framework::Builder b;
  b.manage<card::CardState>();
  b.manage<ask::AskState>();
  b.manage<mark::Handoff>();
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) -> bool {
    // The observer's stamps come as card events of a type the card does not know; they
    // stop here.
    if (i.command == "card_event" && i.args["msg"].is_object() && i.args["msg"].value("type", "") == "bench") {
      std::lock_guard lock(seen.mutex);
      ++seen.count;
      seen.at_ms = i.args["msg"].value("t", 0.0);
      seen.changed.notify_all();
      r.send(framework::Json(nullptr));
      return true;
    }
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  int result = 1;
  std::thread worker;
  b.setup([&](framework::App& app) -> std::expected<void, std::string> {
    if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
    worker = std::thread([&app, &result] {
      result = run_bench(app);
      (void)app.exit(0);
    });
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  if (!built) return 1;
  (void)(*built)->run([](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
  });
  worker.join();
  return result;
}
