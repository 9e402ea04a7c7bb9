#pragma once
// The main check run as a table of steps in their fixed order. A step records one or more
// rows; a step whose module has not landed yet stays out of the run (it is listed with what
// it waits for and never reported).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/geometry.hpp"
#include "platform/screen.hpp"
#include "selftest/mock_server.hpp"
#include "selftest/report.hpp"

namespace framework {
class App;
}

namespace selftest {

struct CheckContext {
  framework::App& app;
  SelftestReport& report;
  const MockHandle& mock;
};

enum class Flow { Next, EndRun };

struct CheckStep {
  std::string_view name;       // the first row it records
  std::string_view waits_for;  // empty: in the run
  std::function<Flow(CheckContext&)> run;
  bool quick_ends_after = false;  // quick mode goes from here straight to the log check
  bool quick_only = false;        // runs in quick mode only, after the quick end
};

// The steps in order, the log file check last.
const std::vector<CheckStep>& main_steps();
// The steps of the run: every step not waiting, and in quick mode nothing between the
// quick end and the log check.
std::vector<const CheckStep*> steps_in_run(const std::vector<CheckStep>& steps, bool quick);
// "BRISKLET_SELFTEST_QUICK" is exactly "1".
bool quick_mode();

// ---- The ask about the drawn mark ----------------------------------------------------------

inline constexpr std::string_view kMarkQuestion = "How does the F-35B hover?";

using PictureSaver =
    std::function<std::expected<void, std::string>(const platform::Picture& picture)>;
// Standard base64, padded to whole groups of four or not padded at all; the failure says
// what is wrong and where.
std::expected<std::string, std::string> decode_base64(std::string_view text);
std::string decode_error_text(std::string_view error);
std::string image_error_text(std::string_view error);
// The ask request of the drawn mark, looked at in a fixed order; the first finding is the
// failure. The decoded picture is handed to `save` before its text is read.
std::expected<platform::Picture, std::string> inspect_ask_request(
    const MockRequest& request, std::string_view question, const PictureSaver& save);
// The mark's context text must end the request's text and hold the recognised words.
CheckResult judge_mark_words(std::string_view context,
                             const std::optional<std::string>& request_text);
// How much of `mark` the card's rectangle shrunk by `inset` on every side covers (0 to 1).
double covered_fraction(const framework::Rect& card, double inset, const framework::Rect& mark);
// The question box submitted, its request, the words of the mark, the live card picture.
Flow ask_request_rows(CheckContext& c);
Flow card_beside_mark(CheckContext& c);

// The "Log file" row. `asked`: whether an ask ran, so that its "ask: answered" line must be
// in the file.
void check_log_file(framework::App& app, SelftestReport& report, SignInMock& signin,
                    bool asked);
// The check's verdict on a log text (the row's detail without the path).
CheckResult judge_log_text(std::string_view path, std::string_view text,
                           const std::vector<std::string>& secrets, bool asked);

}  // namespace selftest
