#pragma once
// A small HTTP server on 127.0.0.1 for the server tests: answers by method and path from a
// table (fixed answers, a queue of answers, or a function) and records every request.
#include <cstdio>
#include <cstdlib>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_server {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline Pairs split_form(std::string_view s) {
  Pairs out;
  while (!s.empty()) {
    auto amp = s.find('&');
    auto piece = s.substr(0, amp);
    auto eq = piece.find('=');
    out.emplace_back(form_decode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? "" : form_decode(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    s.remove_prefix(amp + 1);
  }
  return out;
}

struct Part {
  std::string name, filename, content_type, content;
};

struct Recorded {
  std::string method, path, raw_query, body;
  // A multipart/form-data body as the server read it (the body itself then stays empty).
  std::vector<Part> parts;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  // The value of the first header of that name (any case); empty when absent.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        return v;
    return {};
  }
  bool has_header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        return true;
    return false;
  }
  Pairs form() const { return split_form(body); }
  Pairs query() const { return split_form(raw_query); }
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Pairs headers;
  // When not empty, the body is sent chunked, one write per piece.
  std::vector<std::string> chunks;
  // With chunks: the connection is dropped after them instead of ending the body.
  bool cut_off = false;
};

class LocalServer {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  LocalServer() {
    auto route = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Patch(".*", route);
    server_.Delete(".*", route);
    // One request per connection, so that stopping never waits out an idle keep-alive.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread in accept(). A
    // listener that never comes up ends the run with the reason instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server_.is_running()) {
      if (std::chrono::steady_clock::now() > limit) {
        std::fputs("local server: gave up after 20000 ms waiting for the listener to start\n",
                   stderr);
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  void on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[{method, path}] = std::move(handler);
  }
  void on(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, [reply](const Recorded&) { return reply; });
  }
  // Successive answers; the last one repeats.
  void queue(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    auto q = std::make_shared<std::deque<Reply>>(replies.begin(), replies.end());
    auto m = std::make_shared<std::mutex>();
    on(method, path, [q, m](const Recorded&) {
      std::lock_guard lock(*m);
      Reply r = q->front();
      if (q->size() > 1) q->pop_front();
      return r;
    });
  }

  std::vector<Recorded> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Recorded> requests(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<Recorded> out;
    for (const auto& r : requests_)
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    handlers_.clear();
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Recorded r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) r.raw_query = req.target.substr(q + 1);
    r.body = req.body;
    for (const auto& [name, part] : req.files) r.parts.push_back({part.name, part.filename, part.content_type, part.content});
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      auto it = handlers_.find({r.method, r.path});
      if (it != handlers_.end()) handler = it->second;
    }
    Reply reply = handler ? handler(r) : Reply{404, "", "text/plain", {}, {}};
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.chunks.empty()) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    auto chunks = std::make_shared<std::vector<std::string>>(reply.chunks);
    const bool cut_off = reply.cut_off;
    res.set_chunked_content_provider(reply.content_type,
                                     [chunks, cut_off](std::size_t, httplib::DataSink& sink) {
                                       for (const auto& c : *chunks) sink.write(c.data(), c.size());
                                       if (cut_off) return false;
                                       sink.done();
                                       return true;
                                     });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::vector<Recorded> requests_;
};

}  // namespace testing_server
