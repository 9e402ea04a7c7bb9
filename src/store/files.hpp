#pragma once
// The sync module. Its namespace is "sync_" because POSIX declares a global function sync().
// Store helpers shared by every store: whole-file replacement and the time texts of records.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sync_ {

// A UTC instant held to the nanosecond. Nanoseconds in 64 bits would end in 2262 and begin
// in 1677, so a reminder due in 2300 would wrap round to 1715; 128 bits reach far past every
// year a record can hold. A clock's time (64-bit nanoseconds) converts to it implicitly.
__extension__ typedef __int128 TimeRep;
using Time = std::chrono::time_point<std::chrono::system_clock,
                                     std::chrono::duration<TimeRep, std::nano>>;

// The instants a record's text can hold: four-digit years, 0000-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999999999Z.
inline constexpr Time kFirstRecordTime{
    std::chrono::sys_days{std::chrono::year{0} / std::chrono::January / 1}};
inline constexpr Time kLastRecordTime =
    Time{std::chrono::sys_days{std::chrono::year{10000} / std::chrono::January / 1}} -
    std::chrono::nanoseconds(1);
bool in_record_range(Time time);

// Replaces `target` with `bytes`: written to "<name>.tmp" beside it, flushed to disk, renamed
// over the target, then the folder is flushed so that the rename itself survives a crash.
// Creates no folder. On failure the previous target is untouched and the error is the file
// system's message for the step that failed.
std::expected<void, std::string> write_atomically(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The temporary files a killed write_atomically leaves behind: every regular file directly
// in `folder` whose name ends in ".tmp" is removed. Stores call it at start, before anything
// writes. The number removed; failures are passed over.
std::size_t remove_leftover_temporaries(const std::filesystem::path& folder);

// Renames a store file that does not read to "<name>.bad-<unix seconds>" beside it ("-2",
// "-3", … after that when the name is taken), so that the store's next write cannot lose what
// it held. The new path, or the file system's message.
std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& file,
                                                            std::int64_t unix_seconds);

enum class Precision { Seconds, Milliseconds };

// "YYYY-MM-DDTHH:MM:SSZ", or with ".mmm" before the Z. A time outside the record range
// (only arithmetic on a time at its edge makes one) is written as the nearest edge, so that
// the text always reads back.
std::string to_rfc3339(Time time, Precision precision = Precision::Seconds);
// The JSON text of to_rfc3339 with whole seconds, quotes included.
std::string record_date_json(Time time);

// Reads RFC 3339 with any offset ("T", "t" or a space between date and time, an optional
// fraction, "Z"/"z" or ±HH:MM) as the same instant in UTC. parse_date drops the fraction;
// parse_date_precise keeps it to the nanosecond. None for anything else, and for a text
// whose instant in UTC lies outside the record range (0000-01-01T00:00:00+01:00).
std::optional<Time> parse_date(std::string_view text);
std::optional<Time> parse_date_precise(std::string_view text);

}  // namespace sync_
