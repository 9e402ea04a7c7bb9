// The sync rows' verdicts and the readings of the mock's store they rest on.
#include <gtest/gtest.h>

#include "selftest/checks_sync.hpp"

namespace {

using namespace selftest;
using nlohmann::json;

json weekend_row() {
  return {{"id", "A1"}, {"has_rich_text", false}, {"folder_id", "F1"},
          {"content_r2_key", "u/usr_selftest/notes/ABC"}, {"updated_at", 1700000000000}};
}

// Facts that pass. The counts stand in the order notes, reminders, snippets, saved explanations;
// folders are counted apart from them. The file must agree with two other places: its HTML with
// the note's here, and its updated_at with the row's.
FirstSyncFacts agreeing() {
  FirstSyncFacts f;
  f.here = {3, 6, 3, 0};
  f.there = f.here;
  f.live_folders = 1;
  f.row = weekend_row();
  f.html = "<h2>Trip</h2>";
  f.file = json{{"html", "<h2>Trip</h2>"}, {"updated_at", 1700000000000}};
  return f;
}

TEST(SyncChecks, FirstSyncVerdicts) {
  EXPECT_EQ(judge_first_sync(agreeing()),
            "3 notes, 1 folders, 6 reminders, 3 snippets, 0 saved explanations; the formatted note's HTML as its "
            "own file, has_rich_text false");

  auto no_folder = agreeing();
  no_folder.live_folders = 0;
  // All four counts agree, yet the missing folder alone fails the row.
  EXPECT_EQ(judge_first_sync(no_folder).error(), "here (3, 6, 3, 0), in the account (3, 6, 3, 0) and 0 folders");
  auto fewer = agreeing();
  fewer.there.snippets = 2;
  EXPECT_EQ(judge_first_sync(fewer).error(), "here (3, 6, 3, 0), in the account (3, 6, 2, 0) and 1 folders");

  // Flagged as rich text on the server, the row is wrong even with the right file.
  auto flagged = agreeing();
  (*flagged.row)["has_rich_text"] = true;
  EXPECT_TRUE(judge_first_sync(flagged).error().starts_with("the formatted note went up as {"));
  // The plus turns each lambda into a plain function pointer. Without it every lambda has its own
  // type and the list could not be built.
  for (auto change : {+[](FirstSyncFacts& f) { (*f.row)["folder_id"] = nullptr; },
                      +[](FirstSyncFacts& f) { (*f.file)["html"] = "<h2>Other</h2>"; },
                      +[](FirstSyncFacts& f) { (*f.file)["updated_at"] = "1700000000000"; },
                      +[](FirstSyncFacts& f) { f.row->erase("has_rich_text"); }}) {
    auto f = agreeing();
    change(f);
    EXPECT_TRUE(judge_first_sync(f).error().starts_with("the formatted note went up as")) << f.row->dump();
  }
  auto no_file = agreeing();
  no_file.file.reset();
  // A missing file has its own message, so it can be told from a file with the wrong content.
  EXPECT_EQ(judge_first_sync(no_file).error(), "no HTML file for " + weekend_row().dump());

  auto lost_scene = agreeing();
  // Raised on both sides together, so the counts still agree and the test reaches the later rule:
  // 2 saved explanations need 2 answer files, and there is 1.
  lost_scene.here.explanations = lost_scene.there.explanations = 2;
  lost_scene.answer_files = 1;
  EXPECT_EQ(judge_first_sync(lost_scene).error(), "a saved explanation's scene did not go up");
}

TEST(SyncChecks, DeletedRowAndTheOtherComputersNote) {
  const json gone = {{"deleted_at", 5}, {"title", ""}, {"body", ""}, {"content_r2_key", nullptr}};
  EXPECT_EQ(judge_deleted_row(gone), "an empty, deleted row (what the Classic app sends for one)");
  json without_key = gone;
  // A key that is absent counts the same as one that is null.
  without_key.erase("content_r2_key");
  EXPECT_TRUE(judge_deleted_row(without_key));
  // Each pass spoils one field of the good row. A row that keeps its title, body or file key is
  // not empty even if it is marked deleted.
  for (auto [key, value] : {std::pair{"deleted_at", json(nullptr)}, std::pair{"title", json("x")},
                            std::pair{"body", json("x")}, std::pair{"content_r2_key", json("u/k")}}) {
    json row = gone;
    row[key] = value;
    EXPECT_EQ(judge_deleted_row(row).error(), "the account has " + row.dump()) << key;
  }
  EXPECT_EQ(judge_deleted_row(std::nullopt).error(), "the account has null");

  EXPECT_TRUE(judge_mac_note_row(json{{"has_rich_text", true}}));
  // The other computer's note has to keep its rich text flag; false is taken as a sign that this
  // application wrote the row back.
  EXPECT_EQ(judge_mac_note_row(json{{"has_rich_text", false}}).error(),
            "the Mac's note was sent back: {\"has_rich_text\":false}");
  EXPECT_EQ(judge_mac_note_row(std::nullopt).error(), "the Mac's note was sent back: null");
}

TEST(SyncChecks, FirstPassAfterSigningInAgain) {
  // The result here is the complaint itself, so nullopt means the check passed, the reverse of the
  // other verdicts.
  EXPECT_EQ(judge_first_pass_seen({}), "the window was not told of the first sync (seen false, still false)");
  // Seeing the first sync begin isn't enough; the window must also have been told that it ended.
  EXPECT_EQ(judge_first_pass_seen({.seen_first = true, .still_first = true}),
            "the window was not told of the first sync (seen true, still true)");
  // The notes count is judged after the two flags. Four notes on show still fail until all of them
  // are in.
  EXPECT_EQ(judge_first_pass_seen({.seen_first = true, .most_notes = 4}),
            "the notes count showed 4 notes, all in: false");
  EXPECT_EQ(judge_first_pass_seen({.seen_first = true, .most_notes = 4, .all_in = true}), std::nullopt);
}

TEST(SyncChecks, ReadingsOfTheStore) {
  EXPECT_EQ(note_file_key(json{{"content_r2_key", "u/usr_selftest/notes/ABC"}}), "notes/ABC");
  // The last part of the stored key is what counts, so a key with no folders gives the same file.
  // A key that ends in a slash has no last part and gives nothing.
  EXPECT_EQ(note_file_key(json{{"content_r2_key", "ABC"}}), "notes/ABC");
  EXPECT_EQ(note_file_key(json{{"content_r2_key", "u/x/"}}), std::nullopt);
  EXPECT_EQ(note_file_key(json{{"content_r2_key", nullptr}}), std::nullopt);
  EXPECT_EQ(note_file_key(json::array()), std::nullopt);

  // Three answers: 2 for no row, 1 for pinned, 0 for the rest. A row holding the number 1 is not
  // pinned, because just the JSON value true counts.
  EXPECT_EQ(pinned_state(std::nullopt), 2);
  EXPECT_EQ(pinned_state(json{{"is_pinned", true}}), 1);
  EXPECT_EQ(pinned_state(json{{"is_pinned", 1}}), 0);
  EXPECT_EQ(pinned_state(json{{"is_pinned", false}}), 0);

  MockStore store;
  // A row is live when deleted_at is null or absent, so a and b count and c does not.
  store.save("notes", json{{"id", "a"}, {"deleted_at", nullptr}});
  store.save("notes", json{{"id", "b"}});
  store.save("notes", json{{"id", "c"}, {"deleted_at", 7}});
  EXPECT_EQ(store.live_count("notes"), 2u);
  EXPECT_EQ(store.live_count("folders"), 0u);
  EXPECT_EQ(server_counts(store), (LocalCounts{2, 0, 0, 0}));
  store.put_file("notes/ABC", R"({"html":"<p>x</p>"})");
  // The store accepts any text; parsing happens on reading. Text that isn't JSON and a file that
  // doesn't exist both read as nullopt, so a caller can't tell them apart.
  store.put_file("notes/BAD", "<p>not json</p>");
  store.put_file("answers/E1", "scene");
  store.put_file("answersX/E2", "scene");
  EXPECT_EQ(store.file_json("notes/ABC"), (json{{"html", "<p>x</p>"}}));
  EXPECT_EQ(store.file_json("notes/BAD"), std::nullopt);
  EXPECT_EQ(store.file_json("notes/NONE"), std::nullopt);
  // The folder name is matched with its slash, so "answersX/E2" is left out and one file remains.
  EXPECT_EQ(count_answer_files(store), 1u);
  EXPECT_EQ(counts_text({3, 1, 2, 0}), "(3, 1, 2, 0)");
}

}  // namespace
