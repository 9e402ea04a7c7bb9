#pragma once
// The program's one local time zone. Every local time the program reads or writes (the
// reminders' repeat rules and dates, the task agent's calendar times and reminders, the
// planner's "today", the zone told to the server) comes from here, so that they agree
// with each other and with the C library's local time.
#include <optional>
#include <string>

#include <date/tz.h>

namespace platform {

// "TZ" when it names a zone of the time-zone database (as "Asia/Kolkata", ":Asia/Kolkata"
// or a path into a zoneinfo folder; an empty "TZ" is UTC), else the system's zone
// (/etc/localtime), else UTC. Looked up again whenever "TZ" changes. Never fails while
// the database has UTC.
const date::time_zone& local_zone();

// The zone's database name ("Asia/Kolkata"), none when even UTC cannot be found.
std::optional<std::string> local_zone_name();

}  // namespace platform
