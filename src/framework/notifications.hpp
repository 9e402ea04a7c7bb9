#pragma once
// The notification facility: system notifications with action buttons. Action types
// (an id and its buttons) are registered once; a notification names its type by id, and a
// click on a button, or on the notification itself ("tap"), reaches the one installed
// action callback with the notification that was clicked. The desktop side is a service
// behind a small interface (src/platform/linux has the freedesktop one), so this header
// carries no desktop library's types.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.hpp"

namespace framework {

struct NotificationAction {
  std::string id;
  std::string title;
  bool text_input = false;
  std::optional<std::string> input_placeholder;
  bool destructive = false;
  bool authentication_required = false;
  bool foreground = false;  // brings the application to the front
  bool operator==(const NotificationAction&) const = default;
};

struct NotificationActionType {
  std::string id;
  std::vector<NotificationAction> actions;  // in button order
  bool operator==(const NotificationActionType&) const = default;
};

struct Notification {
  std::int32_t id = 0;  // the caller's number for it
  std::string title;
  std::string body;
  std::optional<std::string> action_type_id;
  bool operator==(const Notification&) const = default;
};

// The id of the action that stands for a click on the notification itself.
inline constexpr std::string_view kTapAction = "tap";

struct NotificationActionEvent {
  std::string action_id;                    // a button's id, or "tap"
  std::optional<Notification> notification;  // the notification clicked, when still known
};

// The desktop's notification service. show() may be called from any thread; the listener
// given to start() is called on the service's own thread with the caller's notification
// number and the action id ("tap" for the notification itself).
class NotificationService {
 public:
  using Listener = std::function<void(std::int32_t number, std::string action_id)>;
  virtual ~NotificationService() = default;
  virtual void start(Listener listener) = 0;
  // `type` is the registered type the notification names, if any: its buttons are shown.
  virtual std::expected<void, std::string> show(const Notification& notification,
                                                const NotificationActionType* type) = 0;
};

using NotificationServiceFactory =
    std::function<std::expected<std::unique_ptr<NotificationService>, std::string>()>;

class NotificationsPlugin final : public Plugin {
 public:
  using ActionCallback = std::function<void(App&, const NotificationActionEvent&)>;

  // `factory` opens the desktop's service when the application is built; when it is
  // empty or fails, every show() fails with the reason.
  explicit NotificationsPlugin(NotificationServiceFactory factory);
  ~NotificationsPlugin() override;

  std::string_view name() const override { return "notifications"; }
  void on_build(App& app) override;

  // Adds action types; a type with an id registered before replaces it. Any thread.
  void register_action_types(std::vector<NotificationActionType> types);
  // The one callback for every action; replaces the one before. Any thread.
  void on_action(ActionCallback callback);
  // Shows `notification` with the buttons of its action type. Fails with the service's
  // sentence, or when there is no service. Any thread.
  std::expected<void, std::string> show(const Notification& notification);

  // What the service reports: looks the notification up and calls the callback.
  void deliver(std::int32_t number, std::string action_id);

 private:
  App* app_ = nullptr;
  NotificationServiceFactory factory_;
  std::mutex mutex_;
  std::map<std::string, NotificationActionType, std::less<>> types_;
  // The notifications shown lately by number, for the action events; the oldest go first.
  std::map<std::int32_t, Notification> shown_;
  std::vector<std::int32_t> shown_order_;
  ActionCallback callback_;
  std::string unavailable_;
  std::shared_ptr<NotificationService> service_;
};

}  // namespace framework
