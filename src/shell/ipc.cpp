/*
 * Turns command results into replies in three layers. The object and list writers give the JSON
 * for a value, the first set of respond functions picks between that JSON and the error text, and
 * the second set sends the same outcome on a reply channel. Both forms of a reply share one
 * writer, so a change to a writer reaches handlers that return and handlers that finish later.
 */
#include "shell/ipc.hpp"

namespace ipc {
namespace {

using framework::CommandResult;
using framework::Json;

// The command's own error passes through unchanged; a value goes through its writer.
template <class T, class Writer>
CommandResult respond(const Result<T>& result, Writer write) {
  // The writer runs only on success, so writers need no case for a failed command.
  if (!result) return std::unexpected(result.error());
  return write(*result);
}

}  // namespace

// These four give each record type a function name of its own, which can be passed to respond as
// the writer.
Json note_json(const notes::Note& note) { return notes::to_json(note); }
Json folder_json(const notes::Folder& folder) { return notes::to_json(folder); }
Json snippet_json(const snippets::Snippet& snippet) { return snippets::to_json(snippet); }
Json reminder_json(const reminders::Reminder& reminder) { return reminders::to_json(reminder); }

Json write_optional(const std::optional<sync_::Time>& time) {
  return time ? Json(sync_::to_rfc3339(*time)) : Json(nullptr);
}

Json snippets_json(std::span<const snippets::Snippet> list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null, which is
  // what a default Json would be.
  Json out = Json::array();
  for (const auto& s : list) out.push_back(snippet_json(s));
  return out;
}

Json reminders_json(std::span<const reminders::Reminder> list) {
  Json out = Json::array();
  for (const auto& r : list) out.push_back(reminder_json(r));
  return out;
}

Json notes_all_json(std::span<const notes::Note> notes, std::span<const notes::Folder> folders) {
  // Both arrays are set before their loops, so with no notes and no folders the reply is still
  // {"notes":[],"folders":[]}.
  Json out = Json::object();
  out["notes"] = Json::array();
  for (const auto& n : notes) out["notes"].push_back(note_json(n));
  out["folders"] = Json::array();
  for (const auto& f : folders) out["folders"].push_back(folder_json(f));
  return out;
}

CommandResult respond_note(const Result<notes::Note>& r) { return respond(r, note_json); }
CommandResult respond_folder(const Result<notes::Folder>& r) { return respond(r, folder_json); }
CommandResult respond_snippet(const Result<snippets::Snippet>& r) {
  return respond(r, snippet_json);
}
CommandResult respond_reminder(const Result<reminders::Reminder>& r) {
  return respond(r, reminder_json);
}
CommandResult respond_editor_font(const Result<settings::EditorFont>& r) {
  return respond(r, settings::editor_font_json);
}
CommandResult respond_presence_prefs(const Result<settings::Prefs>& r) {
  return respond(r, settings::prefs_json);
}
CommandResult respond_reminder_prefs(const Result<settings::ReminderPrefs>& r) {
  return respond(r, settings::reminder_prefs_json);
}
// The value is JSON already, so the writer hands it back as it is and only the error case is left
// to handle.
CommandResult respond_notion_status(const Result<Json>& r) {
  return respond(r, [](const Json& status) { return status; });
}
CommandResult respond_update_status(const Result<Json>& r) {
  return respond(r, [](const Json& status) { return status; });
}
// Two kinds of absence stay apart here: a failed command replies with its error, while a
// successful one without a text replies with null.
CommandResult respond_optional_string(const Result<std::optional<std::string>>& r) {
  return respond(r, [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); });
}
// A count of 0 is written as the number 0; only an error gives anything but a number.
CommandResult respond_integer(const Result<std::uint64_t>& r) {
  return respond(r, [](std::uint64_t n) { return Json(n); });
}

// From here on, each overload builds the reply with its returning twin and sends it once, errors
// included. A handler that calls one of these must not send another reply for the same call.
void respond_note(const framework::Reply& reply, const Result<notes::Note>& r) {
  reply.send(respond_note(r));
}
void respond_folder(const framework::Reply& reply, const Result<notes::Folder>& r) {
  reply.send(respond_folder(r));
}
void respond_snippet(const framework::Reply& reply, const Result<snippets::Snippet>& r) {
  reply.send(respond_snippet(r));
}
void respond_reminder(const framework::Reply& reply, const Result<reminders::Reminder>& r) {
  reply.send(respond_reminder(r));
}
void respond_editor_font(const framework::Reply& reply, const Result<settings::EditorFont>& r) {
  reply.send(respond_editor_font(r));
}
void respond_presence_prefs(const framework::Reply& reply, const Result<settings::Prefs>& r) {
  reply.send(respond_presence_prefs(r));
}
void respond_reminder_prefs(const framework::Reply& reply,
                            const Result<settings::ReminderPrefs>& r) {
  reply.send(respond_reminder_prefs(r));
}
void respond_notion_status(const framework::Reply& reply, const Result<Json>& r) {
  reply.send(respond_notion_status(r));
}
void respond_update_status(const framework::Reply& reply, const Result<Json>& r) {
  reply.send(respond_update_status(r));
}
void respond_optional_string(const framework::Reply& reply,
                             const Result<std::optional<std::string>>& r) {
  reply.send(respond_optional_string(r));
}
void respond_integer(const framework::Reply& reply, const Result<std::uint64_t>& r) {
  reply.send(respond_integer(r));
}

}  // namespace ipc
