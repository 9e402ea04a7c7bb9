/*
 * Turns a settings result into a command reply: each one-argument function pairs a result type
 * with its JSON writer and leaves the rest to the shared respond.
 */
#include "services/settings_replies.hpp"

namespace ipc {

using framework::CommandResult;

CommandResult respond_editor_font(const Result<settings::EditorFont>& r) {
  return respond(r, settings::editor_font_json);
}
CommandResult respond_presence_prefs(const Result<settings::Prefs>& r) {
  return respond(r, settings::prefs_json);
}
CommandResult respond_reminder_prefs(const Result<settings::ReminderPrefs>& r) {
  return respond(r, settings::reminder_prefs_json);
}
// The forms taking a Reply send what the one-argument form returns, so both ways of answering
// agree.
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

}  // namespace ipc
