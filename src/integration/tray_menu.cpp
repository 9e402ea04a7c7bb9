// The tray menu built from the data it shows: every item, section and label in order.
#include <algorithm>
#include <array>

#include <date/tz.h>
#include <fmt/format.h>

#include "framework/utf8.hpp"
#include "integration/tray.hpp"
#include "notes/reminders_notifier.hpp"
#include "notes/snippets_store.hpp"
#include "store/text.hpp"

namespace tray {
namespace {

using platform::tray::Menu;
using platform::tray::MenuEntry;
using Kind = platform::tray::MenuEntry::Kind;
using LocalTime = date::local_time<sync_::Time::duration>;

constexpr std::size_t kRecentShown = 12;
constexpr std::size_t kRemindersShown = 6;
constexpr std::size_t kSnippetsShown = 15;

MenuEntry item(std::string id, std::string label, std::string accelerator = {}) {
  MenuEntry e;
  e.kind = Kind::Item;
  e.id = std::move(id);
  e.label = std::move(label);
  e.accelerator = std::move(accelerator);
  return e;
}

MenuEntry info(std::string label) {
  MenuEntry e;
  e.kind = Kind::Info;
  e.id = "off:" + label;
  e.label = std::move(label);
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = Kind::Separator;
  return e;
}

MenuEntry submenu(std::string id, std::string label, Menu children) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.id = std::move(id);
  e.label = std::move(label);
  e.children = std::move(children);
  return e;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool blank(std::string_view text) { return notes::text::trim(text).empty(); }

// The local wall-clock time of an instant; none when the calendar cannot hold it.
std::optional<LocalTime> local_of(sync_::Time t, const date::time_zone* zone) {
  if (!sync_::in_record_range(t)) return std::nullopt;
  try {
    if (!zone) return LocalTime(t.time_since_epoch());
    return zone->to_local(t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

date::local_days day_of(const LocalTime& t) { return date::floor<date::days>(t); }

// "3:05 PM"
std::string clock_text(const LocalTime& t) {
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(t - day_of(t)).count();
  const auto hour24 = static_cast<int>(minutes / 60);
  const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  return fmt::format("{}:{:02} {}", hour12, static_cast<int>(minutes % 60), hour24 < 12 ? "AM" : "PM");
}

std::string day_label(const LocalTime& due, const LocalTime& now) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto apart = (day_of(due) - day_of(now)).count();
  const auto t = clock_text(due);
  if (apart == -1) return "Yesterday " + t;
  if (apart == 0) return "Today " + t;
  if (apart == 1) return "Tomorrow " + t;
  const date::year_month_day ymd{day_of(due)};
  const date::weekday wd{day_of(due)};
  return fmt::format("{} {} {}, {}", kDays[wd.c_encoding()], static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1], t);
}

// Lines of a text, a carriage return before a line feed dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A leading run of "☐", "☑", "•" and spaces removed.
std::string_view without_marks(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kMarks = {"\u2610", "\u2611", "\u2022", " "};
  for (bool more = true; more;) {
    more = false;
    for (auto m : kMarks)
      if (starts_with(line, m)) {
        line.remove_prefix(m.size());
        more = true;
      }
  }
  return line;
}

std::string note_label(const notes::Note& n) {
  std::string base;
  if (!blank(n.title)) {
    base = std::string(notes::text::trim(n.title));
  } else {
    for (auto line : lines_of(n.body)) {
      auto rest = without_marks(line);
      if (!blank(rest)) {
        base = std::string(notes::text::trim(rest));
        break;
      }
    }
    if (base.empty()) base = "New Note";
  }
  std::size_t total = 0, done = 0;
  for (auto line : lines_of(n.body)) {
    auto lead = notes::text::trim(line);
    // Leading white space only: the trim of the end does not change what the line begins with.
    if (starts_with(lead, "\u2610")) ++total;
    if (starts_with(lead, "\u2611")) ++total, ++done;
  }
  if (total > 0) return fmt::format("{}  {}/{}", short_text(base, 40), done, total);
  return short_text(base, 40);
}

std::string snippet_label(const snippets::Snippet& s) {
  if (!blank(s.title)) return short_text(notes::text::trim(s.title), 40);
  for (auto line : lines_of(s.code))
    if (!blank(line)) return short_text(notes::text::trim(line), 40);
  return short_text("Snippet", 40);
}

Menu recent_menu(const std::vector<SavedLine>& history) {
  Menu m;
  if (history.empty()) {
    m.push_back(info("Try one:"));
    m.push_back(item("sample:f35", "How the F-35B hovers"));
    m.push_back(item("sample:deltoid", "Muscles of the shoulder"));
    m.push_back(item("sample:tensors", "Tensors and targets"));
    return m;
  }
  auto sorted = history;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SavedLine& a, const SavedLine& b) { return a.last_shown > b.last_shown; });
  if (sorted.size() > kRecentShown) sorted.resize(kRecentShown);
  for (const auto& e : sorted)
    m.push_back(item("saved:" + e.id, short_text(blank(e.title) ? e.question : e.title, 44)));
  m.push_back(separator());
  m.push_back(item("history", "History\u2026"));
  return m;
}

void add_reminder_section(Menu& m, const MenuInputs& in) {
  const auto due = due_reminders(in.reminders, in.now, in.zone);
  if (due.empty()) return;
  const auto overdue = static_cast<std::size_t>(
      std::count_if(due.begin(), due.end(), [](const DueReminder& r) { return r.overdue; }));
  m.push_back(separator());
  m.push_back(info(overdue >= 1 ? fmt::format("Reminders \u00B7 {} overdue", overdue)
                                : std::string("Reminders today")));
  const auto now_local = local_of(in.now, in.zone);
  const auto red = png_of_rgba(status_dot_rgba(true), 32, 32);
  const auto grey = png_of_rgba(status_dot_rgba(false), 32, 32);
  for (std::size_t i = 0; i < due.size() && i < kRemindersShown; ++i) {
    const auto& r = due[i];
    const auto local = local_of(r.due, in.zone);  // due_reminders kept only readable times
    std::string when = r.today || !now_local ? clock_text(*local) : day_label(*local, *now_local);
    Menu actions;
    auto complete = item("rem:complete:" + r.id, "Complete");
    complete.png = r.overdue ? red : grey;
    actions.push_back(std::move(complete));
    actions.push_back(item("rem:snooze10:" + r.id, "Snooze 10 Minutes"));
    actions.push_back(item("rem:snooze60:" + r.id, "Snooze 1 Hour"));
    actions.push_back(item("rem:open:" + r.id, "Open"));
    m.push_back(submenu("rem:" + r.id,
                        fmt::format("{}  \u00B7  {}", when, short_text(reminders::title_or_reminder(r.title), 34)),
                        std::move(actions)));
  }
}

Menu notes_menu(const MenuNotes& notes) {
  Menu m;
  for (const auto& n : notes.shown) m.push_back(item("note:" + n.id, n.label));
  if (notes.live > notes.shown.size())
    m.push_back(item("manage-notes", fmt::format("{} more\u2026", notes.live - notes.shown.size())));
  if (notes.live > 0) m.push_back(separator());
  m.push_back(item("manage-notes", "Manage Notes\u2026"));
  m.push_back(item("all-reminders", "All Reminders\u2026"));
  m.push_back(separator());
  m.push_back(item("notes-folder", "Open Notes Folder"));
  return m;
}

Menu snippets_menu(const std::vector<snippets::Snippet>& all) {
  std::vector<snippets::Snippet> listed;
  for (const auto& s : all)
    if (!snippets::is_blank(s)) listed.push_back(s);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const snippets::Snippet& a, const snippets::Snippet& b) {
                     if (a.is_pinned != b.is_pinned) return a.is_pinned;
                     return a.updated_at > b.updated_at;
                   });
  Menu m;
  if (!listed.empty()) {
    m.push_back(info("Click one to copy it"));
    for (std::size_t i = 0; i < listed.size() && i < kSnippetsShown; ++i)
      m.push_back(item("snip:" + listed[i].id, snippet_label(listed[i])));
    if (listed.size() > kSnippetsShown)
      m.push_back(item("manage-snippets", fmt::format("{} more\u2026", listed.size() - kSnippetsShown)));
    m.push_back(separator());
  }
  m.push_back(item("snip-new", "New Snippet from Clipboard"));
  m.push_back(item("manage-snippets", "Manage Snippets\u2026"));
  return m;
}

}  // namespace

MenuNotes menu_notes(const std::vector<notes::Note>& all, std::size_t shown_max) {
  // Pointers into the store's list: their order is the store's, which breaks the ties.
  std::vector<const notes::Note*> live;
  live.reserve(all.size());
  for (const auto& n : all)
    if (!n.deleted_at && !n.archived_at) live.push_back(&n);
  const auto first = [](const notes::Note* a, const notes::Note* b) {
    if (a->is_pinned != b->is_pinned) return a->is_pinned;
    if (a->updated_at != b->updated_at) return a->updated_at > b->updated_at;
    return a < b;
  };
  const std::size_t shown = std::min(shown_max, live.size());
  std::partial_sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(shown), live.end(), first);
  MenuNotes out;
  out.live = live.size();
  out.shown.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) out.shown.push_back({live[i]->id, note_label(*live[i])});
  return out;
}

std::string short_text(std::string_view text, std::size_t max) {
  std::string joined = framework::utf8::collapse_spaces(text);
  if (char_count(joined) <= max) return joined;
  std::string cut(notes::text::first_chars(joined, max));
  cut = std::string(framework::utf8::trim(cut));
  return cut + "\u2026";
}

std::string update_item_label(const UpdateInfo& update) {
  if (update.state == "ready" && update.version) return fmt::format("Update to {}\u2026", *update.version);
  return "Check for Updates\u2026";
}

std::optional<std::pair<std::string, std::string>> split_reminder_action(std::string_view rest) {
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back off the continuation bytes of a character the limit would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_due_or_today(sync_::Time due, sync_::Time now, const date::time_zone* zone) {
  const auto local = local_of(due, zone);
  const auto today = local_of(now, zone);
  if (!local || !today) return false;
  return due <= now || day_of(*local) == day_of(*today);
}

std::vector<DueReminder> due_reminders(const std::vector<reminders::Reminder>& list, sync_::Time now,
                                       const date::time_zone* zone) {
  std::vector<DueReminder> out;
  const auto today = local_of(now, zone);
  if (!today) return out;
  for (const auto& r : list) {
    if (r.completed_at || r.deleted_at) continue;
    const auto due = r.snoozed_until ? r.snoozed_until : r.due_at;
    if (!due || !is_due_or_today(*due, now, zone)) continue;
    DueReminder d;
    d.id = r.id;
    d.title = r.title;
    d.due = *due;
    d.overdue = *due <= now;
    d.today = day_of(*local_of(*due, zone)) == day_of(*today);
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DueReminder& a, const DueReminder& b) { return a.due < b.due; });
  return out;
}

Menu build_menu(const MenuInputs& in) {
  Menu m;
  m.push_back(item("open", "Open brisklet"));
  m.push_back(separator());
  const bool keys_here = in.shortcuts_on && (in.selftest || !in.classic_holds_keys);
  m.push_back(item("ask", keys_here && !in.ask_keys.empty()
                              ? fmt::format("Ask about anything   {}", in.ask_keys)
                              : std::string("Ask about anything")));
  MenuEntry drag;
  drag.kind = Kind::Check;
  drag.id = "drag";
  drag.label = fmt::format("Mark with {}", "Super-drag");
  drag.checked = in.mark_with_drag;
  m.push_back(std::move(drag));
  m.push_back(item("tour", "Replay onboarding"));
  if (!in.screen_granted || !in.ax_granted) m.push_back(item("permissions", "Set up permissions\u2026"));
  m.push_back(submenu("recent", "Recent explanations", recent_menu(in.history)));
  m.push_back(item("notch", "Open the notch"));
  m.push_back(separator());
  m.push_back(item("new-note", "New Note"));
  m.push_back(item("new-reminder", "New Reminder"));
  add_reminder_section(m, in);
  m.push_back(submenu("notes", "Notes", notes_menu(in.notes)));
  m.push_back(submenu("snippets", "Snippets", snippets_menu(in.snippets)));
  m.push_back(separator());
  if (in.plan_line) {
    m.push_back(info(*in.plan_line));
    m.push_back(separator());
  }
  if (in.person) {
    const auto name = notes::text::trim(in.person->name);
    m.push_back(info(fmt::format("Signed in as {}", short_text(name.empty() ? in.person->email : name, 40))));
    m.push_back(item("sign-out", "Sign Out"));
  } else {
    m.push_back(item("sign-in", "Sign in with Google\u2026"));
  }
  m.push_back(item("about", "About brisklet"));
  m.push_back(item("updates", update_item_label(in.update)));
  m.push_back(item("settings", "Settings\u2026", "Ctrl+,"));
  m.push_back(item("quit", "Quit brisklet", "Ctrl+Q"));
  return m;
}

}  // namespace tray
