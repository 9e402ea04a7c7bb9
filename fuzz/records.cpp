// The record files of notes, folders, snippets and reminders, and the page arguments read
// with the same field readers. A record that reads must be written in a form that reads
// again, or the next save would make it unreadable.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "notes/notes.hpp"
#include "notes/notes_store.hpp"
#include "notes/record_fields.hpp"
#include "notes/reminders.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets.hpp"
#include "notes/snippets_store.hpp"
#include "support.hpp"

namespace {

// The parsed value goes to every reader in turn, whichever one it was shaped for, and the results
// are dropped: a refusal is a fine outcome, and only a crash or an escaping exception fails the
// run.
void page_arguments(std::string_view text) {
  auto parsed = notes::fields::parse(text);
  if (!parsed) return;
  const auto& value = parsed->value;
  (void)notes::fields::duplicate_at(*parsed, {});
  (void)notes::read_change(value);
  (void)snippets::read_edit(value);
  (void)reminders::read_edit(value);
  (void)reminders::read_repeat_rule(value);
  (void)notes::read_folder(value);
  if (auto object = notes::fields::record_object(value, {"id", "title", "createdAt", "list"})) {
    // One reader takes all the fields in turn, so error() is asked once, after the last of them.
    notes::fields::FieldReader read(*object);
    (void)read.text("title");
    (void)read.boolean("pinned", false);
    (void)read.whole("priority", 0);
    (void)read.texts("list");
    (void)read.time("createdAt", {}, notes::fields::Dates::Precise);
    (void)read.optional_time("dueAt", notes::fields::Dates::Whole, true);
    (void)read.optional_text("id");
    (void)read.error();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The provider takes this number from the end of the input, one byte modulo 5: a last byte of 7
  // gives 2, a snippet, and the bytes before it are the text. Empty input gives 0 and an empty
  // note. Changing the range changes which reader a saved input reaches.
  const auto which = in.ConsumeIntegralInRange<int>(0, 4);
  const std::string text = in.ConsumeRemainingBytesAsString();
  switch (which) {
    case 0:
      if (auto note = notes::read_note(text)) {
        (void)notes::to_json(*note);
        // The check is that the written text reads, not that both notes are equal.
        if (!notes::read_note(notes::note_file_text(*note))) fuzz::broken("note.json: written note does not read");
      }
      break;
    case 1:
      if (auto folders = notes::read_folders(text)) {
        if (!notes::read_folders(notes::folders_file_text(*folders)))
          fuzz::broken("folders.json: written folders do not read");
      }
      break;
    case 2:
      if (auto snippet = snippets::read_snippet(text)) {
        if (!snippets::read_snippet(snippets::snippet_file_text(*snippet)))
          fuzz::broken("snippet file: written snippet does not read");
      }
      break;
    case 3:
      if (auto reminder = reminders::read_reminder(text)) {
        if (!reminders::read_reminder(reminders::reminder_file_text(*reminder)))
          fuzz::broken("reminder file: written reminder does not read");
      }
      break;
    // Only 4 comes here; a new case needs the range above widened as well.
    default:
      page_arguments(text);
  }
  return 0;
}
