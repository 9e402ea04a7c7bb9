// The tray menu as data: items in order, the reminder section, labels, the badge and the
// pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <date/tz.h>

#include "framework/utf8.hpp"
#include "integration/tray.hpp"
#include "platform/paths.hpp"
#include "tray_harness.hpp"

namespace {

using namespace std::chrono_literals;
using platform::tray::MenuEntry;
using tray_test::find_entry;
using tray_test::ids_of;

// 2026-03-04 12:00 UTC, a Wednesday.
const sync_::Time kNow{std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 12h};

// Baseline that each test adjusts before it calls build_menu. Fields left alone keep their
// MenuInputs defaults. With no zone, the clock times in the labels can be worked out straight from
// kNow: kNow + 3h + 5min must read 3:05 PM.
tray::MenuInputs inputs() {
  tray::MenuInputs in;
  in.now = kNow;
  in.zone = nullptr;  // UTC
  in.ask_keys = "Alt+Shift+E";
  return in;
}

// Builds the menu twice from the same inputs, so the second list differs from the first only
// through the five fields changed in between. In the expected lists "off:" is followed by the
// label itself, so the wording of the plan and account lines is compared along with their place.
TEST(TrayMenu, TopLevelHoldsEveryItemInOrder) {
  auto in = inputs();
  const std::vector<std::string> signed_out = {
      "open", "-", "ask", "drag", "tour", "recent", "notch", "-", "new-note", "new-reminder",
      "notes", "snippets", "-", "sign-in", "about", "updates", "settings", "quit"};
  auto menu = tray::build_menu(in);
  EXPECT_EQ(ids_of(menu), signed_out);
  EXPECT_EQ(menu[2].label, "Ask about anything   Alt+Shift+E");
  EXPECT_EQ(find_entry(menu, "settings")->accelerator, "Ctrl+,");
  EXPECT_EQ(find_entry(menu, "quit")->accelerator, "Ctrl+Q");
  // No history: the samples, no "History…".
  EXPECT_EQ(ids_of(find_entry(menu, "recent")->children),
            (std::vector<std::string>{"off:Try one:", "sample:f35", "sample:deltoid", "sample:tensors"}));

  // screen_granted adds "permissions" after "tour", plan_line adds a block of its own, person
  // swaps "sign-in" for the account line and "sign-out", and the update changes only a label.
  // shortcuts_on drops the keys from the ask label even though ask_keys is still set.
  in.screen_granted = false;
  in.plan_line = "Pro · explanations unlimited · 3D: no limit";
  // The third field holds nothing but blanks, and the account line must then show the mail address
  // instead of an empty-looking name.
  in.person = clerk::Person{"u1", "ada@example.com", "  ", ""};
  in.shortcuts_on = false;
  in.update = {"ready", "1.3.0"};
  menu = tray::build_menu(in);
  const std::vector<std::string> signed_in = {
      "open", "-", "ask", "drag", "tour", "permissions", "recent", "notch", "-", "new-note",
      "new-reminder", "notes", "snippets", "-", "off:" + *in.plan_line, "-",
      "off:Signed in as ada@example.com", "sign-out", "about", "updates", "settings", "quit"};
  EXPECT_EQ(ids_of(menu), signed_in);
  EXPECT_EQ(menu[2].label, "Ask about anything");
  EXPECT_EQ(find_entry(menu, "updates")->label, "Update to 1.3.0\u2026");
}

// Five reminders go in and three come out. The completed one is dropped, and so is the one at
// 12:00 tomorrow, because the section stops at the end of today. The rest are sorted by the time
// that counts for them: yesterday 15:05, today 13:00, today 15:05.
TEST(TrayMenu, ReminderSectionOrdersAndLabelsWhatIsDue) {
  auto in = inputs();
  auto overdue = tray_test::reminder("Call the bank", kNow - 20h - 55min);  // yesterday 15:05
  // With an empty title the row falls back to the word "Reminder".
  auto later = tray_test::reminder("", kNow + 3h + 5min);
  // Due two days ago but snoozed until 13:00 today. The snooze time replaces the due time, so this
  // one isn't overdue and the heading counts 1 and not 2.
  auto snoozed = tray_test::reminder("Stretch", kNow - 48h);
  snoozed.snoozed_until = kNow + 1h;
  auto done = tray_test::reminder("Done", kNow - 1h);
  done.completed_at = kNow;
  auto tomorrow = tray_test::reminder("Tomorrow", kNow + 24h);
  // Handed over out of order, so the order checked below has to come from build_menu.
  in.reminders = {later, done, snoozed, tomorrow, overdue};

  auto menu = tray::build_menu(in);
  auto ids = ids_of(menu);
  auto at = std::find(ids.begin(), ids.end(), "new-reminder") - ids.begin();
  // menu[at + 6] is the furthest entry read below, so the test stops here if the section is too
  // short. It also stops if "new-reminder" is missing, since `at` is then the size of the list.
  ASSERT_LT(at + 6, static_cast<long>(menu.size()));
  EXPECT_EQ(menu[at + 1].kind, MenuEntry::Kind::Separator);
  EXPECT_EQ(menu[at + 2].label, "Reminders \u00B7 1 overdue");
  EXPECT_EQ(menu[at + 3].label, "Yesterday 3:05 PM  \u00B7  Call the bank");
  EXPECT_EQ(menu[at + 4].label, "1:00 PM  \u00B7  Stretch");  // listed by its snooze time
  EXPECT_EQ(menu[at + 5].label, "3:05 PM  \u00B7  Reminder");
  EXPECT_EQ(menu[at + 6].id, "notes");
  // The ids carry the action and the reminder's id. What follows "rem:" has the shape that
  // split_reminder_action takes apart in ShortTextAndSmallRules.
  EXPECT_EQ(ids_of(menu[at + 3].children),
            (std::vector<std::string>{"rem:complete:" + overdue.id, "rem:snooze10:" + overdue.id,
                                      "rem:snooze60:" + overdue.id, "rem:open:" + overdue.id}));
  EXPECT_NE(menu[at + 3].children[0].png, menu[at + 4].children[0].png);  // red disc, grey ring

  // The badge's two numbers are the count and how many of it are overdue. An overdue one decides
  // the wording, so {3, 1} says "1 overdue" and doesn't mention the 3; {2, 0} says "2 due today".
  // With the flag false, or nothing due, only the program's name is left.
  const auto badge = tray::shown_badge({3, 1}, true);
  EXPECT_EQ(tray::tooltip_text(badge), "brisklet \u00B7 1 overdue");
  EXPECT_EQ(tray::tooltip_text(tray::shown_badge({2, 0}, true)), "brisklet \u00B7 2 due today");
  EXPECT_EQ(tray::tooltip_text(tray::shown_badge({2, 0}, false)), "brisklet");
  EXPECT_EQ(tray::tooltip_text(tray::shown_badge({0, 0}, true)), "brisklet");
}

// A time long before now would pass a plain "earlier than now" test and count as overdue. The rule
// here is that a time with no calendar date is neither overdue nor today, whichever side it lies
// on.
TEST(TrayMenu, DueTimeTheCalendarCannotHoldCountsAsNotDue) {
  auto in = inputs();
  // Far past every year a record can hold, on either side.
  const sync_::Time far_future = sync_::kLastRecordTime + std::chrono::hours(24 * 366 * 50000);
  // std::chrono::year reaches from -32767 to 32767, so a step of 50000 years leaves that range in
  // both directions.
  const sync_::Time far_past = sync_::kFirstRecordTime - std::chrono::hours(24 * 366 * 50000);
  in.reminders = {tray_test::reminder("future", far_future), tray_test::reminder("past", far_past)};
  EXPECT_FALSE(tray::is_due_or_today(far_future, kNow, nullptr));
  EXPECT_FALSE(tray::is_due_or_today(far_past, kNow, nullptr));
  EXPECT_TRUE(tray::due_reminders(in.reminders, kNow, nullptr).empty());
  auto ids = ids_of(tray::build_menu(in));
  auto at = std::find(ids.begin(), ids.end(), "new-reminder");
  ASSERT_NE(at, ids.end());
  EXPECT_EQ(*(at + 1), "notes");  // no section
  // And in a real zone the same.
  const auto* berlin = date::locate_zone("Europe/Berlin");
  // A named zone needs an offset lookup before the day is known, a step that UTC doesn't have, so
  // the extreme times are tried on that path too.
  EXPECT_TRUE(tray::due_reminders(in.reminders, kNow, berlin).empty());
}

// Checks how a label is made when the title is missing and how checkboxes in the body are counted,
// first for notes and then for snippets.
TEST(TrayMenu, NoteAndSnippetLabels) {
  auto in = inputs();
  // `minute` sets the change time relative to kNow, and with it the place in the menu: a larger
  // number is listed earlier among the unpinned notes.
  auto note = [](std::string title, std::string body, bool pinned, int minute) {
    notes::Note n;
    n.id = notes::text::new_uuid();
    n.title = std::move(title);
    n.body = std::move(body);
    n.is_pinned = pinned;
    n.updated_at = kNow + std::chrono::minutes(minute);
    return n;
  };
  // At minute 9 this would be the first unpinned row if archived notes weren't left out.
  auto archived = note("Archived", "", false, 9);
  archived.archived_at = kNow;
  // Covers the three ways to a label. With no title, the first body line is used without its box,
  // giving "milk". With a body of only white space it becomes "New Note". With a title the body
  // adds just the tally: one ticked box of three gives "Groceries  1/3", in spite of the leading
  // blank and the mixed line ends.
  std::vector<notes::Note> all = {note("", "\u2610 milk", false, 1), note("", "  \r\n", false, 3),
                                   note("Groceries", " \u2611 eggs\r\n\u2610 milk\n\u2610 tea", false, 2),
                                   note("Pinned_with_underscores", "", true, 0), archived};
  in.notes = tray::menu_notes(all);
  auto notes_menu = find_entry(tray::build_menu(in), "notes")->children;
  std::vector<std::string> labels;
  for (const auto& e : notes_menu) labels.push_back(e.label);
  // The empty labels are the separators. The underscores in the pinned title are still single
  // here; they are doubled only in the label sent over the bus.
  EXPECT_EQ(labels, (std::vector<std::string>{"Pinned_with_underscores", "New Note", "Groceries  1/3",
                                              "milk  0/1", "", "Manage Notes\u2026", "All Reminders\u2026", "",
                                              "Open Notes Folder"}));

  // Sixteen more join the four live notes, which makes 20. The archived one is in `all` too but
  // must not be counted, or the last row would say 6 more.
  for (int i = 0; i < 16; ++i) all.push_back(note("n" + std::to_string(i), "", false, 10 + i));
  in.notes = tray::menu_notes(all);
  notes_menu = find_entry(tray::build_menu(in), "notes")->children;
  EXPECT_EQ(notes_menu[15].label, "5 more\u2026");  // 20 listed notes, 15 shown
  EXPECT_EQ(notes_menu[15].id, "manage-notes");

  // A snippet without a title is named after its first line that isn't blank, trimmed: two blank
  // lines are skipped to reach "let x = 1". The one with nothing but white space has no row at
  // all.
  snippets::Snippet code_only;
  code_only.id = notes::text::new_uuid();
  code_only.code = "\n  \n  let x = 1\n";
  snippets::Snippet blank_one;
  blank_one.id = notes::text::new_uuid();
  blank_one.code = " \n";
  in.snippets = {code_only, blank_one};
  auto snip_menu = find_entry(tray::build_menu(in), "snippets")->children;
  EXPECT_EQ(ids_of(snip_menu), (std::vector<std::string>{"off:Click one to copy it", "snip:" + code_only.id, "-",
                                                         "snip-new", "manage-snippets"}));
  EXPECT_EQ(snip_menu[1].label, "let x = 1");
}

// Which notes the Notes submenu lists, and in what order: pinned first, then the latest
// changed, equal times in store order, neither trashed nor archived ones, at most 15.
TEST(TrayMenu, NotesMenuPicksTheLatestLiveNotes) {
  enum State { Live, Trashed, Archived };
  // `minute` is an offset from kNow, and `state` has a default so that rows for live notes can
  // leave it out.
  struct Given {
    std::string name;
    bool pinned;
    int minute;
    State state = Live;
  };
  // `live` counts the notes that could be listed, not those that are, so it is 20 where `shown`
  // stops at 15.
  struct Case {
    std::string what;
    std::vector<Given> notes;
    std::vector<std::string> shown;
    std::size_t live;
  };
  std::vector<Given> twenty_equal, twenty_mixed;
  std::vector<std::string> first_fifteen, mixed_shown;
  for (int i = 0; i < 20; ++i) {
    twenty_equal.push_back({"e" + std::to_string(i), false, 5});
    if (i < 15) first_fifteen.push_back("e" + std::to_string(i));
    // Minutes 0..9 twice over; the pinned one is the oldest.
    twenty_mixed.push_back({"m" + std::to_string(i), i == 19, i % 10});
  }
  mixed_shown.push_back("m19");
  // Works out the expected order apart from the code under test. Each minute belongs to two notes,
  // i and i + 10, and the lower index comes first as in the store. After m19 come m9, then m8,
  // m18, m7, m17 and so on down to m3, m13, and m2 takes the fifteenth place. Its twin m12 is cut,
  // so the limit falls between two equal times.
  for (int minute = 9; minute >= 0 && mixed_shown.size() < 15; --minute)
    for (int i : {minute, minute + 10})
      if (i != 19 && mixed_shown.size() < 15) mixed_shown.push_back("m" + std::to_string(i));
  const std::vector<Case> cases = {
      {"none", {}, {}, 0},
      {"fewer than the slots, latest first", {{"a", false, 1}, {"b", false, 3}, {"c", false, 2}}, {"b", "c", "a"}, 3},
      {"equal times keep the store's order", {{"a", false, 2}, {"b", false, 4}, {"c", false, 2}, {"d", false, 4}},
       {"b", "d", "a", "c"}, 4},
      {"pinned ones first, latest first among them",
       {{"a", false, 9}, {"p", true, 1}, {"b", false, 5}, {"q", true, 3}}, {"q", "p", "a", "b"}, 4},
      {"trashed and archived ones neither listed nor counted",
       {{"t", false, 9, Trashed}, {"a", false, 1}, {"r", true, 8, Archived}, {"b", false, 2}}, {"b", "a"}, 2},
      {"more than the slots, all at one time", twenty_equal, first_fifteen, 20},
      {"more than the slots, ties across the cut", twenty_mixed, mixed_shown, 20},
  };
  for (const auto& c : cases) {
    std::vector<notes::Note> all;
    // The picked lines carry ids, so this maps them back to the names used in the table.
    std::map<std::string, std::string> name_of;
    for (const auto& given : c.notes) {
      notes::Note n;
      n.id = notes::text::new_uuid();
      n.title = given.name;
      n.is_pinned = given.pinned;
      n.updated_at = kNow + std::chrono::minutes(given.minute);
      if (given.state == Trashed) n.deleted_at = kNow;
      if (given.state == Archived) n.archived_at = kNow;
      name_of[n.id] = given.name;
      // The note is moved away here, so name_of must have read its id before.
      all.push_back(std::move(n));
    }
    const auto picked = tray::menu_notes(all);
    std::vector<std::string> shown;
    for (const auto& line : picked.shown) {
      shown.push_back(name_of[line.id]);
      EXPECT_EQ(line.label, name_of[line.id]) << c.what;
    }
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(picked.live, c.live) << c.what;
  }
}

TEST(TrayMenu, ShortTextAndSmallRules) {
  // `max` counts characters, not bytes: the three accented letters take six bytes, yet a limit of
  // 2 keeps two whole ones. The ellipsis comes on top of the limit, so 50 letters become 44 and
  // the ellipsis. A no-break space is treated like a blank and merges with its neighbour.
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"  two\u00A0 words\n", 44, "two words"},
      {std::string(50, 'q'), 44, std::string(44, 'q') + "\u2026"},
      {"abc def", 4, "abc\u2026"},  // the cut's trailing space goes
      {"\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::short_text(c.text, c.max), c.want) << c.text;

  // Only the first colon splits, so an id may contain colons itself. Text without one gives no
  // result.
  EXPECT_EQ(tray::split_reminder_action("snooze10:ID:x"), (std::pair<std::string, std::string>{"snooze10", "ID:x"}));
  EXPECT_FALSE(tray::split_reminder_action("nocolon"));
  // The label offers an update only when the state is "ready" and a version is known; either one
  // alone leaves the usual text.
  EXPECT_EQ(tray::update_item_label({"ready", std::nullopt}), "Check for Updates\u2026");
  EXPECT_EQ(tray::update_item_label({"latest", "1.3.0"}), "Check for Updates\u2026");

  const std::string euro = "\u20AC";  // three bytes
  const std::string text = euro + euro;
  // Four bytes would end inside the second sign, so the cut moves back to the last whole character
  // at 3 bytes. A text that fits exactly is left as it is.
  EXPECT_EQ(tray::cut_to_bytes(text, 4), euro);
  EXPECT_EQ(tray::cut_to_bytes(text, 6), text);
}

TEST(TrayPictures, StatusDotsAreARedDiscAndAGreyRing) {
  const auto red = tray::status_dot_rgba(true);
  const auto grey = tray::status_dot_rgba(false);
  // Four bytes a pixel, R G B A, in rows of 32, so (16, 16) starts at byte 2112. The pointer
  // reaches into the vector, which has to outlive it.
  auto px = [](const std::vector<std::uint8_t>& p, int x, int y) { return &p[(y * 32 + x) * 4]; };
  EXPECT_EQ(px(red, 16, 16)[0], 235);
  EXPECT_EQ(px(red, 16, 16)[3], 255);
  EXPECT_EQ(px(red, 0, 0)[3], 0);
  EXPECT_EQ(px(grey, 16, 16)[3], 0);    // the ring is hollow
  EXPECT_GT(px(grey, 16, 4)[3], 240);   // d = 11.5: on the ring
  EXPECT_EQ(px(grey, 16, 4)[0], 142);
  const auto png = tray::png_of_rgba(red, 32, 32);
  // A PNG starts with an eight-byte signature whose second to fourth bytes spell "PNG", so a
  // longer result is needed for there to be any picture data.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

TEST(TrayPictures, BadgeColourAndCountChangeThePixmap) {
  const auto ctx = tray_test::context();
  const auto& base = ctx.default_window_icon;
  const auto plain = tray::draw_icon(base, 32, 32, std::nullopt);
  const auto red3 = tray::draw_icon(base, 32, 32, tray::Badge{3, 1});
  // orange1 and orange3 have the same colour, as neither has anything overdue, so a difference
  // between them can only come from the digit.
  const auto orange1 = tray::draw_icon(base, 32, 32, tray::Badge{1, 0});
  const auto orange3 = tray::draw_icon(base, 32, 32, tray::Badge{3, 0});
  EXPECT_NE(plain, orange1);
  EXPECT_NE(orange1, orange3);  // the count is drawn
  // A pixel of the disc inside its edge, left of the digits: A R G B.
  auto at = [](const platform::tray::Pixmap& p, int x, int y) { return &p.argb[(y * p.width + x) * 4]; };
  const auto* r = at(red3, 32 - 4, 32 - 10);
  const auto* o = at(orange1, 32 - 4, 32 - 10);
  EXPECT_EQ(r[0], 255);
  EXPECT_GT(r[1], 200);
  EXPECT_LT(r[2], 100);  // red: little green
  EXPECT_GT(o[2], 120);  // orange: half green
  EXPECT_LT(o[3], 60);
  const auto* corner = at(plain, 0, 0);
  EXPECT_EQ(corner[3], 200);  // the base picture (blue) stays

  // Pictures to look at: the icon at two sizes with a badge of 3 (red) and of 1 (orange).
  const char* dir_env = std::getenv("BRISKLET_TRAY_PICTURES");
  const std::filesystem::path dir = dir_env ? dir_env : (platform::paths::home_dir() / "tray-pictures");
  std::filesystem::create_directories(dir);
  // The program's own icon under the badge.
  std::ifstream in(TRAY_ICON_RGBA, std::ios::binary);
  // The extra parentheses round the first argument keep this from being read as the declaration of
  // a function.
  std::vector<std::uint8_t> icon((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened leaves the vector empty and fails here, before draw_icon reads
  // 4096 bytes from it.
  ASSERT_EQ(icon.size(), 32u * 32u * 4u);
  // The source stays 32 pixels wide in both rounds, so the second one also shows how the icon
  // scales up to 64.
  for (int size : {32, 64}) {
    ASSERT_TRUE(tray::write_png(tray::draw_icon(icon, 32, size, tray::Badge{3, 2}),
                                dir / ("badge3-" + std::to_string(size) + ".png")));
    ASSERT_TRUE(tray::write_png(tray::draw_icon(icon, 32, size, tray::Badge{1, 0}),
                                dir / ("badge1-" + std::to_string(size) + ".png")));
  }
  std::printf("tray pictures in %s\n", dir.c_str());
  EXPECT_TRUE(std::filesystem::file_size(dir / "badge3-64.png") > 0);
}

}  // namespace
