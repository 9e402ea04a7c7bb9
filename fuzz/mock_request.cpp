// The self-test mock server's request reader: the bytes a local client sends on one
// connection (request line, header lines, body), then the end of the stream. The client
// has gone by the time the reply is written, so replies end at their first write.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "framework/log.hpp"
#include "selftest/mock_server.hpp"
#include "support.hpp"

namespace {

// Inputs are at most this long, so that the whole request fits in the socket's buffer.
constexpr std::size_t kMaxInput = 96 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;  // not kept in the corpus
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fuzz::broken("socketpair failed");
  int buffer = static_cast<int>(2 * kMaxInput);
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size) {
    const auto n = ::send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) fuzz::broken("the request did not fit in the socket buffer");
    sent += static_cast<std::size_t>(n);
  }
  ::close(ends[1]);

  static selftest::MockShared shared;
  (void)selftest::handle_mock_request(ends[0], shared);
  ::close(ends[0]);
  // The checks read what the mock kept; keep it from growing over a long run.
  {
    std::lock_guard lock(shared.requests->mutex);
    shared.requests->requests.clear();
  }
  {
    std::lock_guard lock(shared.busy->mutex);
    shared.busy->counts.clear();
  }
  return 0;
}
