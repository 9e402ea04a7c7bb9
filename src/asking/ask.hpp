#pragma once
// The card's road of a question: routing (drawn or in words), the ask job that streams the
// model's answer into the card, the context block sent with it, levels and redraws,
// follow-ups, and the answers played again from the history or from a saved explanation.
//
// Two states meet here. The marking's material (the picture, region, screen context and the
// tasks that complete it, the signature and the thumbnail) stays in mark::Handoff, where the
// marking writes it; the conversation lives in AskState. Each is locked on its own, for
// short copies only, never across a wait; the history's lock is never taken while either is
// held.
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asking/askmode.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "asking/level.hpp"
#include "asking/script.hpp"
#include "framework/app.hpp"
#include "framework/geometry.hpp"
#include "marking/mark.hpp"
#include "marking/project.hpp"
#include "server/asks.hpp"
#include "server/server.hpp"

namespace lib {
class Commands;
}

namespace ask {

inline constexpr std::string_view kLogTarget = "brisklet_desktop_lib::ask";
inline constexpr std::string_view kDefaultDisplayQuestion = "Explain this";

using AskMode = settings::AskMode;
using MarkContext = mark::MarkContext;
using Turn = server::Turn;
// What the ask and redraw jobs hand to the message builder.
using AskRequest = server::AskPrompt;

// How the last ask or redraw ended, whichever card generation it belonged to.
struct AskOutcome {
  std::string question;
  std::optional<std::string> error_message;
  std::optional<std::string> error_code;
  std::uint64_t answer_length = 0;  // characters of the answer text
  std::uint32_t attempts = 0;
  bool ok = false;
  bool sign_in_needed = false;
  bool shown_from_history = false;
  bool operator==(const AskOutcome&) const = default;
};

// Managed state: the conversation on the card. One mutex over every field.
struct AskState {
  // Making one installs the ask road in the marking's hand-over (mark::install_question_road).
  AskState();
  std::mutex mutex;
  std::string question;
  std::vector<Turn> turns;  // oldest first
  std::string answer;       // grows while the answer streams
  std::string context_text; // the <screen_context> block of the last ask
  std::optional<AskOutcome> outcome;
  std::optional<std::string> history_id;
  KeptLevels kept;
  bool in_words = false;
  ExplainLevel level = ExplainLevel::Normal;
  ExplainLevel base_level = ExplainLevel::Normal;
  std::optional<ExplainLevel> pending_level;  // a redraw under way
  std::uint32_t running_jobs = 0;  // ask and redraw jobs not yet at their end
};

AskState& get_state(framework::App& app);


// ---- Entry and routing ---------------------------------------------------------------------

// True when the answer is to be written in words, false when drawn.
bool wants_words(AskMode mode, std::string_view question);
// A new conversation about the current marking.
void start(framework::App& app, const std::string& question, AskMode mode);
// A new conversation about nothing marked: forgets the picture and the screen context first.
void start_without_mark(framework::App& app, const std::string& question, AskMode mode);
// Replaces the screen context and the task that completes it (an old task is not stopped,
// only no longer awaited).
void set_context(framework::App& app, MarkContext context,
                 std::shared_future<MarkContext> project_task);
// A new mark: the picture and the region replaced, the conversation, the answer, the levels,
// the history id, the screen text and the context block forgotten.
void reset_for_mark(framework::App& app, std::optional<mark::MarkPicture> picture,
                    std::optional<framework::Rect> region);

// ---- The ask job ---------------------------------------------------------------------------

// fresh = true never plays a saved answer (follow-ups, Try again).
void run(framework::App& app, bool fresh);
// The ask's streaming callback: while the generation is the card's, the piece grows the
// answer and goes to the card as "feed"; false (stop reading) once it is not.
bool feed_delta(framework::App& app, std::uint64_t generation, std::string_view piece);
// "feed" [text] then "end" [] while the generation is the card's.
void feed_and_end(framework::App& app, std::uint64_t generation, const std::string& text);

std::string failure_message(const server::ServerError& error);
bool needs_sign_in(const server::ServerError& error);
// Shows the main window and tells it "account-needed".
void ask_for_sign_in(framework::App& app);

// What the card page reported once it finished drawing.
struct PageDone {
  std::string title;
  std::uint64_t steps = 0;
};
// Blocks: at most 40 checks 100 ms apart; none when the generation passes or time runs out.
std::optional<PageDone> wait_for_card_page(framework::App& app, std::uint64_t generation);
// The card page's snapshot counts as finished: steps present and no longer streaming.
std::optional<PageDone> finished_page(const framework::Json& snapshot);

struct PictureInfo {
  framework::Rect frame;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::optional<framework::Rect> marked_region(framework::App& app);
std::optional<PictureInfo> picture_info(framework::App& app);
std::optional<AskOutcome> current_answer(framework::App& app);
std::int64_t now_ms();
// Characters (code points) of UTF-8 text.
std::uint64_t char_count(std::string_view text);

// ---- Context block -------------------------------------------------------------------------

std::string build_context_text(const MarkContext& context);
// The text cut to `limit` characters, marked with "\n…" when cut.
std::string cut_text(std::string_view text, std::size_t limit);

// ---- Levels, redraws, follow-ups ------------------------------------------------------------

// After the caller opened the card with card::begin_ask: the answer made again at `target`.
void redraw(framework::App& app, std::uint64_t generation, ExplainLevel target);
// The redraw request's last message.
std::string redraw_message(ExplainLevel target, bool in_words);
void follow_up(framework::App& app, const std::string& text);

// The card's level slider: a kept answer at once, else a redraw.
void change_level(framework::App& app, ExplainLevel level);
void redraw_at_level(framework::App& app, ExplainLevel level);
// The card's Try again: the pending redraw again, else a fresh ask.
void retry(framework::App& app);
// A words answer asked again as a drawing.
void draw_it(framework::App& app);
// What the card hands to 3D: none while a redraw is pending.
std::optional<card::Handover3d> handover_3d(framework::App& app);

// ---- Saved answers -------------------------------------------------------------------------

history::HistoryState& history_state(framework::App& app);
std::filesystem::path answer_file_path(const std::filesystem::path& folder, std::string_view id,
                                       std::string_view extension);
std::filesystem::path level_answer_path(const std::filesystem::path& folder, std::string_view id,
                                        ExplainLevel level);
std::optional<std::string> read_answer(const std::filesystem::path& folder, std::string_view id);
std::vector<ExplainLevel> saved_levels(const history::Store& store, std::string_view id);
KeptLevels saved_level_answers(const history::Store& store, std::string_view id);
void mark_entry_shown(history::Store& store, std::string_view id, std::int64_t time_ms);
std::optional<history::SavedAnswer> find_history_entry(const history::Store& store,
                                                       std::string_view id);

// Plays a saved explanation's script in the card as a fresh conversation without a mark.
std::expected<void, std::string> show_saved_answer(framework::App& app, const std::string& question,
                                                   const std::string& answer);
// Plays a history entry again; "That explanation is no longer saved." when it is gone.
std::expected<void, std::string> open_saved_answer(framework::App& app, const std::string& id);

// ask_mode_get, ask_mode_set, ask_mode_pick.
void register_commands(lib::Commands& commands);

}  // namespace ask
