#pragma once
// The freedesktop notification service (org.freedesktop.Notifications on the session bus),
// reached through libnotify on a thread of its own with its own GLib main context, so that
// button clicks arrive whether or not a GTK loop runs.
#include <expected>
#include <memory>
#include <string>

#include "framework/notifications.hpp"

namespace platform::freedesktop {

// `app_name` is the name the desktop shows with each notification. `desktop_entry` names
// the application's installed desktop entry (its file name without ".desktop"), which is
// also its icon's name in the icon theme: each notification carries that icon and the
// "desktop-entry" hint, so that the desktop shows and groups it as the application's.
// Empty: neither. Nothing is sent on the bus until the first notification: a desktop
// without a notification server makes each show() fail with the bus's message.
std::expected<std::unique_ptr<framework::NotificationService>, std::string>
open_notification_service(std::string app_name, std::string desktop_entry = {});

// A notification's body as a server that reads markup in bodies (it lists "body-markup"
// among its capabilities) must get it to show the text as written: "&", "<" and ">" as
// entities, quotes as they are. Other servers show bodies as plain text and get them
// unchanged.
std::string body_for_server(const std::string& body, bool server_reads_markup);

}  // namespace platform::freedesktop
