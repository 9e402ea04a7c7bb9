/*
 * Carries one typed request from planning to its card window and, where needed, through the user's
 * confirmation to the executor. start records the request and posts run_task to a worker, which
 * gathers context, gets a plan, cleans it and shows a refusal, hands over a question or offers the
 * task. The page answers through task_event, and a confirm runs the stored plan. All of this
 * shares TaskState behind one mutex, and its generation number rises with each start or hide, so a
 * late job sees it is stale and leaves the card alone. The lock is released before the view is
 * sent, because emit_view takes it again.
 */
#include "agent/taskcard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <thread>

#include <date/tz.h>

#include "agent/executor.hpp"
#include "agent/notion.hpp"
#include "agent/open_request.hpp"
#include "base/commands.hpp"
#include "framework/log.hpp"
#include "marking/mark.hpp"
#include "notes/notes_store.hpp"
#include "platform/clock.hpp"
#include "platform/time_zone.hpp"
#include "server/asks.hpp"
#include "server/clerk.hpp"
#include "services/notice.hpp"
#include "services/placement.hpp"
#include "services/settings.hpp"
#include "store/text.hpp"

namespace taskcard {
namespace {

using agent::TaskAction;
using agent::TaskKind;
using agent::TaskPlan;
using agent::TaskStep;
using framework::Json;

constexpr std::string_view kOpen = "\u201C";
constexpr std::string_view kClose = "\u201D";

std::string curly(std::string_view text) { return std::string(kOpen) + std::string(text) + std::string(kClose); }

Hooks* hooks_of(framework::App& app) { return app.try_state<Hooks>(); }

bool is_open_or_show(TaskAction a) {
  return a == TaskAction::OpenUrl || a == TaskAction::OpenApp || a == TaskAction::ShowText;
}


// The caller must hold the state's lock and must already have set typed and generation, since both
// are copied into the new view.
void reset_view(TaskState& st) {
  TaskView v;
  v.phase = "thinking";
  v.typed = st.typed;
  v.icon = "sparkles";
  v.title = "Working it out\u2026";
  v.key = std::string(kKeySymbol);
  v.run = st.generation;
  st.view = std::move(v);
}

// Text that does not parse as a URL gives an empty host, which the callers treat as having no host
// to show.
std::string host_of(std::string_view link) {
  auto url = tasks::parse_url(link);
  return url ? url->host : std::string();
}

}  // namespace

// The keys are what the page reads, so a rename here needs the same change there. A missing link
// is sent as null, not left out.
Json to_json(const TaskView& v) {
  Json j = Json::object();
  j["phase"] = v.phase;
  j["typed"] = v.typed;
  j["context"] = v.context;
  j["icon"] = v.icon;
  j["title"] = v.title;
  j["say"] = v.say;
  j["draft"] = v.draft;
  j["draftLabel"] = v.draftLabel;
  j["lines"] = v.lines;
  j["notes"] = v.notes;
  j["result"] = v.result;
  j["link"] = v.link ? Json(*v.link) : Json(nullptr);
  j["canRetry"] = v.canRetry;
  j["key"] = v.key;
  j["run"] = v.run;
  return j;
}

// The lock is held for as long as the returned value lives. The mutex is not recursive: calling
// emit_view, hide_window, fail or another function that locks while holding it would hang the
// thread, hence the small scopes throughout this code.
Locked lock_state(framework::App& app) {
  auto* st = app.try_state<TaskState>();
  if (!st) {
    framework::log::error(kLogTarget, "task: the task state is not managed");
    // abort does not run normal shutdown, so the log is flushed first or the reason could be lost.
    framework::log::flush();
    std::abort();
  }
  return Locked{std::unique_lock<std::mutex>(st->mutex), st};
}

// The window is built once and found again by its label afterwards. The height of 260 is only a
// starting value; place_window sets the real frame.
std::expected<framework::Window, std::string> ensure_window(framework::App& app) {
  if (auto w = app.window("task")) return *w;
  return app.build_window(framework::floating_window("task", "task.html", "brisklet", {kWidth, 260}));
}

void place_window(framework::App& app, const framework::Window& window,
                  const std::optional<framework::Rect>& region, double height) {
  auto screens = mark::screens_of(app);
  std::optional<framework::Point> remembered;
  // The remembered monitor is copied out under the mark's own lock, which is released before the
  // look-ups below.
  if (auto* ms = app.try_state<mark::MarkState>()) {
    std::lock_guard lock(ms->mutex);
    if (ms->monitor) remembered = framework::Point{double(ms->monitor->x), double(ms->monitor->y)};
  }
  std::optional<mark::Monitor> monitor;
  // The monitor under the centre of the marked region comes first, then the one under the pointer,
  // then the primary one. With none of them the window stays where it is.
  if (region)
    monitor = mark::monitor_at_point(screens.monitors, remembered, region->x + region->width / 2,
                                     region->y + region->height / 2);
  if (!monitor) monitor = mark::monitor_under_cursor(screens);
  if (!monitor) monitor = screens.primary;
  if (!monitor) return;
  // A scale of zero or less would give the window no size, so it counts as 1.
  const double s = monitor->scale > 0 ? monitor->scale : 1.0;
  const auto& m = monitor->frame;
  framework::Rect frame;
  if (region) {
    frame = mark::compute_beside_frame(m, region, s, kWidth, height);
  } else {
    // With no region the card is centred near the top. Lengths are multiplied by the scale: at
    // scale 2 the gap of 34 becomes 68 pixels. The height is capped at that of the monitor.
    frame.width = kWidth * s;
    frame.x = m.x + (m.width - kWidth * s) / 2;
    frame.y = m.y + 34 * s;
    frame.height = std::min(height * s, m.height);
  }
  mark::apply_window_frame(window, frame, s);
}

// The view is copied under the lock and sent after its release. It sends whatever is current, so a
// call from an outdated job merely repeats the present view.
void emit_view(framework::App& app) {
  Json payload;
  {
    auto st = lock_state(app);
    payload = to_json(st->view);
  }
  app.emit_to("task", "task-view", payload);
}

TaskView build_view(framework::App& app) {
  auto st = lock_state(app);
  return st->view;
}

std::string current_phase(framework::App& app) {
  auto st = lock_state(app);
  return st->view.phase;
}

// A window that was never built counts as not visible.
bool is_window_visible(framework::App& app) {
  auto w = app.window("task");
  return w && w->is_visible();
}

// A plan set here is read by run_task in place of the planner's reply, so no session or network is
// used for planning. None brings the real planner back.
void set_test_hooks(framework::App& app, std::optional<std::string> plan, bool test_mode) {
  auto st = lock_state(app);
  st->test_mode = test_mode;
  st->test_plan = std::move(plan);
}

void start(framework::App& app, std::string_view typed, bool has_mark,
           std::optional<framework::Rect> region, std::string marked, std::string selected) {
  std::uint64_t generation;
  {
    auto st = lock_state(app);
    // Raising the number first makes any job still running outdated. Everything left from the
    // earlier request is cleared under the same lock, so no reader sees the new words beside the
    // old plan.
    generation = ++st->generation;
    st->typed = agent::trimmed(typed);
    st->has_mark = has_mark;
    st->region = region;
    st->marked = std::move(marked);
    st->selected = std::move(selected);
    st->plan.reset();
    st->planner_input.reset();
    st->outcomes.clear();
    st->reply_text.clear();
    reset_view(*st);
  }
  // The request's words stay out of the log: it may hold anything the user typed.
  framework::log::info(kLogTarget, "task: planning a request of {} characters",
                       agent::char_count(typed));
  // A window that cannot be built does not stop the request: planning is posted below either way.
  if (auto window = ensure_window(app)) {
    emit_view(app);
    std::optional<framework::Rect> where;
    double height;
    {
      auto st = lock_state(app);
      where = st->region;
      // The last height the page reported is reused, so that the card opens near its final size;
      // before any report the default serves.
      height = st->page_height > 0 ? st->page_height : kDefaultHeight;
    }
    // The window is placed before it is shown, so it does not first appear at an old position.
    place_window(app, *window, where, height);
    window->show();
    window->focus();
  }
  // Planning blocks on the network and the keychain, so it runs away from this thread. Both
  // callbacks carry the generation, so a failure that arrives after a newer start does not touch
  // the new card. They hold app by reference, so it must outlive the job.
  app.runtime().post_blocking(
      [&app, generation] { run_task(app, generation); },
      [&app, generation](const std::string& cause) {
        fail(app, generation, fmt::format("brisklet could not plan this task. Try again. [{}]", cause),
             true);
      });
}

void fail(framework::App& app, std::uint64_t generation, const std::string& message, bool can_retry) {
  // Logged before the generation check, so the failure of an outdated job still leaves a trace
  // although the card is not changed.
  framework::log::warn(kLogTarget, "task: {}", message);
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    st->view.result = message;
    st->view.canRetry = can_retry;
    st->view.phase = "failed";
  }
  emit_view(app);
}

void hide_window(framework::App& app) {
  {
    auto st = lock_state(app);
    // Hiding also cancels: the running job finds another number at its next check and stops. Any
    // call to hide_window therefore ends the current run.
    ++st->generation;
  }
  if (auto w = app.window("task")) w->hide();
}

// ---- The planning job ------------------------------------------------------------------------

std::string context_line(std::string_view app, std::string_view window, std::string_view link) {
  std::vector<std::string> parts;
  if (!app.empty()) parts.emplace_back(app);
  std::string host = link.empty() ? std::string() : host_of(link);
  while (host.starts_with("www.")) host.erase(0, 4);
  if (!host.empty())
    parts.push_back(host);
  else if (!window.empty() && window != app)
    parts.push_back(agent::cut_chars(window, 48));
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " \u00B7 ";
    out += p;
  }
  return out;
}

std::string today_text() {
  static constexpr std::array<const char*, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March", "April", "May", "June", "July",
      "August", "September", "October", "November", "December"};
  // The program's clock in the program's zone, the same the reminders store and the
  // executor read the plan's times in.
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(platform::clock().wall());
  const date::time_zone& tz = platform::local_zone();
  const auto info = tz.get_info(now);
  // Adding the zone's offset turns the instant into local wall time. Flooring to days then gives
  // the date, and the remainder is the time of day.
  const auto local = date::local_seconds((now + info.offset).time_since_epoch());
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd(day);
  const date::weekday wd(day);
  const date::hh_mm_ss hms(local - day);
  std::string zone;
  if (auto name = local_time_zone()) {
    zone = *name;
  } else {
    // Without a zone name the offset is written out. For -12600 seconds the sign is taken first,
    // then 12600 gives 3 hours and 30 minutes: "UTC-03:30".
    long off = static_cast<long>(info.offset.count());
    char sign = off < 0 ? '-' : '+';
    off = std::labs(off);
    zone = fmt::format("UTC{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
  }
  // c_encoding counts from 0 for Sunday, which is the order of kDays. Months count from 1, hence
  // the minus 1.
  return fmt::format("{}, {} {} {}, {:02}:{:02} ({})", kDays[wd.c_encoding()],
                     unsigned(ymd.day()), kMonths[unsigned(ymd.month()) - 1], int(ymd.year()),
                     hms.hours().count(), hms.minutes().count(), zone);
}

// Chooses a sentence for the card from the typed words alone; it neither reads nor changes the
// plan. Entries without a trailing space also match longer words: " kharid" finds "kharido".
std::optional<std::string> safety_note(std::string_view typed) {
  static const std::vector<std::string_view> kSend = {
      " bhej do ", " bhejo ", " bhej de ", " send kar", " send kr", " send karo ", " send it",
      " send this", " send the ", " post kar", " post kr", " tweet kar", " tweet kr"};
  static const std::vector<std::string_view> kDelete = {" delete", " hata do ", " mita do ",
                                                        " remove kar", " remove kr", " trash kar"};
  static const std::vector<std::string_view> kPay = {" pay kar", " pay kr", " payment kar", " payment kr",
                                                     " kharid", " buy ", " order kar", " order kr",
                                                     " book kar", " book kr"};
  // The added spaces let a phrase match at the very start or end of the request, where it would
  // otherwise lack its bounding space.
  const std::string p = " " + agent::normalise(typed) + " ";
  auto any = [&](const std::vector<std::string_view>& table) {
    return std::any_of(table.begin(), table.end(), [&](auto e) { return p.find(e) != std::string::npos; });
  };
  // The first table that matches decides, so a request both to send and to delete gets the
  // sentence about sending.
  if (any(kSend)) return "brisklet never sends or posts by itself: it gets the draft ready and you press Send.";
  if (any(kDelete)) return "brisklet never deletes anything.";
  if (any(kPay)) return "brisklet never pays, buys or books anything.";
  return std::nullopt;
}

void clean_plan(TaskPlan& plan, const agent::PlannerInput& in) {
  // Everything the user typed or had in view, in lower case, to check recipients against. The line
  // breaks keep the end of one field and the start of the next from joining into an address that
  // stands in neither.
  std::string known = notes::text::lower(in.typed + "\n" + in.app + "\n" + in.window + "\n" + in.link +
                                         "\n" + in.selected + "\n" + in.screen_text + "\n" + in.marked);
  std::vector<TaskStep> kept;
  for (auto& step : plan.steps) {
    // Counts the steps kept, not those read, so a dropped step does not use up one of the three
    // places.
    if (kept.size() == 3) break;
    step.title = agent::cut_chars(step.title, 200);
    step.subject = agent::cut_chars(step.subject, 300);
    bool keep = true;
    switch (step.action) {
      case TaskAction::OpenUrl:
        // The step is dropped with a note, so the user learns why the plan is shorter than
        // expected.
        if (!web_link(step.url)) {
          plan.notes.push_back("One link was not a web page, so it was not opened.");
          keep = false;
        }
        break;
      case TaskAction::OpenApp: {
        auto n = agent::char_count(step.app);
        keep = n >= 1 && n <= 60;
        break;
      }
      case TaskAction::CopyText:
      case TaskAction::ShowText:
      case TaskAction::GmailReply:
        keep = !step.text.empty();
        step.text = agent::cut_chars(step.text, 20000);
        break;
      case TaskAction::GmailCompose: {
        std::vector<std::string> addresses;
        for (auto& address : agent::email_addresses(step.to)) {
          // A recipient is kept only when the address appears in the request or on the screen, so
          // one made up by the planner cannot get into a draft. Each other address becomes a note
          // on the card.
          if (known.find(notes::text::lower(address)) != std::string::npos)
            addresses.push_back(address);
          else
            plan.notes.push_back(curly(address) + " is not on the screen, so To was left empty. Fill it in Gmail.");
        }
        std::string to;
        for (const auto& a : addresses) to += (to.empty() ? "" : ",") + a;
        step.to = std::move(to);
        step.text = agent::cut_chars(step.text, 6000);
        break;
      }
      case TaskAction::NotionPage:
      case TaskAction::Note:
        // Either a title or a text is enough here; only a step with neither is dropped.
        keep = !(step.text.empty() && step.title.empty());
        step.text = agent::cut_chars(step.text, 40000);
        break;
      case TaskAction::Reminder:
        // A reminder has a single line, so the title stands in when the text is empty.
        step.text = agent::cut_chars(step.text.empty() ? step.title : step.text, 300);
        keep = !step.text.empty();
        break;
      case TaskAction::CalendarEvent:
        if (step.title.empty()) step.title = "Event";
        step.text = agent::cut_chars(step.text, 2000);
        // An end means nothing without a start, so an unreadable start clears both. An unreadable
        // end clears only itself. The event is kept in each case, if need be without a time.
        if (!parse_when(step.start)) {
          step.start.clear();
          step.end.clear();
        } else if (!parse_when(step.end)) {
          step.end.clear();
        }
        break;
    }
    if (keep) kept.push_back(std::move(step));
  }
  plan.steps = std::move(kept);
  // A task left without steps becomes NotPossible. show_task relies on this when it takes the
  // first step's icon without checking for an empty list.
  if (plan.steps.empty()) {
    plan.kind = TaskKind::NotPossible;
    if (plan.reason.empty()) plan.reason = "brisklet found no safe way to do this.";
  }
}

std::string_view step_icon(TaskAction action) {
  // Indexed by the enum's value, so the order must follow TaskAction. A new action needs its icon
  // at the same position; a list that is too short compiles and gives an empty name.
  static constexpr std::array<std::string_view, agent::kActionCount> kIcons = {
      "globe", "app", "clipboard", "text", "mail", "mail", "page", "note", "bell", "calendar"};
  return kIcons[static_cast<std::size_t>(action)];
}

// Names the text box after the step whose text fills it, which show_task picks as the first step
// with any text.
std::string_view draft_label(TaskAction action) {
  switch (action) {
    case TaskAction::ShowText: return "Text";
    case TaskAction::GmailCompose:
    case TaskAction::GmailReply: return "Draft (you can edit it here)";
    case TaskAction::NotionPage: return "Notion page (you can edit it here)";
    case TaskAction::Note: return "Note (you can edit it here)";
    case TaskAction::Reminder: return "Reminder";
    case TaskAction::CalendarEvent: return "Event details";
    default: return "Text (you can edit it here)";
  }
}

// Says in advance what a step will do, so the wording has to change together with the executor. It
// only builds text and starts nothing.
std::string step_line(const TaskStep& s, bool notion_connected, std::string_view page_name) {
  switch (s.action) {
    case TaskAction::OpenUrl: {
      std::string host = host_of(s.url);
      // The host is shown instead of a long address; when the address does not parse it is shown
      // whole.
      return "Opens in the browser: " + (host.empty() ? s.url : host);
    }
    case TaskAction::OpenApp: return "Opens: " + s.app;
    case TaskAction::CopyText: return "The text is copied to the clipboard.";
    case TaskAction::ShowText: return "The text is shown here.";
    case TaskAction::GmailCompose: {
      std::string line = "A new Gmail draft opens";
      std::vector<std::string> parts;
      if (!s.to.empty()) parts.push_back("To: " + s.to);
      if (!s.subject.empty()) parts.push_back("Subject: " + curly(agent::cut_chars(s.subject, 60)));
      if (!parts.empty()) {
        line += " (";
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
        line += ")";
      }
      return line + ". You press Send yourself.";
    }
    case TaskAction::GmailReply: return "This draft goes into the email's Reply box. You press Send yourself.";
    case TaskAction::NotionPage:
      // The connection was looked up by the caller, so this line tells of the state when the card
      // was built, not when the step runs.
      if (notion_connected) {
        std::string line = "A new Notion page: " +
                           curly(agent::cut_chars(s.title.empty() ? "brisklet summary" : s.title, 60));
        if (!page_name.empty()) line += " (inside " + curly(agent::cut_chars(page_name, 60)) + ")";
        return line + ".";
      }
      return fmt::format(
          "Notion is not connected yet: the text is copied and Notion opens, so paste it there with {}+V.",
          kKeySymbol);
    case TaskAction::Note:
      return "A new note in brisklet Notes: " + curly(agent::cut_chars(s.title.empty() ? "Note" : s.title, 60)) + ".";
    case TaskAction::Reminder: return "A reminder: " + curly(agent::cut_chars(s.text, 60)) + ".";
    case TaskAction::CalendarEvent: {
      std::string line = "A Google Calendar event opens: " + curly(agent::cut_chars(s.title, 60));
      if (auto when = parse_when(s.start)) line += " (" + when_text(*when) + ")";
      return line + ". You press Save yourself.";
    }
  }
  return {};
}

namespace {

std::expected<TaskPlan, std::string> ask_planner(framework::App& app, std::uint64_t generation,
                                                 const agent::PlannerInput& input) {
  // Two different failures: the session could not be read, or it was read and there is none, which
  // means signed out.
  auto token = clerk::session_token();
  if (!token) return std::unexpected(token.error().message);
  if (!*token) return std::unexpected(server::signed_out_error().message);
  auto context = server::auth_context(**token, std::string("typed"));
  auto reply = server::claude_request(context, server::AskKind::TaskPlan, agent::plan_request(input));
  if (!reply) return std::unexpected(reply.error().message);
  auto read = server::read_claude_reply(*reply);
  {
    auto st = lock_state(app);
    // The raw reply is kept only while this run is current. An outdated run still reads its reply,
    // and run_task then drops the result.
    if (st->generation == generation) st->reply_text = read.text;
  }
  // Only a cut-off reply with no text at all fails here; one with some text goes on to read_plan,
  // which decides whether it can be used.
  if (read.stop_reason == "max_tokens" && read.text.empty())
    return std::unexpected(std::string("The plan was too long. Try a smaller task."));
  if (read.stop_reason == "refusal") return std::unexpected(std::string("Claude declined this task."));
  return agent::read_plan(read.text);
}

void show_not_possible(framework::App& app, std::uint64_t generation, const TaskPlan& plan) {
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    auto& v = st->view;
    v.title = plan.title.empty() ? "Can't do this" : plan.title;
    v.icon = "hand";
    // The plan's reason comes first, then its general sentence, then a fixed one, so the card is
    // never without an explanation.
    v.say = !plan.reason.empty() ? plan.reason : !plan.say.empty() ? plan.say : "brisklet can't do this.";
    v.notes = plan.notes;
    v.phase = "info";
  }
  emit_view(app);
}

void show_question(framework::App& app, bool has_mark) {
  std::string typed;
  {
    auto st = lock_state(app);
    // The words are copied out before the window is hidden, because the hook is called with no
    // lock held. hide_window raises the generation, so this run is over once the question is
    // passed on.
    typed = st->typed;
  }
  hide_window(app);
  framework::log::info(kLogTarget, "task: a question after all; explained");
  auto* hooks = hooks_of(app);
  if (hooks && hooks->ask)
    hooks->ask(app, typed, has_mark);
  else
    framework::log::warn(kLogTarget, "task: asking is not available, the question was dropped");
}

void show_task(framework::App& app, std::uint64_t generation, const TaskPlan& plan) {
  // Asked before the lock is taken, since it reads the keychain and would otherwise hold up
  // everyone who needs the state.
  const auto notion = notion::status(app);
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    auto& v = st->view;
    v.title = plan.title.empty() ? "Task" : plan.title;
    v.say = plan.say;
    v.notes = plan.notes;
    v.icon = std::string(step_icon(plan.steps.front().action));
    v.lines.clear();
    for (const auto& s : plan.steps) v.lines.push_back(step_line(s, notion.connected, notion.page_name));
    v.draft.clear();
    v.draftLabel.clear();
    // Only the first step with a text fills the box. run_confirmed puts the edited draft back by
    // the same rule, so the two loops must change together or the edit would land in another step.
    for (const auto& s : plan.steps)
      if (!s.text.empty()) {
        v.draft = s.text;
        v.draftLabel = std::string(draft_label(s.action));
        break;
      }
  }
  emit_view(app);

  // Steps that only open or show something run without a confirmation; a single step of another
  // kind makes the whole plan wait for one.
  const bool at_once = std::all_of(plan.steps.begin(), plan.steps.end(),
                                   [](const TaskStep& s) { return is_open_or_show(s.action); });
  if (at_once) {
    const bool shows = std::any_of(plan.steps.begin(), plan.steps.end(),
                                   [](const TaskStep& s) { return s.action == TaskAction::ShowText; });
    if (!shows) {
      run_steps(app, plan.steps, generation, false);
      return;
    }
    {
      // Here the card itself is the result: it stays as "info" with the text, and the lines
      // announcing steps are removed. The other steps then run without the ShowText ones, and
      // there may be none left.
      auto st = lock_state(app);
      if (st->generation == generation) {
        st->view.lines.clear();
        st->view.phase = "info";
      }
    }
    emit_view(app);
    std::vector<TaskStep> rest;
    for (const auto& s : plan.steps)
      if (s.action != TaskAction::ShowText) rest.push_back(s);
    run_steps(app, std::move(rest), generation, true);
    return;
  }
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    // "ready" is the one phase in which run_confirmed accepts a confirm, so it is set last, once
    // the lines and the draft are in place.
    st->view.phase = "ready";
  }
  emit_view(app);
}

}  // namespace

void run_task(framework::App& app, std::uint64_t generation) {
  platform::accessibility::FrontWindowContext front;
  // The hook is optional; without it the context stays empty and the plan rests on the typed words
  // and the mark. It is called with no lock held.
  if (auto* hooks = hooks_of(app); hooks && hooks->front_context) front = hooks->front_context(app);

  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    st->view.context = context_line(front.app, front.title, front.url);
  }
  emit_view(app);

  agent::PlannerInput input;
  std::optional<std::string> test_plan;
  {
    auto st = lock_state(app);
    input.typed = agent::trimmed(st->typed);
    input.marked = agent::trimmed(st->marked);
    input.selected = agent::trimmed(st->selected);
    test_plan = st->test_plan;
  }
  const auto notion = notion::status(app);
  // Text selected when the request was made wins; the front window's selection only fills the gap.
  if (input.selected.empty()) input.selected = front.selected_text;
  input.app = front.app;
  input.window = front.title;
  input.link = front.url;
  input.screen_text = front.window_text;
  input.text_source = front.source;
  input.notion_page = notion.page_name;
  input.notion_connected = notion.connected;
  input.today = today_text();
  input.computer = "Linux";
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    // Checked again because reading the context and Notion's status takes time. The process id is
    // cleared when there is none, so that an earlier run's id is not left behind.
    st->planner_input = input;
    if (front.pid) st->front_pid = static_cast<std::int32_t>(*front.pid);
    else st->front_pid.reset();
  }

  // Both ways end in read_plan, so a test plan is parsed and then cleaned just like a real reply.
  auto planned = test_plan ? agent::read_plan(*test_plan) : ask_planner(app, generation, input);
  if (!planned) {
    fail(app, generation, planned.error(), true);
    return;
  }
  TaskPlan plan = std::move(*planned);
  if (plan.kind == TaskKind::Task) {
    clean_plan(plan, input);
    // clean_plan may have turned the task into NotPossible, hence the second test. The note goes
    // to the front, before any that cleaning added.
    if (plan.kind == TaskKind::Task)
      if (auto note = safety_note(input.typed)) plan.notes.insert(plan.notes.begin(), *note);
  }
  bool has_mark;
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    // Stored after cleaning, because run_confirmed later runs the plan from the state, not this
    // local copy. The check above keeps an outdated plan from replacing a newer one.
    st->plan = plan;
    has_mark = st->has_mark;
  }
  switch (plan.kind) {
    case TaskKind::NotPossible: return show_not_possible(app, generation, plan);
    case TaskKind::Question: return show_question(app, has_mark);
    case TaskKind::Task: return show_task(app, generation, plan);
  }
}

// ---- The page's events -------------------------------------------------------------------------

void run_confirmed(framework::App& app, std::optional<std::string> draft) {
  std::vector<TaskStep> steps;
  std::uint64_t generation;
  {
    auto st = lock_state(app);
    // A confirm in another phase, or with no plan, is ignored without an error, for instance one
    // that arrives after the card was hidden and a new request begun.
    if (st->view.phase != "ready" || !st->plan) return;
    TaskPlan plan = *st->plan;
    // The edited text replaces that of the first step that has one. An empty draft counts as an
    // edit too and leaves that text empty; only a missing draft keeps the plan's own.
    if (draft)
      for (auto& s : plan.steps)
        if (!s.text.empty()) {
          s.text = *draft;
          st->view.draft = *draft;
          break;
        }
    // "running" is taken under the same lock that found "ready", so a second confirm that
    // arrives before the executor starts finds nothing to confirm.
    st->view.phase = "running";
    steps = plan.steps;
    st->plan = std::move(plan);
    generation = st->generation;
  }
  emit_view(app);
  run_steps(app, std::move(steps), generation, false);
}

// The members are read here without checks, so event_problem must have accepted the event first. A
// type not listed below does nothing and counts as success.
std::expected<void, std::string> handle_event(framework::App& app, const Json& event) {
  const std::string type = event.value("type", std::string());
  if (type == "ready") {
    emit_view(app);
  } else if (type == "size") {
    // Keeps a wrong measurement from making the card unusable: a height of 50 becomes 120 and 2000
    // becomes 900.
    const double h = std::clamp(event["h"].get<double>(), 120.0, 900.0);
    std::optional<framework::Rect> region;
    {
      auto st = lock_state(app);
      // Remembered even while the window is hidden, for start to use next time; only a visible
      // window is moved at once.
      st->page_height = h;
      region = st->region;
    }
    if (auto w = app.window("task"); w && w->is_visible()) place_window(app, *w, region, h);
  } else if (type == "confirm") {
    std::optional<std::string> draft;
    if (event.contains("draft") && event["draft"].is_string()) draft = event["draft"].get<std::string>();
    run_confirmed(app, std::move(draft));
  } else if (type == "cancel") {
    hide_window(app);
  } else if (type == "copy") {
    return copy_text(app, event["text"].get_ref<const std::string&>());
  } else if (type == "retry") {
    std::string typed, marked, selected;
    bool has_mark;
    std::optional<framework::Rect> region;
    {
      // Everything is copied out first, because start takes the same lock and overwrites these
      // fields. The context is read anew, so a retry can be planned from a changed front window.
      auto st = lock_state(app);
      typed = agent::trimmed(st->typed);
      has_mark = st->has_mark;
      region = st->region;
      marked = agent::trimmed(st->marked);
      selected = agent::trimmed(st->selected);
    }
    start(app, typed, has_mark, region, std::move(marked), std::move(selected));
  } else if (type == "open") {
    const auto& link = event["link"].get_ref<const std::string&>();
    if (auto url = web_link(link)) {
      // A failed opening returns before the window is hidden, so the card stays up and the error
      // reaches the page.
      if (auto opened = open_link(app, *url, "page"); !opened) return opened;
    }
    hide_window(app);
  } else if (type == "saveNote") {
    std::string title;
    {
      // Only the title is read under the lock; the note is saved after its release, so a slow
      // write does not hold up the card.
      auto st = lock_state(app);
      title = st->view.title;
    }
    auto saved = notes::save_text_as_note(app, title, event["text"].get_ref<const std::string&>());
    if (!saved) return std::unexpected(saved.error());
  }
  return {};
}

namespace {

// The event's shape: a known type and its one member of the right JSON type.
std::optional<std::string> event_problem(const Json& event) {
  // The object test has to come first, since the look-ups after it need an object.
  if (!event.is_object() || !event.contains("type") || !event["type"].is_string())
    return "expected an object with a \"type\"";
  const auto& type = event["type"].get_ref<const std::string&>();
  auto needs_text = [&](const char* key) -> std::optional<std::string> {
    if (!event.contains(key) || !event[key].is_string()) return fmt::format("`{}` must be a text", key);
    return std::nullopt;
  };
  if (type == "ready" || type == "cancel" || type == "retry") return std::nullopt;
  if (type == "size") {
    if (!event.contains("h") || !event["h"].is_number()) return std::string("`h` must be a number");
    return std::nullopt;
  }
  if (type == "confirm") {
    // A null draft is accepted and means the same as none: the plan's own text is used.
    if (event.contains("draft") && !event["draft"].is_null() && !event["draft"].is_string())
      return std::string("`draft` must be a text");
    return std::nullopt;
  }
  if (type == "copy" || type == "saveNote") return needs_text("text");
  if (type == "open") return needs_text("link");
  return fmt::format("unknown variant `{}`", type);
}

}  // namespace

void register_commands(lib::Commands& commands) {
  commands.immediate("task_event", [](framework::App& app, const framework::Invoke&,
                                      const lib::Args& args) -> framework::CommandResult {
    const Json& event = args.json("event");
    // The shape is checked before handle_event sees the event, and a bad one is reported as an
    // invalid argument instead of failing inside a look-up.
    if (auto problem = event_problem(event)) return std::unexpected(args.invalid("event", *problem));
    auto handled = handle_event(app, event);
    if (!handled) return std::unexpected(handled.error());
    return nullptr;
  });
}

// ---- The marking's typed request ---------------------------------------------------------------

bool take_typed_request(framework::App& app, const std::string& question) {
  // Open requests are tried before the setting is read, so they work with agent tasks switched off
  // and need no planner. True means the request was taken; false leaves it to the caller.
  if (auto target = tasks::parse_open_request(question)) {
    mark::hide_window(app, std::nullopt);
    // The marking is hidden before the target opens, so it does not cover it. A failed opening
    // still counts as taken, and the user gets a notice instead of an answer to the words.
    if (auto opened = tasks::open_target(app, *target); !opened) {
      framework::log::warn(kLogTarget, "task: {}", opened.error());
      notice::tell(app, "Couldn't open " + target->label, opened.error());
    }
    return true;
  }
  if (!settings::load(app).agentTasksOn || !agent::is_task(question)) return false;
  std::optional<framework::Rect> region;
  mark::MarkContext context;
  if (auto* handoff = app.try_state<mark::Handoff>()) {
    // Region and context are copied under one lock, so they belong to the same marking, and it is
    // released before the hook and start are called.
    std::lock_guard lock(handoff->mutex);
    region = handoff->region;
    context = handoff->context;
  }
  std::string marked;
  // The hook's text is preferred; without the hook, the text recognised in the marked picture is
  // used.
  if (auto* hooks = hooks_of(app); hooks && hooks->marked_text)
    marked = hooks->marked_text(app);
  else
    marked = context.ocr_text;
  start(app, question, true, region, std::move(marked), context.selection);
  return true;
}

}  // namespace taskcard
