/*
 * Runs HTTP requests on the calling thread with pooled libcurl handles. stream takes a handle,
 * sets it up for one request and blocks while the callbacks fill a Transfer and pass body pieces
 * to the sink; send is stream with a sink that collects. When libcurl reports an error, the flags
 * left in the Transfer decide which kind of HttpError the caller sees. The pool and the share are
 * used by several threads at once, so each has its own locks, while a Transfer belongs to a single
 * call.
 */
#include "server/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/encoding.hpp"
#include "framework/log.hpp"

namespace server {
namespace {

constexpr std::string_view kConnectionTarget = "http::connection";
constexpr std::size_t kIdleHandles = 8;

// The log is flushed by hand because abort runs no destructors or exit handlers.
[[noreturn]] void fail_build() {
  framework::log::error("http::client", "http client");
  framework::log::flush();
  std::fputs("http client\n", stderr);
  std::abort();
}

void global_init() {
  // curl_global_init must have finished before other libcurl calls, and several clients may be
  // built at once; call_once makes the late ones wait.
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail_build();
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One request's progress, seen by libcurl's callbacks.
struct Transfer {
  const BodySink* sink = nullptr;
  std::stop_token stop;
  HttpHead head;
  bool head_complete = false;
  bool reader_stopped = false;
};

// libcurl calls this once per header line, the status line and the closing blank line included.
// Returning anything but n would end the transfer with an error.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (an interim answer or a redirect went before): start over.
    t->head = {};
    t->head_complete = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      unsigned status = 0;
      // Three characters after the first space: "HTTP/1.1 200 OK" gives 200, and so does "HTTP/2
      // 200". If no number is found the status stays 0, and the blank line then does not complete
      // the head.
      auto digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), status);
      t->head.status = static_cast<std::uint16_t>(status);
    }
  } else if (line.empty()) {
    // A blank line ends every head, not just the last one. After a 103 or a 302 with a Location
    // another head is expected, so a failure there still counts as NoAnswer; a 304 without
    // Location is final.
    const bool interim = t->head.status >= 100 && t->head.status < 200;
    const bool redirect = t->head.status >= 300 && t->head.status < 400 &&
                          t->head.header("location").has_value();
    t->head_complete = t->head.status != 0 && !interim && !redirect;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Names are lowered here so that HttpHead::header can compare them exactly. A repeated header
    // is kept as a further entry.
    t->head.headers.emplace_back(lower(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Body bytes prove that the head is final, whatever on_header concluded from its status.
  t->head_complete = true;
  if (t->stop.stop_requested()) return 0;
  if (!(*t->sink)(t->head, std::string_view(data, n))) {
    // Returning 0 for a non-empty piece makes libcurl fail with a write error. The flag lets
    // stream tell the reader's wish from a real failure.
    t->reader_stopped = true;
    return 0;
  }
  return n;
}

// libcurl calls this regularly even while no data moves, so a stop request is noticed during
// connecting or a silent wait. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->stop.stop_requested() ? 1 : 0;
}

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void*) {
  // Only libcurl's own remarks: headers and bodies may carry tokens and are never logged.
  if (type != CURLINFO_TEXT) return 0;
  std::string_view text(data, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  framework::log::debug(kConnectionTarget, "{}", text);
  return 0;
}

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
  // The comparison is exact, so callers must pass the name in lower case; the first match wins.
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
  auto value = header("content-length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // The whole value must be one number that fits: "12, 12" stops at the comma and gives none, as
  // do an empty value and an overflow.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

struct HttpClient::Impl {
  Settings settings;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, because libcurl may hold the lock of one kind while it
  // asks for another.
  std::mutex share_locks[CURL_LOCK_DATA_LAST];
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[data].unlock();
  }

  CURL* take() {
    {
      std::lock_guard guard(pool_mutex);
      if (!idle.empty()) {
        // The handle returned last is taken first, as its connections are the likeliest to be
        // still open.
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    CURL* h = curl_easy_init();
    if (!h) fail_build();
    return h;
  }

  // The reset also drops the pointers to the finished request's Transfer, error buffer, headers
  // and body, which would otherwise dangle in an idle handle. With kIdleHandles already waiting,
  // the handle is closed together with its connections.
  void give_back(CURL* h) {
    // A reset handle keeps its live connections for the next request.
    curl_easy_reset(h);
    std::lock_guard guard(pool_mutex);
    if (idle.size() < kIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

HttpClient::HttpClient(Settings settings) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->settings = std::move(settings);
  // The share is given a raw pointer to Impl. Impl lives on the heap and the client cannot be
  // copied, so that address stays good for the lock callbacks.
  impl_->share = curl_share_init();
  if (!impl_->share) fail_build();
  // Connections cannot be shared between threads; names and TLS sessions can.
  if (curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock) != CURLSHE_OK ||
      curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) != CURLSHE_OK ||
      curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get()) != CURLSHE_OK ||
      curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
    fail_build();
}

// Handles must go before the share, since libcurl will not free a share that is still in use. A
// handle lent to a running stream is not in idle, so every request must have ended before the
// client is destroyed.
HttpClient::~HttpClient() {
  for (CURL* h : impl_->idle) curl_easy_cleanup(h);
  curl_share_cleanup(impl_->share);
}

// Blocks until the answer ended, failed or was stopped. An HTTP error status such as 404 is still
// a success here and comes back in the head; the error side is for transfers that did not finish.
std::expected<HttpHead, HttpError> HttpClient::stream(const HttpRequest& request,
                                                      const BodySink& sink,
                                                      std::stop_token stop) const {
  const auto& settings = impl_->settings;
  CURL* h = impl_->take();
  Transfer t;
  t.sink = &sink;
  t.stop = std::move(stop);
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_slist* headers = nullptr;
  bool own_encoding = false;
  for (const auto& [name, value] : request.headers) {
    // Header names are case-insensitive, so the caller's spelling is lowered before the test.
    if (lower(name) == "accept-encoding") own_encoding = true;
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  if (request.body) headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
  // Without this libcurl may use signals for its time-outs, which does not work in a program with
  // many threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.https_redirects_only ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(request.timeout.value_or(settings.default_timeout).count()));
  // A caller who names its own encodings gets the body bytes as sent; otherwise libcurl negotiates
  // the encoding and unpacks the body before on_body sees it.
  if (!own_encoding) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // The progress callback is off by default, and with it the check of the stop token between body
  // pieces.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  if (framework::log::enabled(framework::log::Level::Debug, kConnectionTarget)) {
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &on_debug);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  }

  if (request.body) {
    // libcurl keeps only this pointer, so the body must stay unchanged until curl_easy_perform
    // returns. The size is given separately because a body may contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    // POSTFIELDS already makes the request a POST; for PUT and the like only the method word is
    // replaced.
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const auto started = std::chrono::steady_clock::now();
  // The callbacks run inside this call on the same thread, so the Transfer needs no lock.
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  // The status must be read before give_back, after which another thread may be using the handle.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  impl_->give_back(h);

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  if (code == CURLE_OK) {
    if (status > 0) t.head.status = static_cast<std::uint16_t>(status);
    framework::log::debug(settings.log_target, "{} {}: {} in {} ms", request.method,
                          url_host(request.url).value_or("?"), t.head.status, ms);
    return t.head;
  }

  HttpError error;
  // libcurl does not fill the buffer for every error, so the general text for the code stands in.
  error.message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  while (!error.message.empty() && (error.message.back() == '\n' || error.message.back() == '\r'))
    error.message.pop_back();
  // status is here that of the refused redirect, which separates this case from a request whose
  // own URL has an unsupported scheme.
  if (request.https_redirects_only && code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400)
    error.message = "redirected to an address that is not https";
  // Stopping is tested first: a stop in mid-body also leaves head_complete set and would otherwise
  // pass for BrokeOff.
  if (t.reader_stopped || t.stop.stop_requested()) {
    error.kind = HttpError::Kind::Stopped;
  } else if (t.head_complete) {
    error.kind = HttpError::Kind::BrokeOff;
  } else {
    error.kind = HttpError::Kind::NoAnswer;
  }
  if (error.kind != HttpError::Kind::NoAnswer) error.status = t.head.status;
  framework::log::debug(settings.log_target, "{} {}: {} after {} ms", request.method,
                        url_host(request.url).value_or("?"), error.message, ms);
  return std::unexpected(std::move(error));
}

// Collects the body through stream. On any error the part already collected is dropped and only
// the HttpError is returned.
std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                        std::stop_token stop,
                                                        std::size_t max_body) const {
  HttpResponse response;
  auto head = stream(
      request,
      [&](const HttpHead&, std::string_view chunk) {
        // The stored size never passes max_body, so the subtraction cannot wrap, as adding the
        // sizes could. With a limit of 10 and 8 bytes stored, a piece of 2 fits and a piece of 3
        // ends the request.
        if (chunk.size() > max_body - response.body.size()) return false;
        response.body.append(chunk);
        return true;
      },
      std::move(stop));
  if (!head) return std::unexpected(std::move(head.error()));
  response.head = std::move(*head);
  return response;
}

// The text needs its own scheme, as none is assumed, and a port is left out of the result. Both
// strings belong to the caller of curl_url_get; curl_free accepts the null they hold when an
// earlier step failed.
std::optional<std::string> url_host(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string s = lower(scheme);
    if (s == "http" || s == "https") {
      std::string h = lower(host);
      if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
      out = std::move(h);
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return out;
}

// Compares exactly, so the host should come in the form url_host gives: lower case and without
// brackets.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 in dotted-quad form.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t i = 0;
  // The <= lets an empty last part be seen: in "127.0.0." the index reaches the end, the part is
  // empty and the host is refused. "127.1" passes every part but counts only 2.
  while (i <= host.size()) {
    auto dot = host.find('.', i);
    auto part = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || v > 255)
      return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

}  // namespace server
