// The shapes of the shared command replies.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "notes/replies.hpp"
#include "services/settings_replies.hpp"

using framework::CommandResult;
using framework::Json;
using namespace std::chrono_literals;

namespace {

// The parse result is dereferenced unchecked, so pass only text that is a valid date-time; with
// anything else the behaviour is undefined.
sync_::Time t(std::string_view text) { return *sync_::parse_date_precise(text); }

// The reply as the page receives it.
std::string text_of(const CommandResult& r) {
  // Compact output with ASCII escaping off, so é and ✓ stay as UTF-8 bytes. The replace handler
  // puts U+FFFD in place of invalid UTF-8, where the default one would throw. A failed reply gets
  // a prefix that no expected JSON below starts with, so it fails its row and shows the message.
  return r ? r->dump(-1, ' ', false, Json::error_handler_t::replace) : "error: " + r.error();
}

// The smallest note: what is not set here keeps the defaults of the type, and the expected JSON
// spells them out (empty body, color yellow, revision 1, not pinned). Changing a default in
// notes::Note therefore changes the rows built from this.
notes::Note loose_note() {
  notes::Note n;
  n.id = "N1";
  n.title = "q\"b\\s\x01 caf\xc3\xa9 \xe2\x9c\x93";
  n.created_at = t("2025-01-31T09:05:00.750Z");
  n.updated_at = t("2025-01-31T09:06:00Z");
  return n;
}

// Starts from the loose note, so the id and both dates carry over, then fills the fields that the
// JSON leaves out when empty: deletedAt, folderID, archivedAt and reminderAt.
notes::Note filed_note() {
  notes::Note n = loose_note();
  n.title = "t";
  n.body = "b";
  n.color = "blue";
  n.is_pinned = true;
  n.deleted_at = t("2025-02-01T00:00:00Z");
  n.revision = -2;
  n.folder_id = "F1";
  n.archived_at = t("2025-02-02T00:00:00Z");
  n.reminder_at = t("2025-02-03T00:00:00Z");
  n.has_rich_text = true;
  n.attachment_names = {"a.png"};
  return n;
}

notes::Folder folder(bool deleted) {
  notes::Folder f{"F1", "Work", t("2025-01-31T09:05:00Z"), t("2025-01-31T09:06:00Z"), {}};
  // With no deletion date the reply has no deletedAt key at all, rather than a null.
  if (deleted) f.deleted_at = t("2025-01-31T10:00:00Z");
  return f;
}

snippets::Snippet snippet(bool copied) {
  snippets::Snippet s;
  s.id = "S1";
  s.title = "Loop";
  s.code = "x\n";
  s.created_at = t("2025-01-31T09:05:00Z");
  s.updated_at = t("2025-01-31T09:06:00Z");
  // The date and the count behave differently when a snippet was never copied: lastCopiedAt is
  // left out, while copyCount is still written, as 0.
  if (copied) {
    // Just under the next second: the reply must read 09:07:00Z, which shows that the fraction is
    // cut off; rounding would give 09:07:01Z.
    s.last_copied_at = t("2025-01-31T09:07:00.999Z");
    s.copy_count = 4;
  }
  return s;
}

// An empty rule makes a reminder that does not repeat, and its JSON then has no repeatRule key.
reminders::Reminder reminder(std::optional<reminders::RepeatRule> rule) {
  reminders::Reminder r;
  r.id = "R1";
  r.title = "Call";
  r.repeat_rule = std::move(rule);
  r.created_at = t("2025-01-31T09:05:00Z");
  r.updated_at = t("2025-01-31T09:06:00Z");
  return r;
}

reminders::Reminder full_reminder() {
  // This rule has no interval, so repeatRule holds kind alone; compare everyNDays with 3, which
  // writes both keys.
  reminders::Reminder r = reminder(reminders::RepeatRule{"weekly", std::nullopt});
  r.notes = "n";
  r.note_id = "N1";
  r.due_at = t("2025-02-01T09:00:00Z");
  r.priority = 3;
  r.color = "red";
  r.list = "Home";
  r.snoozed_until = t("2025-02-01T09:10:00Z");
  r.completed_at = t("2025-02-01T09:20:00Z");
  r.last_completed_at = t("2025-01-25T09:20:00Z");
  r.deleted_at = t("2025-02-02T00:00:00Z");
  r.revision = 9;
  return r;
}

}  // namespace

// Each row is compared as whole text, so key order, omitted keys and number format all count.
// Integers must keep every digit: 18446744073709551615 is the largest 64-bit unsigned value, and
// passing it through a double would round it. Times come out in UTC and whole seconds:
// 09:05:00.750 at +01:00 becomes 08:05:00Z. A whole font size keeps a decimal point, 14 giving
// 14.0.
TEST(Replies, ShapesOfEveryKind) {
  // JSON has no way to write NaN or infinity, so a font size of either kind must reach the page as
  // null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<notes::Note> no_notes;
  const std::vector<notes::Folder> no_folders;
  const std::vector<snippets::Snippet> no_snippets;
  struct Case {
    const char* what;
    CommandResult reply;
    std::string_view json;
  } cases[] = {
      {"note in no folder, never trashed, archived or reminded; fraction dropped; escaping",
       ipc::respond_note(loose_note()),
       R"({"id":"N1","title":"q\"b\\s\u0001 café ✓","body":"","color":"yellow","isPinned":false,)"
       R"("createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z","revision":1,)"
       R"("hasRichText":false,"attachmentNames":[]})"},
      {"note with every key", ipc::respond_note(filed_note()),
       R"({"id":"N1","title":"t","body":"b","color":"blue","isPinned":true,)"
       R"("createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z",)"
       R"("deletedAt":"2025-02-01T00:00:00Z","revision":-2,"folderID":"F1",)"
       R"("archivedAt":"2025-02-02T00:00:00Z","reminderAt":"2025-02-03T00:00:00Z",)"
       R"("hasRichText":true,"attachmentNames":["a.png"]})"},
      {"live folder", ipc::respond_folder(folder(false)),
       R"({"id":"F1","name":"Work","createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z"})"},
      {"deleted folder", ipc::respond_folder(folder(true)),
       R"({"id":"F1","name":"Work","createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z",)"
       R"("deletedAt":"2025-01-31T10:00:00Z"})"},
      {"snippet never copied", ipc::respond_snippet(snippet(false)),
       R"({"id":"S1","title":"Loop","language":"plain","languageIsManual":false,"code":"x\n",)"
       R"("source":"","isPinned":false,"createdAt":"2025-01-31T09:05:00Z",)"
       R"("updatedAt":"2025-01-31T09:06:00Z","copyCount":0})"},
      {"snippet copied", ipc::respond_snippet(snippet(true)),
       R"({"id":"S1","title":"Loop","language":"plain","languageIsManual":false,"code":"x\n",)"
       R"("source":"","isPinned":false,"createdAt":"2025-01-31T09:05:00Z",)"
       R"("updatedAt":"2025-01-31T09:06:00Z","lastCopiedAt":"2025-01-31T09:07:00Z","copyCount":4})"},
      {"reminder every three days", ipc::respond_reminder(reminder(reminders::RepeatRule{"everyNDays", 3})),
       R"({"id":"R1","title":"Call","notes":"","repeatRule":{"kind":"everyNDays","interval":3},)"
       R"("priority":0,"createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z","revision":1})"},
      {"reminder daily", ipc::respond_reminder(reminder(reminders::RepeatRule{"daily", std::nullopt})),
       R"({"id":"R1","title":"Call","notes":"","repeatRule":{"kind":"daily"},)"
       R"("priority":0,"createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z","revision":1})"},
      {"reminder that does not repeat", ipc::respond_reminder(reminder(std::nullopt)),
       R"({"id":"R1","title":"Call","notes":"","priority":0,)"
       R"("createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z","revision":1})"},
      {"reminder with every key", ipc::respond_reminder(full_reminder()),
       R"({"id":"R1","title":"Call","notes":"n","noteID":"N1","dueAt":"2025-02-01T09:00:00Z",)"
       R"("repeatRule":{"kind":"weekly"},"priority":3,"color":"red","list":"Home",)"
       R"("snoozedUntil":"2025-02-01T09:10:00Z","completedAt":"2025-02-01T09:20:00Z",)"
       R"("lastCompletedAt":"2025-01-25T09:20:00Z","createdAt":"2025-01-31T09:05:00Z",)"
       R"("updatedAt":"2025-01-31T09:06:00Z","deletedAt":"2025-02-02T00:00:00Z","revision":9})"},
      {"editor font, whole size", ipc::respond_editor_font(settings::EditorFont{"serif", 14}),
       R"({"style":"serif","size":14.0})"},
      {"editor font, fraction", ipc::respond_editor_font(settings::EditorFont{"mono", 12.1}),
       R"({"style":"mono","size":12.1})"},
      {"editor font, not a number", ipc::respond_editor_font(settings::EditorFont{"system", nan}),
       R"({"style":"system","size":null})"},
      {"editor font, infinite", ipc::respond_editor_font(settings::EditorFont{"system", -inf}),
       R"({"style":"system","size":null})"},
      {"presence preferences", ipc::respond_presence_prefs(settings::Prefs{false, "whileOpen", true}),
       R"({"menuBarIcon":false,"dockIcon":"whileOpen","reminderBadge":true})"},
      {"reminder preferences", ipc::respond_reminder_prefs(settings::ReminderPrefs{4294967295u, 10}),
       R"({"defaultMinutes":4294967295,"snoozeMinutes":10})"},
      {"update status passes through", ipc::respond_update_status(Json::parse(R"({"state":"idle","b":1})")),
       R"({"state":"idle","b":1})"},
      {"notion status passes through", ipc::respond_notion_status(Json::parse(R"({"connected":true,"pageName":""})")),
       R"({"connected":true,"pageName":""})"},
      {"empty trash", ipc::respond_integer(std::uint64_t{0}), "0"},
      {"large count", ipc::respond_integer(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {"note without formatted text", ipc::respond_optional_string(std::optional<std::string>{}), "null"},
      {"note with formatted text", ipc::respond_optional_string(std::optional<std::string>{"<p>\"x\"</p>"}),
       R"("<p>\"x\"</p>")"},
      {"notes_all, empty", ipc::notes_all_json(no_notes, no_folders), R"({"notes":[],"folders":[]})"},
      {"notes_all", ipc::notes_all_json(std::vector{loose_note()}, std::vector{folder(true), folder(false)}),
       R"({"notes":[{"id":"N1","title":"q\"b\\s\u0001 café ✓","body":"","color":"yellow",)"
       R"("isPinned":false,"createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z",)"
       R"("revision":1,"hasRichText":false,"attachmentNames":[]}],"folders":[)"
       R"({"id":"F1","name":"Work","createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z",)"
       R"("deletedAt":"2025-01-31T10:00:00Z"},)"
       R"({"id":"F1","name":"Work","createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z"}]})"},
      {"snippets_all, empty", ipc::snippets_json(no_snippets), "[]"},
      {"reminders_all", ipc::reminders_json(std::vector{reminder(std::nullopt), reminder(std::nullopt)}),
       R"([{"id":"R1","title":"Call","notes":"","priority":0,"createdAt":"2025-01-31T09:05:00Z",)"
       R"("updatedAt":"2025-01-31T09:06:00Z","revision":1},{"id":"R1","title":"Call","notes":"",)"
       R"("priority":0,"createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:06:00Z","revision":1}])"},
      {"optional date-time, absent", ipc::write_optional(std::nullopt), "null"},
      {"optional date-time, present", ipc::write_optional(t("2025-01-31T09:05:00.750+01:00")),
       R"("2025-01-31T08:05:00Z")"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each row that is off, named by
  // its what text.
  for (const auto& c : cases) EXPECT_EQ(text_of(c.reply), c.json) << c.what;
}

TEST(Replies, ErrorsPassThroughUnchangedAndEachChannelGetsOneReply) {
  const std::string message = "That note is not here any more.";
  // std::unexpected converts to a std::expected of any value type with a matching error type, so
  // this one object can serve as a failed note, folder, font or count in the calls below.
  const std::unexpected<std::string> failure(message);
  std::vector<CommandResult> sent;
  // The callback stores each reply it gets, so the size of sent counts the answers. It holds sent
  // by reference, so the vector is declared first and outlives the channel.
  framework::Reply reply([&](const CommandResult& r) { sent.push_back(r); });

  ipc::respond_note(reply, failure);
  // This check and the next stop the test on failure: sent[0] needs an element, and error() may be
  // called only when the reply holds no value.
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_FALSE(sent[0].has_value());
  EXPECT_EQ(sent[0].error(), message);

  // Every returning form gives the error back as it stands.
  for (const CommandResult& r :
       {ipc::respond_note(failure), ipc::respond_folder(failure), ipc::respond_snippet(failure),
        ipc::respond_reminder(failure), ipc::respond_editor_font(failure),
        ipc::respond_presence_prefs(failure), ipc::respond_reminder_prefs(failure),
        ipc::respond_notion_status(failure), ipc::respond_update_status(failure),
        ipc::respond_optional_string(failure), ipc::respond_integer(failure)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), message);
  }

  // The channel form sends what the returning form returns.
  std::vector<CommandResult> got;
  framework::Reply channel([&](const CommandResult& r) { got.push_back(r); });
  ipc::respond_snippet(channel, snippet(true));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(text_of(got[0]), text_of(ipc::respond_snippet(snippet(true))));
}
