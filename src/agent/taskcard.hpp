#pragma once
// The task card: its managed state, the view the task page draws (event "task-view"), the
// window "task", the job that plans a typed task, the page's events and the hand-over of a
// typed request from the marking.
//
// The generation number is the card's identity: every start and every hide adds one, and
// each asynchronous writer (the planning job, the executor, fail) compares the number it
// was started with before it writes, so results of a closed or replaced card are dropped.
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent.hpp"
#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "framework/json.hpp"
#include "platform/accessibility.hpp"

namespace lib {
class Commands;
}

namespace taskcard {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::taskcard";
inline constexpr double kWidth = 514;
inline constexpr double kDefaultHeight = 230;
// The modifier key of the shortcuts this desktop uses for paste and confirm.
inline constexpr std::string_view kKeySymbol = "Ctrl";

struct StepOutcome {
  std::string message;
  std::optional<std::string> link;
  bool ok = false;
  bool operator==(const StepOutcome&) const = default;
};

struct TaskView {
  std::string phase;  // "thinking", "ready", "info", "failed", "running", "done"
  std::string typed;
  std::string context;
  std::string icon;
  std::string title;
  std::string say;
  std::string draft;
  std::string draftLabel;
  std::vector<std::string> lines;
  std::vector<std::string> notes;
  std::string result;
  std::optional<std::string> link;
  bool canRetry = false;
  std::string key;
  std::uint64_t run = 0;
  bool operator==(const TaskView&) const = default;
};
framework::Json to_json(const TaskView& view);

struct TaskState {
  std::mutex mutex;
  std::optional<framework::Rect> region;  // physical pixels of the desktop, as the marking has it
  std::string typed;
  std::string marked;
  std::string selected;
  TaskView view;
  std::vector<StepOutcome> outcomes;
  std::string reply_text;
  std::optional<agent::TaskPlan> plan;
  std::optional<agent::PlannerInput> planner_input;
  std::optional<std::string> test_plan;
  std::optional<std::int32_t> front_pid;
  std::uint64_t generation = 0;
  double page_height = 0;
  bool has_mark = false;
  bool test_mode = false;
};

// What the card needs of the rest of the program and of the desktop; lib wires the real
// ones, tests their fakes. An empty member means the facility is not there.
struct Hooks {
  // A question after all: to the ask, keeping the marking's picture when keep_mark is set.
  std::function<void(framework::App&, const std::string& question, bool keep_mark)> ask;
  // The prompt context text of the current marking (the ask's own builder).
  std::function<std::string(framework::App&)> marked_text;
  // The front window's context; blocking, run on the pool.
  std::function<platform::accessibility::FrontWindowContext(framework::App&)> front_context;
  // The Gmail reply's desktop work, each blocking: whether other applications' buttons may
  // be pressed (the accessibility service is on), then the steps.
  std::function<bool()> may_press;
  std::function<bool(std::int32_t pid)> activate_app;
  std::function<bool(std::int32_t pid, const std::vector<std::string>& labels)> press_button;
  std::function<bool(std::int32_t pid)> focus_is_text_box;
  std::function<bool(std::int32_t pid)> paste;  // false when nothing was pasted
};

// The program's facilities (front window context, the Gmail reply's accessibility work).
Hooks desktop_hooks();

// The managed state, held locked. A missing state ends the process.
struct Locked {
  std::unique_lock<std::mutex> guard;
  TaskState* state;
  TaskState* operator->() const { return state; }
  TaskState& operator*() const { return *state; }
};
Locked lock_state(framework::App& app);

void start(framework::App& app, std::string_view typed, bool has_mark,
           std::optional<framework::Rect> region, std::string marked, std::string selected);
void fail(framework::App& app, std::uint64_t generation, const std::string& message, bool can_retry);
void hide_window(framework::App& app);
void emit_view(framework::App& app);
TaskView build_view(framework::App& app);
std::string current_phase(framework::App& app);
bool is_window_visible(framework::App& app);
std::expected<framework::Window, std::string> ensure_window(framework::App& app);
void place_window(framework::App& app, const framework::Window& window,
                  const std::optional<framework::Rect>& region, double height);
// A fixed planner reply instead of the model (none: the model is asked), and with
// `test_mode` set, steps recorded instead of carried out.
void set_test_hooks(framework::App& app, std::optional<std::string> plan, bool test_mode);

// The planning job of one card (runs on the blocking pool; never awaited).
void run_task(framework::App& app, std::uint64_t generation);
// The clean-up of a task plan against what the planner was told.
void clean_plan(agent::TaskPlan& plan, const agent::PlannerInput& input);
// The safety note for a typed request, if it asks to send, delete or pay.
std::optional<std::string> safety_note(std::string_view typed);
// The line the card shows for a step.
std::string step_line(const agent::TaskStep& step, bool notion_connected, std::string_view page_name);
std::string_view step_icon(agent::TaskAction action);
std::string_view draft_label(agent::TaskAction action);
// The context line: the application, then the page's host or the window title.
std::string context_line(std::string_view app, std::string_view window, std::string_view link);
// "%A, %-d %B %Y, %H:%M (zone)" of now.
std::string today_text();

// The page's events.
std::expected<void, std::string> handle_event(framework::App& app, const framework::Json& event);
void run_confirmed(framework::App& app, std::optional<std::string> draft);

// The marking's typed request: an open request is opened at once, a task (with the agent's
// switch on) starts the card; true when it was taken either way.
bool take_typed_request(framework::App& app, const std::string& question);

// task_event.
void register_commands(lib::Commands& commands);

}  // namespace taskcard
