#pragma once
// The freedesktop notification service (org.freedesktop.Notifications on the session bus),
// reached through libnotify on a thread of its own with its own GLib main context, so that
// button clicks arrive whether or not a GTK loop runs.
#include <expected>
#include <memory>
#include <string>

#include "framework/notifications.hpp"

namespace platform::freedesktop {

// `app_name` is the name the desktop shows with each notification. Nothing is sent on the
// bus until the first notification: a desktop without a notification server makes each
// show() fail with the bus's message.
std::expected<std::unique_ptr<framework::NotificationService>, std::string>
open_notification_service(std::string app_name);

}  // namespace platform::freedesktop
