#include "server/stream.hpp"

#include <fmt/format.h>

#include "server/sse.hpp"

namespace server {

std::expected<std::string, ServerError> stream_messages(
    const AuthContext& context, const framework::Json& body, AskKind kind,
    const std::function<bool(std::string_view text)>& on_text, std::stop_token stop) {
  if (!context.session_token) return std::unexpected(signed_out_error());
  HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/v1/claude/messages?kind={}", base_url(), kind_name(kind));
  add_device_headers(request, context);
  request.timeout = std::chrono::seconds(kind_timeout(kind));
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Accept", "text/event-stream");
  request.headers.emplace_back("Accept-Encoding", "identity");
  request.headers.emplace_back("Authorization", "Bearer " + *context.session_token);
  request.headers.emplace_back("anthropic-version", std::string(kAnthropicVersion));
  request.headers.emplace_back("anthropic-beta", std::string(kAnthropicBeta));
  // Text read from the desktop can still hold bytes that are not UTF-8; writing them as
  // U+FFFD sends the request, where the strict writer would throw on this thread.
  request.body = body.dump(-1, ' ', false, framework::Json::error_handler_t::replace);

  // A stop request ends the reading between two lines, not only between two chunks: the
  // caller is gone and its callback must not run again.
  StreamReader reader([&](std::string_view text) {
    if (stop.stop_requested()) return false;
    return on_text(text);
  });
  const auto cancelled = [] {
    return std::unexpected(mark_final(error_from_message("The answer was cancelled.")));
  };
  std::string error_body;  // the body of an answer other than 200, read whole
  constexpr std::size_t kErrorBodyLimit = 1 << 20;
  auto head = http_client().stream(
      request,
      [&](const HttpHead& h, std::string_view chunk) {
        if (h.status != 200) {
          if (error_body.size() + chunk.size() > kErrorBodyLimit) return false;
          error_body.append(chunk);
          return true;
        }
        return reader.feed(chunk);
      },
      stop);

  if (stop.stop_requested()) return cancelled();
  if (!head) {
    const auto& e = head.error();
    if (e.kind == HttpError::Kind::NoAnswer)
      return std::unexpected(error_from_message(fmt::format(
          "Couldn't reach brisklet's server: {}. Check the connection and try again.", e.message)));
    if (e.status != 200) {
      // The error answer's body could not be read whole: it counts as empty.
      return std::unexpected(claude_error_message(e.status, ""));
    }
    if (e.kind == HttpError::Kind::Stopped) return reader.result(kind);
    return std::unexpected(
        error_from_message(fmt::format("The answer broke off: {}. Try again.", e.message)));
  }
  if (head->status != 200) return std::unexpected(claude_error_message(head->status, error_body));
  reader.finish();
  return reader.result(kind);
}

}  // namespace server
