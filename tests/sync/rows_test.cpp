// Rows, prints, the JSON readers, the note-file rules and the state file: pure functions.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "store/text.hpp"
#include "sync/note_html.hpp"
#include "sync/rows.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"

using Row = nlohmann::json;

// A fraction rounds half away from zero: 2.5 gives 3 and -2.5 gives -3. Text is trimmed and read
// as a number first, so "12.5" gives 13. Null and text that is no number give nullopt, and an
// unsigned value above INT64_MAX is held at INT64_MAX rather than wrapping to a negative one.
TEST(Rows, JsonAsI64) {
  const std::vector<std::pair<Row, std::optional<std::int64_t>>> cases = {
      {2.5, 3}, {-2.5, -3}, {" 12 ", 12}, {"12.5", 13}, {"abc", std::nullopt}, {nullptr, std::nullopt},
      {Row(18446744073709551615ULL), INT64_MAX}, {7, 7}};
  for (const auto& [value, want] : cases) EXPECT_EQ(sync_::json_as_i64(value), want) << value.dump();
}

TEST(Rows, NoteRowsCutTitlesAndCarryTheTextKey) {
  notes::Note n;
  n.id = "0a1b2c3d-0000-4000-8000-00000000000a";
  n.title = std::string(1001 * 2, '\0');
  n.title.clear();
  for (int i = 0; i < 1001; ++i) n.title += "é";
  n.folder_id = "0a1b2c3d-0000-4000-8000-00000000000b";
  n.has_rich_text = true;
  const Row row = sync_::note_row(n, "user-1");
  // Each "é" is two bytes in UTF-8, so the title went in with 2002 bytes. 2000 left means one
  // whole character was dropped and none was split.
  EXPECT_EQ(row["title"].get<std::string>().size(), 2000u);
  EXPECT_EQ(row["id"], "0A1B2C3D-0000-4000-8000-00000000000A");
  EXPECT_EQ(row["folder_id"], "0A1B2C3D-0000-4000-8000-00000000000B");
  EXPECT_TRUE(row["reminder_at"].is_null());
  // The note's own flag is true, yet the row says false. note_html_path gives a path for a row
  // with false and none for one with true, as the checks on `pulled` below show.
  EXPECT_EQ(row["has_rich_text"], false);
  const std::string key = row["content_r2_key"];
  EXPECT_EQ(key, "u/user-1/notes/" + sync_::note_file_id(n.id));
  // The key comes back in any case and names this note's file.
  Row pulled = row;
  // Another user part and a lower-case file id: neither stops the match, and the path that comes
  // back uses the id computed from the note, not the key's spelling.
  pulled["content_r2_key"] = "u/x/notes/" + notes::text::lower(sync_::note_file_id(n.id));
  EXPECT_EQ(sync_::note_html_path(n.id, pulled), "v1/files/notes/" + sync_::note_file_id(n.id));
  pulled["has_rich_text"] = true;
  EXPECT_EQ(sync_::note_html_path(n.id, pulled), std::nullopt);
  // A version 5 UUID in upper case.
  const std::string fid = sync_::note_file_id(n.id);
  EXPECT_EQ(fid.size(), 36u);
  // Index 14 is the first digit of the third group, where a UUID holds its version. Version 5 is
  // derived from a name, so the same note id gives the same file id with nothing stored.
  EXPECT_EQ(fid[14], '5');
  EXPECT_EQ(fid, sync_::note_file_id(notes::text::lower(n.id)));
}

TEST(Rows, PrintIgnoresStampsButNotContent) {
  Row row = {{"id", "A"}, {"title", "t"}, {"updated_at", 1000}, {"created_at", 1}, {"deleted_at", 5000},
             {"content_r2_key", nullptr}};
  const std::string print = sync_::row_print(row);
  Row same = row;
  same["updated_at"] = 99999;
  same["revision"] = 4;
  // 5000 and 5999 lie in the same second, so a deletion time that differs only in its milliseconds
  // does not count as a change.
  same["deleted_at"] = 5999;
  EXPECT_EQ(sync_::row_print(same), print);
  Row other = row;
  other["content_r2_key"] = "k";
  EXPECT_NE(sync_::row_print(other), print);
  const sync_::Seen seen{1000, print};
  EXPECT_FALSE(sync_::changed_since_seen(row, &seen));
  // The print leaves out updated_at, so the time is compared on its own: 1000 in the row against
  // 999 seen is a change even though the prints agree.
  const sync_::Seen earlier{999, print};
  EXPECT_TRUE(sync_::changed_since_seen(row, &earlier));
  // A null Seen stands for a record with no earlier exchange, which counts as changed.
  EXPECT_TRUE(sync_::changed_since_seen(row, nullptr));
}

TEST(Rows, UpperCaseIsTheTextUpperCase) {
  // The hard cases for case mapping: a letter whose capital form is two letters, a digraph with
  // separate upper and title forms, bytes that are never valid UTF-8, and a two-byte sequence cut
  // short.
  std::vector<std::string> texts = {"0a1b2c3d-0000-4000-8000-00000000000a", "", "Straße", "ǆ x", "\xff\xfe", "a\xc3"};
  // The count constructor keeps the zero byte at c = 0, which a C string would lose. The "z" gives
  // each text a letter that must change.
  for (int c = 0; c < 0x80; ++c) texts.push_back(std::string(1, static_cast<char>(c)) + "z");
  for (const auto& text : texts) EXPECT_EQ(sync_::upper(text), notes::text::upper(text)) << text;
}

// Prints are kept in the sync state between runs: a row must print as it always has, or
// every record would look changed and go up again.
TEST(RowPrint, ARowPrintsAsItAlwaysHas) {
  // The times are deliberately uneven: one with milliseconds, one before 1970 and one given as
  // text with a fraction. Changing how any of them is rounded would move the print.
  const Row row = Row::parse(R"({
    "id": "0A1B2C3D-0000-4000-8000-00000000000A", "title": "T\u00e9 \"q\" \\ \n", "body": "b",
    "attachment_names": ["a.png", "\u0001"], "is_pinned": true, "color": "yellow",
    "content_r2_key": "u/x/notes/y", "folder_id": null, "reminder_at": 1700000000999,
    "archived_at": -1500, "deleted_at": "12.6", "snoozed_until": null, "copy_count": 3,
    "repeat_rule": {"every": 2, "unit": "day"}, "ratio": 0.5,
    "user_id": "u", "revision": 9, "synced_at": 1, "updated_at": 2, "created_at": 3})");
  Row no_key = row;
  no_key["content_r2_key"] = "";
  Row broken = row;
  broken["body"] = std::string("x\xffy");  // not UTF-8: printed with a replacement character
  std::vector<std::string> prints = {sync_::row_print(row), sync_::row_print(no_key), sync_::row_print(broken),
                                     sync_::row_print(Row::object()), sync_::row_print(Row::array())};
  // These are fixed strings, so a failure means prints already stored on disk no longer match. The
  // last two have 15 digits where the others have 16, so code must not count on a fixed length. An
  // empty object and an array print alike.
  EXPECT_EQ(prints, (std::vector<std::string>{"b286d0fb314e263a", "ac7cabb4a53c523d", "14c4575fa2b28874",
                                                             "8f44b07b5901a25", "8f44b07b5901a25"}));
}

TEST(NoteHtml, AFileBelongsToItsVersion) {
  const std::string id = "0A1B2C3D-0000-4000-8000-00000000000A";
  const std::int64_t t = 1'700'000'000'000;
  auto text = [&](std::int64_t stamped, std::int64_t wanted) {
    // The file is written with the upper-case id and asked for in lower case, so the ids must
    // match whatever their case. The result has three outcomes: an error, success without a usable
    // file, and success with the text.
    auto r = sync_::fetch_note_html(200, sync_::note_html_file(id, stamped, "<p/>"), notes::text::lower(id), wanted);
    return r && r->has_value();
  };
  EXPECT_TRUE(text(t, t));
  // A stamp on a whole second matches any wanted time within that second: t + 999 passes, while t
  // + 1000 and t - 1 fall in its neighbours.
  EXPECT_TRUE(text(t, t + 999));
  EXPECT_FALSE(text(t, t + 1000));
  EXPECT_FALSE(text(t, t - 1));
  EXPECT_TRUE(text(t + 500, t + 500));
  // A stamp with milliseconds has to match exactly: t + 500 and t + 600 share a second and are
  // still refused.
  EXPECT_FALSE(text(t + 500, t + 600));
  // 404 is an answer, not a failure: the outer result holds a value and the inner one is empty. A
  // 500 becomes an error that carries its status.
  EXPECT_EQ(*sync_::fetch_note_html(404, "", id, t), std::nullopt);
  EXPECT_EQ(sync_::fetch_note_html(500, "", id, t).error().status, 500);
  // The note id and the time both match here, so the file is turned down for its first field.
  EXPECT_EQ(*sync_::fetch_note_html(200, R"({"brisklet":"other","note":")" + id + R"(","updated_at":0,"html":"x"})", id, 0),
            std::nullopt);
}

TEST(State, FileRoundTripAndDamage) {
  sync_::State s;
  s.user_id = "u";
  s.cursors["notes"] = "7";
  s.seen["notes"]["A"] = {1000, "ff"};
  s.synced_at = 5;
  const std::string text = sync_::state_json(s);
  // The order of the fields is part of the format, since the text is compared from its first byte.
  EXPECT_TRUE(text.starts_with(R"({"user_id":"u","cursors":{"notes":"7"},"seen":{"notes":{"A":{"ms":1000,"print":"ff"}}})"));
  auto back = sync_::read_state(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seen["notes"]["A"], (sync_::Seen{1000, "ff"}));
  EXPECT_TRUE(sync_::read_state("{}"));
  EXPECT_FALSE(sync_::read_state("not json"));
  // A repeated field makes the whole file unreadable, where a plain nlohmann parse would quietly
  // keep the last value. An unknown field, below, does no harm.
  EXPECT_FALSE(sync_::read_state(R"({"user_id":"a","user_id":"b"})"));
  EXPECT_TRUE(sync_::read_state(R"({"extra":1})"));
  // The slash and the "é" become one underscore each, so replacement goes by character: by bytes,
  // "é" would have given two.
  EXPECT_EQ(sync_::state_file_name("user/é1"), "user__1.json");
  EXPECT_EQ(sync_::state_file_name(""), ".json");
}

// The maps are written straight from their order: the text is what dumping them as sorted
// JSON objects gives, awkward keys and prints included.
TEST(State, TheFileIsTheDumpOfItsMaps) {
  using Sorted = nlohmann::json;
  // "B" before "A" shows that the output is sorted and not in insertion order. The last key needs
  // its explicit length, or it would end at the zero byte.
  const std::vector<std::string> awkward = {"B", "A", "quote\"d", "back\\slash", "tab\there", "line\nbreak",
                                            "\x01", "\x7f", "\xc3\xa9t\xc3\xa9", "\xff broken", "", std::string("a\0b", 3)};
  sync_::State s;
  s.user_id = "u";
  // With twelve keys n runs from -3 to 8, so negative, zero and positive times are all written.
  std::int64_t n = -3;
  for (const auto& key : awkward) {
    s.seen["notes"][key] = {n, key + "print"};
    s.seen[key][key] = {n * 7, "ff"};
    s.html[key] = n * 11;
    s.html_wanted[key] = -n;
    ++n;
  }
  // Indexing alone creates the kind. A kind without entries must still be written, as an empty
  // object.
  s.seen["empty"];
  Sorted seen = Sorted::object();
  for (const auto& [kind, map] : s.seen) {
    Sorted inner = Sorted::object();
    for (const auto& [id, e] : map) inner[id] = Sorted{{"ms", e.ms}, {"print", e.print}};
    seen[kind] = std::move(inner);
  }
  // The default handler throws on bytes that are not UTF-8, such as the "\xff broken" key;
  // `replace` writes a replacement character instead.
  auto dump = [](const Sorted& v) { return v.dump(-1, ' ', false, Sorted::error_handler_t::replace); };
  const std::string text = sync_::state_json(s);
  // The neighbouring field names are part of the searched text, so this pins the order of the
  // fields as well as their content.
  EXPECT_NE(text.find(",\"seen\":" + dump(seen) + ",\"html\":" + dump(Sorted(s.html)) +
                      ",\"html_wanted\":" + dump(Sorted(s.html_wanted)) + ",\"synced_at\":"),
            std::string::npos)
      << text;
  auto back = sync_::read_state(text);
  ASSERT_TRUE(back);
  // Only the counts are compared, because the broken key comes back with its replacement character
  // and no longer equals the original. Equal counts show that no two keys merged.
  EXPECT_EQ(back->seen["notes"].size(), awkward.size());
  EXPECT_EQ(back->html.size(), awkward.size());
}

TEST(SignOut, WhatText) {
  EXPECT_EQ(sync_::what_text({}), "");
  EXPECT_EQ(sync_::what_text({{1, "note"}}), "1 note");
  // The caller supplies the singular or plural word; what_text only joins, with "and" before the
  // last part and no comma in front of it.
  EXPECT_EQ(sync_::what_text({{2, "notes"}, {1, "folder"}}), "2 notes and 1 folder");
  EXPECT_EQ(sync_::what_text({{2, "notes"}, {1, "folder"}, {4, "snippets"}}), "2 notes, 1 folder and 4 snippets");
}

// A note's fingerprint stands for its row: any field that can change the row changes it.
TEST(Rows, EveryFieldOfANoteMovesItsFingerprint) {
  using namespace std::chrono_literals;
  notes::Note base;
  base.id = "0a1b2c3d-0000-4000-8000-00000000000a";
  base.title = "Title";
  base.body = std::string(40, 'b');
  base.created_at = sync_::time_from_ms(1'000'000);
  base.updated_at = sync_::time_from_ms(2'000'000);
  base.attachment_names = {"a.png"};
  // An optional field set to an empty text or a default time must differ from one not set, so
  // presence counts apart from value. The 1us step shows that the update time counts below the
  // millisecond.
  const std::vector<std::pair<std::string, std::function<void(notes::Note&)>>> changes = {
      {"id", [](notes::Note& n) { n.id[0] = 'f'; }},
      {"title", [](notes::Note& n) { n.title = "Titlf"; }},
      {"body, last byte", [](notes::Note& n) { n.body.back() = 'c'; }},
      {"body, longer", [](notes::Note& n) { n.body += '\0'; }},
      {"colour", [](notes::Note& n) { n.color = "green"; }},
      {"pinned", [](notes::Note& n) { n.is_pinned = true; }},
      {"created", [](notes::Note& n) { n.created_at += 1ms; }},
      {"updated", [](notes::Note& n) { n.updated_at += 1us; }},
      {"trashed", [](notes::Note& n) { n.deleted_at = n.updated_at; }},
      {"revision", [](notes::Note& n) { n.revision = 2; }},
      {"folder", [](notes::Note& n) { n.folder_id = ""; }},
      {"archived", [](notes::Note& n) { n.archived_at = sync_::Time{}; }},
      {"reminder", [](notes::Note& n) { n.reminder_at = sync_::Time{}; }},
      {"formatted", [](notes::Note& n) { n.has_rich_text = true; }},
      {"attachment renamed", [](notes::Note& n) { n.attachment_names[0] = "b.png"; }},
      {"attachment added", [](notes::Note& n) { n.attachment_names.push_back(""); }},
      {"title into body", [](notes::Note& n) {
         // Title and body joined hold the same bytes before and after, so this fails if the
         // fingerprint runs fields together without marking where each ends.
         n.body = n.title + n.body;
         n.title.clear();
       }},
  };
  const std::uint64_t print = sync_::note_fingerprint(base, "user-1");
  // The copy has its own string storage, so the fingerprint must depend on the content and not on
  // addresses.
  EXPECT_EQ(sync_::note_fingerprint(notes::Note(base), "user-1"), print);
  EXPECT_NE(sync_::note_fingerprint(base, "user-2"), print);
  for (const auto& [what, change] : changes) {
    // Each change starts from a fresh copy of the base, so no change can hide behind an earlier
    // one.
    notes::Note n = base;
    change(n);
    EXPECT_NE(sync_::note_fingerprint(n, "user-1"), print) << what;
  }
}

// What is made from a map of last exchanges is kept by the map's stamp: every change through
// the map gives it a stamp it never had, and the state's text made with the kept texts is
// the text made afresh.
TEST(State, EveryChangeOfAMapRenewsItsStampAndTheKeptTextFollows) {
  sync_::State s;
  s.user_id = "u";
  s.seen["notes"]["A"] = {1000, "ff"};
  s.seen["notes"]["B"] = {2000, "ee"};
  s.html["A"] = 1000;
  // Kept across all the changes below: if a stamp were ever reused for other entries, the old text
  // would be found here and show up in the comparison.
  std::map<std::uint64_t, std::string> kept;
  EXPECT_EQ(sync_::state_json(s, kept), sync_::state_json(s));
  // These run one after another on the same state, so their order matters: "map moved away" needs
  // the kind that "kind added" made.
  const std::vector<std::pair<std::string, std::function<void(sync_::State&)>>> changes = {
      {"entry replaced", [](sync_::State& st) { st.seen["notes"]["A"] = {1000, "fe"}; }},
      {"entry added", [](sync_::State& st) { st.seen["notes"]["C"] = {3000, "dd"}; }},
      {"entry erased", [](sync_::State& st) { st.seen["notes"].erase("B"); }},
      {"entries erased", [](sync_::State& st) { st.seen["notes"].erase_if([](const auto&) { return true; }); }},
      {"kind added", [](sync_::State& st) { st.seen["snippets"]["S"] = {1, "aa"}; }},
      {"map moved away", [](sync_::State& st) { sync_::SeenMap taken = std::move(st.seen["snippets"]); }},
      {"map moved in", [](sync_::State& st) {
         sync_::SeenMap other;
         other["Z"] = {9, "99"};
         st.seen["notes"] = std::move(other);
       }},
      {"map copied in", [](sync_::State& st) { st.seen["notes"] = st.seen["snippets"]; }},
      {"cleared", [](sync_::State& st) { st.seen["notes"].clear(); }},
      {"time set", [](sync_::State& st) { st.html["B"] = 5; }},
      {"time erased", [](sync_::State& st) { st.html.erase("A"); }},
      {"time wanted", [](sync_::State& st) { st.html_wanted["A"] = 7; }},
  };
  for (const auto& [what, change] : changes) {
    const std::uint64_t before = sync_::state_fingerprint(s);
    change(s);
    EXPECT_EQ(sync_::state_json(s, kept), sync_::state_json(s)) << what;
    EXPECT_NE(sync_::state_fingerprint(s), before) << what;
  }
  // Reading, and an erase that finds nothing, leave the stamp; a copy keeps it.
  const std::uint64_t stamp = s.seen["snippets"].stamp();
  // The const reference picks the read-only calls, which must not renew the stamp.
  const sync_::SeenMap& read = s.seen["snippets"];
  (void)read.find("S");
  (void)read.contains("S");
  for (const auto& entry : read) (void)entry;
  s.seen["snippets"].erase("nothing");
  EXPECT_EQ(s.seen["snippets"].stamp(), stamp);
  // A copy holds the same entries, so sharing the stamp is right: the text kept for one fits the
  // other.
  EXPECT_EQ(sync_::SeenMap(s.seen["snippets"]).stamp(), stamp);
  const std::uint64_t unchanged = sync_::state_fingerprint(s);
  EXPECT_EQ(sync_::state_fingerprint(s), unchanged);
}
