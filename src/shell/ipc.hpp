#pragma once
// The shared reply writers: every command that answers with a user record or one of the
// small settings and status objects goes through these, so that one kind of value always
// has one JSON shape. Objects keep their keys in a fixed order, leave absent optionals out
// (never null), and write date-times as RFC 3339 UTC text with whole seconds and "Z".
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "framework/invoke.hpp"
#include "framework/json.hpp"
#include "integration/settings.hpp"
#include "notes/notes.hpp"
#include "notes/reminders.hpp"
#include "notes/snippets.hpp"
#include "sync/files.hpp"

namespace ipc {

template <class T>
using Result = std::expected<T, std::string>;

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
// The settings objects go through the settings module's writers: {"style","size"} (the
// size always with a fraction, null when not finite), {"menuBarIcon","dockIcon",
// "reminderBadge"} and {"defaultMinutes","snoozeMinutes"}.
framework::CommandResult respond_editor_font(const Result<settings::EditorFont>& result);
framework::CommandResult respond_presence_prefs(const Result<settings::Prefs>& result);
framework::CommandResult respond_reminder_prefs(const Result<settings::ReminderPrefs>& result);
// These come already written by their owners' writers: the Notion status
// {"connected","pageName"} and the update status.
framework::CommandResult respond_notion_status(const Result<framework::Json>& result);
framework::CommandResult respond_update_status(const Result<framework::Json>& result);
// A text as a JSON string, null when there is none.
framework::CommandResult respond_optional_string(const Result<std::optional<std::string>>& result);
// A count as a bare JSON number.
framework::CommandResult respond_integer(const Result<std::uint64_t>& result);

void respond_note(const framework::Reply& reply, const Result<notes::Note>& result);
void respond_folder(const framework::Reply& reply, const Result<notes::Folder>& result);
void respond_snippet(const framework::Reply& reply, const Result<snippets::Snippet>& result);
void respond_reminder(const framework::Reply& reply, const Result<reminders::Reminder>& result);
void respond_editor_font(const framework::Reply& reply, const Result<settings::EditorFont>& result);
void respond_presence_prefs(const framework::Reply& reply, const Result<settings::Prefs>& result);
void respond_reminder_prefs(const framework::Reply& reply,
                            const Result<settings::ReminderPrefs>& result);
void respond_notion_status(const framework::Reply& reply, const Result<framework::Json>& result);
void respond_update_status(const framework::Reply& reply, const Result<framework::Json>& result);
void respond_optional_string(const framework::Reply& reply,
                             const Result<std::optional<std::string>>& result);
void respond_integer(const framework::Reply& reply, const Result<std::uint64_t>& result);

}  // namespace ipc
