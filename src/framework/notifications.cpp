/*
 * Stands between the application and the desktop's notification service, remembering the
 * registered action types and the recently shown notifications. on_build opens the service and
 * hands it a listener that leads into deliver, which pairs the reported number with the stored
 * notification and calls the installed callback. One mutex guards what these calls share, but it
 * is released before the service or the callback is called, so either may call back into the
 * plug-in.
 */
#include "framework/notifications.hpp"

#include <algorithm>

namespace framework {

namespace {
// Enough for every notification a desktop still shows; older ones lose their record and
// their actions arrive without it.
constexpr std::size_t kKeptNotifications = 200;
}  // namespace

NotificationsPlugin::NotificationsPlugin(NotificationServiceFactory factory)
    : factory_(std::move(factory)) {}

NotificationsPlugin::~NotificationsPlugin() = default;

void NotificationsPlugin::on_build(App& app) {
  std::shared_ptr<NotificationService> service;
  std::string unavailable;
  if (!factory_) {
    unavailable = "no notification service";
  } else if (auto made = factory_(); !made) {
    unavailable = made.error();
  } else {
    service = std::move(*made);
  }
  {
    std::lock_guard lock(mutex_);
    app_ = &app;
    unavailable_ = std::move(unavailable);
    service_ = service;
  }
  // Started after the lock is released, because the listener ends in deliver, which takes the same
  // mutex. app_ is already set by then.
  if (service)
    service->start([this](std::int32_t number, std::string action_id) {
      deliver(number, std::move(action_id));
    });
}

void NotificationsPlugin::register_action_types(std::vector<NotificationActionType> types) {
  std::lock_guard lock(mutex_);
  for (auto& type : types) {
    // The key is copied first, since the type, its id included, is moved in the same call.
    std::string id = type.id;
    types_.insert_or_assign(std::move(id), std::move(type));
  }
}

void NotificationsPlugin::on_action(ActionCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

std::expected<void, std::string> NotificationsPlugin::show(const Notification& notification) {
  std::shared_ptr<NotificationService> service;
  std::optional<NotificationActionType> type;
  {
    std::lock_guard lock(mutex_);
    if (!service_) return std::unexpected(unavailable_.empty() ? "no notification service" : unavailable_);
    service = service_;
    if (notification.action_type_id)
      if (auto it = types_.find(*notification.action_type_id); it != types_.end()) type = it->second;
    // Recorded before showing, so that a click arriving at once finds it.
    if (shown_.insert_or_assign(notification.id, notification).second)
      shown_order_.push_back(notification.id);
    // Only new numbers join the order, so it holds the same numbers as shown_. With 200 kept, the
    // 201st distinct number drops the oldest record.
    while (shown_order_.size() > kKeptNotifications) {
      shown_.erase(shown_order_.front());
      shown_order_.erase(shown_order_.begin());
    }
  }
  return service->show(notification, type ? &*type : nullptr);
}

void NotificationsPlugin::deliver(std::int32_t number, std::string action_id) {
  ActionCallback callback;
  NotificationActionEvent event;
  App* app = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so on_action may replace the callback while this one runs.
    callback = callback_;
    app = app_;
    if (auto it = shown_.find(number); it != shown_.end()) event.notification = it->second;
  }
  if (!callback || !app) return;
  event.action_id = std::move(action_id);
  callback(*app, event);
}

}  // namespace framework
