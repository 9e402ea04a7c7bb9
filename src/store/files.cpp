/*
 * Replaces store files in one step, clears or renames files that are in the way, and converts
 * record times to and from text. The ".tmp" suffix ties write_atomically to
 * remove_leftover_temporaries, which must not run while a write is in progress, since it would
 * delete that write's temporary file. Both date readers share parse, which refuses instants
 * outside the record range, and to_rfc3339 clamps to the same range, so written dates can be read
 * again.
 */
#include "store/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace sync_ {
namespace {

// Call it before anything else that can change errno, such as close.
std::string errno_text() { return std::strerror(errno); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0 is one byte, 110 two, 1110 three, 11110 four. A
    // stray continuation byte gives 0 and is refused.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to
    // 0x2F, below 0x80, so it is refused as overlong.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  // write may accept fewer bytes than asked, so the loop drops what was taken and goes on with the
  // rest; a signal before any byte was written just repeats the call.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool two_digits(std::string_view s, size_t at, int& out) {
  if (at + 2 > s.size()) return false;
  char a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return true;
}

// Walks the text from left to right: fixed positions up to the seconds, then an optional fraction,
// then a required offset. The shortest valid text, 2024-05-01T10:00:00Z, has 20 characters, so
// after the length check the indexes up to 18 need no check of their own. The fraction's syntax is
// checked even when its value is dropped.
std::optional<Time> parse(std::string_view s, bool keep_fraction) {
  // YYYY-MM-DD
  if (s.size() < 20) return std::nullopt;
  int y = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    y = y * 10 + (s[i] - '0');
  }
  int mo, d, h, mi, se;
  if (s[4] != '-' || !two_digits(s, 5, mo) || s[7] != '-' || !two_digits(s, 8, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!two_digits(s, 11, h) || s[13] != ':' || !two_digits(s, 14, mi) || s[16] != ':' ||
      !two_digits(s, 17, se))
    return std::nullopt;
  size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  if (at < s.size() && s[at] == '.') {
    ++at;
    size_t start = at;
    long long ns = 0;
    int digits = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Digits after the ninth are consumed but not counted, so finer fractions are cut off, not
      // rounded.
      if (digits < 9) {
        ns = ns * 10 + (s[at] - '0');
        ++digits;
      }
      ++at;
    }
    if (at == start) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" arrives as 5 with one digit and becomes
    // 500000000.
    while (digits < 9) {
      ns *= 10;
      ++digits;
    }
    fraction = std::chrono::nanoseconds(ns);
  }
  std::chrono::minutes offset{0};
  if (at >= s.size()) return std::nullopt;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    int oh, om;
    if (!two_digits(s, at + 1, oh) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !two_digits(s, at + 4, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = std::chrono::minutes((s[at] == '-' ? -1 : 1) * (oh * 60 + om));
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the offset makes the whole text invalid.
  if (at != s.size()) return std::nullopt;

  using namespace std::chrono;
  // The digits alone do not make a date: ok() refuses month 0, month 13 or 30 February.
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Leap second 60 is allowed by RFC 3339 and folds into the next minute.
  if (!date.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  Time t = Time(sys_days(date)) + hours(h) + minutes(mi) + seconds(se);
  // The text holds local time, so the offset is subtracted: 10:00+02:00 becomes 08:00 UTC, and
  // 10:00-02:00 becomes 12:00.
  t -= offset;
  if (keep_fraction) t += fraction;
  // An offset can carry the first or last day of the four-digit years past their edge.
  if (!in_record_range(t)) return std::nullopt;
  return t;
}

}  // namespace

std::expected<void, std::string> write_atomically(const std::filesystem::path& target,
                                                  std::string_view bytes) {
  // A name that is not UTF-8 text still gets a temporary file beside it: ".tmp".
  std::string name = target.filename().string();
  if (!valid_utf8(name)) name.clear();
  std::filesystem::path folder = target.parent_path();
  // A bare file name has an empty parent, which open could not take for the folder flush below.
  if (folder.empty()) folder = ".";
  std::filesystem::path temp = folder / (name + ".tmp");

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text());
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file with missing content.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    // Saved first, because close may overwrite errno.
    std::string err = errno_text();
    ::close(fd);
    return std::unexpected(err);
  }
  if (::close(fd) != 0) return std::unexpected(errno_text());
  // The temporary file lies in the target's folder, so the rename replaces the target in a single
  // step, and readers see either the old file or the new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(errno_text());
  // The rename is durable only once the folder itself is on disk.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced here, so a folder that cannot be opened or flushed does not
  // turn the result into an error.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool in_record_range(Time time) { return time >= kFirstRecordTime && time <= kLastRecordTime; }

std::size_t remove_leftover_temporaries(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  // A missing or unreadable folder sets `ec`, and the loop ends with the count so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().ends_with(".tmp")) continue;
    std::error_code kind;
    // is_regular_file follows links, so the second test is what spares a link to a regular file.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& file,
                                                            std::int64_t unix_seconds) {
  namespace fs = std::filesystem;
  const std::string base = file.filename().string() + ".bad-" + std::to_string(unix_seconds);
  fs::path aside = file.parent_path() / base;
  for (int n = 2;; ++n) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a taken name; rename
    // would replace it. Names run from the base through "-2" up to "-1000", then the call gives
    // up.
    if (!fs::exists(fs::symlink_status(aside, ec))) break;
    if (n > 1000) return std::unexpected(std::string("File exists"));
    aside = file.parent_path() / (base + "-" + std::to_string(n));
  }
  if (::rename(file.c_str(), aside.c_str()) != 0) return std::unexpected(errno_text());
  return aside;
}

std::string to_rfc3339(Time time, Precision precision) {
  using namespace std::chrono;
  time = std::clamp(time, kFirstRecordTime, kLastRecordTime);
  // floor, unlike a cast, rounds towards the past, which keeps the remainder non-negative before
  // 1970: half a second before the epoch is written 23:59:59.500, not 00:00:00 with a negative
  // rest.
  auto secs = floor<seconds>(time);
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{sys_days(days)};
  hh_mm_ss hms{secs - days};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                hms.minutes().count(), hms.seconds().count());
  // Cut off, not rounded, so .9996 is written .999 and never carries into the next second.
  if (precision == Precision::Milliseconds)
    out += fmt::format(".{:03}", duration_cast<milliseconds>(time - secs).count());
  out += 'Z';
  return out;
}

// The text holds only digits, '-', ':', 'T' and 'Z', so it needs no JSON escaping.
std::string record_date_json(Time time) { return "\"" + to_rfc3339(time) + "\""; }

std::optional<Time> parse_date(std::string_view text) { return parse(text, false); }
std::optional<Time> parse_date_precise(std::string_view text) { return parse(text, true); }

}  // namespace sync_
