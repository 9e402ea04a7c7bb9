#pragma once
// The task agent's text side: telling a typed task from a question, what the planner is
// told, the planner's request body, and reading its reply into a plan. Pure functions; no
// state and no I/O.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"

namespace agent {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::agent";

// ---- Classifier ----------------------------------------------------------------------------

// Lower-cased (full Unicode), ’ as ', the eleven punctuation marks as spaces, words joined
// by single spaces.
std::string normalise(std::string_view text);
// True when the typed text reads as a small task for the task card.
bool is_task(std::string_view typed);

// ---- Texts ---------------------------------------------------------------------------------

// Characters are Unicode scalar values; a stray byte counts as one.
std::size_t char_count(std::string_view text);
// The first `n` characters, with no mark added.
std::string cut_chars(std::string_view text, std::size_t n);
// White space (ASCII and Unicode) removed at both ends.
std::string trimmed(std::string_view text);

// ---- Plans ---------------------------------------------------------------------------------

// In this order: the icon and label tables and the executor go by it.
enum class TaskAction {
  OpenUrl,
  OpenApp,
  CopyText,
  ShowText,
  GmailCompose,
  GmailReply,
  NotionPage,
  Note,
  Reminder,
  CalendarEvent,
};
inline constexpr std::size_t kActionCount = 10;
std::string_view action_name(TaskAction action);

enum class TaskKind { Task, Question, NotPossible };

struct TaskStep {
  TaskAction action = TaskAction::ShowText;
  std::string url, app, to, subject, title, text, start, end;
  bool operator==(const TaskStep&) const = default;
};

struct TaskPlan {
  std::string title;
  std::string say;
  std::string reason;
  std::vector<TaskStep> steps;
  std::vector<std::string> notes;
  TaskKind kind = TaskKind::NotPossible;
  bool operator==(const TaskPlan&) const = default;
};

struct PlannerInput {
  std::string typed, app, window, link, selected, screen_text, text_source, marked, notion_page,
      today, computer;
  bool notion_connected = false;
  bool operator==(const PlannerInput&) const = default;
};

inline constexpr std::string_view kNotReadable = "The plan was not readable JSON.";

framework::Json plan_request(const PlannerInput& input);
std::string user_message(const PlannerInput& input);
// The system prompt with its two placeholders filled in.
std::string system_prompt(std::string_view computer);
std::expected<TaskPlan, std::string> read_plan(std::string_view reply);
// A string member trimmed, a number as its decimal text, anything else empty.
std::string json_text(const framework::Json& value, std::string_view key);
std::optional<TaskAction> parse_action(std::string_view name);

// The next e-mail address of a To text (pieces between commas, semicolons, blanks, "<" and
// ">" with one "@" not first, a "." after it and no "." at the end); `rest` moves past it.
std::optional<std::string> next_email_address(std::string_view& rest);
std::vector<std::string> email_addresses(std::string_view to);

}  // namespace agent
