#include "integration/update_install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

namespace updater {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProgram = "bin/brisklet";
constexpr std::string_view kDataPrefix = "share/brisklet/";

struct Paths {
  fs::path program, data, staged_program, staged_data;
  explicit Paths(const fs::path& prefix)
      : program(prefix / "bin" / "brisklet"),
        data(prefix / "share" / "brisklet"),
        staged_program(prefix / "bin" / ".brisklet.update"),
        staged_data(prefix / "share" / ".brisklet.update") {}
};

void remove_leftovers(const Paths& p) {
  std::error_code ec;
  fs::remove_all(p.staged_data, ec);
  fs::remove(p.staged_program, ec);
}

bool sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// "share/brisklet/icons/a.png" → "icons/a.png"; refuses names that could leave the folder.
bool safe_relative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  std::size_t at = 0;
  while (at <= name.size()) {
    auto end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const auto part = name.substr(at, end - at);
    if (part == ".." || part == ".") return false;
    if (part.empty() && end != name.size()) return false;
    at = end + 1;
  }
  return true;
}

std::expected<void, std::string> write_entry(zip_t* za, zip_uint64_t index, const fs::path& to,
                                             mode_t mode, std::uint64_t& budget) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("the update could not be unpacked: {}", ec.message()));
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(za, index, 0), zip_fclose);
  if (!in) return std::unexpected(std::string("the update archive is damaged"));
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    return std::unexpected(fmt::format("the update could not be unpacked: {}", std::strerror(errno)));
  char buf[65536];
  std::expected<void, std::string> result;
  for (;;) {
    const auto n = zip_fread(in.get(), buf, sizeof buf);
    if (n < 0) {
      result = std::unexpected(std::string("the update archive is damaged"));
      break;
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > budget) {
      result = std::unexpected(std::string("the update archive unpacks to more than it may"));
      break;
    }
    budget -= static_cast<std::uint64_t>(n);
    for (zip_int64_t done = 0; done < n;) {
      const auto w = ::write(fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        result = std::unexpected(fmt::format("the update could not be unpacked: {}", std::strerror(errno)));
        break;
      }
      done += w;
    }
    if (!result) break;
  }
  if (result && ::fsync(fd) != 0)
    result = std::unexpected(fmt::format("the update could not be unpacked: {}", std::strerror(errno)));
  ::fchmod(fd, mode);
  ::close(fd);
  return result;
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::expected<void, std::string> unpack(const InstallPlan& plan, const Paths& p) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(
      zip_open(plan.archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error), zip_discard);
  if (!za) return std::unexpected(std::string("the update archive is not a zip archive"));
  std::uint64_t budget = plan.max_unpacked_bytes;
  bool have_program = false;
  const auto count = zip_get_num_entries(za.get(), 0);
  std::error_code ec;
  fs::create_directories(p.staged_data, ec);
  if (ec) return std::unexpected(fmt::format("the update could not be unpacked: {}", ec.message()));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) return std::unexpected(std::string("the update archive is damaged"));
    const std::string_view name(raw);
    if (!safe_relative(name))
      return std::unexpected(fmt::format("the update archive holds an unexpected entry {}", name));
    if (name.ends_with('/')) continue;  // folders come with their files
    if (name == kProgram) {
      if (have_program) return std::unexpected(std::string("the update archive is damaged"));
      have_program = true;
      if (auto w = write_entry(za.get(), static_cast<zip_uint64_t>(i), p.staged_program, 0755, budget); !w)
        return w;
    } else if (name.starts_with(kDataPrefix) && name.size() > kDataPrefix.size()) {
      const auto to = p.staged_data / std::string(name.substr(kDataPrefix.size()));
      if (auto w = write_entry(za.get(), static_cast<zip_uint64_t>(i), to, 0644, budget); !w) return w;
    } else if (name != "bin/" && name != "share/" && name != "share/brisklet/") {
      return std::unexpected(fmt::format("the update archive holds an unexpected entry {}", name));
    }
  }
  if (!have_program) return std::unexpected(std::string("the update archive holds no program"));
  return {};
}

std::expected<void, std::string> check_staged(const InstallPlan& plan, const Paths& p) {
  {
    std::ifstream in(p.staged_program, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4) || std::memcmp(magic, "\x7f" "ELF", 4) != 0)
      return std::unexpected(std::string("the update archive's program is not a Linux program"));
  }
  if (first_line(p.staged_data / "bundle-identifier") != plan.identifier)
    return std::unexpected(std::string("the update archive is for another application"));
  const auto text = first_line(p.staged_data / "version");
  const auto inside = framework::SemVer::parse(text);
  if (!inside) return std::unexpected(std::string("the update archive does not say its version"));
  if (!(*inside == plan.offered))
    return std::unexpected(fmt::format("the update archive holds version {}, not the offered {}",
                                       inside->to_string(), plan.offered.to_string()));
  if (!older(plan.running, *inside))
    return std::unexpected(fmt::format("the update archive's version {} is not newer than {}",
                                       inside->to_string(), plan.running.to_string()));
  return {};
}

}  // namespace

bool older(const framework::SemVer& a, const framework::SemVer& b) {
  return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

bool prefix_writable(const fs::path& prefix) {
  return ::access((prefix / "bin").c_str(), W_OK | X_OK) == 0 &&
         ::access((prefix / "share").c_str(), W_OK | X_OK) == 0;
}

fs::path own_prefix() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path();
}

std::expected<void, std::string> install_archive(const InstallPlan& plan, const StepHook& after_step) {
  const Paths p(plan.prefix);
  if (!prefix_writable(plan.prefix))
    return std::unexpected(std::string(
        "This copy is installed in a folder you cannot change; the update must come from "
        "whoever installed it."));
  remove_leftovers(p);
  auto undo = [&](std::string error) -> std::expected<void, std::string> {
    remove_leftovers(p);
    return std::unexpected(std::move(error));
  };
  if (auto unpacked = unpack(plan, p); !unpacked) return undo(unpacked.error());
  if (auto checked = check_staged(plan, p); !checked) return undo(checked.error());
  if (!sync_folder(p.staged_data) || !sync_folder(p.program.parent_path()) ||
      !sync_folder(p.data.parent_path()))
    return undo("the update could not be written to disk");
  if (after_step) after_step(SwapStep::Staged);

  // The data folder first, exchanged in one step; then the program, replaced in one step.
  // Stopped between the two, the old program runs with data that only names the same
  // application again.
  std::error_code ec;
  if (fs::exists(p.data, ec)) {
    if (::renameat2(AT_FDCWD, p.staged_data.c_str(), AT_FDCWD, p.data.c_str(), RENAME_EXCHANGE) != 0)
      return undo(fmt::format("Failed to move the new app into place: {}", std::strerror(errno)));
  } else if (::rename(p.staged_data.c_str(), p.data.c_str()) != 0) {
    return undo(fmt::format("Failed to move the new app into place: {}", std::strerror(errno)));
  }
  sync_folder(p.data.parent_path());
  if (after_step) after_step(SwapStep::DataSwapped);
  if (::rename(p.staged_program.c_str(), p.program.c_str()) != 0) {
    const int err = errno;
    // Put the old data back so the copy stays what it was.
    ::renameat2(AT_FDCWD, p.staged_data.c_str(), AT_FDCWD, p.data.c_str(), RENAME_EXCHANGE);
    return undo(fmt::format("Failed to move the new app into place: {}", std::strerror(err)));
  }
  sync_folder(p.program.parent_path());
  if (after_step) after_step(SwapStep::ProgramSwapped);
  remove_leftovers(p);  // the old data folder now lies at the staging name
  if (after_step) after_step(SwapStep::CleanedUp);
  return {};
}

}  // namespace updater
