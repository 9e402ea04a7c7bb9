#pragma once
// Saved explanations: answers the user kept. Each is one JSON file "<id>.json" in the
// "explanations" folder of the notes root (beside it "<id>.jpg", its thumbnail), loaded once
// at setup into ExplanationsState. Saving an answer to Notes makes one together with its
// note; a note's Play link replays it on the card, fetching it from the account when it was
// saved on another computer; sync uploads the ones made here.
//
// Locking: the store mutex (ExplanationsState::lock()) is held across a save's file write.
// Code that needs the notes store too locks notes::NotesState first, this store second.
// last_note_id has a mutex of its own. No lock here is held across a network request.
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "notes/locked_state.hpp"
#include "store/files.hpp"

namespace lib {
class Commands;
}

namespace explanations {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::explanations";
inline constexpr std::string_view kLinkPrefix = "brisklet://explanation/";

struct Step {
  std::string title;
  std::string caption;
  bool operator==(const Step&) const = default;
};

struct SavedExplanation {
  std::string id;
  std::string question;
  std::string title;
  std::vector<Step> steps;
  std::string scene;
  std::string source_app;
  std::optional<std::string> note_id;
  sync_::Time created_at{};
  sync_::Time updated_at{};
  std::optional<std::string> uploaded_for;
};

struct Store {
  std::filesystem::path folder;
  std::map<std::string, SavedExplanation> saved;
};

class ExplanationsState : public notes::LockedState<Store> {
 public:
  using LockedState::LockedState;

  std::optional<std::string> last_note_id() {
    std::lock_guard lock(last_mutex_);
    return last_note_id_;
  }
  void set_last_note_id(std::string id) {
    std::lock_guard lock(last_mutex_);
    last_note_id_ = std::move(id);
  }

 private:
  std::mutex last_mutex_;
  std::optional<std::string> last_note_id_;
};

ExplanationsState& get_state(framework::App& app);
ExplanationsState* try_get_state(framework::App& app);

// ---- the store ----

// An id that may name a file here: a UUID in hyphenated form. Ids come from the server, from
// files and from links, so anything else is refused before it reaches a path.
bool is_valid_id(std::string_view id);

// The record of a file's text; none when it is not one (duplicate keys, missing required
// keys, nulls in text or list fields, bad dates).
std::optional<SavedExplanation> read_record(std::string_view text);
// The file's text: two-space indentation, keys in record order, optional keys left out when
// unset, dates in whole seconds, no line feed at the end.
std::string write_record(const SavedExplanation& record);

// The records of `folder`: every "<id>.json" whose id is a UUID equal to the file's stem.
// Others are skipped with a warning. Never fails.
Store load(const std::filesystem::path& folder);
// Writes the record's file and puts it into the map (replacing one with its id). The caller
// holds the store lock. Refuses an id that is not a UUID.
std::expected<void, std::string> save(Store& store, SavedExplanation record);
const SavedExplanation* find(const Store& store, std::string_view id);
// True when no record has that id (the store is locked for the look-up).
bool is_missing(framework::App& app, std::string_view id);
std::optional<std::string> last_saved_note_id(framework::App& app);
// The thumbnail file of an explanation id ("<id>.jpg"); none for an id that is not a UUID.
std::optional<std::filesystem::path> thumbnail_path(const std::filesystem::path& folder,
                                                    std::string_view id);
// The thumbnail's bytes; none when missing, unreadable or the id is not a UUID.
std::optional<std::string> read_thumbnail(const std::filesystem::path& folder, std::string_view id);

// The title trimmed, or the question trimmed when that is empty.
std::string display_title(const SavedExplanation& record);

// ---- answer blocks ----

// The answer script as titled texts: steps and spoken lines of a drawn answer, headings,
// gists, items, code and examples of an answer in words. Lines it cannot use are passed over.
std::vector<Step> answer_blocks(std::string_view script);
// The first of `keys` holding a string (as is) or a number (its JSON text); a boolean, array
// or object stops the search with empty text.
std::string first_text(const framework::Json& object, std::initializer_list<std::string_view> keys);
void drop_empty_blocks(std::vector<Step>& steps);

// ---- saving an answer to Notes ----

// "&", "<", ">" and the double quote as HTML entities; everything else kept.
std::string escape_html(std::string_view text);

struct NoteContent {
  std::string html;
  std::string text;
  std::vector<std::string> attachments;
};
// The note of an explanation: its picture (PNG bytes, when there is one), the Play link, the
// numbered steps and the footer with the question and the application.
NoteContent note_content(const SavedExplanation& record, const std::optional<std::string>& png);

// JPEG bytes (quality 82, at most `max_width` wide, aspect kept, never enlarged) of PNG or
// JPEG bytes; none when they are no picture.
std::optional<std::string> picture_to_jpeg(std::string_view picture, unsigned max_width);

struct SaveInput {
  std::string question;
  std::string title;
  std::vector<Step> steps;
  std::string scene;
  std::string source_app;
};

// The card's save, past its checks: renders the card's picture, then makes the explanation and
// its note, and answers the card with "saved". Blocks; run it off the main thread.
void save_to_notes(framework::App& app, SaveInput input);
// The note id of the newest saved explanation whose scene is exactly this one.
std::optional<std::string> note_for_scene(framework::App& app, const std::string& scene);

struct Made {
  std::string note_id;
  std::string explanation_id;  // empty when the card was already in Notes
  bool already = false;        // an earlier save of the same scene still has its live note
};
// The explanation and its note, made under both store locks (notes first). A note whose
// explanation cannot be written is removed again, so a failure leaves neither behind. With
// `png` set the note carries the picture and a thumbnail is written.
std::expected<Made, std::string> make_note_and_explanation(framework::App& app,
                                                           const SaveInput& input,
                                                           const std::optional<std::string>& png);

// ---- sync's side ----

// The note links published by the last sync pass: note id -> explanation and thumbnail key.
struct NoteLink {
  std::string explanation;
  std::optional<std::string> thumb;
};
void publish_note_links(std::optional<std::map<std::string, NoteLink>> links);
std::optional<NoteLink> note_link_for(std::string_view note_id);


}  // namespace explanations
