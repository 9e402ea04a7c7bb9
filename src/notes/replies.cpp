/*
 * Turns records and command results into the JSON that pages receive. A record writer passes its
 * value to the to_json of that record's own module, the list writers call the record writers for
 * their elements, and the result forms hand a record writer to respond. The forms that take a
 * reply channel build their answer with the returning form of the same name, so both give the same
 * shape.
 */
#include "notes/replies.hpp"

namespace ipc {

using framework::CommandResult;
using framework::Json;

Json note_json(const notes::Note& note) { return notes::to_json(note); }
Json folder_json(const notes::Folder& folder) { return notes::to_json(folder); }
Json snippet_json(const snippets::Snippet& snippet) { return snippets::to_json(snippet); }
Json reminder_json(const reminders::Reminder& reminder) { return reminders::to_json(reminder); }

// The one writer here that gives an explicit null: a record object drops an absent time's key
// instead.
Json write_optional(const std::optional<sync_::Time>& time) {
  return time ? Json(sync_::to_rfc3339(*time)) : Json(nullptr);
}
Json snippets_json(std::span<const snippets::Snippet> list) {
  Json out = Json::array();
  for (const auto& s : list) out.push_back(snippet_json(s));
  return out;
}
Json reminders_json(std::span<const reminders::Reminder> list) {
  Json out = Json::array();
  for (const auto& r : list) out.push_back(reminder_json(r));
  return out;
}
// Both keys are set to arrays before the loops, so with no notes and no folders the reply is
// {"notes":[],"folders":[]} and a page can loop over either without a check.
Json notes_all_json(std::span<const notes::Note> notes, std::span<const notes::Folder> folders) {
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

}  // namespace ipc
