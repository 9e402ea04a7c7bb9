#pragma once
// The pieces the explain road's files share: the request with its single retry, the
// failure ending, the end of a flat drawing and the two roads themselves. Not for use
// outside the explain road.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "asking/explain.hpp"
#include "framework/app.hpp"
#include "framework/json.hpp"
#include "server/asks.hpp"
#include "server/server.hpp"

namespace explain::road {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_since(Clock::time_point start);
// Keeps the report as the last one, provided the run is still current.
void store_report(framework::App& app, std::uint64_t generation, Report report);
bool still_current(framework::App& app, std::uint64_t generation, std::stop_token stop);
DiagramHooks* diagram_hooks(framework::App& app);

// What the request is made of, read from the state when it is sent.
struct Asked {
  std::string question;
  std::string context;
  std::optional<std::string> picture;
};
Asked asked_now(framework::App& app);

// The sign-in token and the ask's source for the request headers.
std::expected<server::AuthContext, server::ServerError> request_headers(framework::App& app);

// Sends the body once, and once more after the pause when the first attempt failed before
// any text arrived and the failure is one worth retrying. Returns the stop reason.
using OnText = std::function<bool(std::string_view)>;
std::expected<std::string, server::ServerError> ask_model(
    framework::App& app, const server::AuthContext& context, const framework::Json& body,
    server::AskKind kind, const OnText& on_text, std::uint64_t generation, std::stop_token stop);

void fail(framework::App& app, std::uint64_t generation, Report report,
          const server::ServerError& error);
// Ends a drawing the overlay took; true when it was drawn.
bool finish_flat(framework::App& app, const std::string& question, bool is_3d,
                 const std::string& reply, std::uint64_t generation, Report report,
                 Clock::time_point started);

void run_flat(framework::App& app, const std::string& question_text, Clock::time_point started,
              std::uint64_t generation, std::stop_token stop, std::vector<std::string> notes);
void run_3d(framework::App& app, const std::string& question_text, Clock::time_point started,
            std::uint64_t generation, std::stop_token stop);

}  // namespace explain::road
