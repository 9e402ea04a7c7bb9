// The reminders commands: the pages' way to the reminders store and the reminder
// preferences. Every successful change asks for a sync pass and announces itself.
#include "base/commands.hpp"
#include "notes/reminders_store.hpp"
#include "notes/replies.hpp"
#include "services/settings.hpp"
#include "services/settings_replies.hpp"

namespace reminders {

// Binds command names to store functions. The handlers take no lock themselves: the reminder
// functions they call lock the store for as long as they need it and return copies, so a reply is
// built with the store free again.
void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  using lib::Args;

  commands.immediate("reminders_all", [](App& app, const Invoke&, const Args&) -> CommandResult {
    // Tombstones are left out of this list, while completed reminders stay in it.
    return ipc::reminders_json(list_reminders(app));
  });
  commands.immediate("reminder_add", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    // The edit is decoded before the store is touched, so a malformed one is reported as an
    // invalid "edit" argument, while a failure inside the store goes through respond_reminder.
    auto edit = read_edit(a.json("edit"));
    if (!edit) return std::unexpected(a.invalid("edit", edit.error()));
    return ipc::respond_reminder(add_reminder(app, *edit));
  });
  commands.immediate("reminder_edit", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    const std::string id = a.text("id");
    auto edit = read_edit(a.json("edit"));
    if (!edit) return std::unexpected(a.invalid("edit", edit.error()));
    return ipc::respond_reminder(update_reminder(app, id, *edit));
  });
  commands.immediate("reminder_complete", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    // With done false this reopens the reminder.
    return ipc::respond_reminder(complete_reminder(app, a.text("id"), a.boolean("done")));
  });
  commands.immediate("reminder_snooze", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    // The time goes on as text; snooze_reminder parses it and fails with "That is not a time."
    return ipc::respond_reminder(snooze_reminder(app, a.text("id"), a.text("until")));
  });
  commands.immediate("reminder_delete", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    return ipc::respond_reminder(delete_reminder(app, a.text("id")));
  });
  commands.immediate("reminders_clear_completed",
                     [](App& app, const Invoke&, const Args&) -> CommandResult {
                       // The reply is the number of reminders that became tombstones.
                       return ipc::respond_integer(clear_completed(app));
                     });
  commands.immediate("reminder_prefs", [](App& app, const Invoke&, const Args&) -> CommandResult {
    return ipc::respond_reminder_prefs(settings::reminder_prefs_of(settings::load(app)));
  });
}

}  // namespace reminders
