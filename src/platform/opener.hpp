#pragma once
// Opening a link with the desktop's default handler (the web browser for web addresses).
// Only http, https and mailto links are opened. The program installs the desktop's opener
// at start; tests install a recorder; with none installed, opening fails.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

using UrlOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

namespace detail {
inline std::mutex opener_mutex;
inline UrlOpener installed_opener;
}  // namespace detail

inline void set_url_opener(UrlOpener opener) {
  std::lock_guard lock(detail::opener_mutex);
  detail::installed_opener = std::move(opener);
}

inline bool is_openable_link(const std::string& url) {
  auto lower_prefix = [&](const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
      if (i >= url.size()) return false;
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return lower_prefix("https://") || lower_prefix("http://") || lower_prefix("mailto:");
}

inline std::expected<void, std::string> open_url(const std::string& url) {
  if (!is_openable_link(url)) return std::unexpected(std::string("Only web and mail links can be opened."));
  UrlOpener opener;
  {
    std::lock_guard lock(detail::opener_mutex);
    opener = detail::installed_opener;
  }
  if (!opener) return std::unexpected(std::string("No program is set up to open links."));
  return opener(url);
}

// The desktop's opener (src/platform/linux), for the program to install at start.
std::expected<void, std::string> desktop_open_url(const std::string& url);
// A local file (or folder) to the desktop's default application for its kind; a failure
// names which of the two it was.
std::expected<void, std::string> desktop_open_file(const std::filesystem::path& file);

using FolderOpener = std::function<std::expected<void, std::string>(const std::filesystem::path& folder)>;
using RevealDone = std::function<void(std::expected<void, std::string> shown)>;
// Shows `file` selected in the file manager (org.freedesktop.FileManager1's ShowItems on the
// session bus, which the common file managers serve); where no file manager answers within
// a few seconds, the folder holding it opens with `open_folder`. Returns at once: the call
// goes out on the bus, and `done` gets the outcome later, from the main context (the
// calling thread's default one), which keeps turning meanwhile; `open_folder` runs there too.
void desktop_reveal_file(const std::filesystem::path& file, FolderOpener open_folder,
                         RevealDone done);

}  // namespace platform
