// Freedesktop notifications through libnotify. Every libnotify call runs on one thread
// that owns a GLib main context of its own: libnotify's bus proxy delivers the server's
// "ActionInvoked" and "NotificationClosed" signals to the context that was current when it
// was made, so making it here keeps the clicks flowing without the GTK loop.
#include "platform/linux/notifications_libnotify.hpp"

#include <libnotify/notify.h>
#include <pthread.h>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform::freedesktop {

namespace {

// The freedesktop name of the action a click on the notification's body invokes.
constexpr const char* kDefaultAction = "default";
// Notifications kept alive for their buttons; the oldest are let go first.
constexpr std::size_t kKept = 200;

class LibnotifyService;

struct ActionData {
  LibnotifyService* service;
  std::int32_t number;
};

class LibnotifyService final : public framework::NotificationService {
 public:
  LibnotifyService(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)),
        desktop_entry_(std::move(desktop_entry)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<void> running;
    auto started = running.get_future();
    thread_ = std::thread([this, &running] { run(running); });
    started.wait();
  }

  ~LibnotifyService() override {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void start(Listener listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }

  std::expected<void, std::string> show(const framework::Notification& notification,
                                        const framework::NotificationActionType* type) override {
    std::expected<void, std::string> result = std::unexpected(std::string("the notification thread has ended"));
    std::vector<framework::NotificationAction> actions;
    if (type) actions = type->actions;
    on_thread([&] { result = show_here(notification, actions); });
    return result;
  }

  // Loop thread.
  void action_invoked(std::int32_t number, const char* action) {
    Listener listener;
    {
      std::lock_guard lock(mutex_);
      listener = listener_;
    }
    if (!listener) return;
    std::string id = action ? action : "";
    if (id == kDefaultAction) id = std::string(framework::kTapAction);
    listener(number, std::move(id));
  }

  // Loop thread.
  void closed(NotifyNotification* notification) {
    for (auto it = live_.begin(); it != live_.end(); ++it) {
      if (it->second != notification) continue;
      forget(it->first);
      return;
    }
  }

 private:
  void run(std::promise<void>& running) {
    pthread_setname_np(pthread_self(), "notifications");
    g_main_context_push_thread_default(context_);
    if (!notify_is_initted()) notify_init(app_name_.c_str());
    running.set_value();
    g_main_loop_run(loop_);
    while (!order_.empty()) forget(order_.front());
    // Drops libnotify's bus proxy with this context, so that a later service makes its own.
    notify_uninit();
    g_main_context_pop_thread_default(context_);
  }

  // Runs `fn` on the loop thread and waits for it.
  void on_thread(std::function<void()> fn) {
    struct Call {
      std::function<void()> fn;
      std::promise<void> done;
    };
    auto* call = new Call{std::move(fn), {}};
    auto done = call->done.get_future();
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          c->fn();
          c->done.set_value();
          return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<Call*>(data); });
    try {
      done.get();
    } catch (const std::future_error&) {
      // The loop ended before it ran the call.
    }
  }

  // Loop thread. Asked once the first notification goes out, then kept: a server's
  // capabilities do not change while it runs.
  bool server_reads_markup() {
    if (!markup_known_) {
      GList* caps = notify_get_server_caps();
      if (caps) {
        markup_known_ = true;
        for (GList* c = caps; c; c = c->next)
          if (c->data && std::string_view(static_cast<const char*>(c->data)) == "body-markup")
            reads_markup_ = true;
        g_list_free_full(caps, g_free);
      }
    }
    return reads_markup_;
  }

  std::expected<void, std::string> show_here(const framework::Notification& n,
                                             const std::vector<framework::NotificationAction>& actions) {
    // A reminder's text is the user's own, with any "<" or "&" it holds: it must reach the
    // screen as typed, never as markup that hides or breaks it.
    const std::string body = body_for_server(n.body, server_reads_markup());
    NotifyNotification* shown = notify_notification_new(
        n.title.c_str(), body.c_str(), desktop_entry_.empty() ? nullptr : desktop_entry_.c_str());
    if (!shown) return std::unexpected(std::string("the notification could not be made"));
    if (!desktop_entry_.empty())
      notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    auto add = [&](const char* id, const char* label) {
      notify_notification_add_action(
          shown, id, label,
          [](NotifyNotification*, char* action, gpointer data) {
            auto* d = static_cast<ActionData*>(data);
            d->service->action_invoked(d->number, action);
          },
          new ActionData{this, n.id}, [](gpointer data) { delete static_cast<ActionData*>(data); });
    };
    for (const auto& action : actions) add(action.id.c_str(), action.title.c_str());
    add(kDefaultAction, "Open");
    g_signal_connect(shown, "closed",
                     G_CALLBACK(+[](NotifyNotification* notification, gpointer self) {
                       static_cast<LibnotifyService*>(self)->closed(notification);
                     }),
                     this);
    GError* error = nullptr;
    if (!notify_notification_show(shown, &error)) {
      std::string message = error && error->message ? error->message : "the notification was not shown";
      if (error) g_error_free(error);
      g_signal_handlers_disconnect_by_data(shown, this);
      g_object_unref(shown);
      return std::unexpected(message);
    }
    if (live_.contains(n.id)) forget(n.id);
    live_[n.id] = shown;
    order_.push_back(n.id);
    while (order_.size() > kKept) forget(order_.front());
    return {};
  }

  // Loop thread: lets go of one notification (its buttons stop reaching us).
  void forget(std::int32_t number) {
    auto it = live_.find(number);
    if (it != live_.end()) {
      g_signal_handlers_disconnect_by_data(it->second, this);
      g_object_unref(it->second);
      live_.erase(it);
    }
    std::erase(order_, number);
  }

  std::string app_name_;
  std::string desktop_entry_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::mutex mutex_;
  Listener listener_;
  // Loop thread only.
  std::map<std::int32_t, NotifyNotification*> live_;
  std::deque<std::int32_t> order_;
  bool markup_known_ = false;
  bool reads_markup_ = false;
  std::thread thread_;
};

}  // namespace

std::string body_for_server(const std::string& body, bool server_reads_markup) {
  if (!server_reads_markup) return body;
  // Only what body markup reads as markup: quotes are text outside a tag, and servers
  // that know no "&apos;" would show it as it is written.
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::expected<std::unique_ptr<framework::NotificationService>, std::string>
open_notification_service(std::string app_name, std::string desktop_entry) {
  return std::make_unique<LibnotifyService>(std::move(app_name), std::move(desktop_entry));
}

}  // namespace platform::freedesktop
