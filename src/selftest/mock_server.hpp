#pragma once
// The mock of the maker's server and of the sign-in service that a self-test run talks to:
// a listener on 127.0.0.1, one thread per connection, one request per connection, the
// routes, and the records the routes share with the checks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "selftest/mock_signin.hpp"
#include "selftest/mock_store.hpp"

namespace selftest {

// One model request as it reached the mock.
struct MockRequest {
  std::string path;                            // the target, query included
  std::map<std::string, std::string> headers;  // lower-case names, trimmed
  nlohmann::json body;                         // null when empty or not JSON
};

struct RequestLog {
  std::mutex mutex;
  std::vector<MockRequest> requests;
};

// How often each "[busy]" question has been asked.
struct BusyCounter {
  std::mutex mutex;
  std::map<std::string, std::uint32_t> counts;
};

// What the run keeps of the mock server.
struct MockHandle {
  std::string base_url;  // "http://127.0.0.1:{port}"
  std::shared_ptr<RequestLog> requests;
  std::shared_ptr<SignInMock> signin;
  std::shared_ptr<MockStore> store;
};

// What one request may take. A request that does not arrive whole within `request_time`
// of its connection is dropped however it trickles in (a byte now and then does not buy
// more time), and so is one whose request line or a header line runs past
// `max_line_bytes` or whose head has more than `max_header_lines` lines.
struct MockLimits {
  std::chrono::milliseconds request_time{10'000};
  std::size_t max_line_bytes = 16 * 1024;
  std::size_t max_header_lines = 200;
};

// The records every connection thread shares.
struct MockShared {
  MockLimits limits;
  std::shared_ptr<RequestLog> requests = std::make_shared<RequestLog>();
  std::shared_ptr<BusyCounter> busy = std::make_shared<BusyCounter>();
  std::shared_ptr<SignInMock> signin = std::make_shared<SignInMock>();
  std::shared_ptr<MockStore> store = std::make_shared<MockStore>();
};

// Limits that keep a stray local client from taking a run down: bodies above the cap are
// refused with 413 without being read, and connections above the cap are closed at once.
inline constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;
inline constexpr unsigned kMaxConnections = 64;

// A listening socket on 127.0.0.1 with a port the system chose.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
// Binds 127.0.0.1:0 with address reuse and a backlog of 128; fails with the system's text.
std::expected<Listener, std::string> bind_loopback();

// The accept loop on a thread of its own and a thread per connection. stop() (and the
// destructor) closes the listener, cuts the connections still open and joins every thread,
// so nothing of the server outlives it. Takes the listener's socket.
class MockServer {
 public:
  MockServer(Listener listener, MockShared shared);
  ~MockServer();
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;
  void stop();

 private:
  struct Connection {
    int fd = -1;
    bool done = false;
    std::thread thread;
  };
  void accept_loop();
  void join_done();  // with mutex_ held

  Listener listener_;
  MockShared shared_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool stopped_ = false;
  std::list<Connection> connections_;
  std::thread acceptor_;
};
// One connection: handles its request, prints "selftest server: {error}" on failure and
// shuts the socket down (the caller closes it).
void serve_mock_connection(int fd, const MockShared& shared);
// Reads one request, routes it and writes one reply. The caller closes the socket.
std::expected<void, std::string> handle_mock_request(int fd, const MockShared& shared);

// ---- Writers ------------------------------------------------------------------------------

// Every byte, retrying interrupted writes; "failed to write whole buffer" when the peer
// takes nothing.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);
// "HTTP/1.1 {status}" with a JSON body and "Connection: close".
std::expected<void, std::string> write_json_reply(int fd, std::string_view status,
                                                  std::string_view body);
// An account route's reply: JSON when the body begins with "{", else raw bytes.
std::expected<void, std::string> write_account_reply(int fd, const AccountReply& reply);
inline constexpr std::string_view kEventStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";
// "event: {name}\ndata: {compact json}\n\n".
std::string event_text(std::string_view name, const nlohmann::json& data);
std::expected<void, std::string> write_event(int fd, std::string_view name,
                                             const nlohmann::json& data);

// ---- Reading helpers ------------------------------------------------------------------------

// The body length of a "content-length" value: one leading "+" allowed, then digits only;
// anything else, or a number beyond 64 bits, is 0.
std::uint64_t parse_content_length(std::string_view value);
// The question of a model request: the text of the last message (the last text block of a
// list content, or a text content); empty when there is none.
std::string question_text(const nlohmann::json& body);
// The request kind: after the first "kind=" up to "&" or the end; empty without "kind=".
std::string request_kind(std::string_view target);

}  // namespace selftest
