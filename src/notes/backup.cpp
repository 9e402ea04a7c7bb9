/*
 * Packs the Notes folder of the data directory into dated zip archives in its Backups folder,
 * lists them and deletes surplus automatic ones. make_locked reserves a free name through an
 * exclusive ".part" file, write_archive fills it, and the file gets its final name only after its
 * bytes are flushed. TreeWriter only queues entries; libzip compresses them in zip_close and sends
 * the output through sink_io to the open descriptor. The scheduled loop and the set_backups
 * command both end in auto_backup_check, backup_now in make_backup. Both take archive_mutex, which
 * make_locked expects to be held already.
 */
#include "notes/backup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include "platform/clock.hpp"
#include "platform/paths.hpp"
#include "services/settings.hpp"

namespace backup {
namespace {

namespace fs = std::filesystem;
using framework::App;
using framework::Json;

constexpr const char* kTarget = "brisklet_desktop_lib::backup";
// Files up to this size are read whole when the tree is walked; larger ones are read by the
// zip writer when it writes them, so that a big attachment is not held in memory meanwhile.
constexpr std::uintmax_t kReadWholeBelow = 8u << 20;
// 1980-01-01 in the zip format's packed date (year since 1980, month, day); time 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// With kDosDate this is stamped on every entry, so a file's own modification time is not recorded
// in the archive.
constexpr zip_uint16_t kDosTime = 0;

std::string io_message(int err) { return std::system_category().message(err); }

// Makes and prunes archives one at a time within this process; with the exclusive ".part"
// and the rename that never replaces, runs in other processes cannot collide either.
std::mutex& archive_mutex() {
  // Not recursive: code that holds it has to call make_locked, since make_backup would lock it a
  // second time.
  static std::mutex m;
  return m;
}

// Bytes that are not UTF-8 become U+FFFD, one per byte.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 6, so 2 bytes. A stray
    // continuation byte such as 0x82 matches no pattern and gets 0, which marks it invalid.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    char32_t cp = 0;
    if (ok) {
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < len && ok; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        ok = (cc >> 6) == 0x2;
        cp = (cp << 6) | (cc & 0x3F);
      }
      // Smallest code point allowed for each length, indexed by len, to reject overlong forms. C0
      // AF decodes to 0x2F, below the 0x80 needed for 2 bytes, so both bytes are replaced.
      // Surrogates and values above 0x10FFFF fail as well.
      static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && cp >= kMinimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so a good character after a broken sequence survives: E2 82 41
      // gives two U+FFFD and then "A".
      i += 1;
    }
  }
  return out;
}

// ---- The archive file ------------------------------------------------------------------------

// The zip writer's output: the open ".part" file.
struct Sink {
  int fd = -1;
  std::uint64_t offset = 0;  // where the next write goes
  // End of the furthest write so far; reads stop here and the commit sets the file's length to it.
  std::uint64_t size = 0;
  // Separate from the write position. Both are kept here because pread and pwrite take explicit
  // offsets and leave the descriptor's own position alone.
  std::uint64_t read_at = 0;
  // Reason for the last -1 returned by sink_io; libzip fetches it with ZIP_SOURCE_ERROR.
  zip_error_t error;
};

// The callback through which libzip performs all input and output on the archive. It returns -1 on
// failure, after the reason has been put into the sink's error.
zip_int64_t sink_io(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<Sink*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      // The list of supported commands is variadic and ends at the -1.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
          ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE,
          static_cast<zip_source_cmd_t>(-1));
    case ZIP_SOURCE_STAT:
      // A new archive: there is nothing to read yet.
      zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
      // libzip takes a read error with ENOENT to mean that the archive does not exist yet, and
      // ZIP_CREATE in write_archive then lets it start an empty one.
      return -1;
    case ZIP_SOURCE_OPEN:
      s->read_at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (s->read_at >= s->size) return 0;
      const auto want = std::min<std::uint64_t>(len, s->size - s->read_at);
      ssize_t n;
      do {
        n = ::pread(s->fd, data, want, static_cast<off_t>(s->read_at));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        zip_error_set(&s->error, ZIP_ER_READ, errno);
        return -1;
      }
      // pread may deliver less than was asked for, so the position moves by what really arrived.
      s->read_at += static_cast<std::uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_SEEK: {
      // The helper decodes the seek request and refuses a target outside 0 to size, filling in the
      // error itself.
      auto at = zip_source_seek_compute_offset(s->read_at, s->size, data, len, &s->error);
      if (at < 0) return -1;
      s->read_at = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->read_at);
    case ZIP_SOURCE_BEGIN_WRITE:
      s->offset = s->size = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const auto* bytes = static_cast<const char*>(data);
      zip_uint64_t done = 0;
      // pwrite may accept only part of the data. The loop goes on until all of it is stored, and
      // the offset moves only after that.
      while (done < len) {
        ssize_t n = ::pwrite(s->fd, bytes + done, len - done, static_cast<off_t>(s->offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          zip_error_set(&s->error, ZIP_ER_WRITE, errno);
          return -1;
        }
        done += static_cast<zip_uint64_t>(n);
      }
      s->offset += len;
      // libzip seeks back to complete an entry's header, and that must not shrink the archive:
      // with size 5000, writing 30 bytes at 100 leaves offset 130 and size still 5000.
      s->size = std::max(s->size, s->offset);
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto at = zip_source_seek_compute_offset(s->offset, s->size, data, len, &s->error);
      if (at < 0) return -1;
      s->offset = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_COMMIT_WRITE:
      if (::ftruncate(s->fd, static_cast<off_t>(s->size)) != 0) {
        zip_error_set(&s->error, ZIP_ER_WRITE, errno);
        return -1;
      }
      return 0;
    // Nothing to do for these four: the descriptor and the ".part" name belong to make_locked,
    // which closes the one and removes or renames the other.
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// ---- The tree ------------------------------------------------------------------------------------

class TreeWriter {
 public:
  // The archive handle stays the caller's: write_archive closes or discards it.
  explicit TreeWriter(zip_t* za) : za_(za) {}

  // Adds the folder's own entry first, then its contents, going down into subfolders. A file
  // work/a.md under prefix "Notes" yields "Notes/", "Notes/work/" and "Notes/work/a.md". A folder
  // that cannot be listed fails the whole archive, whereas an unreadable file is only skipped.
  std::expected<void, std::string> add_tree(const fs::path& folder, const std::string& prefix) {
    if (auto dir = add_directory(prefix + "/"); !dir) return dir;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;  // the rest of the listing cannot be read
      entries.push_back(*it);
    }
    // Directory listings come in no fixed order; sorting by the raw bytes of the name makes the
    // entry order repeatable, with "B" before "a".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename().native() < b.path().filename().native();
    });
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().native();
      // Applies to folders too, as it comes before the type is looked at: a folder with such a
      // name is left out with everything in it.
      if (name.ends_with(".part") || name.starts_with(".bl-")) continue;
      std::error_code st;
      // Does not follow symbolic links, so a link is neither a folder nor a regular file here and
      // is left out. This also keeps a link to a parent folder from causing endless recursion.
      const auto status = entry.symlink_status(st);
      if (st) continue;
      // Entries are added with the UTF-8 flag, for which libzip refuses a name that is not valid
      // UTF-8. The path used for reading keeps its original bytes.
      const std::string entry_name = prefix + "/" + utf8_lossy(name);
      if (fs::is_directory(status)) {
        if (auto sub = add_tree(entry.path(), entry_name); !sub) return sub;
      } else if (fs::is_regular_file(status)) {
        if (auto file = add_file(entry.path(), entry_name); !file) return file;
      }
    }
    return {};
  }

 private:
  std::expected<void, std::string> finish_entry(zip_int64_t index, bool directory) {
    const auto i = static_cast<zip_uint64_t>(index);
    // Fixed modes, not the file's own permissions. The Unix mode sits in the upper 16 bits of the
    // external attributes: a regular file's 0100644 is 0x81A4 and becomes 0x81A40000.
    const zip_uint32_t mode = directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (zip_set_file_compression(za_, i, directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE, directory ? 0 : 6) != 0 ||
        zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_UNIX, mode << 16) != 0 ||
        zip_file_set_dostime(za_, i, kDosTime, kDosDate, 0) != 0)
      return std::unexpected(std::string(zip_strerror(za_)));
    return {};
  }

  std::expected<void, std::string> add_directory(const std::string& name) {
    const zip_int64_t index = zip_dir_add(za_, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return std::unexpected(std::string(zip_strerror(za_)));
    return finish_entry(index, true);
  }

  std::expected<void, std::string> add_file(const fs::path& path, const std::string& name) {
    // The entry may have changed since add_tree looked at it: O_NOFOLLOW refuses a link put in its
    // place, and the fstat below checks the thing really opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return skipped(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int err = errno;
      ::close(fd);
      return skipped(path, err);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    zip_source_t* source = nullptr;
    // The limit itself is excluded: a file of exactly 8388608 bytes goes to the other branch.
    if (size < kReadWholeBelow) {
      void* bytes = size ? std::malloc(size) : nullptr;
      std::uint64_t done = 0;
      int err = 0;
      while (done < size) {
        ssize_t n = ::read(fd, static_cast<char*>(bytes) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file before the size seen by fstat means the file shrank meanwhile. It is skipped
        // as an I/O error, so the unfilled rest of the buffer never reaches the archive.
        if (n <= 0) {
          err = n < 0 ? errno : EIO;
          break;
        }
        done += static_cast<std::uint64_t>(n);
      }
      ::close(fd);
      if (err) {
        std::free(bytes);
        return skipped(path, err);
      }
      // The final 1 hands the buffer to libzip, which frees it with the source; only when this
      // call fails is it still ours to free.
      source = zip_source_buffer(za_, bytes, size, 1);
      if (!source) {
        std::free(bytes);
        return std::unexpected(std::string(zip_strerror(za_)));
      }
    } else {
      ::close(fd);
      // Given by path, because libzip opens it itself when it needs the contents. Start 0 and
      // length 0 mean the whole file.
      source = zip_source_file(za_, path.c_str(), 0, 0);
      if (!source) return std::unexpected(std::string(zip_strerror(za_)));
    }
    const zip_int64_t index = zip_file_add(za_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds.
      zip_source_free(source);
      return std::unexpected(std::string(zip_strerror(za_)));
    }
    return finish_entry(index, false);
  }

  // A file that cannot be read is left out of the archive, which is still made.
  std::expected<void, std::string> skipped(const fs::path& path, int err) {
    // Returns success on purpose of the rule above: add_tree stops at the first error it is
    // handed.
    framework::log::warn(kTarget, "backup: skipped unreadable {} ({})", path.string(), io_message(err));
    return {};
  }

  zip_t* za_;
};

// Writes the archive of `notes` into the open file. The zip writer moves to ZIP64 records
// on its own where the classic ones cannot hold the count, a size or an offset.
std::expected<void, std::string> write_archive(int fd, const fs::path& notes) {
  // Lives on this stack frame while libzip keeps a pointer to it, so the archive must be closed or
  // discarded before the function returns.
  Sink sink;
  sink.fd = fd;
  zip_error_init(&sink.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(sink_io, &sink, &error);
  if (!source) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(message);
  }
  zip_t* za = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and must be the one to release it.
    zip_source_free(source);
    return std::unexpected(message);
  }
  zip_error_fini(&error);
  TreeWriter tree(za);
  if (auto added = tree.add_tree(notes, "Notes"); !added) {
    zip_discard(za);
    zip_error_fini(&sink.error);
    return added;
  }
  std::expected<void, std::string> result;
  // The compressing and writing happen here, so a full disk shows up now and not in add_tree.
  // After a failure the handle is still open and has to be discarded.
  if (zip_close(za) != 0) {
    result = std::unexpected(std::string(zip_strerror(za)));
    zip_discard(za);
  }
  zip_error_fini(&sink.error);
  return result;
}

// The caller must hold archive_mutex. On success the result is the archive's final path.
std::expected<fs::path, std::string> make_locked(const fs::path& data, std::string_view prefix) {
  const fs::path notes = data / "Notes";
  std::error_code ec;
  if (!fs::is_directory(notes, ec)) return std::unexpected(std::string("there are no notes yet"));
  const fs::path folder = archive_folder(data);
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());

  // The stamp is taken anew at each call. With prefix "x-" and stamp S the names tried are
  // "x-S.zip", "x-S-2.zip", "x-S-3.zip" and so on.
  auto name_for = [&](int n) {
    const std::string stamp = timestamp_now();
    return n == 1 ? fmt::format("{}{}.zip", prefix, stamp) : fmt::format("{}{}-{}.zip", prefix, stamp, n);
  };
  auto taken = [&](const std::string& name) {
    std::error_code st;
    // Looks at the name itself and not at a link's target, so a dangling link counts as taken too.
    return fs::exists(fs::symlink_status(folder / name, st));
  };

  int n = 1;
  std::string name;
  fs::path part;
  int fd = -1;
  for (;; ++n) {
    name = name_for(n);
    if (taken(name)) continue;
    part = folder / ("." + name + ".part");
    // O_EXCL makes creating the file the claim on the name: if another process got there first,
    // this fails with EEXIST and the next number is tried. The leading dot keeps the unfinished
    // file out of read_backup_entry's list.
    fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno != EEXIST) return std::unexpected(io_message(errno));
  }

  auto written = write_archive(fd, notes);
  if (written) {
    int synced;
    do {
      // Flushed before the rename, so that after a crash the final name does not stand for an
      // archive whose contents never reached the disk.
      synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    if (synced != 0) written = std::unexpected(io_message(errno));
  }
  // Closing can report a late write error, which also counts as failure. The close comes first in
  // the condition so that it runs in either case, and an earlier error is kept.
  if (::close(fd) != 0 && written) written = std::unexpected(io_message(errno));
  if (!written) {
    ::unlink(part.c_str());
    return std::unexpected(written.error());
  }

  // Never over an archive that appeared meanwhile: the next free name instead.
  for (;;) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, (folder / name).c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: a hard link fails the same way on a
      // taken name, and the ".part" name is dropped after it.
      if (::link(part.c_str(), (folder / name).c_str()) == 0) {
        ::unlink(part.c_str());
        break;
      }
    }
    if (errno != EEXIST) return std::unexpected(io_message(errno));
    // Only the final name moves on; the ".part" file keeps the name it was created with.
    name = name_for(++n);
  }
  // Flushes the folder so that the new name itself lasts through a crash. This is best effort: the
  // archive is complete by now, so a failure is ignored.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return folder / name;
}

std::uint64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      platform::clock().wall().time_since_epoch())
                      .count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value;
  // read_backup_entry treats file times the same way.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Whether the settings file holds the two backup settings as they were just set. Without a
// settings file (self-test mode) the settings live in memory only, which is no failure.
bool backup_settings_saved(App& app, bool on, std::uint32_t keep) {
  auto path = settings::settings_path(app);
  if (!path) return true;
  // Compares with what is on disk, not with the settings in memory. A file that cannot be read or
  // parsed counts as not saved.
  auto text = notes::read_whole_file(*path);
  if (!text) return false;
  auto stored = settings::read_json(*text);
  return stored && stored->autoBackup == on && stored->backupsToKeep == keep;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------------

Json to_json(const BackupEntry& e) {
  Json o = Json::object();
  o["name"] = e.name;
  o["bytes"] = e.bytes;
  o["made"] = e.made;
  o["automatic"] = e.automatic;
  return o;
}

Json to_json(const BackupsInfo& info) {
  Json o = Json::object();
  o["on"] = info.on;
  o["keep"] = info.keep;
  o["folder"] = info.folder;
  Json list = Json::array();
  for (const auto& e : info.backups) list.push_back(to_json(e));
  o["backups"] = std::move(list);
  return o;
}

// Gives nothing in self-test mode or without an identifier, so the callers then leave the user's
// real data alone.
std::optional<fs::path> data_folder(App& app) {
  if (selftest::active()) return std::nullopt;
  const auto& identifier = app.context().config.identifier;
  if (identifier.empty()) return std::nullopt;
  return platform::paths::data_dir(identifier);
}

fs::path archive_folder(const fs::path& data) { return data / "Backups"; }

std::string timestamp_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(platform::clock().wall());
  std::tm local{};
  tzset();  // localtime_r need not notice a changed TZ by itself
  localtime_r(&t, &local);
  char buf[32];
  // Fields run from year to second with fixed widths, so names with the same prefix sort by time.
  // Local time can repeat an hour when clocks go back; the numbered suffix in make_locked covers
  // that.
  std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M%S", &local);
  return buf;
}

// The entry point for callers that do not hold the mutex; it waits for an archive already in
// progress.
std::expected<fs::path, std::string> make_backup(const fs::path& data, std::string_view prefix) {
  std::lock_guard lock(archive_mutex());
  return make_locked(data, prefix);
}

// ---- The list --------------------------------------------------------------------------------

std::optional<BackupEntry> read_backup_entry(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().native();
  // The length check also guards the substr below, which would wrap around on a shorter name.
  if (name.empty() || name.starts_with('.') || name.size() < 4) return std::nullopt;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext != ".zip") return std::nullopt;
  struct stat st {};
  // lstat does not follow links, so a link named like an archive is not listed.
  if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  BackupEntry e;
  e.name = name;
  e.bytes = static_cast<std::uint64_t>(st.st_size);
  // Milliseconds from seconds and nanoseconds: 12 s and 345678901 ns give 12000 + 345 = 12345.
  const std::int64_t ms = std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  e.made = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  // The name alone decides this, so an automatic archive renamed to another prefix is no longer
  // counted or pruned.
  e.automatic = name.starts_with(kAutoPrefix);
  return e;
}

std::vector<BackupEntry> list_backups(const fs::path& data) {
  std::vector<BackupEntry> list;
  std::error_code ec;
  fs::directory_iterator it(archive_folder(data), ec);
  // A Backups folder that does not exist yet simply means no backups.
  if (ec) return list;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto e = read_backup_entry(*it)) list.push_back(std::move(*e));
  }
  // Newest first, which automatic_due and prune_names rely on. Equal times fall back to the name,
  // so the order stays the same between calls.
  std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
    if (a.made != b.made) return a.made > b.made;
    return a.name > b.name;
  });
  return list;
}

// ---- Automatic backups -------------------------------------------------------------------------

std::chrono::steady_clock::time_point next_check_at(std::chrono::steady_clock::time_point started,
                                                    std::optional<std::chrono::steady_clock::time_point> last) {
  return last ? *last + kCheckInterval : started + kFirstCheckDelay;
}

bool automatic_due(const std::vector<BackupEntry>& newest_first, std::uint64_t now) {
  // The first automatic entry is the newest one. Manual backups are passed over, so making one
  // does not put off the next automatic one.
  auto newest = std::find_if(newest_first.begin(), newest_first.end(), [](const BackupEntry& e) { return e.automatic; });
  if (newest == newest_first.end()) return true;
  // An archive dated in the future, as after the clock was set back, has age 0; the plain unsigned
  // difference would wrap and make it look very old.
  const std::uint64_t age = now > newest->made ? now - newest->made : 0;
  return age > static_cast<std::uint64_t>(kAutoAge.count());
}

std::vector<std::string> prune_names(const std::vector<BackupEntry>& newest_first, std::uint32_t keep) {
  // At least the newest automatic archive stays, even with a stored setting of 0.
  keep = std::max<std::uint32_t>(keep, 1);
  std::vector<std::string> names;
  std::uint32_t seen = 0;
  for (const auto& e : newest_first) {
    if (!e.automatic) continue;
    // With keep 2 and automatic archives A, B, C, D from newest to oldest, C and D are returned;
    // manual ones neither count nor appear.
    if (++seen > keep) names.push_back(e.name);
  }
  return names;
}

void auto_backup_check(App& app) {
  auto data = data_folder(app);
  if (!data) return;
  const auto s = settings::load(app);
  if (!s.autoBackup) return;
  std::error_code ec;
  // Having no notes yet is normal, so it ends quietly here instead of logging make_locked's error
  // at each check.
  if (!fs::is_directory(*data / "Notes", ec)) return;
  const std::uint64_t now = now_ms();

  // Held over listing, making and pruning together: a check that starts meanwhile waits, then sees
  // the new archive and does not make a second one.
  std::lock_guard lock(archive_mutex());
  if (automatic_due(list_backups(*data), now)) {
    if (auto made = make_locked(*data, kAutoPrefix))
      framework::log::info(kTarget, "backup: made {}", made->filename().string());
    else
      framework::log::warn(kTarget, "backup: not made: {}", made.error());
  }
  std::size_t deleted = 0;
  // Listed afresh so that the archive just made counts towards the number kept. Pruning also runs
  // when none was due, which puts a lowered setting into effect.
  for (const auto& name : prune_names(list_backups(*data), s.backupsToKeep)) {
    std::error_code rm;
    if (fs::remove(archive_folder(*data) / name, rm) && !rm) ++deleted;
  }
  if (deleted > 0) framework::log::info(kTarget, "backup: {} old automatic backup(s) deleted", deleted);
}

void hourly_loop(App& app) {
  // The monotonic clock keeps the schedule unaffected by changes to the system time; only the age
  // test in automatic_due uses wall time.
  const auto started = platform::clock().mono();
  std::optional<std::chrono::steady_clock::time_point> last;
  for (;;) {
    const auto due = next_check_at(started, last);
    const auto wait = due - platform::clock().mono();
    // A due time already passed gives a zero or negative wait and skips the pause. A pause that
    // returns false ends the loop.
    if (wait > std::chrono::steady_clock::duration::zero() && !app.runtime().pause(wait)) return;
    if (app.runtime().stopping()) return;
    auto_backup_check(app);
    // Taken after the check, so the interval runs from its end and a long backup does not cause
    // checks to follow back to back.
    last = platform::clock().mono();
  }
}

void check_now_thread(App& app) { auto_backup_check(app); }

bool start_hourly(App& app) {
  try {
    // The loop keeps a reference to the app, which therefore has to outlive it.
    app.runtime().post_blocking([&app] { hourly_loop(app); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// ---- Commands -----------------------------------------------------------------------------------

void register_commands(lib::Commands& commands) {
  using framework::CommandResult;
  using framework::Invoke;
  using lib::Args;

  commands.immediate("backups_info", [](App& app, const Invoke&, const Args&) -> CommandResult {
    const auto s = settings::load(app);
    BackupsInfo info;
    info.on = s.autoBackup;
    // The same lower bound as in prune_names, so the page shows the number really kept.
    info.keep = std::max<std::uint32_t>(s.backupsToKeep, 1);
    if (auto data = data_folder(app)) {
      info.folder = archive_folder(*data).string();
      info.backups = list_backups(*data);
    }
    return to_json(info);
  });
  commands.task("backup_now", [](App& app, const Invoke&, const Args&) -> CommandResult {
    auto data = data_folder(app);
    if (!data) return std::unexpected(std::string("no data folder"));
    auto made = make_backup(*data, kManualPrefix);
    if (!made) return std::unexpected(made.error());
    return Json(made->filename().string());
  });
  commands.immediate("set_backups", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    const bool on = a.boolean("on");
    const auto wanted = a.whole("keep");
    // Limited to 1 to 100: 0 becomes 1 and 250 becomes 100.
    const std::uint32_t keep = wanted == 0 ? 1 : wanted > 100 ? 100 : static_cast<std::uint32_t>(wanted);
    settings::update(app, [&](settings::Settings& s) {
      s.autoBackup = on;
      s.backupsToKeep = keep;
    });
    const bool saved = backup_settings_saved(app, on, keep);
    // Checks at once, so switching backups on or lowering the count takes effect without waiting
    // for the next scheduled check.
    if (on) {
      try {
        app.runtime().post_blocking([&app] { check_now_thread(app); });
      } catch (const std::system_error&) {
        std::abort();  // a thread that cannot start ends the process
      }
    }
    // The settings stay in effect for this run either way; the page learns they will not
    // survive a restart.
    if (!saved) return std::unexpected(std::string("The backup settings could not be saved."));
    return nullptr;
  });
  commands.immediate("open_backups", [](App& app, const Invoke&, const Args&) -> CommandResult {
    auto data = data_folder(app);
    if (!data) return std::unexpected(std::string("no data folder"));
    const fs::path folder = archive_folder(*data);
    std::error_code ec;
    // Created if needed, so the folder can be opened before the first backup exists.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    auto* hooks = app.try_state<Hooks>();
    if (!hooks || !hooks->open_folder) return std::unexpected(std::string("No program is set up to open folders."));
    if (auto opened = hooks->open_folder(folder); !opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

}  // namespace backup
