#include "selftest/mock_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <climits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/json.hpp"
#include "selftest/mock_replies.hpp"

namespace selftest {
namespace {

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (n == 2 && c < 0xC2) return false;
    i += n;
  }
  return true;
}

// Bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n != 0 && i + n <= s.size() && valid_utf8(s.substr(i, n))) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// A read buffer over the socket with one deadline for the whole request and a cap on the
// length of a line.
class Reader {
 public:
  Reader(int fd, const MockLimits& limits)
      : fd_(fd), limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.request_time) {}

  // A line up to and including its line feed; the rest of the stream at its end.
  std::expected<std::string, std::string> line() {
    std::string out;
    while (true) {
      if (pos_ == buf_.size()) {
        auto got = fill();
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return out;
      }
      auto nl = buf_.find('\n', pos_);
      const std::size_t end = nl == std::string::npos ? buf_.size() : nl + 1;
      if (out.size() + (end - pos_) > limits_.max_line_bytes)
        return std::unexpected(
            fmt::format("a line of the request is longer than {} bytes", limits_.max_line_bytes));
      out.append(buf_, pos_, end - pos_);
      pos_ = end;
      if (nl != std::string::npos) return out;
    }
  }

  std::expected<std::string, std::string> exactly(std::uint64_t n) {
    std::string out;
    out.reserve(static_cast<std::size_t>(n));
    while (out.size() < n) {
      if (pos_ == buf_.size()) {
        auto got = fill();
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return std::unexpected(std::string("failed to fill whole buffer"));
      }
      auto take = std::min<std::size_t>(buf_.size() - pos_, static_cast<std::size_t>(n - out.size()));
      out.append(buf_, pos_, take);
      pos_ += take;
    }
    return out;
  }

 private:
  std::expected<std::size_t, std::string> fill() {
    char chunk[8192];
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(timeout_text());
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error(errno));
      }
      if (ready == 0) return std::unexpected(timeout_text());
      auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n >= 0) {
        buf_.assign(chunk, static_cast<std::size_t>(n));
        pos_ = 0;
        return static_cast<std::size_t>(n);
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(os_error(errno));
    }
  }
  std::string timeout_text() const {
    return fmt::format("the request did not arrive within {} ms", limits_.request_time.count());
  }
  int fd_;
  const MockLimits& limits_;
  std::chrono::steady_clock::time_point deadline_;
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<Listener, std::string> bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_error(errno));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    auto why = os_error(errno);
    ::close(fd);
    return std::unexpected(why);
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    auto why = os_error(errno);
    ::close(fd);
    return std::unexpected(why);
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

MockServer::MockServer(Listener listener, MockShared shared)
    : listener_(listener), shared_(std::move(shared)) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fputs(fmt::format("selftest server: no wake pipe: {}\n", os_error(errno)).c_str(), stderr);
    std::abort();
  }
  try {
    acceptor_ = std::thread([this] { accept_loop(); });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

MockServer::~MockServer() { stop(); }

void MockServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  (void)!::write(wake_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> left;
  {
    std::lock_guard lock(mutex_);
    // A connection still reading or writing sees its socket end and returns.
    for (auto& c : connections_)
      if (!c.done) ::shutdown(c.fd, SHUT_RDWR);
    left.swap(connections_);
  }
  for (auto& c : left) {
    c.thread.join();
    ::close(c.fd);
  }
  ::close(listener_.fd);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void MockServer::join_done() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();
    ::close(it->fd);
    it = connections_.erase(it);
  }
}

void MockServer::accept_loop() {
  while (true) {
    pollfd p[2] = {{listener_.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;  // interrupted
    if (p[1].revents) return;
    if (!p[0].revents) continue;
    int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // failed: accept the next one
    std::lock_guard lock(mutex_);
    join_done();
    if (connections_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    auto& c = connections_.emplace_back();
    c.fd = fd;
    auto self = std::prev(connections_.end());
    try {
      c.thread = std::thread([this, self, fd] {
        serve_mock_connection(fd, shared_);
        std::lock_guard lock(mutex_);
        self->done = true;
      });
    } catch (const std::system_error&) {
      std::fputs("failed to spawn thread\n", stderr);
      std::abort();
    }
  }
}

void serve_mock_connection(int fd, const MockShared& shared) {
  if (auto handled = handle_mock_request(fd, shared); !handled)
    std::fputs(fmt::format("selftest server: {}\n", handled.error()).c_str(), stderr);
  ::shutdown(fd, SHUT_RDWR);
}

std::uint64_t parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::string request_kind(std::string_view target) {
  auto at = target.find("kind=");
  if (at == std::string_view::npos) return {};
  auto rest = target.substr(at + 5);
  return std::string(rest.substr(0, rest.find('&')));
}

std::string question_text(const nlohmann::json& body) {
  if (!body.is_object()) return {};
  auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array() || messages->empty()) return {};
  const auto& last = messages->back();
  if (!last.is_object()) return {};
  auto content = last.find("content");
  if (content == last.end()) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  for (auto it = content->rbegin(); it != content->rend(); ++it) {
    if (!it->is_object()) continue;
    auto text = it->find("text");
    if (text != it->end() && text->is_string()) return text->get<std::string>();
  }
  return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> write_json_reply(int fd, std::string_view status,
                                                  std::string_view body) {
  return write_all(fd, fmt::format("HTTP/1.1 {}\r\nContent-Type: application/json\r\n"
                                   "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                   status, body.size(), body));
}

std::expected<void, std::string> write_account_reply(int fd, const AccountReply& reply) {
  const std::string_view reason = reply.status == 200 ? "OK" : reply.status == 404 ? "Not Found" : "";
  const std::string_view type =
      reply.body.starts_with('{') ? "application/json" : "application/octet-stream";
  return write_all(fd, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n"
                                   "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                   reply.status, reason, type, reply.body.size(), reply.body));
}

std::string event_text(std::string_view name, const nlohmann::json& data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data.dump());
}

std::expected<void, std::string> write_event(int fd, std::string_view name,
                                             const nlohmann::json& data) {
  return write_all(fd, event_text(name, data));
}

std::expected<void, std::string> handle_mock_request(int fd, const MockShared& shared) {
  Reader reader(fd, shared.limits);

  auto request_line = reader.line();
  if (!request_line) return std::unexpected(request_line.error());
  if (!valid_utf8(*request_line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  std::string method, target;
  {
    std::string_view rest = *request_line;
    auto word = [&rest]() {
      rest = trim(rest);
      auto end = rest.find_first_of(" \t\r\n\v\f");
      auto w = rest.substr(0, end);
      rest.remove_prefix(w.size());
      return std::string(w);
    };
    method = word();
    target = word();
  }

  std::map<std::string, std::string> headers;
  for (std::size_t lines = 0;; ++lines) {
    if (lines == shared.limits.max_header_lines)
      return std::unexpected(
          fmt::format("the request has more than {} header lines", shared.limits.max_header_lines));
    auto line = reader.line();
    if (!line) return std::unexpected(line.error());
    if (!valid_utf8(*line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    if (line->empty() || trim(*line).empty()) break;
    auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    std::string name(trim(std::string_view(*line).substr(0, colon)));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers[name] = std::string(trim(std::string_view(*line).substr(colon + 1)));
  }

  std::uint64_t length = 0;
  if (auto it = headers.find("content-length"); it != headers.end())
    length = parse_content_length(it->second);
  if (length > kMaxBodyBytes)
    return write_json_reply(fd, "413 Payload Too Large",
                            R"({"error":{"code":"too_large","message":"The body is too large."}})");
  auto body = reader.exactly(length);
  if (!body) return std::unexpected(body.error());

  if (target.starts_with("/clerk"))
    return mock_signin(fd, method, std::string_view(target).substr(6), headers, lossy_utf8(*body),
                       *shared.signin);

  std::optional<AccountReply> routed;
  {
    // The lock is not held while the reply is written.
    std::lock_guard lock(shared.store->mutex);
    routed = mock_account_route(*shared.store, method, target, *body);
  }
  if (routed) return write_account_reply(fd, *routed);

  auto parsed =
      framework::json::parse<nlohmann::json>(*body).value_or(nlohmann::json::value_t::discarded);
  if (parsed.is_discarded()) parsed = nullptr;
  const std::string question = question_text(parsed);
  {
    std::lock_guard lock(shared.requests->mutex);
    shared.requests->requests.push_back(MockRequest{target, headers, std::move(parsed)});
  }
  if (auto early = marker_reply(question, *shared.busy)) return write_model_reply(fd, *early);
  if (target == "/v1/referrals/me") {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return write_json_reply(fd, "200 OK", referral_status(std::max<std::int64_t>(now.count(), 0)).dump());
  }
  return write_model_reply(fd, model_reply(target, question));
}

}  // namespace selftest
