/*
 * Keeps the reminders in memory and in one JSON file each, and works out when repeating ones fall
 * due next. A change copies the stored record, alters the copy and hands it to record_change,
 * which writes the file before it replaces the list entry, so a failed write leaves the list as it
 * was. The functions that take a Store expect it to be locked already; those that take the App
 * lock it, call them, release it and then announce the result. Deletion leaves a tombstone, which
 * load_list removes once it is old enough.
 */
#include "notes/reminders_store.hpp"

#include <date/tz.h>
#if !USE_OS_TZDB
#error "the reminders' repeat rules read the system's time-zone database (USE_OS_TZDB=1)"
#endif

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include "notes/record_fields.hpp"
#include "platform/clock.hpp"
#include "platform/time_zone.hpp"
#include "store/changes.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace reminders {
namespace {

namespace fs = std::filesystem;
using framework::App;
using framework::Json;

constexpr const char* kTarget = "brisklet_desktop_lib::reminders";
// The error for an id that is well formed but matches no record; validate_reminder_id has its own
// text for one that is not a UUID.
constexpr const char* kGone = "That reminder is not here any more.";

// The kinds an edit may store. next_due_in does not consult this list and treats an unknown kind
// as daily.
constexpr std::array<std::string_view, 6> kKinds{"daily", "weekdays", "weekly",
                                                 "monthly", "yearly", "everyNDays"};

sync_::Time now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(platform::clock().wall()); }

std::string type_error(std::string_view key, const Json& v, std::string_view wanted) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, v.type_name(), wanted);
}

// A field that null keeps: none for missing or null.
std::expected<std::optional<std::string>, std::string> kept_text(const Json& o, std::string_view key) {
  auto it = o.find(key);
  // Null and missing give the same result here, so these fields cannot be cleared by null; an
  // empty text can still be set.
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(type_error(key, *it, "a string"));
  return it->get<std::string>();
}

// A field that null clears: outer none for missing, inner none for null.
std::expected<std::optional<std::optional<std::string>>, std::string> clearable_text(const Json& o,
                                                                                     std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  // Fills the outer optional with an empty inner one. For "list", a missing key leaves the field
  // alone, null clears it and "Home" sets it; a bare nullopt here would turn a clear into no
  // change.
  if (it->is_null()) return std::optional<std::optional<std::string>>(std::optional<std::string>());
  if (!it->is_string()) return std::unexpected(type_error(key, *it, "a string or null"));
  return std::optional<std::optional<std::string>>(it->get<std::string>());
}

// Finding, then the common end of every change: an unchanged copy writes nothing; a new due
// time ends a snooze; the stamp and revision move on; the file is written before the list
// takes the copy.
std::expected<std::size_t, std::string> find(const Store& store, std::string_view id) {
  // Ids match whatever their ASCII case, and tombstones are found too. The index is good only
  // while the store stays locked and its list keeps its order.
  for (std::size_t i = 0; i < store.list.size(); ++i)
    if (notes::text::iequals_ascii(store.list[i].id, id)) return i;
  return std::unexpected(std::string(kGone));
}

std::expected<Reminder, std::string> record_change(Store& store, std::size_t at, Reminder copy) {
  const Reminder& stored = store.list[at];
  // Without this, saving an unchanged form would move the stamp and the revision.
  if (copy == stored) return copy;
  // Applies when the change left the snooze alone. Moving a 9:00 reminder to 11:00 while it is
  // snoozed until 9:30 drops the snooze, which would otherwise still alert at 9:30. A snooze set
  // by the same change is kept.
  if (copy.due_at != stored.due_at && copy.snoozed_until == stored.snoozed_until)
    copy.snoozed_until.reset();
  copy.updated_at = now();
  copy.revision += 1;
  // On failure the list still holds the old record, so memory does not run ahead of the disk.
  if (auto written = write_reminder_file(store.folder, copy); !written)
    return std::unexpected(written.error());
  store.list[at] = copy;
  return copy;
}

// Called after the block that holds the store lock has ended.
void announce(App& app) {
  sync_::request_soon();
  sync_::emit_reminders_changed(app);
}

template <class T>
std::expected<T, std::string> announced(App& app, std::expected<T, std::string> result) {
  // An error announces nothing. A change that left the record equal counts as a success and is
  // announced, although no file was written.
  if (result) announce(app);
  return result;
}

// ---- Local time ----------------------------------------------------------------------------

// Local times in the record time's own width, so that dates past 2262 do not wrap.
using LocalNs = date::local_time<sync_::Time::duration>;

LocalNs to_local(const date::time_zone* zone, sync_::Time t) {
  // Without a zone, the UTC clock reading is taken as the local one.
  if (!zone) return LocalNs(t.time_since_epoch());
  return zone->to_local(t);
}

// The instant of a local time: the earlier one when it occurs twice, none in a gap.
std::optional<sync_::Time> to_instant(const date::time_zone* zone, LocalNs local) {
  if (!zone) return sync_::Time(local.time_since_epoch());
  // The lookup takes whole seconds; the result below is made from the full local time, so any
  // fraction is kept.
  const auto info = zone->get_info(date::floor<std::chrono::seconds>(local));
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  // For a time that occurs twice, the first entry holds the offset before the clocks change. When
  // they go back from +02:00 to +01:00, 02:30 becomes 00:30 UTC and not 01:30 UTC.
  return sync_::Time(local.time_since_epoch() - info.first.offset);
}

// The last day the calendar arithmetic is asked to reach; later ones have no candidate.
constexpr date::local_days kLastDay{date::year{9999} / 12 / 31};

// Steps by calendar days in local time and puts the old time of day back, so that a 9:00 reminder
// stays at 9:00 when the clocks change. Adding 24 hours is the fallback when no usable date comes
// out.
sync_::Time next_due_in(const RepeatRule& rule, sync_::Time due, const date::time_zone* zone) {
  const sync_::Time fallback = due + std::chrono::hours(24);
  const LocalNs local = to_local(zone, due);
  const auto day = date::floor<date::days>(local);
  const auto time_of_day = local - day;

  std::optional<date::local_days> next;
  const std::string& kind = rule.kind;
  if (kind == "weekly") {
    next = day + date::days{7};
  } else if (kind == "monthly" || kind == "yearly") {
    date::year_month_day target = date::year_month_day{day} + date::months{kind == "monthly" ? 1 : 12};
    // A date the month does not have becomes that month's last day: 31 January plus one month
    // gives 28 February, or 29 in a leap year, and 29 February 2024 plus twelve months gives 28
    // February 2025.
    if (!target.ok()) target = target.year() / target.month() / date::last;
    next = date::local_days{target};
  } else if (kind == "weekdays") {
    // From Friday the first try is Saturday, and the loop moves on to Monday.
    auto d = day + date::days{1};
    while (date::weekday{d} == date::Saturday || date::weekday{d} == date::Sunday) d += date::days{1};
    next = d;
  } else if (kind == "everyNDays") {
    // A missing interval, or one below 2, counts as one day.
    const std::int64_t n = rule.interval && *rule.interval > 1 ? *rule.interval : 1;
    // The days left until the last supported date. The interval is compared with it before the
    // addition, so a huge number read from a file neither overflows the int nor the calendar; it
    // leaves the date unset and takes the fallback.
    const std::int64_t room = (kLastDay - day).count();
    if (n < 2'147'483'648LL && n <= room) next = day + date::days{static_cast<int>(n)};
  } else {
    next = day + date::days{1};
  }
  // The other kinds are added without a check, so they are tested here for passing the last day.
  if (!next || *next > kLastDay) return fallback;

  const LocalNs wanted = LocalNs(*next) + time_of_day;
  auto instant = to_instant(zone, wanted);
  // The wanted time falls into the gap made when clocks go forward, so the same minute one hour
  // later is tried: 02:30 becomes 03:30 on that day.
  if (!instant) instant = to_instant(zone, wanted + std::chrono::hours(1));
  // The result must lie after the old due time, because complete_in_store repeats this step until
  // it passes the present.
  if (instant && *instant > due) return *instant;
  return fallback;
}

// Month numbers count from 1, so the lookup subtracts one.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// ---- Edit ------------------------------------------------------------------------------------

std::expected<Edit, std::string> read_edit(const Json& value) {
  // The fields are read in turn and the first bad one fails the whole edit. No reminder is touched
  // here; limits on lengths and ranges are left to apply_edit.
  auto object = notes::fields::record_object(
      value, {"title", "notes", "noteID", "dueAt", "repeatRule", "priority", "list"});
  if (!object) return std::unexpected(object.error());
  const Json& o = *object;
  Edit e;
  auto title = kept_text(o, "title");
  if (!title) return std::unexpected(title.error());
  e.title = *title;
  auto notes_text = kept_text(o, "notes");
  if (!notes_text) return std::unexpected(notes_text.error());
  e.notes = *notes_text;
  auto note_id = clearable_text(o, "noteID");
  if (!note_id) return std::unexpected(note_id.error());
  e.note_id = *note_id;
  auto due = clearable_text(o, "dueAt");
  if (!due) return std::unexpected(due.error());
  // Three levels: the outer optional says whether the key was given, the inner one whether it held
  // a text, and the third star reaches the text itself.
  if (*due) {
    if (!**due) {
      // An empty inner optional, meaning that the due time is to be removed.
      e.due_at = std::optional<sync_::Time>();
    } else {
      auto parsed = sync_::parse_date(***due);
      if (!parsed) return std::unexpected(std::string("not a date"));
      e.due_at = std::optional<sync_::Time>(*parsed);
    }
  }
  if (auto it = o.find("repeatRule"); it != o.end()) {
    if (it->is_null()) {
      e.repeat_rule = std::optional<RepeatRule>();
    } else {
      auto rule = read_repeat_rule(*it);
      // An unreadable rule fails the edit, while in a reminder file it just counts as absent.
      if (!rule) return std::unexpected(rule.error());
      e.repeat_rule = std::optional<RepeatRule>(*rule);
    }
  }
  if (auto it = o.find("priority"); it != o.end() && !it->is_null()) {
    // An unsigned value also counts as an integer, so it is sorted out here and accepted below
    // only if it fits into 64 signed bits. Fractions such as 2.5 are refused, and null counts as
    // not given.
    if (it->is_number_integer() && !it->is_number_unsigned())
      e.priority = it->get<std::int64_t>();
    else if (it->is_number_unsigned() &&
             it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      e.priority = static_cast<std::int64_t>(it->get<std::uint64_t>());
    else
      return std::unexpected(type_error("priority", *it, "a whole number"));
  }
  auto list = clearable_text(o, "list");
  if (!list) return std::unexpected(list.error());
  e.list = *list;
  return e;
}

// Changes the record in place and can fail after the title and notes are already set, so callers
// pass a copy or a new record and discard it on an error.
std::expected<void, std::string> apply_edit(Reminder& r, const Edit& e) {
  // Trimmed first, so that outer white space does not use up the length limit. Notes are cut to
  // their limit but keep their white space.
  if (e.title) r.title = std::string(notes::text::first_chars(notes::text::trim(*e.title), kMaxTitleChars));
  if (e.notes) r.notes = std::string(notes::text::first_chars(*e.notes, kMaxNotesChars));
  if (e.note_id) {
    if (!*e.note_id) {
      r.note_id.reset();
    } else {
      // Only the form is checked, not whether such a note exists. The id is then stored in upper
      // case.
      if (!notes::text::is_uuid(**e.note_id)) return std::unexpected(std::string("That is not a note."));
      std::string upper = **e.note_id;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      r.note_id = std::move(upper);
    }
  }
  if (e.due_at) r.due_at = *e.due_at;
  if (e.repeat_rule) {
    const std::optional<RepeatRule>& given = *e.repeat_rule;
    // An unknown kind removes the rule instead of failing the edit, just as null does.
    if (!given || std::find(kKinds.begin(), kKinds.end(), given->kind) == kKinds.end()) {
      r.repeat_rule.reset();
    } else {
      // Built afresh, so that only checked values are stored. For "everyNDays" a missing interval
      // or 0 becomes 1, and 1000 becomes 365.
      RepeatRule rule;
      rule.kind = given->kind;
      // Only "everyNDays" uses its interval; the other kinds drop it.
      if (rule.kind == "everyNDays") rule.interval = std::clamp<std::int64_t>(given->interval.value_or(1), 1, 365);
      r.repeat_rule = std::move(rule);
    }
  }
  // Out-of-range values are moved to the nearest limit: -5 becomes 0 and 9 becomes 3.
  if (e.priority) r.priority = std::clamp<std::int64_t>(*e.priority, 0, 3);
  if (e.list) {
    if (!*e.list) {
      r.list.reset();
    } else {
      // A name that is blank after trimming means no list, the same as null.
      std::string cut(notes::text::first_chars(notes::text::trim(**e.list), kMaxListChars));
      if (cut.empty())
        r.list.reset();
      else
        r.list = std::move(cut);
    }
  }
  return {};
}

// ---- Repeat rules --------------------------------------------------------------------------------

const date::time_zone& local_zone() { return platform::local_zone(); }

// For callers that choose the zone; the overload without one uses the local zone.
sync_::Time next_due(const RepeatRule& rule, sync_::Time due, const date::time_zone& zone) {
  return next_due_in(rule, due, &zone);
}

sync_::Time next_due(const RepeatRule& rule, sync_::Time due) {
  const date::time_zone* zone = nullptr;
  try {
    // The lookup throws when the zone cannot be found, and the null pointer then selects UTC.
    zone = &local_zone();
  } catch (const std::exception&) {
    zone = nullptr;  // no database: plain UTC days
  }
  return next_due_in(rule, due, zone);
}

// Gives a 24-hour form without the year, such as "3 Jun 09:05"; the day is not padded, the hour
// is.
std::string format_short_date(sync_::Time time) {
  const date::time_zone* zone = nullptr;
  try {
    zone = &local_zone();
  } catch (const std::exception&) {
  }
  const LocalNs local = to_local(zone, time);
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local - day).count();
  return fmt::format("{} {} {:02}:{:02}", static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1], minutes / 60, minutes % 60);
}

// ---- Files -----------------------------------------------------------------------------------

RemindersState& get_state(App& app) { return app.state<RemindersState>(); }
RemindersState* try_get_state(App& app) { return app.try_state<RemindersState>(); }

fs::path reminders_folder(const fs::path& notes_root) { return notes_root / "reminders"; }

// Uses the id as it stands, including its case, so the path follows the spelling kept in the
// record.
fs::path reminder_file_path(const fs::path& folder, std::string_view id) {
  return folder / (std::string(id) + ".json");
}

std::expected<void, std::string> write_reminder_file(const fs::path& folder, const Reminder& reminder) {
  // The id becomes a file name, and text with a slash in it would name a place outside the folder.
  // The check comes before anything is created on disk.
  if (!notes::text::is_uuid(reminder.id))
    return std::unexpected(std::string("The reminder could not be saved (its id is not a UUID)."));
  std::error_code ec;
  // A folder that already exists is not an error, so this can run before every write.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("The reminder could not be saved ({}).", ec.message()));
  if (auto written = sync_::write_atomically(reminder_file_path(folder, reminder.id),
                                             reminder_file_text(reminder));
      !written)
    return std::unexpected(fmt::format("The reminder could not be saved ({}).", written.error()));
  return {};
}

std::vector<Reminder> load_list(const fs::path& folder) {
  // Nothing writes yet: a ".tmp" here is what a killed write left behind.
  sync_::remove_leftover_temporaries(folder);
  auto list = notes::read_record_files<Reminder>(
      folder, [](const std::string& text) { return read_reminder(text); },
      notes::OtherNames::Warn, kTarget, "reminders");
  // Tombstones older than this are dropped for good; one exactly at the limit is kept.
  const sync_::Time cutoff = now() - kTombstoneAge;
  std::erase_if(list, [&](const Reminder& r) {
    if (!r.deleted_at || *r.deleted_at >= cutoff) return false;
    std::error_code rm;
    // A failed removal is ignored: the record leaves the list anyway, and a file that stayed
    // behind is met again at the next load.
    fs::remove(reminder_file_path(folder, r.id), rm);
    return true;
  });
  const auto open = std::count_if(list.begin(), list.end(),
                                  [](const Reminder& r) { return !r.completed_at && !r.deleted_at; });
  framework::log::info(kTarget, "reminders: {} ({} open)", list.size(), open);
  return list;
}

RemindersState& load(App& app, const fs::path& notes_root) {
  const fs::path folder = reminders_folder(notes_root);
  // Reading is complete before the state is registered, so get_state does not hand out a
  // half-filled list. The store keeps the folder for its later writes.
  auto list = load_list(folder);
  return app.manage<RemindersState>(Store{folder, std::move(list)});
}

std::expected<void, std::string> validate_reminder_id(std::string_view id) {
  if (notes::text::is_uuid(id)) return {};
  return std::unexpected(std::string("That is not a reminder."));
}

// ---- On a locked store ---------------------------------------------------------------------------

std::expected<Reminder, std::string> edit_reminder(Store& store, std::string_view id, const Edit& edit) {
  auto at = find(store, id);
  if (!at) return std::unexpected(at.error());
  // Work goes on in a copy, so a refused edit or a failed write leaves the stored record
  // unchanged.
  Reminder copy = store.list[*at];
  if (auto applied = apply_edit(copy, edit); !applied) return std::unexpected(applied.error());
  return record_change(store, *at, std::move(copy));
}

std::expected<Reminder, std::string> complete_in_store(Store& store, std::string_view id, sync_::Time when) {
  auto at = find(store, id);
  if (!at) return std::unexpected(at.error());
  Reminder copy = store.list[*at];
  // A repeating reminder with a due time is moved on and stays open; one without a due time has
  // nothing to move and is completed like any other.
  if (copy.repeat_rule && copy.due_at) {
    // The first step is taken even when the due time is still ahead, so completing early skips
    // that occurrence. A daily 9:00 reminder due on Monday and completed on Wednesday at 10:00
    // passes Tuesday and Wednesday and lands on Thursday at 9:00.
    sync_::Time next = next_due(*copy.repeat_rule, *copy.due_at);
    while (next <= when) next = next_due(*copy.repeat_rule, next);
    copy.due_at = next;
    copy.last_completed_at = when;
  } else {
    copy.completed_at = when;
  }
  // Needed for the plain case, where the due time does not change and record_change would
  // therefore keep the snooze.
  copy.snoozed_until.reset();
  return record_change(store, *at, std::move(copy));
}

std::expected<Reminder, std::string> reopen_in_store(Store& store, std::string_view id) {
  auto at = find(store, id);
  if (!at) return std::unexpected(at.error());
  Reminder copy = store.list[*at];
  // Only the completion mark goes. A repeating reminder that was moved on is not moved back, and
  // without a mark nothing is written.
  copy.completed_at.reset();
  return record_change(store, *at, std::move(copy));
}

std::expected<Reminder, std::string> snooze_in_store(Store& store, std::string_view id, sync_::Time until) {
  auto at = find(store, id);
  if (!at) return std::unexpected(at.error());
  Reminder copy = store.list[*at];
  // With a due time, the snooze stands beside it and the original time is kept for the overdue
  // text. Without one there is nothing to stand in for, so the given time becomes the due time.
  if (copy.due_at) {
    copy.snoozed_until = until;
  } else {
    copy.due_at = until;
    copy.snoozed_until.reset();
  }
  return record_change(store, *at, std::move(copy));
}

std::expected<Reminder, std::string> mark_deleted(Store& store, std::string_view id) {
  auto at = find(store, id);
  if (!at) return std::unexpected(at.error());
  Reminder copy = store.list[*at];
  // The record stays in the list and on disk; readers tell it from a live one by this stamp.
  copy.deleted_at = now();
  return record_change(store, *at, std::move(copy));
}

// A filter for the list: true keeps the record, false drops it. Unlike mark_deleted it removes the
// file itself and leaves no tombstone.
bool retain_unless_id_listed(const std::vector<std::string>& ids, const fs::path& folder,
                             const Reminder& reminder) {
  const bool listed = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
    return notes::text::iequals_ascii(id, reminder.id);
  });
  if (!listed) return true;
  // An id that is not a UUID has no file written by this module, so none is looked for; the record
  // is still dropped.
  if (notes::text::is_uuid(reminder.id)) {
    std::error_code ec;
    fs::remove(reminder_file_path(folder, reminder.id), ec);
  }
  return false;
}

bool note_id_matches_any(const std::vector<std::string>& note_ids, const Reminder& reminder) {
  // A reminder without a note matches no list of notes.
  if (!reminder.note_id) return false;
  return std::any_of(note_ids.begin(), note_ids.end(), [&](const std::string& id) {
    return notes::text::iequals_ascii(id, *reminder.note_id);
  });
}

std::vector<Reminder> clone_live_reminders(const std::vector<Reminder>& list) {
  std::vector<Reminder> out;
  for (const auto& r : list)
    if (!r.deleted_at) out.push_back(r);
  return out;
}

// Takes the list by value so that the match can be moved out of it. The comparison is exact,
// unlike the one in find, so the case of the id matters.
std::optional<Reminder> take_reminder_by_id(std::vector<Reminder> list, std::string_view id) {
  for (auto& r : list)
    if (r.id == id) return std::move(r);
  return std::nullopt;
}

// ---- Locking operations ----------------------------------------------------------------------------

std::expected<Reminder, std::string> add_reminder(App& app, const Edit& edit) {
  std::expected<Reminder, std::string> made;
  {
    auto store = get_state(app).lock();
    Reminder r;
    r.id = notes::text::new_uuid();
    // Both stamps come from one reading of the clock, so a new reminder has equal times.
    r.created_at = r.updated_at = now();
    r.priority = 0;
    r.revision = 1;
    // Leaving here releases the lock with nothing written, listed or announced.
    if (auto applied = apply_edit(r, edit); !applied) return std::unexpected(applied.error());
    if (auto written = write_reminder_file(store->folder, r); !written)
      return std::unexpected(written.error());
    // Listed only after the file exists, in the same order as record_change.
    store->list.push_back(r);
    made = std::move(r);
  }
  announce(app);
  return made;
}

std::expected<Reminder, std::string> complete_reminder(App& app, std::string_view id, bool done) {
  // Checked before the lock is taken, so a malformed id does not wait for the store.
  if (auto valid = validate_reminder_id(id); !valid) return std::unexpected(valid.error());
  std::expected<Reminder, std::string> result;
  {
    auto store = get_state(app).lock();
    result = done ? complete_in_store(*store, id, now()) : reopen_in_store(*store, id);
  }
  return announced(app, std::move(result));
}

std::expected<Reminder, std::string> delete_reminder(App& app, std::string_view id) {
  if (auto valid = validate_reminder_id(id); !valid) return std::unexpected(valid.error());
  std::expected<Reminder, std::string> result;
  {
    auto store = get_state(app).lock();
    result = mark_deleted(*store, id);
  }
  return announced(app, std::move(result));
}

std::vector<Reminder> list_reminders(App& app) {
  // The copies are made under the lock, so the caller can use them after it is released.
  auto store = get_state(app).lock();
  return clone_live_reminders(store->list);
}

std::expected<Reminder, std::string> update_reminder(App& app, std::string_view id, const Edit& edit) {
  if (auto valid = validate_reminder_id(id); !valid) return std::unexpected(valid.error());
  std::expected<Reminder, std::string> result;
  {
    auto store = get_state(app).lock();
    result = edit_reminder(*store, id, edit);
  }
  return announced(app, std::move(result));
}

std::expected<Reminder, std::string> snooze_reminder(App& app, std::string_view id, std::string_view until) {
  if (auto valid = validate_reminder_id(id); !valid) return std::unexpected(valid.error());
  // Parsed before locking, for a bad time needs nothing from the store.
  auto when = sync_::parse_date(until);
  if (!when) return std::unexpected(std::string("That is not a time."));
  std::expected<Reminder, std::string> result;
  {
    auto store = get_state(app).lock();
    result = snooze_in_store(*store, id, *when);
  }
  return announced(app, std::move(result));
}

std::uint64_t clear_completed(App& app) {
  std::uint64_t count = 0;
  {
    auto store = get_state(app).lock();
    // The ids are gathered first and the records changed afterwards, so the list is not altered
    // while it is being walked. One lock covers both steps, and no other change can come between
    // them.
    std::vector<std::string> ids;
    for (const auto& r : store->list)
      if (r.completed_at && !r.deleted_at) ids.push_back(r.id);
    // A reminder whose file cannot be written is left completed and not counted: with three
    // completed and one failed write the result is 2.
    for (const auto& id : ids)
      if (mark_deleted(*store, id)) ++count;
  }
  // Announced even when the count is 0.
  announce(app);
  return count;
}

}  // namespace reminders
