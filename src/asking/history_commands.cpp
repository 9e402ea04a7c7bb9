// The history page's commands and the bodies the self-test calls directly.
#include <utility>

#include "asking/history.hpp"
#include "base/commands.hpp"
#include "base/encoding.hpp"

namespace history {

std::optional<std::string> thumbnail(framework::App& app, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  // Declared outside the locked block so the picture outlives it: the file is read under the lock,
  // and the base64 work on it runs after the lock is gone.
  std::optional<Bytes> png;
  {
    auto locked = state(app).lock();
    png = read_picture(locked->folder, id);
  }
  if (!png) return std::nullopt;
  std::string url = "data:image/png;base64,";
  // The length is passed along with the pointer because PNG data contains zero bytes, at which a
  // plain C string would end.
  url += server::base64_encode(
      std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  return url;
}

std::expected<void, std::string> open(framework::App& app, std::string_view id) {
  if (!is_valid_id(id)) return std::unexpected(std::string("no such explanation"));
  auto* hooks = app.try_state<Hooks>();
  // The hook set is looked at before the function in it, so a program that registered neither gets
  // the message below instead of a call through nothing.
  if (!hooks || !hooks->open_saved_answer)
    return std::unexpected(std::string("Opening a saved answer is not part of this version yet."));
  return hooks->open_saved_answer(app, std::string(id));
}

void remove(framework::App& app, std::string_view id) {
  // An invalid id ends here without a notification. A valid one is announced below whether or not
  // an entry had it, as the result of forget_id is not looked at.
  if (!is_valid_id(id)) return;
  {
    auto locked = state(app).lock();
    forget_id(*locked, id);
  }
  notify_changed(app);
}

void clear(framework::App& app) {
  {
    auto locked = state(app).lock();
    // Emptying the list first keeps the old ids in a local for the file removal, while write_index
    // below already sees no entries. All of it happens under one lock, so no other holder of the
    // lock meets a half-cleared history.
    std::vector<SavedAnswer> removed = std::exchange(locked->entries, {});
    locked->signatures.clear();
    for (const auto& e : removed) remove_entry_files(locked->folder, e.id);
    write_index(*locked);
  }
  notify_changed(app);
}

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  using framework::Json;
  commands.immediate("history_list", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    return list(app, args.optional_whole("limit"));
  });
  commands.immediate("history_thumbnail",
                     [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
                       auto url = thumbnail(app, args.text("id"));
                       // A null answer stands for both an invalid id and a picture that could not
                       // be read; the page cannot tell them apart.
                       if (!url) return Json(nullptr);
                       return Json(std::move(*url));
                     });
  commands.immediate("history_open", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    if (auto opened = open(app, args.text("id")); !opened) return std::unexpected(opened.error());
    return Json(nullptr);
  });
  commands.immediate("history_delete",
                     [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
                       remove(app, args.text("id"));
                       return Json(nullptr);
                     });
  commands.immediate("history_clear", [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
    clear(app);
    return Json(nullptr);
  });
}

}  // namespace history
