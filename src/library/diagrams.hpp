#pragma once
// Saved 3D diagrams: every 3D scene (and every flat drawing asked for from the main window's
// "3D models" page) that the explain road finishes, every 3D answer brought over from the
// history, and every diagram pulled by sync. Per diagram the folder "diagrams3d" of the notes
// root holds "<id>.json" (the record), "<id>.js" (the scene text) and, once the stage has been
// photographed, "<id>.jpg". The list lives in DiagramsState, loaded once at setup; the disk
// follows memory on every change.
//
// Locking: one mutex over the store (DiagramsState::lock()), held across file writes, never
// across a wait for the stage, the history or the network, and never while
// notify_changed runs. The history lock and this one are taken one after the other, never
// nested (the one-time import runs before the store is shared).
//
// Ids match without regard to ASCII case, but the files are named by the id a record is
// stored under: whatever is removed or rewritten after a case-blind look-up uses the found
// record's own id, so that no file is left behind to bring a diagram back at the next start.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asking/history.hpp"
#include "framework/app.hpp"
#include "framework/json.hpp"
#include "notes/locked_state.hpp"
#include "store/files.hpp"

namespace lib {
class Commands;
}

namespace diagrams {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::diagrams";
inline constexpr std::string_view kFolderName = "diagrams3d";
inline constexpr std::string_view kMarkerName = ".history-imported";
inline constexpr std::string_view kGone = "That 3D diagram is no longer here.";
inline constexpr std::string_view kTypeSomething = "Type what brisklet should build in 3D.";
inline constexpr std::string_view kMarkAgain =
    "This one was made about your screen: mark it again to make it afresh.";
inline constexpr std::string_view kUntitled = "3D diagram";
// The context of every request made from the "3D models" page; the explain road knows such
// a request by this exact text.
inline constexpr std::string_view kPagePrompt =
    "This was asked on brisklet's \"3D diagrams\" page: the person wants a 3D model they can "
    "turn and look at. Reply with a 3D scene (JavaScript for the 3D stage), never a flat "
    "diagram, whatever the subject. If the subject has no physical shape (an idea, a process, "
    "data), build a clear physical model that stands for it, with labelled parts, and step "
    "through it.";
static_assert(kPagePrompt.size() == 356);

inline constexpr std::size_t kMaxQuestionChars = 4000;
inline constexpr std::size_t kMaxTitleChars = 160;
inline constexpr std::size_t kMaxSteps = 20;
inline constexpr std::size_t kMaxStepChars = 120;
inline constexpr std::chrono::milliseconds kUndoTime{8000};
inline constexpr std::chrono::milliseconds kPictureDelay{1800};
inline constexpr std::size_t kHistoryConsidered = 500;

using Time = sync_::Time;

struct Diagram {
  std::string id;
  std::string question;
  std::string title;
  std::vector<std::string> steps;
  bool from_screen = false;
  bool flat = false;
  Time created_at{};
  Time updated_at{};
  std::optional<Time> opened_at;
  std::optional<std::string> imported_from;
  bool operator==(const Diagram&) const = default;
};

// The last deleted diagram: its record and the bytes of whichever of its files existed,
// by extension ("json", "js", "jpg").
struct UndoCopy {
  Diagram record;
  std::map<std::string, std::string> files;
};

struct Store {
  std::filesystem::path folder;
  std::vector<Diagram> list;  // newest updatedAt first
  std::optional<UndoCopy> undo;
  std::uint64_t delete_counter = 0;
};

class DiagramsState : public notes::LockedState<Store> {
 public:
  using LockedState::LockedState;
};

DiagramsState& get_state(framework::App& app);
DiagramsState* try_get_state(framework::App& app);

// ---- Ids, texts and times ------------------------------------------------------------------

// 1 to 64 characters from A–Z, a–z, 0–9 and "-": the only ids that name a file.
bool is_valid_id(std::string_view id);
std::string new_id();  // a lower-case version 4 UUID
// Split at Unicode white space, empty pieces dropped, joined with single blanks.
std::string collapse_spaces(std::string_view text);
// The first `n` characters (Unicode scalar values).
std::string cut_chars(std::string_view text, std::size_t n);
Time cut_to_seconds(Time time);
Time now_utc();  // the current clock's time in whole seconds
// Whole seconds in milliseconds since 1970.
std::int64_t to_millis(Time time);
// Milliseconds since 1970 as whole seconds (rounded down); the current time when the value
// lies outside the times a record can hold.
Time time_from_millis(std::int64_t ms);
std::string display_title(const Diagram& record);
// "Diagram { id: …, … }": the record for failure details.
std::string debug_text(const Diagram& record);

// ---- Record files --------------------------------------------------------------------------

std::filesystem::path file_path(const std::filesystem::path& folder, std::string_view id,
                                std::string_view extension);
// Pretty JSON, two-space indent, keys in field order, "openedAt"/"importedFrom" only when
// set, times in whole seconds with "Z", no final newline.
std::string record_text(const Diagram& record);
// None for a text that is no record (a required key missing or of the wrong type, a key
// twice, a time that does not read, anything after the value).
std::optional<Diagram> read_diagram(std::string_view text);

std::optional<std::string> read_scene(const std::filesystem::path& folder, std::string_view id);
std::optional<std::string> read_picture(const std::filesystem::path& folder, std::string_view id);
bool has_picture(const std::filesystem::path& folder, std::string_view id);
void remove_picture(const std::filesystem::path& folder, std::string_view id);
bool save_record(const std::filesystem::path& folder, const Diagram& record);
bool save_scene_and_record(const std::filesystem::path& folder, const Diagram& record,
                           std::string_view scene);

// ---- The list ------------------------------------------------------------------------------

// First in list order whose id equals `id` ignoring ASCII case.
const Diagram* find_by_id(const std::vector<Diagram>& list, std::string_view id);
// First in list order that is not from the screen and whose question has the same key.
const Diagram* find_by_question(const std::vector<Diagram>& list, std::string_view question);
// Newest updatedAt first; equal times keep their order.
void sort_list(std::vector<Diagram>& list);

// The records of `folder` (every readable "<id>.json" named by its own valid id whose scene
// file is there), sorted. No import; never fails.
Store load_store(const std::filesystem::path& folder);
// The store at setup: load_store, then (outside self-test mode) the one-time import from the
// history. Managed by the caller.
Store load(const std::filesystem::path& folder, history::HistoryState* history);

struct CommitInput {
  std::string question;
  std::string title;
  std::vector<std::string> steps;
  std::string scene;
  bool from_screen = false;
  bool flat = false;
  std::optional<std::string> imported_from;
  Time time{};
};
// Creates a diagram, or updates the one with the same question key when not from the
// screen. The caller holds the lock. None when the scene is blank or a file failed.
std::optional<Diagram> commit(Store& store, CommitInput input);
// Writes the picture when a listed diagram has exactly this id.
bool save_picture(Store& store, std::string_view id, std::string_view jpeg);
// Removes the files of each id and of every listed record matching it ignoring case, and
// those records.
void remove_ids(Store& store, const std::vector<std::string>& ids);

// Under the lock.
void remove_locked(framework::App& app, std::string_view id);
bool has_picture_locked(framework::App& app, std::string_view id);
bool is_awaiting_undo(framework::App& app, std::string_view id);
std::vector<Diagram> clone_list(framework::App& app);
std::optional<Diagram> clone_diagram(framework::App& app, std::string_view id);
std::size_t count(framework::App& app);

// "diagrams-changed" to "main", then a sync pass soon. Never with the lock held.
void notify_changed(framework::App& app);

// ---- The one-time import --------------------------------------------------------------------

// Brings the history's recent 3D answers over, once: nothing when the marker is there. The
// marker is written only when every diagram that qualified was kept. The number brought over.
std::size_t import_from_history(Store& store, const history::Store& history);

// ---- Commands and undo -------------------------------------------------------------------------

framework::Json list_json(const Store& store);
// "data:image/jpeg;base64,…" of the picture, or none.
std::optional<std::string> picture_data_url(const Store& store, std::string_view id);

// The delete counter after taking it out, or none when no diagram has the id.
std::optional<std::uint64_t> take_for_undo(Store& store, std::string_view id);
// Writes the kept files back and lists the record again. Fails (and lists nothing) when the
// scene could not be written back.
enum class UndoResult { Nothing, Restored, Failed };
UndoResult restore_undo(Store& store);
bool drop_undo_if_current(Store& store, std::uint64_t counter);

// When the undo time has passed, `fn` runs; tests replace the scheduler to run it by hand.
using Scheduler = std::function<void(framework::App&, std::chrono::milliseconds, std::function<void()>)>;
void set_scheduler(Scheduler scheduler);  // empty: the runtime's timers
void schedule_after(framework::App& app, std::chrono::milliseconds after, std::function<void()> fn);

void delete_(framework::App& app, std::string_view id);
UndoResult undo(framework::App& app);
void commit_undo(framework::App& app);

// ---- Making and opening ----------------------------------------------------------------------

std::expected<void, std::string> make_checked(framework::App& app, std::string_view question);
void make(framework::App& app, std::string_view question, bool again);
std::expected<void, std::string> open(framework::App& app, std::string_view id);
std::expected<void, std::string> open_on_stage(framework::App& app, const Diagram& record);
void clear_views(framework::App& app);
// What making a diagram needs of the windows above the library; managed, wired by the shell.
// An empty member is skipped.
struct Hooks {
  std::function<void(framework::App&)> close_pill;
};
void record_made(framework::App& app, const std::string& question, const std::string& title,
                 const std::vector<std::string>& step_titles, const std::string& drawing);
void record_and_send_picture(framework::App& app, const std::string& question,
                             const std::string& title, const std::vector<std::string>& step_titles,
                             const std::string& scene, bool from_screen, std::uint64_t generation);
// After the picture delay: a picture of the stage for the diagram, unless another
// explanation started meanwhile or the stage is gone.
void send_picture_later(framework::App& app, std::string id, std::uint64_t generation);

// ---- The packed form --------------------------------------------------------------------------

struct Packed {
  std::uint64_t version = 1;
  std::string code;
  std::vector<std::string> steps;
  bool from_screen = false;
  bool flat = false;
  std::optional<std::string> imported_from;
  bool operator==(const Packed&) const = default;
};
// The document when "brisklet" is exactly "diagram3d"; an error text otherwise.
std::expected<Packed, std::string> read_packed(std::string_view text);
std::string packed_text(const Diagram& record, std::string_view scene);
// Stores a diagram pulled from the server (under the local record's own id when one matches
// ignoring case). False for an invalid id, a blank scene or a failed write.
bool apply_pulled(framework::App& app, Diagram record, std::string_view scene);
// The ids of `ids` in neither `others` nor equal to `excluded` (ASCII case ignored), in
// their order: the server's diagrams that are gone here, less the one held for undo.
std::vector<std::string> ids_not_in(const std::vector<std::string>& ids,
                                    const std::vector<std::string>& others,
                                    const std::optional<std::string>& excluded);
bool same_id(std::string_view a, std::string_view b);

// ---- Self-test queries --------------------------------------------------------------------------

struct Probe {
  bool sample_scene = false;
  bool picture = false;
  std::size_t count = 0;
};
Probe probe(framework::App& app, std::string_view id, std::string_view sample_scene);
bool window_is_shown(framework::App& app, std::string_view label);
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// Fills the explain road's hooks with this store's calls.
void install_explain_hooks(framework::App& app);
// diagrams_list, diagrams_open, diagrams_make, diagrams_make_again, diagrams_delete,
// diagrams_undo, diagrams_commit, diagrams_picture.
void register_commands(lib::Commands& commands);

}  // namespace diagrams
