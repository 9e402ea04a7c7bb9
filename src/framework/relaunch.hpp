#pragma once
// Starting the program again in place: the same executable with the arguments this process
// was started with, in the same process (so the same parent and the same environment).
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace framework {

// The path of this program's file; when the file was replaced since the start, the path
// where the new one lies.
std::string program_path();

// The arguments this process was started with, the program's own name first.
std::vector<std::string> own_arguments();

// Replaces this process with a fresh start of its own executable and arguments. Every open
// descriptor but the standard streams is closed on the way, so that the new start takes
// its own instance lock, sockets and display connection. Returns only on failure.
std::expected<void, std::string> relaunch_self();

using Relauncher = std::function<std::expected<void, std::string>()>;

}  // namespace framework
