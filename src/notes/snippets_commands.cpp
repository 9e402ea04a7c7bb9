// The snippets commands: the pages' way to the snippets store.
#include "notes/snippets_store.hpp"
#include "base/commands.hpp"
#include "notes/replies.hpp"

namespace snippets {

// The handlers take no lock: they read the arguments, call a store function that locks for itself,
// and turn its result into a reply.
void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  using framework::Json;
  using lib::Args;

  commands.immediate("snippets_all", [](App& app, const Invoke&, const Args&) -> CommandResult {
    return ipc::snippets_json(all_snippets(app));
  });
  // The edit is optional here: without one the snippet starts from the defaults. An edit that is
  // given but cannot be read is an error, and nothing is created.
  commands.immediate("snippet_create", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    std::optional<Edit> edit;
    if (a.has("edit")) {
      auto read = read_edit(a.json("edit"));
      if (!read) return std::unexpected(a.invalid("edit", read.error()));
      edit = std::move(*read);
    }
    return ipc::respond_snippet(create_snippet(app, edit));
  });
  // Unlike in snippet_create, the edit is read without asking whether it was given.
  commands.immediate("snippet_edit", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    const std::string id = a.text("id");
    auto edit = read_edit(a.json("edit"));
    if (!edit) return std::unexpected(a.invalid("edit", edit.error()));
    return ipc::respond_snippet(update_snippet(app, id, *edit));
  });
  commands.immediate("snippet_copy", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    return ipc::respond_snippet(copy_snippet(app, a.text("id")));
  });
  commands.immediate("snippet_duplicate", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    return ipc::respond_snippet(duplicate_snippet(app, a.text("id")));
  });
  commands.immediate("snippet_delete", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    return ipc::respond_snippet(delete_snippet(app, a.text("id")));
  });
  // The page sends back the whole record. It is turned into text again so that read_snippet
  // applies the same rules as for a snippet file: id is required, other fields may be missing.
  commands.immediate("snippet_restore", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    auto snippet = read_snippet(a.json("snippet").dump());
    if (!snippet) return std::unexpected(a.invalid("snippet", snippet.error()));
    return ipc::respond_snippet(restore_snippet(app, *snippet));
  });
  // Answers with the path actually written, which can differ from the wanted name when that was
  // taken or had to be altered.
  commands.immediate("snippet_save_file", [](App& app, const Invoke&, const Args& a) -> CommandResult {
    auto path = save_to_file(app, a.text("id"), a.text("name"));
    if (!path) return std::unexpected(path.error());
    return Json(path->string());
  });
  // Answers with a plain boolean: a malformed or unknown id gives false, not an error.
  commands.immediate("snippet_discard_if_empty",
                     [](App& app, const Invoke&, const Args& a) -> CommandResult {
                       return Json(discard_if_empty(app, a.text("id")));
                     });
}

}  // namespace snippets
