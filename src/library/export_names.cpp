// Where exported files go and what they are called. A file is never overwritten: each name
// is taken with an exclusive step (a rename that refuses to replace, or a hard link), and
// the next number is tried when something already holds the name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "library/export.hpp"
#include "platform/paths.hpp"

namespace export_ {
namespace {

constexpr std::string_view kDefaultName = "brisklet explanation";
constexpr std::size_t kMaxChars = 80;

// One code point of UTF-8 text and its bytes; invalid bytes are taken one at a time as
// U+FFFD so that nothing is lost or read past the end.
struct CodePoint {
  char32_t value;
  std::string_view bytes;
};

std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = 0xFFFD;
    bool valid = len != 0 && i + len <= s.size();
    if (valid) {
      cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (!valid) {
      out.push_back({0xFFFD, "\xEF\xBF\xBD"});
      ++i;
      continue;
    }
    out.push_back({cp, s.substr(i, len)});
    i += len;
  }
  return out;
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_forbidden(char32_t c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return c < 32 || c == 127 || (c >= 128 && c <= 159);
  }
}

bool is_end_char(char32_t c) { return c == ' ' || c == '-' || c == '.'; }

bool is_reserved(const std::vector<CodePoint>& name) {
  std::string upper;
  for (const auto& c : name) {
    if (c.value >= 0x80) return false;  // every reserved name is plain ASCII
    upper += static_cast<char>(c.value >= 'a' && c.value <= 'z' ? c.value - 32 : c.value);
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

std::string join(const std::vector<CodePoint>& cps) {
  std::string out;
  for (const auto& c : cps) out += c.bytes;
  return out;
}

std::string system_text(int error) { return std::generic_category().message(error); }

std::string parent_text(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path().string() : std::string();
}

std::filesystem::path candidate(const std::filesystem::path& folder, const std::string& stem,
                                int k, std::string_view extension) {
  if (k == 1) return folder / fmt::format("{}.{}", stem, extension);
  return folder / fmt::format("{} {}.{}", stem, k, extension);
}

bool taken(const std::filesystem::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Puts `from` at `to` unless something is there: 0, or the error number (EEXIST when the
// name is taken).
int place_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  // A file system without the no-replace rename: a hard link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Tries the names in order until one is free and taken by `place`. `place` returns 0 or an
// error number; EEXIST moves on to the next number.
std::expected<std::filesystem::path, int> claim(
    const std::filesystem::path& folder, std::string_view title, std::string_view suffix,
    std::string_view extension, const std::function<int(const std::filesystem::path&)>& place) {
  const std::string stem = clean_title(title) + std::string(suffix);
  for (int k = 1; k <= kLastNumber; ++k) {
    auto path = candidate(folder, stem, k, extension);
    if (taken(path)) continue;
    int error = place(path);
    if (error == 0) return path;
    if (error != EEXIST) return std::unexpected(error);
  }
  return std::unexpected(EEXIST);
}

std::string random_tag() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}", rd(), rd());
}

// Writes all bytes to a new hidden file in `folder`: its path, or the error number. A
// failed write leaves nothing behind.
std::expected<std::filesystem::path, int> write_part_file(const std::filesystem::path& folder,
                                                          const Bytes& bytes) {
  auto part = folder / fmt::format(".brisklet-export-{}.part", random_tag());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(part.c_str());
    return std::unexpected(error);
  }
  return part;
}

}  // namespace

std::filesystem::path destination_folder(framework::App& app) {
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    if (st.destination) return *st.destination;
  }
  auto downloads = platform::paths::downloads_dir();
  if (!downloads.empty()) return downloads;
  auto home = platform::paths::home_dir();
  if (!home.empty()) return home / "Downloads";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec);
}

std::string clean_title(std::string_view title) {
  // 1. Forbidden and control characters become spaces.
  std::vector<CodePoint> cps = decode(title);
  for (auto& c : cps)
    if (is_forbidden(c.value)) c = {' ', " "};
  // 2. Runs of white space become one space; none at either end.
  std::vector<CodePoint> collapsed;
  bool pending_space = false;
  for (const auto& c : cps) {
    if (is_white(c.value)) {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed.push_back({' ', " "});
    pending_space = false;
    collapsed.push_back(c);
  }
  // 3. No space, dash or dot at either end.
  std::size_t begin = 0, end = collapsed.size();
  while (begin < end && is_end_char(collapsed[begin].value)) ++begin;
  while (end > begin && is_end_char(collapsed[end - 1].value)) --end;
  std::vector<CodePoint> name(collapsed.begin() + static_cast<std::ptrdiff_t>(begin),
                              collapsed.begin() + static_cast<std::ptrdiff_t>(end));
  // 4. At most 80 characters; the cut may leave a space at the end, never more.
  if (name.size() > kMaxChars) {
    name.resize(kMaxChars);
    while (!name.empty() && is_white(name.back().value)) name.pop_back();
  }
  // 5. Names some systems keep for devices, and nothing at all, get the default.
  if (name.empty() || is_reserved(name)) return std::string(kDefaultName);
  return join(name);
}

std::filesystem::path file_name_from_title(const std::filesystem::path& folder,
                                           std::string_view title, std::string_view suffix,
                                           std::string_view extension) {
  const std::string stem = clean_title(title) + std::string(suffix);
  std::filesystem::path path;
  for (int k = 1; k <= kLastNumber; ++k) {
    path = candidate(folder, stem, k, extension);
    if (!taken(path)) return path;
  }
  return path;
}

std::expected<std::filesystem::path, std::string> write_new_file(
    const std::filesystem::path& folder, std::string_view title, std::string_view suffix,
    std::string_view extension, const Bytes& bytes) {
  auto fail = [&](int error) {
    return std::unexpected(fmt::format("It could not be saved in {} ({}).",
                                       parent_text(candidate(folder, "x", 1, extension)),
                                       system_text(error)));
  };
  auto part = write_part_file(folder, bytes);
  if (!part) return fail(part.error());
  auto placed = claim(folder, title, suffix, extension,
                      [&](const std::filesystem::path& to) { return place_without_replacing(*part, to); });
  if (!placed) {
    ::unlink(part->c_str());
    return fail(placed.error());
  }
  return *placed;
}

std::expected<std::filesystem::path, std::string> move_into_new_file(
    const std::filesystem::path& source, const std::filesystem::path& folder,
    std::string_view title, std::string_view suffix, std::string_view extension) {
  auto moved = claim(folder, title, suffix, extension,
                     [&](const std::filesystem::path& to) { return place_without_replacing(source, to); });
  if (moved) return *moved;
  int error = moved.error();
  // Every name taken: a copy would find them taken too. Any other reason (another file
  // system, …) gets one copy, which reports what stands in the way.
  if (error == EEXIST) return std::unexpected(system_text(error));
  std::ifstream in(source, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return std::unexpected(system_text(EIO));
  auto part = write_part_file(folder, bytes);
  if (!part) return std::unexpected(system_text(part.error()));
  auto placed = claim(folder, title, suffix, extension,
                      [&](const std::filesystem::path& to) { return place_without_replacing(*part, to); });
  if (!placed) {
    ::unlink(part->c_str());
    return std::unexpected(system_text(placed.error()));
  }
  std::error_code ignored;
  std::filesystem::remove(source, ignored);
  return *placed;
}

}  // namespace export_
