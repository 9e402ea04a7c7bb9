#pragma once
// Streamed model answers: one request whose server-sent events are read as they arrive,
// each piece of text going to the caller the moment its line is complete.
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "framework/json.hpp"
#include "server/asks.hpp"
#include "server/server.hpp"

namespace server {

// Posts `body` (from build_messages_body) as `kind` and reads the answer. `on_text` runs on
// the calling thread between two reads, once per text event in order; it returns false to
// end the request early, which then succeeds with the stop reason so far. A stop request
// closes the connection at once and on_text is not called again. One attempt: the caller
// retries. Returns the stop reason, or the failure for the user.
std::expected<std::string, ServerError> stream_messages(
    const AuthContext& context, const framework::Json& body, AskKind kind,
    const std::function<bool(std::string_view text)>& on_text, std::stop_token stop = {});

}  // namespace server
