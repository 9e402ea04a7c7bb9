#pragma once
// The reply writers of the user's records: every command that answers with a note, folder,
// snippet or reminder goes through these, so that one kind of value always has one JSON
// shape. Objects keep their keys in a fixed order, leave absent optionals out (never null),
// and write date-times as RFC 3339 UTC text with whole seconds and "Z".
#include <optional>
#include <span>

#include "base/replies.hpp"
#include "notes/notes.hpp"
#include "notes/reminders.hpp"
#include "notes/snippets.hpp"
#include "store/files.hpp"

namespace ipc {

// Object writers.
framework::Json note_json(const notes::Note& note);
framework::Json folder_json(const notes::Folder& folder);
framework::Json snippet_json(const snippets::Snippet& snippet);
framework::Json reminder_json(const reminders::Reminder& reminder);
// Null when absent, else the date-time.
framework::Json write_optional(const std::optional<sync_::Time>& time);

// List writers: the list commands' replies.
framework::Json snippets_json(std::span<const snippets::Snippet> list);    // [...]
framework::Json reminders_json(std::span<const reminders::Reminder> list);  // [...]
framework::Json notes_all_json(std::span<const notes::Note> notes,
                               std::span<const notes::Folder> folders);  // {"notes":[...],"folders":[...]}

// Reply functions: the value through its writer, or the command's error text unchanged.
// Each comes in two forms: one gives the reply for a handler to return, the other sends it
// on a reply channel the handler owns.
framework::CommandResult respond_note(const Result<notes::Note>& result);
framework::CommandResult respond_folder(const Result<notes::Folder>& result);
framework::CommandResult respond_snippet(const Result<snippets::Snippet>& result);
framework::CommandResult respond_reminder(const Result<reminders::Reminder>& result);

void respond_note(const framework::Reply& reply, const Result<notes::Note>& result);
void respond_folder(const framework::Reply& reply, const Result<notes::Folder>& result);
void respond_snippet(const framework::Reply& reply, const Result<snippets::Snippet>& result);
void respond_reminder(const framework::Reply& reply, const Result<reminders::Reminder>& result);

}  // namespace ipc
