#pragma once
// The sync module. Its namespace is "sync_" because POSIX declares a global function sync().
// Store helpers shared by every store: whole-file replacement and the time texts of records.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sync_ {

// A UTC instant held to the nanosecond.
using Time = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Replaces `target` with `bytes`: written to "<name>.tmp" beside it, flushed to disk, renamed
// over the target, then the folder is flushed so that the rename itself survives a crash.
// Creates no folder. On failure the previous target is untouched and the error is the file
// system's message for the step that failed.
std::expected<void, std::string> write_atomically(const std::filesystem::path& target,
                                                  std::string_view bytes);

enum class Precision { Seconds, Milliseconds };

// "YYYY-MM-DDTHH:MM:SSZ", or with ".mmm" before the Z.
std::string to_rfc3339(Time time, Precision precision = Precision::Seconds);
// The JSON text of to_rfc3339 with whole seconds, quotes included.
std::string record_date_json(Time time);

// Reads RFC 3339 with any offset ("T", "t" or a space between date and time, an optional
// fraction, "Z"/"z" or ±HH:MM) as the same instant in UTC. parse_date drops the fraction;
// parse_date_precise keeps it to the nanosecond. None for anything else.
std::optional<Time> parse_date(std::string_view text);
std::optional<Time> parse_date_precise(std::string_view text);

}  // namespace sync_
