#pragma once
// The history: every first answer the app produced, kept in a folder of plain files so that
// it can be listed and reopened, and so that the same question about the same picture is
// answered again from disk instead of from the model.
//
// The folder holds "index.json" (all entries) and, per entry "<id>": "<id>.answer" (the
// answer as its producer gave it), "<id>.<level>.answer" (the same answer redrawn at
// another level), "<id>.sig" (the picture signature) and "<id>.png" (the thumbnail).
//
// Locking: one mutex over the whole store (HistoryState::lock()). The store operations
// below take the locked Store and never lock themselves; the app-level calls (list,
// thumbnail, open, remove, clear) lock for their own steps only. notify_changed is called
// after the lock is released.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "marking/capture.hpp"
#include "notes/locked_state.hpp"
#include "platform/screen.hpp"
#include "services/settings.hpp"

namespace lib {
class Commands;
}

namespace history {

using Bytes = std::vector<std::uint8_t>;
using Level = settings::ExplainLevel;
// The grid of blurred greys made at the end of a marking (capture::signature).
using PictureSignature = capture::Signature;

inline constexpr std::size_t kLimit = 200;
inline constexpr std::size_t kMaxQuestionChars = 4000;

// One entry; in "index.json" its keys are written in this order.
struct SavedAnswer {
  std::string id;        // lower-case version 4 UUID; the stem of the entry's files
  std::string question;  // trimmed
  std::string key;       // normalise_key(question)
  bool high_quality = false;  // an answer of the 3D road
  bool has_picture = false;
  std::string title;
  std::uint32_t step_count = 0;
  std::int64_t created = 0;     // milliseconds since 1970-01-01 UTC
  std::int64_t last_shown = 0;  // milliseconds since 1970-01-01 UTC
  std::uint32_t times_shown = 0;
  std::optional<bool> notebook;      // true on the card's road; absent on the explain road
  std::optional<std::string> level;  // "kid" / "expert"; absent for normal; kept as read

  bool is_notebook() const { return notebook.value_or(false); }
  // The level the main answer was made at; unknown text counts as normal.
  Level main_level() const;
  bool operator==(const SavedAnswer&) const = default;
};

// What a producer hands to save_answer. The card's ask passes high_quality false and
// notebook true; the explain job passes its 3D flag, notebook false and level normal.
struct NewAnswer {
  std::optional<Bytes> thumbnail;  // PNG
  std::string question;
  std::string title;
  std::string answer;
  std::optional<PictureSignature> signature;
  std::uint32_t step_count = 0;
  Level level = Level::Normal;
  bool high_quality = false;
  bool has_picture = false;
  bool notebook = false;
};

struct Store {
  std::filesystem::path folder;
  std::vector<SavedAnswer> entries;  // front = newest
  // entry id → signature; shared, so that a reuse decision can compare them after the
  // store's lock is let go.
  std::map<std::string, std::shared_ptr<const PictureSignature>, std::less<>> signatures;
  std::size_t limit = kLimit;
};

class HistoryState : public notes::LockedState<Store> {
 public:
  using LockedState::LockedState;
};

// What the history calls of other modules; members may be empty and are then skipped.
struct Hooks {
  // Plays a saved entry on the card or in the panel; fails with a sentence for the user.
  std::function<std::expected<void, std::string>(framework::App&, const std::string& id)>
      open_saved_answer;
  // Asks for a rebuild of the menu-bar menu (it lists the saved answers).
  std::function<void(framework::App&)> request_menu_rebuild;
};

// ---- Names, keys and times ----------------------------------------------------------------

// 1 to 64 characters from A–Z, a–z, 0–9 and "-": the only ids that reach the disk.
bool is_valid_id(std::string_view id);
// Lower-cased, white space runs made one blank, then trailing "?", ".", "!", "。", "？",
// "！" and blanks cut: "  What IS this?? " and "what is this" share a key.
std::string normalise_key(std::string_view question);
// The index's times: seconds since 2001-01-01 UTC as a double, and back (rounded to the
// millisecond, halves away from zero, saturating).
double to_index_time(std::int64_t ms);
std::int64_t from_index_time(double seconds);
std::int64_t now_ms();

std::filesystem::path answer_path(const std::filesystem::path& folder, std::string_view id);
std::filesystem::path level_answer_path(const std::filesystem::path& folder, std::string_view id,
                                        Level level);
// "<id>.answer" as text; none when it is missing or unreadable.
std::optional<std::string> read_answer(const std::filesystem::path& folder, std::string_view id);
// "<id>.png"; none when it is missing or unreadable.
std::optional<Bytes> read_picture(const std::filesystem::path& folder, std::string_view id);

// ---- The index -----------------------------------------------------------------------------

// "index.json"'s text: pretty, two-space indent, keys in SavedAnswer's order, "notebook" and
// "level" left out when absent.
std::string index_text(const std::vector<SavedAnswer>& entries);

struct IndexRead {
  std::vector<SavedAnswer> entries;  // every entry that read, in file order
  std::size_t bad = 0;               // entries that did not
  bool whole_file_bad = false;       // not JSON, or not an array
};
// Entries as objects (required keys id … timesShown, optional notebook and level, unknown
// keys ignored, no key twice) or as arrays of the values in that order.
IndexRead parse_index(std::string_view text);

// The store of `folder` at start-up: the readable entries of "index.json" whose id is valid
// and whose answer file exists. An index that is partly or wholly unreadable is renamed
// aside to "index.json.bad-<seconds since 1970>" so that the next write cannot lose it.
Store load(const std::filesystem::path& folder);

// Rewrites "index.json" from the entries; failures are logged.
void write_index(const Store& store);

// ---- Store operations (the caller holds the lock) -------------------------------------------

// Saves a first answer: answer file, signature, thumbnail, then the entry at the front
// (replacing an earlier entry it duplicates), pruning to the limit, and the index. None when
// it is not kept (empty answer, no steps, a question over 4000 characters, a picture without
// signature) or a file could not be written. The caller emits notify_changed after unlocking.
std::optional<SavedAnswer> save_answer(Store& store, const NewAnswer& answer, std::int64_t now);

// Writes the answer redrawn at `level` beside the entry ("<id>.<level>.answer").
std::expected<void, std::string> write_level_answer(const Store& store, std::string_view id,
                                                    Level level, std::string_view text);

// Removes every entry with the id, its cached signature and its files; rewrites the index
// (also when no entry had the id).
void forget_id(Store& store, std::string_view id);
// Deletes "<id>.answer", "<id>.sig", "<id>.png" and the three level files; errors ignored.
void remove_entry_files(const std::filesystem::path& folder, std::string_view id);

// The first entry with the id, copied.
std::optional<SavedAnswer> find_entry(const Store& store, std::string_view id);
// The first entry with the id: last_shown = now, times_shown + 1; the index is rewritten
// (also when no entry had the id).
void mark_shown(Store& store, std::string_view id, std::int64_t now);

// ---- Picture signature and reuse ------------------------------------------------------------

// The signature of a marked picture (cut out at full resolution, before the ink); none for
// an empty picture.
std::optional<PictureSignature> make_signature(const platform::Picture& cut_out, double scale);

// The ".sig" file: "BLS1", grid width, grid height, picture width, picture height (u32 LE),
// then the grid bytes.
std::string encode_signature(const PictureSignature& signature);
std::optional<PictureSignature> decode_signature(std::string_view bytes);

void cache_signature(Store& store, std::string_view id, PictureSignature signature);
void uncache_signature(Store& store, std::string_view id);

// How alike two pictures look: the best correlation of their grids under shifts of up to 6
// cells each way that keep 70 % of the smaller grid; -1 when no shift counts. Pictures
// whose sizes differ by more than a factor 1.25 either way are not compared (-1).
double match_score(const PictureSignature& asked, const PictureSignature& saved);
// The same where only a score of at least `floor` matters: that score comes out exact, and
// anything lower comes out as some value below `floor`.
double match_score_from(const PictureSignature& asked, const PictureSignature& saved, double floor);
inline constexpr double kMatchThreshold = 0.92;

enum class WordsWish { Drawing, Words, Either };

// The best earlier entry for a question: same key, road flags and (with a picture) a
// signature scoring at least 0.92; the front-most wins ties. Reads ".sig" files into the
// cache as needed. Without a picture the front-most entry with the key and flags.
std::optional<SavedAnswer> find_match(Store& store, std::string_view question, bool high_quality,
                                      bool has_picture, const PictureSignature* signature,
                                      bool notebook, WordsWish words);

// The same decision in two halves, so that the pictures are compared without the store's
// lock: the candidates (with their signatures, read and cached as find_match does) are
// taken under the lock, and the choice among them is made after it is let go. A caller
// then finds the chosen entry again under the lock, as it may have gone meanwhile.
struct MatchCandidates {
  bool has_picture = false;
  std::vector<SavedAnswer> entries;  // list order
  std::vector<std::shared_ptr<const PictureSignature>> signatures;  // beside entries; null: none
};
MatchCandidates match_candidates(Store& store, std::string_view question, bool high_quality,
                                 bool has_picture, bool notebook, WordsWish words);
std::optional<SavedAnswer> pick_match(const MatchCandidates& candidates, const PictureSignature* signature);

// ---- Application level ------------------------------------------------------------------

HistoryState& state(framework::App& app);
// "history-changed" to "main" and a menu-bar rebuild.
void notify_changed(framework::App& app);

// Entries by last_shown, most recent first (stable), at most `limit` (500 when absent), as
// {"id","question","title","stepCount","hasPicture","highQuality","notebook","created",
// "lastShown","timesShown"} with times in milliseconds since 1970.
framework::Json list(framework::App& app, std::optional<std::uint64_t> limit);
framework::Json list_json(const std::vector<SavedAnswer>& entries, std::optional<std::uint64_t> limit);
// "data:image/png;base64,…" of "<id>.png"; none for an invalid id or a missing file.
std::optional<std::string> thumbnail(framework::App& app, std::string_view id);
// Plays the entry again through the ask side; "no such explanation" for an invalid id.
std::expected<void, std::string> open(framework::App& app, std::string_view id);
// The bodies of "history_delete" and "history_clear": they end with notify_changed.
void remove(framework::App& app, std::string_view id);
void clear(framework::App& app);

// history_list, history_thumbnail, history_open, history_delete, history_clear.
void register_commands(lib::Commands& commands);

}  // namespace history
