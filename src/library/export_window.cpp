// The export window and the calls the native side makes to its page. The page listens for
// "export-call" {id, fn, args} and answers each with the command export_reply {id, ok,
// value}; id 0 is its ready report. Every wait here has a time limit.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/commands.hpp"
#include "framework/log.hpp"
#include "library/export.hpp"

namespace export_ {
namespace {

using framework::Json;

constexpr double kWindowX = -12000;
constexpr double kWindowY = -12000;

void close_export_window(framework::App& app) {
  if (auto w = app.window(kWindowLabel)) w->destroy();
}

}  // namespace

WindowHandle::WindowHandle(framework::App& app, std::unique_lock<std::mutex> lock)
    : app_(&app), lock_(std::move(lock)) {}

WindowHandle::~WindowHandle() {
  if (!lock_.owns_lock()) return;  // moved from
  close_export_window(*app_);
}

std::expected<WindowHandle, std::string> open_window(framework::App& app) {
  auto& st = get_state(app);
  std::unique_lock window_lock(st.window_lock);

  // A window left over from an earlier user goes first.
  if (app.window(kWindowLabel)) {
    close_export_window(app);
    for (int i = 0; i < 50 && app.window(kWindowLabel); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  auto ready = std::make_shared<std::promise<void>>();
  auto ready_future = ready->get_future();
  std::chrono::milliseconds limit;
  bool offscreen;
  {
    std::lock_guard lock(st.mutex);
    st.ready = ready;
    limit = st.limits.ready;
    offscreen = st.offscreen;
  }
  ready.reset();  // the state holds the only sending end

  framework::WindowOptions o;
  o.label = std::string(kWindowLabel);
  o.url = "export.html";
  o.title = "brisklet export";
  o.size = {600, 560};
  o.position = framework::Point{kWindowX, kWindowY};
  o.visible = true;
  o.resizable = false;
  o.decorations = false;
  o.focus = false;
  o.skip_taskbar = true;
  o.offscreen = offscreen;
  o.background = framework::Rgba{0xFF, 0xFD, 0xF8, 0xFF};
  if (auto built = app.build_window(o); !built) {
    std::lock_guard lock(st.mutex);
    st.ready.reset();
    return std::unexpected(fmt::format("The card's copy could not be opened ({}).", built.error()));
  }
  // Ends well on the ready report, and also when the sending end is dropped (a newer
  // opening replaced it): either way the page had its chance.
  if (ready_future.wait_for(limit) != std::future_status::ready) {
    {
      std::lock_guard lock(st.mutex);
      st.ready.reset();
    }
    close_export_window(app);
    return std::unexpected(std::string("The card's copy did not open."));
  }
  return WindowHandle(app, std::move(window_lock));
}

CallResult call_page(framework::App& app, std::string_view fn, Json args) {
  auto& st = get_state(app);
  auto slot = std::make_shared<std::promise<CallResult>>();
  auto reply = slot->get_future();
  std::uint64_t id = 0;
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(st.mutex);
    id = ++st.last_id;
    st.pending[id] = slot;  // an entry already there is dropped
    limit = st.limits.call;
  }
  slot.reset();
  auto forget = [&] {
    std::lock_guard lock(st.mutex);
    st.pending.erase(id);
  };
  if (!app.window(kWindowLabel)) {
    forget();
    return std::unexpected(std::string("the export window is gone"));
  }
  app.emit_to(kWindowLabel, "export-call",
              Json{{"id", id}, {"fn", std::string(fn)}, {"args", std::move(args)}});
  if (reply.wait_for(limit) == std::future_status::ready) {
    try {
      return reply.get();
    } catch (const std::future_error&) {
      // The slot went without an answer.
    }
  }
  forget();
  return std::unexpected(std::string("The card's copy stopped answering."));
}

std::expected<void, std::string> resize_window(framework::App& app, double w, double h) {
  auto window = app.window(kWindowLabel);
  if (!window) return std::unexpected(std::string("the export window is gone"));
  window->set_frame(framework::Rect{kWindowX, kWindowY, w, h});
  std::chrono::milliseconds settle;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    settle = st.limits.resize_settle;
  }
  std::this_thread::sleep_for(settle);
  return {};
}

framework::CommandResult answer_reply(framework::App& app, const std::string& window_label,
                                      std::uint64_t id, bool ok, const Json& value) {
  // Only the export page drives exports: a reply from any other page could finish a call
  // with made-up pictures or answers.
  if (window_label != kWindowLabel)
    return std::unexpected(fmt::format("Command export_reply not allowed from {}", window_label));
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  if (id == 0) {
    if (st.ready) {
      st.ready->set_value();
      st.ready.reset();
    }
    return Json(nullptr);
  }
  auto it = st.pending.find(id);
  if (it == st.pending.end()) return Json(nullptr);  // the call already timed out
  auto slot = std::move(it->second);
  st.pending.erase(it);
  if (ok)
    slot->set_value(value);
  else
    slot->set_value(std::unexpected(value.is_string() ? value.get<std::string>()
                                                      : std::string("the card could not do it")));
  return Json(nullptr);
}

void register_commands(lib::Commands& commands) {
  commands.immediate("export_reply", [](framework::App& app, const framework::Invoke& call,
                                        const lib::Args& args) -> framework::CommandResult {
    return answer_reply(app, call.window_label, args.whole("id"), args.boolean("ok"),
                        args.json("value"));
  });
}

}  // namespace export_
