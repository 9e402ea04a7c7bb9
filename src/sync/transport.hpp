#pragma once
// Every request sync makes to the maker's server: one authorised request, a JSON call on
// top of it, and the exchanges the passes are built of (push, paged fetch, upload, many
// downloads at once), plus the words a failure shows to the user.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "server/server.hpp"
#include "sync/rows.hpp"

namespace sync_ {

using server::ServerError;

// What every request carries. `stop` ends requests early (the sign-out check gives up on a
// pass); a stopped request fails like one that got no answer.
struct Credentials {
  std::string token;
  std::string device_id;
  std::string app_version;
  std::stop_token stop;
};

struct Reply {
  std::uint16_t status = 0;
  std::string body;
};

struct PushResult {
  std::string id;
  std::string status;
  std::optional<Row> item;
};

struct Fetched {
  std::vector<Row> items;
  std::optional<std::string> cursor;
};

inline constexpr std::size_t kPushChunk = 200;
inline constexpr int kMaxPages = 1000;
inline constexpr std::size_t kParallel = 8;

// A failure here on this computer (a disk that refuses a write, a record the store will not
// take), told apart from the server's failures by this code.
inline constexpr std::string_view kLocalCode = "local";
// A pass ended by its stop token (the sign-out check's time limit, the program ending):
// nothing failed, the pass was cut short.
inline constexpr std::string_view kStoppedCode = "stopped";
ServerError local_error(std::string message);

std::expected<Credentials, ServerError> session_token();
std::expected<Reply, ServerError> send_request(std::string_view method, std::string_view path,
                                               const std::optional<std::string>& body,
                                               std::string_view content_type,
                                               const Credentials& credentials);
std::expected<Row, ServerError> call_json(std::string_view method, std::string_view path,
                                          const std::optional<Row>& body,
                                          const Credentials& credentials);
// With `saved_items` false, the server's row is kept only for the results that are not
// "saved" (a pass that reads the rows of stale answers alone need not hold every row sent).
std::expected<std::vector<PushResult>, ServerError> push_rows(std::string_view kind,
                                                              const std::vector<Row>& rows,
                                                              const Credentials& credentials,
                                                              bool saved_items = true);
std::expected<Fetched, ServerError> fetch_page(std::string_view kind,
                                               const std::optional<std::string>& cursor,
                                               const Credentials& credentials);
std::expected<std::string, ServerError> upload_file(std::string_view kind, std::string_view id,
                                                    std::string body, std::string_view content_type,
                                                    const Credentials& credentials);
using ReplyMap = std::map<std::string, Reply>;
ReplyMap get_many(std::vector<std::string> paths, const std::function<void()>& on_done,
                  const Credentials& credentials);
// Runs `jobs` with at most `limit` at a time on threads of their own; returns when all ended.
void run_parallel(std::vector<std::function<void()>> jobs, std::size_t limit);

std::string error_message(const ServerError& error);
// "GET v1/files/notes": the method and the path cut after its third segment.
std::string request_context(std::string_view method, std::string_view path);
std::string percent_encode(std::string_view text);

}  // namespace sync_
