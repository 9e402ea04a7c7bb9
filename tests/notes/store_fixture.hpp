#pragma once
// Small helpers for the notes store tests: a private folder, file reading and writing, and
// the log captured in a file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/log.hpp"

namespace notes_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "notes-store-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Log records go to a file for the life of this object.
class LogCapture {
 public:
  explicit LogCapture(const fs::path& file) : file_(file) {
    (void)framework::log::init(
        {.level = framework::log::Level::Info, .file = file_, .to_stderr = false});
  }
  ~LogCapture() { (void)framework::log::init({.to_stderr = false}); }
  std::vector<std::string> lines() const {
    framework::log::flush();
    std::vector<std::string> out;
    std::istringstream in(slurp(file_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  fs::path file_;
};

}  // namespace notes_test
