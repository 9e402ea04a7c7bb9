// Record files and record arguments nested deeper than any record is refused as unreadable,
// the same way as text that is not JSON at all, and never takes the program down (a stored
// file like that would otherwise end every start).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/json.hpp"
#include "notes/notes.hpp"
#include "notes/record_fields.hpp"
#include "notes/reminders.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets.hpp"
#include "notes/snippets_store.hpp"
#include "store/text.hpp"
#include "store_fixture.hpp"

namespace {

// A record whose unknown key holds `depth` nested arrays.
std::string deep_record(std::size_t depth) {
  return R"({"id":"x","extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}  // namespace

TEST(DeepJson, EveryRecordReaderRefusesItLikeTextThatIsNotJson) {
  using Reader = std::function<std::optional<std::string>(const std::string&)>;
  auto error_of = [](auto result) -> std::optional<std::string> {
    if (result) return std::nullopt;
    return result.error();
  };
  struct Case {
    const char* what;
    Reader read;
  } cases[] = {
      {"note", [&](const std::string& t) { return error_of(notes::read_note(t)); }},
      {"folders", [&](const std::string& t) { return error_of(notes::read_folders("[" + t + "]")); }},
      {"snippet", [&](const std::string& t) { return error_of(snippets::read_snippet(t)); }},
      {"reminder", [&](const std::string& t) { return error_of(reminders::read_reminder(t)); }},
      {"fields", [&](const std::string& t) { return error_of(notes::fields::parse(t)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(deep_record(100'000)), framework::json::too_deep_message());
    EXPECT_EQ(c.read(deep_record(framework::json::kMaxDepth)), framework::json::too_deep_message());
    EXPECT_TRUE(c.read("{not json"));
  }
  // Just inside the limit the unknown key is read and ignored, as any unknown key is.
  EXPECT_TRUE(notes::read_note(deep_record(framework::json::kMaxDepth - 1)));
}

TEST(DeepJson, AStoredFileThatDeepIsSkippedAtLoadLikeABrokenOne) {
  notes_test::TempDir dir;
  const auto root = dir.path();
  const std::string deep = deep_record(100'000);

  const auto reminders_dir = reminders::reminders_folder(root);
  reminders::Reminder kept;
  kept.id = notes::text::new_uuid();
  kept.title = "kept";
  notes_test::put(reminders::reminder_file_path(reminders_dir, kept.id), reminders::reminder_file_text(kept));
  notes_test::put(reminders::reminder_file_path(reminders_dir, notes::text::new_uuid()), deep);
  notes_test::put(reminders::reminder_file_path(reminders_dir, notes::text::new_uuid()), "{not json");
  auto reminders_read = reminders::load_list(reminders_dir);
  ASSERT_EQ(reminders_read.size(), 1u);
  EXPECT_EQ(reminders_read[0].title, "kept");

  const auto snippets_dir = snippets::snippets_folder(root);
  snippets::Snippet snippet;
  snippet.id = notes::text::new_uuid();
  snippet.title = "kept";
  notes_test::put(snippets::snippet_file_path(snippets_dir, snippet.id), snippets::snippet_file_text(snippet));
  notes_test::put(snippets_dir / "deep.json", deep);
  notes_test::put(snippets_dir / "broken.json", "{not json");
  auto snippets_read = snippets::load_list(snippets_dir);
  ASSERT_EQ(snippets_read.size(), 1u);
  EXPECT_EQ(snippets_read[0].title, "kept");
}
