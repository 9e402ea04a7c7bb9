#pragma once
// The reply writers of the settings objects, through the settings module's writers:
// {"style","size"} (the size always with a fraction, null when not finite),
// {"menuBarIcon","dockIcon","reminderBadge"} and {"defaultMinutes","snoozeMinutes"}.
#include "base/replies.hpp"
#include "services/settings.hpp"

namespace ipc {

framework::CommandResult respond_editor_font(const Result<settings::EditorFont>& result);
framework::CommandResult respond_presence_prefs(const Result<settings::Prefs>& result);
framework::CommandResult respond_reminder_prefs(const Result<settings::ReminderPrefs>& result);

void respond_editor_font(const framework::Reply& reply, const Result<settings::EditorFont>& result);
void respond_presence_prefs(const framework::Reply& reply, const Result<settings::Prefs>& result);
void respond_reminder_prefs(const framework::Reply& reply,
                            const Result<settings::ReminderPrefs>& result);

}  // namespace ipc
