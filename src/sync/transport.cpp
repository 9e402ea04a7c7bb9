#include "sync/transport.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "framework/json.hpp"
#include "server/clerk.hpp"
#include "server/device.hpp"

namespace sync_ {
namespace {

constexpr std::chrono::seconds kRequestTimeout{60};

std::optional<std::string> error_code(const Row& body) {
  const Row& code = member(member(body, "error"), "code");
  if (code.is_string()) return code.get<std::string>();
  return std::nullopt;
}

Row parse_or_null(std::string_view body) {
  if (body.empty()) return nullptr;
  Row value = framework::json::parse<Row>(body).value_or(Row::value_t::discarded);
  return value.is_discarded() ? Row() : value;
}

}  // namespace

ServerError local_error(std::string message) {
  return {std::move(message), std::string(kLocalCode), 0};
}

std::string request_context(std::string_view method, std::string_view path) {
  std::size_t cut = std::string_view::npos, from = 0;
  for (int i = 0; i < 3; ++i) {
    cut = path.find('/', from);
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  return fmt::format("{} {}", method, path.substr(0, cut));
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::expected<Credentials, ServerError> session_token() {
  auto token = clerk::session_token();
  if (!token) return std::unexpected(ServerError{token.error().message, std::nullopt, 0});
  if (!*token) return std::unexpected(ServerError{"not signed in", "signed_out", 401});
  return Credentials{**token, server::device_id(), server::app_version(), {}};
}

std::expected<Reply, ServerError> send_request(std::string_view method, std::string_view path,
                                               const std::optional<std::string>& body,
                                               std::string_view content_type,
                                               const Credentials& credentials) {
  const std::string context = request_context(method, path);
  if (credentials.stop.stop_requested())
    return std::unexpected(ServerError{context + ": stopped", std::string(kStoppedCode), 0});
  server::HttpRequest request;
  request.method = std::string(method);
  request.url = fmt::format("{}/{}", server::base_url(), path);
  request.timeout = kRequestTimeout;
  request.headers.emplace_back("Authorization", "Bearer " + credentials.token);
  request.headers.emplace_back("X-Device-Id", credentials.device_id);
  request.headers.emplace_back("X-App-Version", credentials.app_version);
  if (body) {
    request.headers.emplace_back("Content-Type", std::string(content_type));
    request.body = *body;
  }
  auto response = server::http_client().send(request, credentials.stop);
  if (!response) {
    const bool stopped = credentials.stop.stop_requested();
    return std::unexpected(ServerError{fmt::format("{}: {}", context, response.error().message),
                                       stopped ? std::optional(std::string(kStoppedCode)) : std::nullopt, 0});
  }
  return Reply{response->status(), std::move(response->body)};
}

namespace {

std::expected<Row, ServerError> call_json_bytes(std::string_view method, std::string_view path,
                                                const std::optional<std::string>& bytes,
                                                const Credentials& credentials) {
  auto reply = send_request(method, path, bytes, bytes ? "application/json" : "", credentials);
  if (!reply) return std::unexpected(reply.error());
  Row value = parse_or_null(reply->body);
  if (reply->status >= 200 && reply->status < 300) return value;
  return std::unexpected(ServerError{request_context(method, path), error_code(value), reply->status});
}

}  // namespace

std::expected<Row, ServerError> call_json(std::string_view method, std::string_view path,
                                          const std::optional<Row>& body,
                                          const Credentials& credentials) {
  std::optional<std::string> bytes;
  if (body) bytes = body->dump(-1, ' ', false, Row::error_handler_t::replace);
  return call_json_bytes(method, path, bytes, credentials);
}

std::expected<std::vector<PushResult>, ServerError> push_rows(std::string_view kind,
                                                              const std::vector<Row>& rows,
                                                              const Credentials& credentials,
                                                              bool saved_items) {
  std::vector<PushResult> results;
  results.reserve(rows.size());
  const std::string path = fmt::format("v1/sync/{}", kind);
  std::optional<std::string> body;
  for (std::size_t at = 0; at < rows.size(); at += kPushChunk) {
    // {"items": [the chunk's rows]}, written as a dump of that object writes it, without
    // copying the rows into one.
    body.emplace(R"({"items":[)");
    for (std::size_t i = at; i < std::min(rows.size(), at + kPushChunk); ++i) {
      if (i > at) body->push_back(',');
      body->append(rows[i].dump(-1, ' ', false, Row::error_handler_t::replace));
    }
    body->append("]}");
    auto reply = call_json_bytes("POST", path, body, credentials);
    if (!reply) return std::unexpected(reply.error());
    auto list = reply->is_object() ? reply->find("results") : reply->end();
    if (list == reply->end() || !list->is_array()) continue;
    for (Row& e : *list) {
      PushResult r;
      const Row& id = member(e, "id");
      const Row& status = member(e, "status");
      r.id = id.is_string() ? upper(id.get_ref<const std::string&>()) : std::string();
      r.status = status.is_string() ? status.get<std::string>() : std::string();
      if (e.is_object() && (saved_items || r.status != "saved"))
        if (auto item = e.find("item"); item != e.end() && item->is_object()) r.item = std::move(*item);
      results.push_back(std::move(r));
    }
  }
  return results;
}

std::expected<Fetched, ServerError> fetch_page(std::string_view kind,
                                               const std::optional<std::string>& cursor,
                                               const Credentials& credentials) {
  Fetched out;
  out.cursor = cursor;
  for (int requests = 1;; ++requests) {
    std::string path = fmt::format("v1/sync/{}?limit=500", kind);
    if (out.cursor && !out.cursor->empty()) path += "&cursor=" + percent_encode(*out.cursor);
    auto reply = call_json("GET", path, std::nullopt, credentials);
    if (!reply) return std::unexpected(reply.error());
    if (const Row& items = member(*reply, "items"); items.is_array())
      for (const Row& item : items) out.items.push_back(item);
    if (const Row& next = member(*reply, "cursor"); next.is_string()) out.cursor = next.get<std::string>();
    const Row& more = member(*reply, "has_more");
    if (!(more.is_boolean() && more.get<bool>()) || requests >= kMaxPages) break;
  }
  return out;
}

std::expected<std::string, ServerError> upload_file(std::string_view kind, std::string_view id,
                                                    std::string body, std::string_view content_type,
                                                    const Credentials& credentials) {
  auto reply = send_request("PUT", fmt::format("v1/files/{}/{}", kind, id), std::move(body),
                            content_type, credentials);
  if (!reply) return std::unexpected(reply.error());
  Row value = parse_or_null(reply->body);
  const Row& key = member(value, "key");
  if (reply->status >= 200 && reply->status < 300 && key.is_string()) return key.get<std::string>();
  return std::unexpected(
      ServerError{fmt::format("PUT v1/files/{}", kind), error_code(value), reply->status});
}

void run_parallel(std::vector<std::function<void()>> jobs, std::size_t limit) {
  if (jobs.empty()) return;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) jobs[i]();
  };
  const std::size_t count = std::min(limit, jobs.size());
  if (count == 1) return worker();
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back(worker);
}

ReplyMap get_many(std::vector<std::string> paths, const std::function<void()>& on_done,
                  const Credentials& credentials) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  ReplyMap out;
  std::mutex mutex;
  std::vector<std::function<void()>> jobs;
  for (const auto& path : paths) {
    jobs.emplace_back([&, path] {
      auto reply = send_request("GET", path, std::nullopt, "", credentials);
      std::lock_guard lock(mutex);
      if (on_done) on_done();
      if (reply) out.emplace(path, std::move(*reply));
    });
  }
  run_parallel(std::move(jobs), kParallel);
  return out;
}

std::string error_message(const ServerError& error) {
  if (error.code == kLocalCode)
    return fmt::format("brisklet could not keep what came from the server on this computer ({}).",
                       error.message);
  if (error.code == kStoppedCode) return "The last sync was stopped before it finished.";
  if (error.status == 0) return "Couldn't reach brisklet's server.";
  if (error.code == "signed_out" || error.code == "sign_in_required" ||
      error.code == "invalid_token" || error.status == 401)
    return "Your sign-in expired. Sign in again to sync.";
  return fmt::format("brisklet's server answered {} ({}).", error.status, error.message);
}

}  // namespace sync_
