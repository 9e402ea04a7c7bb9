#pragma once
// Facts about other processes of the desktop, read from /proc.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The program name the kernel keeps for a process ("comm"), as UTF-8. The kernel cuts it
// at 15 bytes, which can split a letter of a name in another script ("Калькулятор" keeps
// seven letters and half of the eighth): the cut letter is dropped and any other byte that
// is not UTF-8 becomes U+FFFD. None when the process is gone or the name is empty.
std::optional<std::string> process_name(std::uint32_t pid);

}  // namespace platform
