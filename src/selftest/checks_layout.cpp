/*
 * Builds fixed notes, snippets and reminders through the stores, reads back the files they leave
 * on disk, and hands the raw text to judge functions that check keys and values. A judge returns a
 * failure, or a short text standing for what it confirmed. The row functions at the end run one
 * layout check, record its verdict and return Flow::Next even on failure, so later checks still
 * run. For notes and snippets a good verdict is followed by bringing up the page, announcing the
 * change, waiting and taking pictures, in that order.
 */
#include "selftest/checks_layout.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/app.hpp"
#include "framework/clipboard.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "selftest/tools.hpp"
#include "services/main_window.hpp"
#include "store/changes.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Blocks the calling thread. The rows use it between an event and a picture, because nothing here
// tells them when the page has finished drawing.
void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

void picture_row(CheckContext& c, std::string_view row, std::string_view file) {
  const auto start = Clock::now();
  record_soft(c.report, row, start, window_picture(c.report.folder, c.app, "main", file));
}

// Binary mode keeps the bytes as they are on disk, so the text can be compared exactly with what
// was saved. An empty file is a success with an empty string; a file that cannot be opened is the
// error.
std::expected<std::string, std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", path.string()));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Turns the library's exception into an error value, so a damaged file becomes a failed row
// instead of an exception leaving the check. Empty text counts as a parse error too.
std::expected<json, std::string> parse(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Goes by length and last letter: the form YYYY-MM-DDTHH:MM:SSZ has 20 characters and passes,
// while three decimals on the seconds make it 24 and fail. The string test comes first because
// get_ref throws on any other type.
bool is_whole_second_utc(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 20 && text.back() == 'Z';
}

std::string debug_reminder(const reminders::Reminder& r) { return reminders::to_json(r).dump(); }

constexpr std::string_view kGroceriesHtml = "<p>☐ milk</p>";
constexpr std::string_view kGroceriesText = "☐ milk\n☐ bread #home";
// Compared byte for byte with content.html after saving, so even a harmless rewrite of the markup
// by the store fails the check.
constexpr std::string_view kWeekendHtml =
    "<h2>Trip to Jaipur</h2><p>Pack <b>light</b>, it is <i>warm</i>.</p><ul class=\"checklist\">"
    "<li data-checked=\"1\">Tickets</li><li>Sunscreen</li><li>Charger</li></ul><ol><li>Hawa "
    "Mahal</li><li>Amber Fort</li></ol>";
// The plain-text side of the same note: the item with data-checked="1" becomes ☑, the two without
// it ☐, and the ordered list is numbered 1 and 2. Change both constants together.
constexpr std::string_view kWeekendText =
    "Trip to Jaipur\nPack light, it is warm.\n☑ Tickets\n☐ Sunscreen\n☐ Charger\n1. Hawa "
    "Mahal\n2. Amber Fort";
// A small counter view in the Classic app's own user-interface language.
constexpr std::string_view kCounterCode =
    "struct CounterView: View {\n    @State private var count = 0\n\n    var body: some View {\n"
    "        Button(\"Tapped \\(count) times\") {\n            count += 1\n        }\n"
    "        .padding()\n    }\n}";
constexpr std::string_view kSnippetSource = "Safari · developer.apple.com/";

snippets::Edit new_snippet(std::string_view title, std::string_view code, std::string_view language) {
  snippets::Edit e;
  e.title = std::string(title);
  e.code = std::string(code);
  e.language = std::string(language);
  e.source = std::string(kSnippetSource);
  return e;
}

// ---- 43 to 45 -----------------------------------------------------------------------------

struct NotesMade {
  // Both ids are set when notes_layout succeeds; after a failure one or both can be empty, so the
  // row uses them only after testing the result.
  std::string groceries;
  std::string weekend;
};

// The store's lock is held from the first line until the return, so the whole sequence runs under
// one hold. The change events are therefore sent by the caller, once this function is done.
CheckResult notes_layout(CheckContext& c, NotesMade& made) {
  auto store = notes::get_state(c.app).lock();
  auto folder = notes::create_folder(*store, "Travel");
  if (!folder) return fail_with(folder.error());
  auto groceries = notes::create_note(*store, std::nullopt, "Groceries");
  if (!groceries) return fail_with(groceries.error());
  notes::Save save;
  save.html = std::string(kGroceriesHtml);
  save.text = std::string(kGroceriesText);
  if (auto saved = notes::save_note(*store, groceries->id, save); !saved) return fail_with(saved.error());
  made.groceries = groceries->id;

  auto weekend = notes::create_note(*store, folder->id, "Weekend plan");
  if (!weekend) return fail_with(weekend.error());
  // The same Save object serves the second note; both fields are replaced, so nothing of the
  // groceries is carried over.
  save.html = std::string(kWeekendHtml);
  save.text = std::string(kWeekendText);
  if (auto saved = notes::save_note(*store, weekend->id, save); !saved) return fail_with(saved.error());
  // Pinned here because judge_note_json requires isPinned to be true; without this step the
  // verdict below fails.
  notes::Change pin;
  pin.pinned = true;
  if (auto changed = notes::change_note(*store, weekend->id, pin); !changed)
    return fail_with(changed.error());
  made.weekend = weekend->id;

  const auto dir = notes::note_folder(store->root, weekend->id);
  if (!dir) return fail_with("the note has no folder");
  auto note_json = read_whole(*dir / "note.json");
  if (!note_json) return fail_with(note_json.error());
  // On success this holds the note's updatedAt, kept for the detail text at the end; a failed
  // verdict is passed on with its own message.
  auto updated = judge_note_json(*note_json, folder->id);
  if (!updated) return updated;
  auto html = read_whole(*dir / "content.html");
  if (!html) return fail_with(html.error());
  if (*html != kWeekendHtml) return fail_with("content.html is not what was saved");

  // A third note made only to be thrown away. The count of removed notes must be exactly 1, so the
  // check relies on the Trash being empty beforehand.
  auto old = notes::create_note(*store, std::nullopt, "Old");
  if (!old) return fail_with(old.error());
  notes::Change trash;
  trash.trashed = true;
  if (auto changed = notes::change_note(*store, old->id, trash); !changed)
    return fail_with(changed.error());
  const auto removed = notes::empty_trash(*store);
  // The path is asked for after the note is gone; an empty answer counts as a failure, like a
  // folder still on disk. The error_code form of exists reports trouble without throwing.
  const auto old_dir = notes::note_folder(store->root, old->id);
  std::error_code ec;
  if (removed != 1 || !old_dir || fs::exists(*old_dir, ec))
    return fail_with("emptying the Trash left the note");
  return fmt::format("folder \"Travel\", 2 notes; note.json in the Classic layout (updatedAt {}); "
                     "Trash emptied",
                     *updated);
}

// ---- 46 and 47 ----------------------------------------------------------------------------

CheckResult snippets_layout(CheckContext& c) {
  std::string id;
  {
    // The guard lives only in this block. The state is locked again further down by the same
    // thread, and copy_snippet is given the app instead of the locked store, so the lock has to be
    // released first.
    auto store = snippets::get_state(c.app).lock();
    for (auto [title, code, language] :
         {std::tuple<std::string_view, std::string_view, std::string_view>{
              "Top users",
              "SELECT name, COUNT(*) AS asks\nFROM usage\nGROUP BY name\nORDER BY asks DESC\nLIMIT 10;",
              "sql"},
          {"Read a file", "from pathlib import Path\n\ndef read(p: Path) -> str:\n    return p.read_text()",
           "python"},
          {"Counter view", kCounterCode, "classic"}}) {
      auto added = snippets::add_snippet(*store, new_snippet(title, code, language));
      if (!added) return fail_with(added.error());
      // Overwritten in each round, so after the loop it is the id of "Counter view", the snippet
      // that is pinned, copied and read back below.
      id = added->id;
    }
    // Relies on a new snippet being appended at the end of the list; otherwise the time compared
    // after pinning would belong to another snippet.
    const auto before = store->list.back().updated_at;
    snippets::Edit pin;
    pin.pinned = true;
    auto pinned = snippets::edit_snippet(*store, id, pin);
    if (!pinned) return fail_with(pinned.error());
    if (!pinned->is_pinned || pinned->updated_at != before)
      return fail_with("pinning changed the edit time");
  }
  if (auto copied = snippets::copy_snippet(c.app, id); !copied) return fail_with(copied.error());
  std::optional<std::string> clip;
  // There may be no Clipboard state, or one without a read function; either leaves clip empty, and
  // the comparison below then fails with 0 characters.
  if (auto* board = c.app.try_state<framework::Clipboard>(); board && board->read_text)
    clip = board->read_text();
  if (clip.value_or("") != kCounterCode)
    return fail_with(fmt::format("the clipboard has {} characters, not the code",
                                 char_count(clip.value_or(""))));
  // The path is copied while the temporary lock is held, and the lock ends with this statement, so
  // the file is read without it.
  const auto folder = snippets::get_state(c.app).lock()->folder;
  auto text = read_whole(snippets::snippet_file_path(folder, id));
  if (!text) return fail_with(text.error());
  if (auto judged = judge_snippet_file(*text, id); !judged) return judged;
  return fmt::format("3 snippets; {}.json has the Classic keys, copied once ({} characters on the "
                     "clipboard), pinned without a new edit time",
                     id_prefix(id), char_count(kCounterCode));
}

// ---- 48 -----------------------------------------------------------------------------------

CheckResult reminders_layout(CheckContext& c) {
  auto edit = [](std::string_view title) {
    reminders::Edit e;
    e.title = std::string(title);
    return e;
  };
  auto call = edit("Call mom");
  call.list = std::optional<std::string>("Family");
  call.due_at = std::optional<sync_::Time>(local_time(1, 17, 0));
  // Yesterday at 10:00, kept in a variable because judge_monthly_move compares the new due time
  // with it. The hour is tied to that judge, which accepts only hour 10.
  const auto rent_first_due = local_time(-1, 10, 0);
  auto rent = edit("Pay rent");
  rent.notes = "Transfer to the landlord";
  rent.repeat_rule = std::optional<reminders::RepeatRule>(reminders::RepeatRule{"monthly", std::nullopt});
  rent.priority = 3;
  rent.due_at = std::optional<sync_::Time>(rent_first_due);
  auto plants = edit("Water the plants");
  plants.repeat_rule = std::optional<reminders::RepeatRule>(reminders::RepeatRule{"daily", std::nullopt});
  plants.due_at = std::optional<sync_::Time>(local_time(0, 23, 30));
  auto reading = edit("Read chapter 4 now!");
  auto passport = edit("Renew the passport");
  passport.priority = 2;
  // Counted from the present moment, not from midnight: at 23:00 this falls at 01:00 tomorrow. The
  // cast is there because the system clock may be finer than the store's time type, and such a
  // conversion is not implicit.
  passport.due_at = std::optional<sync_::Time>(
      std::chrono::time_point_cast<sync_::Time::duration>(std::chrono::system_clock::now() + 2h));
  auto train = edit("Book train tickets");
  train.due_at = std::optional<sync_::Time>(local_time(-2, 9, 0));

  std::vector<std::string> ids;
  // The order fixes the indexes used below: 0 is the call, 1 the rent and 5 the train tickets.
  // Moving an entry would complete the wrong reminder.
  for (const auto* e : {&call, &rent, &plants, &reading, &passport, &train}) {
    auto added = reminders::add_reminder(c.app, *e);
    if (!added) return fail_with(added.error());
    ids.push_back(added->id);
  }
  // References into the vector stay valid because nothing is added to ids after this point.
  const std::string& call_id = ids[0];
  const std::string& rent_id = ids[1];
  if (auto done = reminders::complete_reminder(c.app, ids[5], true); !done) return fail_with(done.error());
  // Unlike the train tickets, the rent repeats, so completing it must give it a new due time.
  // judge_reminder_file wants revision 2, so the rent must not be changed again before its file is
  // read.
  auto completed = reminders::complete_reminder(c.app, rent_id, true);
  if (!completed) return fail_with(completed.error());
  // Passing this also proves that due_at holds a value, which the detail text at the end
  // dereferences without a further test.
  if (auto moved = judge_monthly_move(completed->due_at, rent_first_due, debug_reminder(*completed)); !moved)
    return moved;

  const auto folder = reminders::get_state(c.app).lock()->folder;
  auto text = read_whole(reminders::reminder_file_path(folder, rent_id));
  if (!text) return fail_with(text.error());
  auto due_text = judge_reminder_file(*text, rent_id);
  if (!due_text) return due_text;

  auto old = reminders::add_reminder(c.app, edit("Old one"));
  if (!old) return fail_with(old.error());
  if (auto deleted = reminders::delete_reminder(c.app, old->id); !deleted) return fail_with(deleted.error());
  // The file must still be readable after the deletion: the reminder stays on disk with a
  // deletedAt string and only disappears from the list.
  auto old_text = read_whole(reminders::reminder_file_path(folder, old->id));
  if (!old_text) return fail_with(old_text.error());
  auto old_json = parse(*old_text);
  bool listed = false;
  for (const auto& r : reminders::list_reminders(c.app)) listed = listed || r.id == old->id;
  if (!old_json || !old_json->is_object() || !old_json->contains("deletedAt") ||
      !(*old_json)["deletedAt"].is_string() || listed)
    return fail_with("a deleted reminder left no tombstone, or is still listed");
  return fmt::format("6 reminders + 1 done; {}.json has the Classic keys (dueAt {}); Pay rent moved to "
                     "{}; Call mom in list Family ({})",
                     id_prefix(rent_id), *due_text, reminders::format_short_date(*completed->due_at),
                     id_prefix(call_id));
}

}  // namespace

// Counts calendar days in local time and converts last, so the wall-clock hour survives a clock
// change in between. On the 15th at 14:20, local_time(-1, 10, 0) floors to the 15th 00:00, steps
// back to the 14th and adds ten hours.
sync_::Time local_time(int days, int hour, int minute) {
  const auto& zone = reminders::local_zone();
  const auto now_local = zone.to_local(std::chrono::system_clock::now());
  const auto day = date::floor<date::days>(now_local) + date::days(days);
  const auto wanted = day + std::chrono::hours(hour) + std::chrono::minutes(minute);
  // When clocks change, a local time can occur twice or not at all, and to_sys without a choice
  // throws for both. With earliest, the first of two is taken, and a skipped time gives the moment
  // of the change.
  const auto sys = zone.to_sys(wanted, date::choose::earliest);
  return std::chrono::time_point_cast<sync_::Time::duration>(sys);
}

// The month is taken after conversion to local time: 20:00 UTC on 31 January is 01:30 on 1
// February at UTC+5:30, so the result there is 2.
unsigned month_of(sync_::Time time) {
  const auto local = reminders::local_zone().to_local(time);
  return static_cast<unsigned>(date::year_month_day(date::floor<date::days>(local)).month());
}

// Whole hours since local midnight, rounded down: 10:59 gives 10.
int local_hour(sync_::Time time) {
  const auto local = reminders::local_zone().to_local(time);
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::hours>(local - date::floor<date::days>(local)).count());
}

// An id shorter than 8 bytes comes back whole, since substr from position 0 does not throw.
std::string id_prefix(std::string_view id) { return std::string(id.substr(0, 8)); }

// Keeps the order of keys. Anything but an object lacks them all, while a key whose value is null
// counts as present. With keys id, title and code and an object holding only title, the result is
// "id, code".
std::string missing_keys(const json& object, const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys)
    if (!object.is_object() || !object.contains(key)) out += (out.empty() ? "" : ", ") + key;
  return out;
}

CheckResult judge_note_json(std::string_view text, std::string_view folder_id) {
  auto parsed = parse(text);
  if (!parsed) return fail_with(parsed.error());
  const json& o = *parsed;
  // The contains test must come first, because operator[] on a const object must not be given a
  // key that is absent.
  auto is = [&](const char* key, const json& want) { return o.contains(key) && o[key] == want; };
  if (!o.is_object() || !is("folderID", json(std::string(folder_id))) || !is("hasRichText", json(true)) ||
      !is("isPinned", json(true)) || !o.contains("updatedAt") || !is_whole_second_utc(o["updatedAt"]))
    return fail_with(fmt::format("note.json is {}", text));
  return o["updatedAt"].get<std::string>();
}

CheckResult judge_snippet_file(std::string_view text, std::string_view id) {
  auto parsed = parse(text);
  if (!parsed) return fail_with(parsed.error());
  // missing_keys is evaluated first and stops the chain when a key is absent, which makes the
  // lookups after it valid. The integer test is separate because the library treats 1.0 and 1 as
  // equal.
  const json& o = *parsed;
  const bool ok =
      missing_keys(o, {"id", "title", "language", "languageIsManual", "code", "source", "isPinned",
                       "createdAt", "updatedAt", "lastCopiedAt", "copyCount"})
          .empty() &&
      o["copyCount"].is_number_integer() && o["copyCount"] == 1 && o["isPinned"] == true &&
      o["language"] == "classic" && o["lastCopiedAt"].is_string() &&
      o["lastCopiedAt"].get<std::string>().ends_with('Z');
  if (!ok) return fail_with(fmt::format("{}.json is {}", id, text));
  return std::string(id);
}

CheckResult judge_monthly_move(const std::optional<sync_::Time>& next_due, sync_::Time first_due,
                               std::string_view debug_text) {
  if (!next_due) return fail_with("rent lost its date");
  // Only hour and month number are compared, not the day. First due 14 March 10:00 and next due 14
  // April 10:00 gives hour 10 and month 4 against 3, which passes; the same month a year later
  // would not.
  if (local_hour(*next_due) != 10 || month_of(*next_due) == month_of(first_due))
    return fail_with(fmt::format("completing a monthly reminder gave {}", debug_text));
  return std::string("moved");
}

CheckResult judge_reminder_file(std::string_view text, std::string_view id) {
  auto parsed = parse(text);
  if (!parsed) return fail_with(parsed.error());
  const json& o = *parsed;
  // The rule must equal this object exactly, so an extra key, even one holding null, fails.
  // Priority 3 and revision 2 come from how reminders_layout makes the rent and completes it once.
  const bool ok = o.is_object() && o.contains("repeatRule") && o["repeatRule"] == json{{"kind", "monthly"}} &&
                  o.contains("priority") && o["priority"].is_number_integer() && o["priority"] == 3 &&
                  o.contains("revision") && o["revision"].is_number_integer() && o["revision"] == 2 &&
                  o.contains("dueAt") && is_whole_second_utc(o["dueAt"]);
  if (!ok) return fail_with(fmt::format("{}.json is {}", id, text));
  return o["dueAt"].get<std::string>();
}

Flow notes_layout_rows(CheckContext& c) {
  const auto start = Clock::now();
  NotesMade made;
  auto result = notes_layout(c, made);
  record(c.report, "Notes are kept in the Classic app's layout", start, result);
  if (!result) return Flow::Next;
  lib::show_main_window(c.app);
  // The page to picture is brought up first: the change events only refresh a page shown.
  lib::emit_str_to(c.app, "main", "selftest-page", "notes");
  // Two separate events, the weekend note last, with a longer wait before the picture.
  sync_::emit_notes_changed(c.app, made.groceries);
  pause(500ms);
  sync_::emit_notes_changed(c.app, made.weekend);
  pause(1200ms);
  picture_row(c, "Notes page picture", "main-notes.png");
  sync_::emit_bool_to(c.app, "main", "selftest-fold", true);
  pause(600ms);
  picture_row(c, "Folded sidebar picture", "main-folded.png");
  // Undoes the fold, and then the page goes back to home, so later checks do not start from the
  // state set up for these pictures.
  sync_::emit_bool_to(c.app, "main", "selftest-fold", false);
  pause(300ms);
  lib::emit_str_to(c.app, "main", "selftest-page", "home");
  return Flow::Next;
}

Flow snippets_layout_rows(CheckContext& c) {
  const auto start = Clock::now();
  auto result = snippets_layout(c);
  record(c.report, "Snippets are kept in the Classic app's layout and Copy works", start, result);
  if (!result) return Flow::Next;
  lib::show_main_window(c.app);
  // The page to picture is brought up first: the change events only refresh a page shown.
  lib::emit_str_to(c.app, "main", "selftest-page", "snippets");
  sync_::emit_bool_to(c.app, "main", "snippets-changed", true);
  pause(1200ms);
  picture_row(c, "Snippets page picture", "main-snippets.png");
  lib::emit_str_to(c.app, "main", "selftest-page", "home");
  return Flow::Next;
}

Flow reminders_layout_row(CheckContext& c) {
  // Taken in its own statement: as an argument of record it could be evaluated after
  // reminders_layout, since the order of arguments is not fixed.
  const auto start = Clock::now();
  record(c.report, "Reminders are kept in the Classic app's layout", start, reminders_layout(c));
  return Flow::Next;
}

}  // namespace selftest
