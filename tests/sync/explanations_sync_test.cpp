// The saved explanations' rows and the note links the explanations feed gives.
#include <gtest/gtest.h>

#include "sync/explanations_sync.hpp"

using sync_::Row;

// The title is blank, so the row's title falls back to the question with its outer spaces cut,
// "Why?", while the question itself goes up as typed. The row carries the number of steps, not
// their text, and saved_at repeats created_at.
TEST(ExplanationsSync, RowOfASavedExplanation) {
  explanations::SavedExplanation r;
  r.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  r.question = "  Why?  ";
  r.title = " ";
  r.steps = {{"a", ""}, {"b", ""}};
  r.created_at = sync_::time_from_ms(1000);
  r.updated_at = sync_::time_from_ms(2000);
  auto row = sync_::explanation_row(r, "u/1/answers/x", std::nullopt);
  // The whole text is compared, so a field added to the row or dropped from it fails here.
  // nlohmann::json writes an object's keys in alphabetical order.
  EXPECT_EQ(row.dump(),
            R"({"answer_r2_key":"u/1/answers/x","created_at":1000,"format":"notebook","id":"0f8fad5b-d9cb-469f-a165-70867728950e","mode":"quick","note_id":null,"question":"  Why?  ","saved_at":1000,"source_app":null,"step_count":2,"thumb_r2_key":null,"title":"Why?","updated_at":2000})");
  // The upload mark holds for one person: with no mark, or another person's, the record still has
  // to go up.
  EXPECT_TRUE(sync_::needs_upload(r, "p1"));
  r.uploaded_for = "p1";
  EXPECT_FALSE(sync_::needs_upload(r, "p1"));
  EXPECT_TRUE(sync_::needs_upload(r, "p2"));
}

TEST(ExplanationsSync, NoteLinksFromTheFeed) {
  std::map<std::string, sync_::NoteLink> links;
  const std::string note = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  // The feed gives ids in either case. Links are keyed by the upper-case note id and hold the
  // explanation's id in upper case too, while the thumb key stays as sent.
  const std::string NOTE = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
  sync_::apply_note_link_rows(
      Row::parse(R"([{"format":"notebook","id":"abc-1","note_id":")" + note +
                 R"(","thumb_r2_key":"u/1/thumbs/abc-1"},
                    {"format":"notebook","id":"../../x","note_id":"11111111-2222-4333-8444-555555555555"},
                    {"format":"notebook","id":"no-note"},
                    {"format":"diagram3d","id":"d","note_id":"11111111-2222-4333-8444-555555555556"}])"),
      links);
  ASSERT_EQ(links.size(), 1u) << "a path-like id, a missing note and other formats are passed over";
  EXPECT_EQ(links.at(NOTE).explanation, "ABC-1");
  EXPECT_EQ(links.at(NOTE).thumb, "u/1/thumbs/abc-1");

  // A deletion of another explanation leaves the link; one of this explanation removes it.
  sync_::apply_note_link_rows(Row::parse(R"([{"format":"notebook","id":"other","note_id":")" + note +
                                         R"(","deleted_at":5}])"),
                              links);
  EXPECT_EQ(links.size(), 1u);
  // A deletion time given as text counts as well as a number.
  sync_::apply_note_link_rows(Row::parse(R"([{"format":"notebook","id":"ABC-1","note_id":")" + note +
                                         R"(","deleted_at":"5"}])"),
                              links);
  EXPECT_TRUE(links.empty());
}
