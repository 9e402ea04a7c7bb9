// date's parser leaves its seconds field unset on paths it then never reads, which GCC's
// optimiser flags inside the library's inlined code wherever this file parses a date.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "agent/executor.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <sstream>
#include <thread>

#include <asio/steady_timer.hpp>
#include <date/tz.h>

#include "agent/notion.hpp"
#include "agent/open_request.hpp"
#include "base/selftest_mode.hpp"
#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "platform/time_zone.hpp"
#include "services/settings.hpp"

namespace taskcard {
namespace {

using agent::TaskAction;
using agent::TaskStep;

constexpr std::string_view kOpen = "\u201C";
constexpr std::string_view kClose = "\u201D";

std::string curly(std::string_view text) { return std::string(kOpen) + std::string(text) + std::string(kClose); }

// The link travels beside the message, because run_steps_now joins all messages but keeps one link
// for the card.
StepOutcome ok(std::string message, std::optional<std::string> link = std::nullopt) {
  return {std::move(message), std::move(link), true};
}
// A false flag ends the run: run_steps_now starts no step after it and, unless the run is quiet,
// hands this message to fail.
StepOutcome not_ok(std::string message) { return {std::move(message), std::nullopt, false}; }

std::string copy_failure(const std::string& error) { return "Could not copy: " + error; }

// The pattern must read the whole text.
std::optional<date::local_seconds> read_pattern(const std::string& text, const char* pattern) {
  std::istringstream in(text);
  date::local_seconds t;
  in >> date::parse(pattern, t);
  // What the pattern leaves over refuses the text: "2025-03-04T10:30 pm" stops before " pm". fail
  // is tested before peek, since peek on a stream already at its end sets the fail bit itself.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return t;
}

// Writes the form of Calendar's dates parameter, without a zone: 4 March 2025 at 10:30 becomes
// 20250304T103000, or 20250304 without the time. The zone goes separately, as ctz.
std::string compact(date::local_seconds t, bool with_time) {
  return with_time ? date::format("%Y%m%dT%H%M%S", t) : date::format("%Y%m%d", t);
}

// The instant of a local time in the program's zone: the earlier one when the clock was
// set back, none when the clock skipped it.
std::optional<sync_::Time> instant_of(date::local_seconds local) {
  try {
    const auto* zone = &platform::local_zone();
    auto info = zone->get_info(local);
    // With no instant to give, reminder_step still saves the reminder and tells the user that it
    // has no time.
    if (info.result == date::local_info::nonexistent) return std::nullopt;
    // Local time less the offset is UTC: 10:30 at +05:30 gives 05:00. For a repeated hour,
    // info.first holds the offset in force before the clock went back, which gives the earlier of
    // the two instants.
    auto sys = date::sys_seconds{local.time_since_epoch() - info.first.offset};
    return std::chrono::time_point_cast<sync_::Time::duration>(sys);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

StepOutcome open_url_step(framework::App& app, const TaskStep& step) {
  // The plan's address has to pass web_link before it is opened; from here on the returned text is
  // used, not step.url.
  auto link = web_link(step.url);
  if (!link) return not_ok("This link can't be opened.");
  auto url = tasks::parse_url(*link);
  std::string label = url && !url->host.empty() ? url->host : "the page";
  if (auto opened = open_link(app, *link, label); !opened) return not_ok(opened.error());
  return ok("Opened " + label + ".");
}

StepOutcome open_app_step(framework::App& app, const TaskStep& step) {
  auto target = find_app(step.app);
  if (!target) return not_ok("The app " + curly(step.app) + " is not on this computer.");
  if (auto opened = tasks::open_target(app, *target); !opened) return not_ok(opened.error());
  // The label of the match is shown, not the name in the plan, so the user sees which application
  // was picked.
  return ok("Opened " + target->label + ".");
}

StepOutcome copy_step(framework::App& app, const TaskStep& step) {
  if (auto copied = copy_text(app, step.text); !copied) return not_ok(copied.error());
  return ok(fmt::format("Copied. Paste it anywhere with {}+V.", kKeySymbol));
}

StepOutcome note_step(framework::App& app, const TaskStep& step) {
  auto saved = notes::save_text_as_note(app, step.title.empty() ? "Note" : step.title, step.text);
  if (!saved) return not_ok("The note could not be saved: " + saved.error());
  return ok("Saved in brisklet Notes.");
}

// A start that parse_when can't read, or that has no instant in the zone, does not fail the step.
// The reminder is saved without due_at and the message asks the user to add the time.
StepOutcome reminder_step(framework::App& app, const TaskStep& step) {
  std::optional<sync_::Time> due;
  if (auto when = parse_when(step.start)) {
    auto local = when->time;
    // A whole day starts at midnight, so the setting moves it to a time of day: 540 minutes makes
    // it 09:00. The sum is done in local time, before the offset is applied, so it stays 09:00 on
    // a day when the clock changes.
    if (when->whole_day) local += std::chrono::minutes(settings::load(app).reminderMinutes);
    due = instant_of(local);
  }
  reminders::Edit edit;
  edit.title = step.text;
  edit.due_at = due;
  auto added = reminders::add_reminder(app, edit);
  if (!added) return not_ok("The reminder could not be set: " + added.error());
  // Only say "set" plainly when it also got a time: a reminder without one never alerts.
  if (!due)
    return ok("Reminder saved without a time: " + curly(step.text) +
              ". Add the time in brisklet Reminders, or it will not alert you.");
  return ok("Reminder set: " + curly(step.text) + ".");
}

// Makes the page through Notion's API when both a secret and a page id are there; with either one
// missing it falls back to the clipboard. An API request that fails ends the step and does not
// fall back.
StepOutcome notion_step(framework::App& app, const TaskStep& step) {
  const std::string title = step.title.empty() ? "brisklet summary" : step.title;
  const auto secret = notion::read_secret();
  const auto s = settings::load(app);
  if (secret && s.notionPageId) {
    framework::Json body = framework::Json::object();
    body["parent"] = {{"page_id", *s.notionPageId}};
    body["properties"] = {
        {"title",
         {{"title", framework::Json::array({{{"type", "text"},
                                              {"text", {{"content", agent::cut_chars(title, 200)}}}}})}}}};
    // An empty text is sent as one space, so the markdown field is not empty.
    body["markdown"] = step.text.empty() ? std::string(" ") : step.text;
    auto made = notion::request("POST", "pages", *secret, body);
    if (!made) return not_ok(made.error());
    // The link is a bonus: an answer without a url string still counts as a page made.
    std::optional<std::string> link;
    if (made->contains("url") && (*made)["url"].is_string()) link = (*made)["url"].get<std::string>();
    const std::string page = s.notionPageName.value_or("");
    if (page.empty()) return ok("Notion page made: " + curly(title) + ".", link);
    return ok("Notion page made: " + curly(title) + " (inside " + curly(page) + ").", link);
  }
  // Not connected: the text goes on the clipboard and Notion opens for the user to paste into.
  if (auto copied = copy_text(app, "# " + title + "\n\n" + step.text); !copied)
    return not_ok(copied.error());
  // The application is tried when one matches the name, the web page otherwise. A matched
  // application that fails to open does not lead to the web page.
  std::expected<void, std::string> opened;
  if (auto target = find_app("notion"))
    opened = tasks::open_target(app, *target);
  else
    opened = open_link(app, "https://www.notion.so/", "Notion");
  const std::string connect = "Connect Notion in Settings \u2192 Tasks to have pages made directly.";
  // The text is already on the clipboard, so this still counts as done and later steps go on; the
  // cause goes to the log and the message tells the user to open Notion.
  if (!opened) {
    framework::log::warn(kLogTarget, "task: notion: {}", opened.error());
    return ok(fmt::format("Notion is not connected yet, so the text is copied. Notion could not be "
                          "opened: open it, make a new page and paste with {}+V. {}",
                          kKeySymbol, connect));
  }
  return ok(fmt::format("Notion is not connected yet, so the text is copied and Notion is open: make a "
                        "new page and paste with {}+V. {}",
                        kKeySymbol, connect));
}

StepOutcome gmail_compose_step(framework::App& app, const TaskStep& step) {
  if (auto opened = open_link(app, gmail_compose_url(step), "Gmail"); !opened) return not_ok(opened.error());
  return ok("The draft is open in Gmail. Read it, then press Send yourself.");
}

StepOutcome calendar_step(framework::App& app, const TaskStep& step) {
  // Without a usable zone name the event is opened all the same, with ctz left out.
  if (auto opened = open_link(app, calendar_url(step, local_time_zone()), "Google Calendar"); !opened)
    return not_ok(opened.error());
  return ok("The event is open in Google Calendar. Check the time, then press Save yourself.");
}

// Copies first, so that wherever the automatic part stops the user can still paste by hand. After
// the copy each way out is ok, and the message tells how far it got. The sleeps add up to as much
// as 2.3 seconds on the calling thread, one reason to run this on the blocking pool.
StepOutcome gmail_reply_step(framework::App& app, const TaskStep& step, std::optional<std::int32_t> pid) {
  if (auto copied = copy_text(app, step.text); !copied) return not_ok(copied.error());
  StepOutcome outcome = ok(fmt::format(
      "The reply is copied. Press Reply in Gmail and paste it with {}+V, then press Send yourself.", kKeySymbol));
  auto* hooks = app.try_state<Hooks>();
  // The order matters: the hooks are tested for presence before may_press is called, and pid is
  // tested before it is read below.
  if (!pid || selftest::active() || !hooks || !hooks->may_press || !hooks->activate_app ||
      !hooks->press_button || !hooks->focus_is_text_box || !hooks->paste || !hooks->may_press())
    return outcome;
  if (!hooks->activate_app(*pid)) return outcome;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // desktop_hooks' version reads labels[0] and labels[1] and refuses a shorter list, so both
  // labels have to be given.
  if (!hooks->press_button(*pid, {"Reply", "\u091C\u0935\u093E\u092C \u0926\u0947\u0902"})) return outcome;
  // Looks up to 20 times, 100 ms apart, so about two seconds. The paste keys go to whatever holds
  // the focus, hence none are sent until a text box has it. A paste that fails is not tried again,
  // as a second one could put the reply in twice.
  for (int tries = 0; tries < 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (hooks->focus_is_text_box(*pid)) {
      // Only a reply that went in is said to be there.
      if (hooks->paste(*pid)) return ok("The reply is in Gmail's reply box. Read it, then press Send yourself.");
      break;
    }
  }
  return ok(fmt::format(
      "The reply box is open and the reply is copied: paste it there with {}+V, then press Send yourself.",
      kKeySymbol));
}

}  // namespace

// Accepts http and https addresses with a host and refuses those carrying a user name or password.
// The result is the parser's text of the address, which may differ from what was passed in.
std::optional<std::string> web_link(std::string_view text) {
  auto url = tasks::parse_url(agent::trimmed(text));
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty() || url->has_user ||
      url->has_password)
    return std::nullopt;
  return url->text;
}

std::expected<void, std::string> copy_text(framework::App& app, std::string_view text) {
  // In a self-test the user's clipboard is left alone and the steps go on as if the copy had
  // worked.
  if (selftest::active()) return {};
  if (auto written = framework::write_clipboard_text(app, text); !written)
    return std::unexpected(copy_failure(written.error()));
  return {};
}

// Does not check the address: a caller holding text from a plan has to pass it through web_link
// first.
std::expected<void, std::string> open_link(framework::App& app, const std::string& url,
                                           const std::string& label) {
  return tasks::open_target(app, tasks::OpenTarget{tasks::TargetKind::Url, url, label});
}

std::optional<tasks::OpenTarget> find_app(std::string_view name) {
  return tasks::match_app(agent::trimmed(name), tasks::installed_apps());
}

// Reads a local date, with or without a time: "2025-03-04 10:30" is a timed When, "2025-03-04" a
// whole day, "10:30" nothing. Since the whole text must be read, a trailing Z or offset is refused
// too, which fits a When that holds no zone.
std::optional<When> parse_when(std::string_view raw) {
  const std::string text = agent::trimmed(raw);
  if (text.empty()) return std::nullopt;
  for (const char* pattern : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M"})
    if (auto t = read_pattern(text, pattern)) return When{false, *t};
  std::istringstream in(text);
  date::local_days day;
  in >> date::parse("%Y-%m-%d", day);
  if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return When{true, date::local_seconds(day)};
  return std::nullopt;
}

std::optional<std::string> local_time_zone() {
  auto name = platform::local_zone_name();
  // A missing, empty or overlong name gives nullopt, which calendar_url takes as leaving the zone
  // out.
  if (!name || name->empty() || name->size() > 64) return std::nullopt;
  return name;
}

std::string text_to_html(std::string_view line) { return notes::line_to_html(line); }

std::string query_encode(std::string_view text) { return tasks::percent_encode(text); }

// Empty fields are left out. Values go through query_encode, because a bare & in a subject would
// start a new parameter.
std::string gmail_compose_url(const TaskStep& step) {
  std::string q = "view=cm&fs=1";
  if (!step.to.empty()) q += "&to=" + query_encode(step.to);
  if (!step.subject.empty()) q += "&su=" + query_encode(step.subject);
  if (!step.text.empty()) q += "&body=" + query_encode(step.text);
  return "https://mail.google.com/mail/?" + q;
}

// Without a readable start neither dates nor ctz is written, and the event opens with its title
// and details alone.
std::string calendar_url(const TaskStep& step, const std::optional<std::string>& zone) {
  std::string q = "action=TEMPLATE&text=" + query_encode(step.title);
  if (auto start = parse_when(step.start)) {
    auto end = parse_when(step.end);
    if (start->whole_day) {
      auto next = start->time + date::days(1);
      // The end date in the address is the day after the last one, so a single day needs the next
      // date. For 4 March, no end or an end of 4 or 5 March gives 20250304/20250305; an end of 6
      // March gives 20250304/20250306.
      auto last = end && end->time > next ? end->time : next;
      q += "&dates=" + compact(start->time, false) + "/" + compact(last, false);
    } else {
      // An end that is missing or not after the start becomes one hour: 4 March 23:30 gives
      // 20250304T233000/20250305T003000.
      auto last = end && end->time > start->time ? end->time : start->time + std::chrono::hours(1);
      q += "&dates=" + compact(start->time, true) + "/" + compact(last, true);
    }
    if (zone) q += "&ctz=" + query_encode(*zone);
  }
  if (!step.text.empty()) q += "&details=" + query_encode(step.text);
  return "https://calendar.google.com/calendar/render?" + q;
}

// Gives "Tue 4 Mar, 3:05 PM" for 2025-03-04 15:05, and "Tue 4 Mar" for the whole day. The names
// come from these tables, so the locale does not change them.
std::string when_text(const When& when) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto day = date::floor<date::days>(when.time);
  date::year_month_day ymd(day);
  date::weekday wd(day);
  // c_encoding counts from Sunday as 0 and fits kDays as it is; months count from 1, hence the
  // minus one.
  std::string out = fmt::format("{} {} {}", kDays[wd.c_encoding()], unsigned(ymd.day()),
                                kMonths[unsigned(ymd.month()) - 1]);
  if (when.whole_day) return out;
  date::hh_mm_ss hms(when.time - day);
  const long hour = hms.hours().count();
  // Hours 0 and 12 both show as 12, and 15 shows as 3.
  const long h12 = hour % 12 == 0 ? 12 : hour % 12;
  return out + fmt::format(", {}:{:02} {}", h12, hms.minutes().count(), hour < 12 ? "AM" : "PM");
}

// ShowText copies its text just as CopyText does. pid matters to the Gmail reply alone. The return
// after the switch answers for an action value that has no case.
StepOutcome carry_out(framework::App& app, const TaskStep& step, std::optional<std::int32_t> pid) {
  switch (step.action) {
    case TaskAction::OpenUrl: return open_url_step(app, step);
    case TaskAction::OpenApp: return open_app_step(app, step);
    case TaskAction::CopyText:
    case TaskAction::ShowText: return copy_step(app, step);
    case TaskAction::GmailCompose: return gmail_compose_step(app, step);
    case TaskAction::GmailReply: return gmail_reply_step(app, step, pid);
    case TaskAction::NotionPage: return notion_step(app, step);
    case TaskAction::Note: return note_step(app, step);
    case TaskAction::Reminder: return reminder_step(app, step);
    case TaskAction::CalendarEvent: return calendar_step(app, step);
  }
  return not_ok("This step can't be done.");
}

// The generation ties the run to one task: when the shared state holds another number, the run
// returns without a word and leaves the view to its new owner. A step under way is not
// interrupted; the number is looked at between steps and before each write to the state.
void run_steps_now(framework::App& app, const std::vector<TaskStep>& steps, std::uint64_t generation,
                   bool quiet) {
  if (!quiet) {
    {
      auto st = lock_state(app);
      if (st->generation != generation) return;
      st->view.phase = "running";
    }
    emit_view(app);
  }
  std::vector<StepOutcome> outcomes;
  for (const auto& step : steps) {
    bool test_mode;
    std::optional<std::int32_t> pid;
    {
      // Checked afresh for each step, with test_mode and front_pid copied out. The lock is let go
      // before carry_out, which may sleep or wait for the network.
      auto st = lock_state(app);
      if (st->generation != generation) return;
      test_mode = st->test_mode;
      pid = st->front_pid;
    }
    const auto name = agent::action_name(step.action);
    StepOutcome outcome = test_mode ? ok(fmt::format("(test) {} not run", name)) : carry_out(app, step, pid);
    framework::log::info(kLogTarget, "task: {} \u2192 {}", name, outcome.ok ? "done" : "failed");
    outcomes.push_back(std::move(outcome));
    // The failed outcome stays in the list as its last entry, so at most one entry is a failure.
    if (!outcomes.back().ok) break;
  }
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    // Quiet runs leave their outcomes here too; they change nothing in the view.
    st->outcomes = outcomes;
  }
  if (quiet) return;
  for (const auto& o : outcomes)
    if (!o.ok) return fail(app, generation, o.message, false);
  {
    auto st = lock_state(app);
    if (st->generation != generation) return;
    std::string result;
    std::optional<std::string> link;
    for (const auto& o : outcomes) {
      if (!result.empty()) result += '\n';
      result += o.message;
      // The card holds one link, so the first step that has one wins.
      if (!link && o.link) link = o.link;
    }
    st->view.result = std::move(result);
    st->view.link = std::move(link);
    st->view.phase = "done";
  }
  emit_view(app);

  // One step of another kind, such as a saved note, keeps the window open with its result. all_of
  // is true for an empty list, so a run without steps hides as well.
  const bool only_opens = std::all_of(steps.begin(), steps.end(), [](const TaskStep& s) {
    return s.action == TaskAction::OpenUrl || s.action == TaskAction::OpenApp || s.action == TaskAction::ShowText;
  });
  if (!only_opens) return;
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), std::chrono::milliseconds(1200));
  // The handler holds the timer's shared_ptr; without it the timer would be destroyed, and its
  // wait cancelled, as this function returns.
  timer->async_wait([timer, &app, generation](const std::error_code& error) {
    if (error) return;
    {
      auto st = lock_state(app);
      // The window is hidden only if this run's result is still what it shows. Raising the
      // generation first makes later checks against the old number fail.
      if (st->generation != generation || st->view.phase != "done") return;
      ++st->generation;
    }
    if (auto w = app.window("task")) w->hide();
  });
}

// The steps move into the job, which can run after the caller has returned; app is held by
// reference and has to outlive it.
void run_steps(framework::App& app, std::vector<TaskStep> steps, std::uint64_t generation, bool quiet) {
  // A run that broke off may have done some of its steps: it is not offered again.
  app.runtime().post_blocking(
      [&app, steps = std::move(steps), generation, quiet] { run_steps_now(app, steps, generation, quiet); },
      [&app, generation](const std::string& cause) {
        fail(app, generation, fmt::format("brisklet could not finish this task. [{}]", cause), false);
      });
}

}  // namespace taskcard
