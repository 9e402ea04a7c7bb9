#pragma once
// The 3D stage checks: the mock's DNA scene and a heart scene on the ready-made "heart"
// model built and pictured on the stage, a scene that tries to reach the network and the
// program and gets nothing, and a scene that never ends being stopped.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "asking/explain.hpp"
#include "selftest/checks.hpp"
#include "selftest/mock_server.hpp"

namespace selftest {

inline constexpr std::string_view kDnaQuestion = "Self-test: how does DNA copy itself?";
inline constexpr std::string_view kHeartQuestion = "Self-test: how does the heart pump?";
inline constexpr std::string_view kLockedQuestion = "Self-test: locked";
inline constexpr std::string_view kLoopQuestion = "Self-test: a loop";

// Loads the ready-made heart and runs blood along its chambers, in eight steps.
extern const std::string_view kHeartScene;
inline constexpr std::string_view kLoopScene = "bl.title('Loop');\nwhile (true) {}\n";

// The scene that reaches for the page's global object and, through it, for the network
// (a fetch, a picture, a page) and for the program's commands; `base_url` is the mock's.
std::string locked_scene(std::string_view base_url);
// How many of the locked scene's reaches are requests the web view must refuse.
inline constexpr std::uint64_t kLockedRequests = 3;

// The verdict on a scene built on the stage: "\"{title}\", {} steps, {} ms"; an outcome
// that did not draw, or drew no step, is a failure with its Outcome text.
CheckResult judge_scene_built(const std::expected<explain::Report, std::string>& outcome);

// The width and height of a picture whose format its bytes tell (JPEG or PNG), decoded
// whole; the decoder's text when it does not decode.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> picture_size(
    std::string_view bytes);

// The paths of the requests after `from` whose path holds "probe".
std::vector<std::string> probe_paths(const std::vector<MockRequest>& requests, std::size_t from);

// What the network check saw of the locked scene.
struct LockedSeen {
  std::vector<std::string> probe_paths;  // reached the mock
  bool note_made = false;
  std::expected<explain::Report, std::string> outcome = std::unexpected(std::string());
  std::uint64_t refused = 0;  // turned down by the stage while the scene ran
};
struct LockedVerdict {
  CheckResult result;
  bool push_fail = false;  // recorded as a "fail" row directly, not through `record`
};
// Requests that reached the mock fail it first, then a note the scene made, then a scene
// that did not run; a scene that ran must have had each of its requests refused by the
// stage, or one of them went where the mock could not see it.
LockedVerdict judge_locked(const LockedSeen& seen);

// "stopped: " and the first 70 characters of the error, quoted, when the loop scene ended
// in the stage's 15-second stop; none for any other result.
std::optional<std::string> loop_stopped_text(const std::expected<explain::Report, std::string>& loop);
// The verdict on the loop scene and on the scene built after it (looked at only after a
// stop).
CheckResult judge_loop(const std::expected<explain::Report, std::string>& loop,
                       const std::expected<explain::Report, std::string>& next);

// "3D stage: Claude's code built and shown" to "3D stage picture (heart)".
Flow stage_scene_rows(CheckContext& c);
// "3D stage: no network, no commands" and "3D stage: a loop that never ends is stopped".
Flow stage_limit_rows(CheckContext& c);

}  // namespace selftest
