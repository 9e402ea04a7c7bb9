#pragma once
// An in-process stand-in for the maker's sync API on 127.0.0.1: rows per kind with a
// revision each, feeds paged by revision cursors, pushes answered "saved" or "stale" by
// their "updated_at", note files by id. Records every request. Used by the sync tests and
// the sync benchmark. A page of a feed costs the rows it holds, however many the kind has
// (an index by revision), as a real server's indexed query does, and a row or a file is found
// by its id in a hash table, so that a request costs the same in a large store.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_sync {

using Row = nlohmann::json;

struct Request {
  std::string method, path, query, body;
};

class Server {
 public:
  // A hook may answer a request itself (return true) before the fake's own handling. A
  // request can reach the hook after the test that set it has ended (a request abandoned
  // by the client is still read by a worker later), so a hook owns what it reads and never
  // waits without a limit: a worker stuck in one keeps the server's destructor from joining.
  using Hook = std::function<bool(const httplib::Request&, httplib::Response&)>;

  struct Options {
    // Connections stay open between requests (as a remote server's do), so that a client
    // that keeps its connections makes one per handle, not one per request. Off, each
    // connection carries one request.
    bool keep_alive = false;
  };

  Server() : Server(Options{}) {}
  explicit Server(Options options) {
    auto route = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    http_.Get(".*", route);
    http_.Post(".*", route);
    http_.Put(".*", route);
    http_.Delete(".*", route);
    // A connection kept open holds a worker while it waits for its next request: there are
    // enough of them for every connection a pass keeps (8 uploads and the pass's own).
    http_.set_keep_alive_max_count(options.keep_alive ? 1'000'000 : 1);
    const std::size_t workers = options.keep_alive ? 32 : 12;
    http_.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // Without delay: on a connection kept open, a reply's head and body written apart would
    // otherwise wait for the client's delayed acknowledgement.
    http_.set_socket_options([this, nodelay = options.keep_alive](int sock) {
      httplib::default_socket_options(sock);
      if (nodelay) {
        const int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      listener_ = sock;
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) fail("no port on 127.0.0.1");
    // A pass opens a connection per request from up to 8 threads at once; the library's queue
    // of 5 connections waiting to be taken overflows now and then, and a connection refused
    // so waits out a second before its retry (the floor's one handle never meets that).
    if (listener_ >= 0) ::listen(listener_, 128);
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // A listener that never comes up would otherwise keep every test waiting here.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http_.is_running()) {
      if (std::chrono::steady_clock::now() > limit) fail("the listener did not start within 10 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~Server() {
    http_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Off: replies go uncompressed whatever the client accepts. The benchmark turns it off, as
  // a remote server compresses on its own machine; the tests keep it on, so that the client
  // reads compressed replies.
  void set_compression(bool on) { compress_ = on; }

  // Stores a row as if another computer had pushed it.
  void put_row(const std::string& kind, Row row) {
    std::lock_guard lock(mutex_);
    store(kind, std::move(row));
  }
  std::map<std::string, Row> rows(const std::string& kind) {
    std::lock_guard lock(mutex_);
    const auto& kept = rows_[kind];
    return {kept.begin(), kept.end()};
  }
  std::map<std::string, std::string> files() {
    std::lock_guard lock(mutex_);
    return {files_.begin(), files_.end()};
  }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count(const std::string& method, const std::string& path_prefix) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : requests_)
      if (r.method == method && r.path.rfind(path_prefix, 0) == 0) ++n;
    return n;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  void set_hook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  void reset() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    by_revision_.clear();
    files_.clear();
    requests_.clear();
    hook_ = {};
    revision_ = 0;
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "fake sync server: %s\n", what);
    std::abort();
  }

  static std::int64_t ms(const Row& v) { return v.is_number() ? v.get<std::int64_t>() : 0; }

  // The row as kept.
  const Row& store(const std::string& kind, Row row) {
    const std::int64_t revision = ++revision_;
    row["revision"] = revision;
    const std::string id = row["id"].get<std::string>();
    auto& kept = rows_[kind];
    auto& index = by_revision_[kind];
    if (auto it = kept.find(id); it != kept.end()) index.erase(it->second["revision"].get<std::int64_t>());
    index.emplace_hint(index.end(), revision, id);  // the newest revision
    Row& at = kept[id];
    at = std::move(row);
    return at;
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      requests_.push_back({req.method, req.path, query, req.body});
      hook = hook_;
    }
    if (hook && hook(req, res)) return;
    std::lock_guard lock(mutex_);
    const std::string& p = req.path;
    if (p == "/v1/me") return json(res, {{"user", {{"id", "user-1"}}}});
    if (p.rfind("/v1/sync/", 0) == 0) {
      const std::string kind = p.substr(9);
      if (req.method == "GET") return feed(req, res, kind);
      Row body = Row::parse(req.body);
      Row results = Row::array();
      for (auto& item : body["items"]) {
        const std::string id = item["id"].get<std::string>();
        auto& kept = rows_[kind];
        if (auto it = kept.find(id); it != kept.end() && ms(it->second["updated_at"]) > ms(item["updated_at"])) {
          results.push_back({{"id", id}, {"status", "stale"}, {"item", it->second}});
        } else {
          results.push_back({{"id", id}, {"status", "saved"}, {"item", store(kind, std::move(item))}});
        }
      }
      return json(res, {{"results", results}});
    }
    // The answers and pictures of explanations and 3D diagrams, kept as "<kind>/<name>".
    for (const std::string kind : {"answers", "thumbs"}) {
      const std::string prefix = "/v1/files/" + kind + "/";
      if (p.rfind(prefix, 0) != 0) continue;
      const std::string key = kind + "/" + p.substr(prefix.size());
      if (req.method == "PUT") {
        files_[key] = req.body;
        return json(res, {{"key", "u/user-1/" + key}});
      }
      if (req.method == "DELETE") {
        files_.erase(key);
        return json(res, {{"ok", true}});
      }
      auto it = files_.find(key);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
      return;
    }
    if (p.rfind("/v1/files/notes/", 0) == 0) {
      const std::string id = p.substr(16);
      if (req.method == "PUT") {
        files_[id] = req.body;
        return json(res, {{"key", "u/user-1/notes/" + id}});
      }
      auto it = files_.find(id);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, json_type());
      return;
    }
    res.status = 404;
  }

  void feed(const httplib::Request& req, httplib::Response& res, const std::string& kind) {
    const std::int64_t after = req.has_param("cursor") ? std::stoll(req.get_param_value("cursor")) : 0;
    const std::size_t limit = req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 500;
    const auto& kept = rows_[kind];
    const auto& index = by_revision_[kind];
    Row items = Row::array();
    std::int64_t cursor = after;
    auto it = index.upper_bound(after);
    for (std::size_t n = 0; it != index.end() && n < limit; ++it, ++n) {
      items.push_back(kept.at(it->second));
      cursor = it->first;
    }
    const bool more = it != index.end();
    json(res, {{"items", items}, {"cursor", std::to_string(cursor)}, {"has_more", more}});
  }

  // The library compresses "application/json" alone of the two (an exact match of the type).
  const char* json_type() const { return compress_ ? "application/json" : "application/json; charset=utf-8"; }
  void json(httplib::Response& res, const Row& body) const { res.set_content(body.dump(), json_type()); }

  httplib::Server http_;
  int port_ = 0;
  int listener_ = -1;  // the listening socket, once made
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::unordered_map<std::string, Row>> rows_;
  std::map<std::string, std::map<std::int64_t, std::string>> by_revision_;  // kind: revision → id
  std::unordered_map<std::string, std::string> files_;
  std::vector<Request> requests_;
  Hook hook_;
  std::int64_t revision_ = 0;
  std::atomic<bool> compress_{true};
};

}  // namespace fake_sync
