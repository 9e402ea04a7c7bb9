// A streamed piece of an answer, from the moment the stream reader hands it over
// (ask::feed_delta) to the moment the card page's document has changed for it, in a real web
// view. Needs a display: scripts/with-display build/bench/card_draw_bench
//
// The page's change is seen by a mutation observer put into the card page, which stamps it
// with the page's clock (on the same epoch as the native side's) and tells the bench through
// the card's own command. Each round starts a fresh answer, feeds its card and first step,
// waits for the page to settle, then times each drawing line of that step, fed one whole
// line at a time. Prints the median and the slowest of all the timed pieces.
//
// In turns with ours, round by round, the floor: a bare WebKitGTK view in the same process
// with a plain page holding an SVG drawing and the same mutation observer, given each of the
// same lines by a plain evaluate_javascript call whose script parses the line and adds one
// element for it to the drawing; it shares the card page's web process. A page's clock is
// not the bench's to the millisecond, so the pair is timed until the bench is told of the
// change, each page telling it through a message that is answered (ours through its
// command bridge). The medians and their ratio are printed.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <memory>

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
  double told_ms = 0;  // when the bench was told of it, on its own clock
} seen;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The page's changes after `count`, waited for up to `limit`; the time of the last one, on
// the page's clock or, with `told`, when the bench was told of it.
std::optional<double> change_after(long count, std::chrono::milliseconds limit, bool told = false) {
  std::unique_lock lock(seen.mutex);
  if (!seen.changed.wait_for(lock, limit, [&] { return seen.count > count; })) return std::nullopt;
  return told ? seen.told_ms : seen.at_ms;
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

// The floor's page: an SVG drawing, the observer, and a plain function that adds one element
// for a line of the answer.
constexpr const char* kBarePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head>
<body><svg id="drawing" width="400" height="300"></svg><script>
const drawing = document.getElementById('drawing');
const NS = 'http://www.w3.org/2000/svg';
new MutationObserver(() => {
  window.webkit.messageHandlers.bare.postMessage(performance.timeOrigin + performance.now()).catch(() => {});
}).observe(document.body, { subtree: true, childList: true, characterData: true });
window.draw = (line) => {
  const o = JSON.parse(line);
  const g = document.createElementNS(NS, 'g');
  for (const [k, v] of Object.entries(o)) if (typeof v !== 'object') g.setAttribute('data-' + k, String(v));
  const words = o.label ?? o.text ?? o.say ?? o.title;
  if (typeof words === 'string') {
    const t = document.createElementNS(NS, 'text');
    t.textContent = words;
    g.append(t);
  }
  drawing.append(g);
};
window.webkit.messageHandlers.bare.postMessage('ready').catch(() => {});
</script></body></html>
)HTML";

// Runs `fn` on the GTK main thread (the framework's loop runs the default context).
void on_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The floor's bare view; built once, from the bench's thread.
class BareView {
 public:
  bool open() {
    auto ready = ready_.get_future();
    on_main([this] {
      content_ = webkit_user_content_manager_new();
      webkit_user_content_manager_register_script_message_handler_with_reply(content_, "bare", nullptr);
      g_signal_connect(content_, "script-message-with-reply-received::bare", G_CALLBACK(on_message), this);
      // In the card page's web process, as a page of ours would be.
      WebKitWebView* card = nullptr;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w && !card; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (child && WEBKIT_IS_WEB_VIEW(child)) {
          const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
          if (uri && std::string_view(uri).find("card") != std::string_view::npos) card = WEBKIT_WEB_VIEW(child);
        }
      }
      g_list_free(windows);
      view_ = WEBKIT_WEB_VIEW(card ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", card,
                                                  "user-content-manager", content_, nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                  content_, nullptr));
      if (!card) std::fputs("card_draw_bench: the card's view was not found\n", stderr);
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
      gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
      gtk_widget_show_all(window_);
      webkit_web_view_load_html(view_, kBarePage, "bare://page/");
    });
    return ready.wait_for(30s) == std::future_status::ready;
  }
  // Gives the page one line, as a plain script call.
  void draw(const std::string& line) {
    std::string script = "window.draw(" + framework::Json(line).dump() + ");";
    on_main([this, script = std::move(script)] {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }
  void close() {
    std::promise<void> closed;
    auto done = closed.get_future();
    on_main([this, &closed] {
      if (window_) gtk_widget_destroy(window_);
      if (content_) g_object_unref(content_);
      window_ = nullptr;
      content_ = nullptr;
      closed.set_value();
    });
    done.wait_for(10s);
  }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<BareView*>(data);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (jsc_value_is_string(value)) {
      if (!self->said_ready_) {
        self->said_ready_ = true;
        self->ready_.set_value();
      }
      return TRUE;
    }
    std::lock_guard lock(seen.mutex);
    ++seen.count;
    seen.at_ms = jsc_value_to_double(value);
    seen.told_ms = now_ms();
    seen.changed.notify_all();
    return TRUE;
  }
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::promise<void> ready_;
  bool said_ready_ = false;
};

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
  std::vector<double> times, told_times, floor_times;
  int missed = 0, floor_missed = 0;
  BareView bare;
  if (!bare.open()) {
    std::fprintf(stderr, "card_draw_bench: the bare page did not load\n");
    return 1;
  }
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
        if (round > 0) {  // the first round warms the page up
          times.push_back(*at - sent);
          told_times.push_back(*change_after(before, 0ms, true) - sent);
        }
      } else {
        ++missed;
      }
      settle(60ms);
    }

    // The floor's round: the same lines, on the bare view.
    settle(60ms);
    for (std::size_t i = 2; i < second; ++i) {
      const long before = changes();
      const double sent = now_ms();
      bare.draw(lines[i]);
      if (auto at = change_after(before, 2s, true)) {
        if (round > 0) floor_times.push_back(*at - sent);
      } else {
        ++floor_missed;
      }
      settle(60ms);
    }
  }
  bare.close();
  if (times.empty() || floor_times.empty()) {
    std::fprintf(stderr, "card_draw_bench: the page never changed for a piece\n");
    return 1;
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double page = median(times), ours = median(told_times), floor = median(floor_times);
  std::printf("streamed piece -> card page's document changed: median %.2f ms, slowest %.2f ms "
              "(%zu pieces, %d without a change)\n",
              page, times.back(), times.size(), missed);
  // A page's clock is not the bench's to the millisecond (each document sets its own
  // origin), so the pair is timed until the bench is told of the change, each page telling
  // it through a message that is answered.
  std::printf("until the bench is told: ours median %.2f ms; floor, evaluate_javascript -> bare "
              "page's document changed, median %.2f ms, slowest %.2f ms (%zu pieces, %d without "
              "a change); ratio %.2fx\n",
              ours, floor, floor_times.back(), floor_times.size(), floor_missed,
              floor > 0 ? ours / floor : 0.0);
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
      seen.told_ms = now_ms();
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
