// Answers played again without the model: a history entry matching a new ask, a history
// entry opened from a list, and a saved explanation played from a note. Each becomes the
// card's conversation, so follow-ups and level switches work on it as after an ask. None
// of them is about the marking that happens to be stored, so each forgets its context.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "asking/ask.hpp"
#include "asking/explain.hpp"
#include "framework/log.hpp"
#include "store/text.hpp"

namespace ask {
namespace {

using framework::Json;
// Given by open_saved_answer both when the entry is gone and when its answer text cannot be read.
constexpr std::string_view kNoLongerSaved = "That explanation is no longer saved.";

// Only the card's heading gets the default text. The conversation itself keeps the question as it
// was saved, even when that is empty.
std::string display_question(const std::string& question) {
  return question.empty() ? std::string(kDefaultDisplayQuestion) : question;
}

// A conversation that is not about the marking on record: the picture, the region and the
// whole screen context go, so that no follow-up carries another marking's text.
void forget_marking(framework::App& app) {
  reset_for_mark(app, std::nullopt, std::nullopt);
  ask::set_context(app, MarkContext{}, {});
}

}  // namespace

// Used by run() before a fresh ask; declared there.
bool play_saved_match(framework::App& app, const std::string& display, bool has_picture,
                      const std::optional<history::PictureSignature>& signature, bool in_words,
                      ExplainLevel lvl, const std::optional<framework::Rect>& region);

// The blocks in this file that lock the history end before the conversation's own mutex is taken,
// so the two are not nested here.
history::HistoryState& history_state(framework::App& app) {
  return app.state<history::HistoryState>();
}

// The extension comes without its dot: id "a1" with "txt" gives a1.txt in the folder.
std::filesystem::path answer_file_path(const std::filesystem::path& folder, std::string_view id,
                                       std::string_view extension) {
  return folder / fmt::format("{}.{}", id, extension);
}

std::filesystem::path level_answer_path(const std::filesystem::path& folder, std::string_view id,
                                        ExplainLevel lvl) {
  return history::level_answer_path(folder, id, lvl);
}

std::optional<std::string> read_answer(const std::filesystem::path& folder, std::string_view id) {
  return history::read_answer(folder, id);
}

std::optional<history::SavedAnswer> find_history_entry(const history::Store& store,
                                                       std::string_view id) {
  return history::find_entry(store, id);
}

// The entry's main level comes first and is listed without looking for a file. The other levels
// follow in the order of level::kAll, each only when its own file exists. An unknown or invalid id
// gives an empty list.
std::vector<ExplainLevel> saved_levels(const history::Store& store, std::string_view id) {
  auto entry = history::find_entry(store, id);
  if (!entry || !history::is_valid_id(id)) return {};
  const ExplainLevel own = entry->main_level();
  std::vector<ExplainLevel> out{own};
  for (auto lvl : level::kAll) {
    if (lvl == own) continue;
    // With an error code a failing file system reads as "no such file" instead of throwing, so
    // that level is merely left out.
    std::error_code ec;
    if (std::filesystem::exists(level_answer_path(store.folder, id, lvl), ec))
      out.push_back(lvl);
  }
  return out;
}

// Reads the texts behind saved_levels. The main level has its text in the entry's answer, the
// others in a file per level. A level whose text is unreadable or blank gets no key, and that can
// be the main level too, so callers put it back from the answer they read themselves.
KeptLevels saved_level_answers(const history::Store& store, std::string_view id) {
  KeptLevels out;
  auto entry = history::find_entry(store, id);
  if (!entry) return out;
  const ExplainLevel own = entry->main_level();
  for (auto lvl : saved_levels(store, id)) {
    std::optional<std::string> text;
    if (lvl == own) {
      text = read_answer(store.folder, id);
    } else {
      // Binary mode keeps the bytes as they were saved, with no translation of line ends.
      std::ifstream in(level_answer_path(store.folder, id, lvl), std::ios::binary);
      if (in) text = std::string(std::istreambuf_iterator<char>(in), {});
    }
    if (!text || notes::text::trim(*text).empty()) continue;
    out[lvl] = std::move(*text);
  }
  return out;
}

void mark_entry_shown(history::Store& store, std::string_view id, std::int64_t time_ms) {
  history::mark_shown(store, id, time_ms);
}

// False leaves the ask to the caller: each such return comes before the entry is marked as shown
// and before the card is touched. From begin_ask on the result is true, whether the saved text is
// played or a redraw is started from it.
bool play_saved_match(framework::App& app, const std::string& display, bool has_picture,
                      const std::optional<history::PictureSignature>& signature, bool in_words,
                      ExplainLevel lvl, const std::optional<framework::Rect>& region) {
  std::optional<history::SavedAnswer> entry;
  std::string text;
  KeptLevels kept;
  // A picture without a signature cannot be compared with the saved ones, so nothing may count as
  // the same ask.
  if (has_picture && !signature) return false;
  history::MatchCandidates candidates;
  {
    auto store = history_state(app).lock();
    candidates = history::match_candidates(*store, display, false, has_picture, true,
                                           in_words ? history::WordsWish::Words : history::WordsWish::Drawing);
  }
  // The pictures are compared without the lock; the entry chosen is then looked up again,
  // as it may have been removed meanwhile.
  const auto picked = history::pick_match(candidates, signature ? &*signature : nullptr);
  if (!picked) return false;
  {
    auto store = history_state(app).lock();
    entry = history::find_entry(*store, picked->id);
    if (!entry) return false;
    // The text is read before the entry is marked, so an unreadable answer does not count as
    // shown. The other levels are read under the same lock and belong to the same state of the
    // store.
    auto read = read_answer(store->folder, entry->id);
    if (!read) return false;
    text = std::move(*read);
    mark_entry_shown(*store, entry->id, now_ms());
    kept = saved_level_answers(*store, entry->id);
  }
  // Raises the card's generation, so a stream still running for an earlier ask fails
  // is_current_ask from here on.
  auto generation = card::begin_ask(app, region, display);
  if (!generation) return true;

  const ExplainLevel base = entry->main_level();
  const auto at_level = kept.find(lvl);
  const bool have_level = at_level != kept.end();
  // When the wanted level was never saved, the main answer stands in as the conversation's answer
  // until the redraw. Saved only at Normal and asked at Normal, the entry is played directly;
  // asked at another level, it goes through redraw below.
  const std::string shown = have_level ? at_level->second : text;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.base_level = base;
    st.kept = kept;
    // A blank main answer was dropped by saved_level_answers. Putting it back keeps the rule that
    // the base level has an entry in the map.
    if (!st.kept.contains(base)) st.kept[base] = text;
    st.history_id = entry->id;
    st.answer = shown;
  }
  history::notify_changed(app);

  if (!have_level) {
    framework::log::info(kLogTarget, "ask: the same ask as before, saved at {}; drawing it at {}",
                         entry->level.value_or("normal"), level::name(lvl));
    redraw(app, *generation, lvl);
    return true;
  }
  framework::log::info(kLogTarget, "ask: the same ask as before, shown from the saved answers");
  std::vector<ExplainLevel> levels;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.level = lvl;
    AskOutcome outcome;
    // This function does not write st.question, so it must already hold the new ask's question
    // when the function is called.
    outcome.question = st.question;
    outcome.answer_length = char_count(shown);
    outcome.ok = true;
    outcome.shown_from_history = true;
    st.outcome = std::move(outcome);
    levels = kept_level_list(st.kept);
  }
  level::send_level(app, lvl, levels, false);
  feed_and_end(app, *generation, shown);
  return true;
}

// The text arrives as an argument and not from the history, so no level is known for it: it is
// taken as Normal, with no other level kept.
std::expected<void, std::string> show_saved_answer(framework::App& app, const std::string& question,
                                                   const std::string& answer) {
  mark::hide_window(app, std::nullopt);
  forget_marking(app);
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.turns.clear();
    st.question = question;
    st.answer = answer;
    st.level = st.base_level = ExplainLevel::Normal;
    st.kept = {{ExplainLevel::Normal, answer}};
    // No ask says here whether words were wanted, so the answer's own form decides.
    st.in_words = is_words_answer(answer);
  }
  auto generation = card::begin_ask(app, std::nullopt, display_question(question));
  if (!generation) return std::unexpected(generation.error());
  level::send_level(app, ExplainLevel::Normal, {ExplainLevel::Normal}, false);
  feed_and_end(app, *generation, answer);
  return {};
}

std::expected<void, std::string> open_saved_answer(framework::App& app, const std::string& id) {
  std::optional<history::SavedAnswer> entry;
  {
    auto store = history_state(app).lock();
    // This lookup only chooses the road. An id that is not found passes the test below, and the
    // second lookup turns it into the error text.
    entry = find_history_entry(*store, id);
  }
  // The explain road's answers (flat and 3D diagrams) play in the panel, not on the card.
  if (entry && !entry->is_notebook()) return explain::open_saved_answer(app, id);

  std::string main_answer;
  KeptLevels kept;
  {
    auto store = history_state(app).lock();
    // Looked up afresh, because the lock was released in between and the entry may have gone.
    entry = find_history_entry(*store, id);
    if (!entry) return std::unexpected(std::string(kNoLongerSaved));
    auto read = read_answer(store->folder, id);
    if (!read) return std::unexpected(std::string(kNoLongerSaved));
    main_answer = std::move(*read);
    mark_entry_shown(*store, id, now_ms());
    kept = saved_level_answers(*store, id);
  }
  // The failures above return before this point, so an entry that cannot be opened leaves the
  // present conversation as it was.
  mark::hide_window(app, std::nullopt);
  forget_marking(app);

  const ExplainLevel own = entry->main_level();
  const ExplainLevel preferred = current_level(app);
  // The level in use wins when the entry has it, else the entry's own level is shown. With only
  // Normal kept, a reader on another level gets Normal; unlike play_saved_match, no redraw is
  // started.
  const ExplainLevel chosen = kept.contains(preferred) ? preferred : own;
  const auto found = kept.find(chosen);
  const std::string text = found != kept.end() ? found->second : main_answer;
  std::vector<ExplainLevel> levels;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.question = entry->question;
    st.answer = text;
    st.level = chosen;
    st.base_level = own;
    st.kept = kept;
    if (!st.kept.contains(own)) st.kept[own] = main_answer;
    st.history_id = entry->id;
    st.in_words = is_words_answer(text);
    levels = kept_level_list(st.kept);
  }
  auto generation = card::begin_ask(app, std::nullopt, display_question(entry->question));
  if (!generation) return std::unexpected(generation.error());
  level::send_level(app, chosen, levels, false);
  feed_and_end(app, *generation, text);
  history::notify_changed(app);
  return {};
}

}  // namespace ask
