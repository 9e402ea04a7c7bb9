#pragma once
// A blocking HTTP client over libcurl, shared by all threads. Each request runs on the
// calling thread (a task of the blocking pool) and reads its answer as it arrives; the DNS
// cache and TLS sessions are shared, and idle connections are kept for the next request.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order
  std::optional<std::string> body;
  // The whole-request time-out, streaming included; the client's default when none.
  std::optional<std::chrono::milliseconds> timeout;
  // Redirects are followed only to https addresses; one to any other is refused with the
  // message "redirected to an address that is not https".
  bool https_redirects_only = false;
};

// The status line and headers of the final answer (after redirects).
struct HttpHead {
  std::uint16_t status = 0;
  Headers headers;  // names in lower case, in the order they came
  // The first header of that name (lower case), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The announced body length, when the answer gives one.
  std::optional<std::uint64_t> content_length() const;
};

struct HttpResponse {
  HttpHead head;
  std::string body;
  std::uint16_t status() const { return head.status; }
};

struct HttpError {
  enum class Kind {
    NoAnswer,  // no answer arrived: connection, TLS, time-out before the head
    BrokeOff,  // the head arrived, the body failed part-way
    Stopped,   // the reader or the stop token ended the request
  };
  Kind kind = Kind::NoAnswer;
  std::string message;      // the client's one-line description
  std::uint16_t status = 0;  // the answer's status when its head arrived
};

// Gets each piece of the body as it arrives, with the head (complete by then); returns
// false to stop reading, which closes the connection.
using BodySink = std::function<bool(const HttpHead& head, std::string_view chunk)>;

class HttpClient {
 public:
  struct Settings {
    std::chrono::milliseconds connect_timeout{20'000};
    std::chrono::milliseconds default_timeout{150'000};
    // Where libcurl's own reports go (logged at debug level only).
    std::string log_target = "http::client";
  };

  // Ends the process with "http client" when libcurl cannot be set up.
  explicit HttpClient(Settings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Streams the body into `sink`; returns the head once the body ended.
  std::expected<HttpHead, HttpError> stream(const HttpRequest& request, const BodySink& sink,
                                            std::stop_token stop = {}) const;
  // Reads the whole body. A body longer than max_body ends the request as Stopped.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                              std::stop_token stop = {},
                                              std::size_t max_body = SIZE_MAX) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The host of an absolute http(s) URL (lower case, IPv6 without brackets); none when the
// text is not such a URL.
std::optional<std::string> url_host(const std::string& url);
// 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(std::string_view host);

}  // namespace server
