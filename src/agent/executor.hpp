#pragma once
// Carrying out the steps of a task plan, one after the other, stopping at the first that
// fails: opening pages and applications, copying text, notes, reminders, Gmail drafts and
// replies, Google Calendar events and Notion pages. Nothing is ever sent, posted or
// deleted: drafts and events wait for the user's own press in the other application.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "agent/agent.hpp"
#include "agent/apps.hpp"
#include "agent/taskcard.hpp"
#include "framework/app.hpp"

namespace taskcard {

// A date with a time of day (local, no zone), or a whole day.
struct When {
  bool whole_day = false;
  date::local_seconds time;  // the day's midnight for a whole day
  bool operator==(const When&) const = default;
};

// Starts a run on the blocking pool; never awaited.
void run_steps(framework::App& app, std::vector<agent::TaskStep> steps, std::uint64_t generation,
               bool quiet);
// The run itself, on the calling thread (the 1.2 s hide is left to a timer).
void run_steps_now(framework::App& app, const std::vector<agent::TaskStep>& steps,
                   std::uint64_t generation, bool quiet);
StepOutcome carry_out(framework::App& app, const agent::TaskStep& step, std::optional<std::int32_t> pid);

std::optional<std::string> web_link(std::string_view text);
std::expected<void, std::string> copy_text(framework::App& app, std::string_view text);
std::expected<void, std::string> open_link(framework::App& app, const std::string& url,
                                           const std::string& label);
std::optional<tasks::OpenTarget> find_app(std::string_view name);
std::optional<When> parse_when(std::string_view text);
std::optional<std::string> local_time_zone();
std::string text_to_html(std::string_view line);
std::string query_encode(std::string_view text);

// The addresses the Gmail and Calendar steps open.
std::string gmail_compose_url(const agent::TaskStep& step);
std::string calendar_url(const agent::TaskStep& step, const std::optional<std::string>& zone);
// "%a %-d %b, %-I:%M %p", or "%a %-d %b" for a whole day.
std::string when_text(const When& when);

}  // namespace taskcard
