#pragma once
// The user's folders, found the freedesktop way. Computing a path never creates it,
// except runtime_dir, whose folder must exist with safe permissions to be of any use.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::paths {

// $HOME, else the home folder of the account in the password database.
std::filesystem::path home_dir();

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier>.
std::filesystem::path data_dir(std::string_view identifier);

// $XDG_STATE_HOME/<identifier>, or ~/.local/state/<identifier>.
std::filesystem::path state_dir(std::string_view identifier);

// The XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, or ~/Downloads.
std::filesystem::path downloads_dir();

// The user folder `key` names in $XDG_CONFIG_HOME/user-dirs.dirs ("XDG_VIDEOS_DIR", …),
// or ~/<fallback> when the file does not name it.
std::filesystem::path user_dir(std::string_view key, std::string_view fallback);

// A folder only this user can enter, for sockets and lock files: $XDG_RUNTIME_DIR/<identifier>
// when the session has a runtime folder, else <state_dir(identifier)>/run. Never the shared
// temporary folder. Created with mode 0700 when missing; an existing one is used only when it
// is a real folder (not a symbolic link) owned by this user, and is tightened to 0700 when it
// lets others in.
std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view identifier);

}  // namespace platform::paths
