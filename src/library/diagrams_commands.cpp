// The "3D models" page's commands and the delete-and-undo cycle: a delete keeps one undo
// copy (the record and the bytes of its files) for the undo time; a later delete, the page's
// "commit" or the end of the time makes it final.
#include <memory>
#include <mutex>

#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "base/replies.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "library/diagrams.hpp"
#include "notes/read_file.hpp"
#include "store/text.hpp"

namespace diagrams {
namespace {

namespace fs = std::filesystem;
using framework::Json;

// The extensions a delete gathers and removes, also used as the keys of UndoCopy::files. A further
// kind of file kept beside a record has to be added here, or a delete would leave it on disk.
constexpr std::string_view kExtensions[] = {"json", "js", "jpg"};
// Said when the kept copy of a deleted diagram could not be written back.
constexpr std::string_view kNotBack = "That 3D diagram could not be brought back.";

std::mutex& scheduler_mutex() {
  static std::mutex m;
  return m;
}
// Read and written only with scheduler_mutex() held; an empty function stands for the runtime's
// timers.
Scheduler& scheduler_slot() {
  static Scheduler s;
  return s;
}

}  // namespace

// Runs `fn` once, through the replacement scheduler if one is set, otherwise on a timer of the
// runtime's io context.
void schedule_after(framework::App& app, std::chrono::milliseconds after, std::function<void()> fn) {
  Scheduler custom;
  {
    // The scheduler is copied out and called after the mutex is released. One that runs `fn` at
    // once, and so may come back to schedule_after, would otherwise lock the same non-recursive
    // mutex twice.
    std::lock_guard lock(scheduler_mutex());
    custom = scheduler_slot();
  }
  if (custom) {
    custom(app, after, std::move(fn));
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(app.runtime().io(), after);
  // The handler holds the timer's shared_ptr. Without it the timer would be destroyed on return,
  // which cancels the wait. A cancelled wait arrives with an error code and does not run `fn`.
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) fn();
  });
}

void set_scheduler(Scheduler scheduler) {
  std::lock_guard lock(scheduler_mutex());
  scheduler_slot() = std::move(scheduler);
}

// ---- The list ------------------------------------------------------------------------------

Json list_json(const Store& store) {
  Json items = Json::array();
  for (const auto& d : store.list) {
    Json item = Json::object();
    const std::string title = display_title(d);
    std::string subtitle = collapse_spaces(d.question);
    // The question is left out where it would only repeat the title: "Water  cycle" under the
    // title "water cycle" collapses to "Water cycle", matches in lower case and gives an empty
    // subtitle.
    if (notes::text::lower(subtitle) == notes::text::lower(title)) subtitle.clear();
    item["id"] = d.id;
    item["question"] = d.question;
    item["title"] = title;
    item["subtitle"] = subtitle;
    item["steps"] = d.steps.size();
    item["fromScreen"] = d.from_screen;
    item["updated"] = to_millis(d.updated_at);
    item["hasPicture"] = has_picture(store.folder, d.id);
    items.push_back(std::move(item));
  }
  Json out = Json::object();
  out["items"] = std::move(items);
  // The title of the diagram that can still be undone, or null when no copy is held.
  out["deleted"] = store.undo ? Json(display_title(store.undo->record)) : Json(nullptr);
  return out;
}

std::optional<std::string> picture_data_url(const Store& store, std::string_view id) {
  auto bytes = read_picture(store.folder, id);
  if (!bytes) return std::nullopt;
  return "data:image/jpeg;base64," + server::base64_encode(*bytes);
}

// ---- Delete and undo ----------------------------------------------------------------------

std::optional<std::uint64_t> take_for_undo(Store& store, std::string_view id) {
  const Diagram* found = find_by_id(store.list, id);
  if (!found) return std::nullopt;
  // The record is copied first because `found` points into the list, which is erased from below.
  // From here on the copy's own id is used, not the caller's spelling of it.
  UndoCopy copy{*found, {}};
  // Only one copy is held. The files of the earlier one have already left the disk, so dropping it
  // makes that delete final.
  store.undo.reset();
  for (auto ext : kExtensions) {
    const fs::path path = file_path(store.folder, copy.record.id, ext);
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    // A file that cannot be read stays where it is: removing it would lose it for good, and
    // undo could not bring it back.
    auto bytes = notes::read_whole_file(path);
    if (!bytes) {
      framework::log::warn(kLogTarget, "diagrams: kept {} of {}, it could not be read", path.filename().string(),
                           copy.record.id);
      continue;
    }
    // The bytes are in memory before the file goes.
    copy.files.emplace(std::string(ext), std::move(*bytes));
    fs::remove(path, ec);
  }
  std::erase_if(store.list, [&](const Diagram& d) { return d.id == copy.record.id; });
  store.undo = std::move(copy);
  // Each delete gets its own number, the first one 1, by which its timer later recognises its
  // copy.
  return ++store.delete_counter;
}

UndoResult restore_undo(Store& store) {
  if (!store.undo) return UndoResult::Nothing;
  UndoCopy copy = std::move(*store.undo);
  store.undo.reset();
  std::error_code ec;
  fs::create_directories(store.folder, ec);
  bool record_and_scene = true;
  // A picture that cannot be written is only logged and the restore still succeeds; a failed
  // "json" or "js" fails it as a whole.
  for (const auto& [ext, bytes] : copy.files) {
    auto written = sync_::write_atomically(file_path(store.folder, copy.record.id, ext), bytes);
    if (!written) {
      framework::log::warn(kLogTarget, "diagrams: could not bring back {}.{} ({})", copy.record.id, ext,
                           written.error());
      if (ext != "jpg") record_and_scene = false;
    }
  }
  // A record listed without its scene or its record file would open to nothing now and be
  // gone at the next start: the copy stays for another try instead.
  if (!record_and_scene) {
    store.undo = std::move(copy);
    return UndoResult::Failed;
  }
  const bool listed = std::ranges::any_of(store.list, [&](const Diagram& d) { return d.id == copy.record.id; });
  if (!listed) {
    store.list.push_back(copy.record);
    // The record was appended at the end; sorting returns it to its place by updatedAt.
    sort_list(store.list);
  }
  return UndoResult::Restored;
}

// Keeps an old timer from dropping a newer copy. Delete A (counter 1), then B five seconds later
// (counter 2): A's timer at 8 s finds 2 and leaves B's copy alone, and B's timer at 13 s drops it.
// After an undo or a commit there is no copy and the timer does nothing.
bool drop_undo_if_current(Store& store, std::uint64_t counter) {
  if (store.delete_counter != counter || !store.undo) return false;
  store.undo.reset();
  return true;
}

void delete_(framework::App& app, std::string_view id) {
  std::optional<std::uint64_t> counter;
  {
    auto locked = get_state(app).lock();
    counter = take_for_undo(*locked, id);
  }
  if (!counter) return;
  framework::log::info(kLogTarget, "diagrams: deleted {}", id);
  // The inner block has released the lock by now, as notify_changed requires; undo and commit_undo
  // are built the same way.
  notify_changed(app);
  // The timer carries the counter rather than the id, so it acts only if no other delete has
  // followed.
  schedule_after(app, kUndoTime, [&app, n = *counter] {
    bool dropped = false;
    {
      auto locked = get_state(app).lock();
      dropped = drop_undo_if_current(*locked, n);
    }
    if (dropped) notify_changed(app);
  });
}

UndoResult undo(framework::App& app) {
  UndoResult result;
  {
    auto locked = get_state(app).lock();
    result = restore_undo(*locked);
  }
  // Nothing and Failed leave the list as it was, so there is no change to announce.
  if (result == UndoResult::Restored) notify_changed(app);
  return result;
}

// Makes the delete final early. Its timer keeps running but finds no copy.
void commit_undo(framework::App& app) {
  bool dropped = false;
  {
    auto locked = get_state(app).lock();
    dropped = locked->undo.has_value();
    locked->undo.reset();
  }
  if (dropped) notify_changed(app);
}

// ---- Commands ------------------------------------------------------------------------------

std::expected<void, std::string> make_checked(framework::App& app, std::string_view question) {
  const std::string_view trimmed = framework::utf8::trim(question);
  // The cut text is shorter than the whole only when there are more than kMaxQuestionChars
  // characters: 4000 pass, 4001 are refused. Blank and overlong questions get the same message.
  if (trimmed.empty() || notes::text::first_chars(trimmed, kMaxQuestionChars).size() < trimmed.size())
    return std::unexpected(std::string(kTypeSomething));
  make(app, trimmed, false);
  return {};
}

std::expected<void, std::string> open(framework::App& app, std::string_view id) {
  // Works on a copy of the record, so the stage is opened without this function holding the
  // store's lock.
  auto record = clone_diagram(app, id);
  if (!record) return std::unexpected(std::string(kGone));
  return open_on_stage(app, *record);
}

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::CommandResult;
  using framework::Invoke;
  commands.immediate("diagrams_list", [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
    auto locked = get_state(app).lock();
    return list_json(*locked);
  });
  commands.immediate("diagrams_open", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    if (auto opened = open(app, args.text("id")); !opened) return std::unexpected(opened.error());
    return Json(nullptr);
  });
  commands.immediate("diagrams_make", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    if (auto made = make_checked(app, args.text("question")); !made) return std::unexpected(made.error());
    return Json(nullptr);
  });
  commands.immediate("diagrams_make_again",
                     [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
                       auto record = clone_diagram(app, args.text("id"));
                       if (!record) return std::unexpected(std::string(kGone));
                       // Checked before make, which is given only the question and not what was
                       // marked on the screen.
                       if (record->from_screen) return std::unexpected(std::string(kMarkAgain));
                       make(app, record->question, true);
                       return Json(nullptr);
                     });
  commands.immediate("diagrams_delete", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    // An id that matches nothing is no error here: delete_ returns quietly and the reply is null.
    delete_(app, args.text("id"));
    return Json(nullptr);
  });
  commands.immediate("diagrams_undo", [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
    // Only Failed is reported. An undo that comes after the copy was dropped gives Nothing and
    // replies like a success.
    if (undo(app) == UndoResult::Failed) return std::unexpected(std::string(kNotBack));
    return Json(nullptr);
  });
  commands.immediate("diagrams_commit", [](App& app, const Invoke&, const lib::Args&) -> CommandResult {
    commit_undo(app);
    return Json(nullptr);
  });
  commands.immediate("diagrams_picture", [](App& app, const Invoke&, const lib::Args& args) -> CommandResult {
    std::optional<std::string> url;
    {
      auto locked = get_state(app).lock();
      // The URL is a string of its own, so the reply can be built after the lock is released.
      url = picture_data_url(*locked, args.text("id"));
    }
    return ipc::respond_optional_string(url);
  });
}

}  // namespace diagrams
