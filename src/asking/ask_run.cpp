// The ask job and the redraw job: one model request each, streamed into the card while the
// card still shows that ask, with one retry when the server failed before any text came.
// Both run on the runtime's blocking pool; neither is ever cancelled: a job whose card
// generation has passed keeps running to its end but feeds nothing more.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "asking/ask.hpp"
#include "framework/log.hpp"
#include "server/clerk.hpp"
#include "server/stream.hpp"
#include "store/text.hpp"

namespace ask {

// In ask_saved.cpp: plays a saved answer of the same question and picture; true when it
// took the ask (shown, handed to a redraw, or dropped because the card failed).
bool play_saved_match(framework::App& app, const std::string& display, bool has_picture,
                      const std::optional<history::PictureSignature>& signature, bool in_words,
                      ExplainLevel level, const std::optional<framework::Rect>& region);

namespace {

using framework::Json;
using namespace std::chrono_literals;

// This limit counts from the start of the job and the next one from the end of the first wait. A
// question with both tasks pending is therefore held back by at most about 1.5 s + 2.5 s = 4 s
// before its request is built.
constexpr auto kProjectWait = 1500ms;
constexpr auto kContextWait = 2500ms;
constexpr auto kRetryDelay = 1500ms;
constexpr std::string_view kHistoryTarget = "brisklet_desktop_lib::history";

// A code for the log: quoted when there is one, none otherwise.
std::string code_for_log(const std::optional<std::string>& code) {
  return code ? fmt::format("\"{}\"", *code) : std::string("none");
}

struct Marked {
  std::optional<mark::MarkPicture> picture;
  std::optional<framework::Rect> region;
  std::optional<history::PictureSignature> signature;
};

// Copies the three under one lock, so that they belong to the same mark even if a new one arrives
// right after. Without a managed hand-off all three stay empty and the ask goes on as one with no
// picture.
Marked copy_marked(framework::App& app) {
  Marked out;
  auto* h = app.try_state<mark::Handoff>();
  if (!h) return out;
  std::lock_guard lock(h->mutex);
  out.picture = h->picture;
  out.region = h->region;
  out.signature = h->signature;
  return out;
}

std::string display_question(const std::string& question) {
  return question.empty() ? std::string(kDefaultDisplayQuestion) : question;
}

// No picture leaves the request's picture and size fields as they were; the sizes are only set
// together with the PNG bytes they describe.
void put_picture(AskRequest& request, const std::optional<mark::MarkPicture>& picture) {
  if (!picture) return;
  request.picture = std::string(picture->png.begin(), picture->png.end());
  request.width = picture->width;
  request.height = picture->height;
}

// Three ends: the check itself failed (its message, under the code "sign_in_check"), the check
// worked but nobody is signed in (an expected holding an empty optional), or a token. The double
// dereference unwraps the expected first and the optional second.
std::expected<std::string, server::ServerError> session_token() {
  auto token = clerk::session_token();
  if (!token) return std::unexpected(server::ServerError{token.error().message, "sign_in_check", 0});
  if (!*token) return std::unexpected(server::signed_out_error());
  return **token;
}

struct Streamed {
  std::expected<std::string, server::ServerError> result;
  std::uint32_t attempts = 1;
};

// The sign-in token, then one attempt, and a second one 1.5 s later when the first failed
// retryably before any text arrived. attempts is 2 only when the second one answered.
Streamed stream_once_more(std::optional<std::string> source, const Json& body,
                          server::AskKind kind,
                          const std::function<bool(std::string_view)>& on_text) {
  // The token is fetched once and serves both attempts. Without one, no model request is made, and
  // the error travels back in the same shape as a failed request.
  auto token = session_token();
  if (!token) return {std::unexpected(token.error()), 1};
  const auto context = server::auth_context(*token, std::move(source));
  bool got_text = false;
  auto first = server::stream_messages(context, body, kind, [&](std::string_view piece) {
    // Set before the piece is handed on, so a piece that on_text refuses counts as text too and
    // rules out the second attempt.
    got_text = true;
    return on_text(piece);
  });
  // Pieces go to the card as they arrive and cannot be taken back. If the stream broke after "The
  // pump", a second attempt would start the answer over behind those words, so it is only made
  // while nothing was received.
  if (first || got_text || !server::is_retryable(first.error())) return {std::move(first), 1};
  server::retry_pause(kRetryDelay, {});
  auto second = server::stream_messages(context, body, kind, on_text);
  const std::uint32_t attempts = second ? 2 : 1;
  return {std::move(second), attempts};
}

// Keeps the server error's own message and code; the wording for the card comes from
// failure_message and is sent separately. The length is stored for a failed answer too, so an
// outcome can have ok = false with a length above 0.
void store_outcome(framework::App& app, const std::string& question, const Streamed& streamed,
                   std::uint64_t length) {
  AskOutcome outcome;
  outcome.question = question;
  if (!streamed.result) {
    outcome.error_message = streamed.result.error().message;
    outcome.error_code = streamed.result.error().code;
    outcome.sign_in_needed = needs_sign_in(streamed.result.error());
  }
  outcome.answer_length = length;
  outcome.attempts = streamed.result ? streamed.attempts : 1;
  outcome.ok = streamed.result.has_value();
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  st.outcome = std::move(outcome);
}

// A job that broke off with an exception ends like an ask whose request failed before any
// text: the outcome records it and the card, while it still shows that ask, says so.
void broke_off(framework::App& app, std::uint64_t generation, const std::string& question,
               const std::string& cause) {
  // Built by hand in the form stream_once_more returns, so that store_outcome can record it like
  // any other failure. The cause stands in brackets at the end of the text, which goes to the card
  // as it is.
  const Streamed failed{
      std::unexpected(server::ServerError{
          fmt::format("brisklet could not finish this answer. Try again. [{}]", cause),
          "network_final", 0}),
      1};
  framework::log::warn(kLogTarget, "ask: failed, status 0 code {}",
                       code_for_log(failed.result.error().code));
  store_outcome(app, question, failed, 0);
  if (card::is_current_ask(app, generation))
    card::send(app, "failed", Json::array({failed.result.error().message}));
}

// Counts a job from its start to its end, however it ends.
void job_started(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  ++st.running_jobs;
}
// Tied to scope, so the count drops on early returns and on exceptions alike. It needs a
// job_started before it: the counter is unsigned, and going below 0 would wrap to 4294967295. The
// destructor takes the state's mutex, so it must not run while the same thread holds it.
struct JobEnd {
  framework::App& app;
  ~JobEnd() {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    --st.running_jobs;
  }
};

// Everything the ask job works with, taken when it was started.
struct AskJob {
  // A pointer rather than a reference, so that the job can be made empty and filled step by step.
  // The app has to outlive the job.
  framework::App* app = nullptr;
  // Empty for the first question of a conversation. That decides whether run() may play a saved
  // answer and whether ask_body saves the new one.
  std::vector<Turn> turns;
  std::string question;
  std::string display;
  std::optional<mark::MarkPicture> picture;
  std::shared_future<MarkContext> project_task;
  std::shared_future<std::expected<std::string, std::string>> context_task;
  bool in_words = false;
  ExplainLevel level = ExplainLevel::Normal;
  std::uint64_t generation = 0;
};

// Waits for the marking's two tasks (each with its own limit) and writes what came in time
// into the hand-off; returns the context block built from it.
std::string settle_context(framework::App& app, AskJob& job,
                           std::chrono::steady_clock::time_point started) {
  auto* h = app.try_state<mark::Handoff>();
  // A default-made future has no task behind it, and waiting on it is undefined, so valid() comes
  // first. It is invalid for a follow-up whose tasks an earlier ask took; the context that ask
  // settled in the hand-off is then used again.
  if (job.project_task.valid() &&
      job.project_task.wait_until(started + kProjectWait) == std::future_status::ready) {
    try {
      MarkContext scanned = job.project_task.get();
      if (h) {
        std::lock_guard lock(h->mutex);
        // The assignment below replaces the whole context, so the screen text already in the
        // hand-off is carried over first; otherwise it would be lost with the old context.
        scanned.ocr_text = h->context.ocr_text;
        h->context = std::move(scanned);
      }
    } catch (const std::exception& e) {
      framework::log::warn(kLogTarget, "ask: project scan failed: {}", e.what());
    }
  }
  if (job.context_task.valid()) {
    std::string screen_text;
    // The deadline is taken afresh here. Even when the project scan used up its 1.5 s, the screen
    // text still gets its full 2.5 s.
    if (job.context_task.wait_until(std::chrono::steady_clock::now() + kContextWait) ==
        std::future_status::ready) {
      try {
        // A ready task can still hold an error or throw. Either way screen_text stays empty and
        // the question is asked without it.
        if (const auto& read = job.context_task.get(); read) screen_text = *read;
      } catch (const std::exception&) {
      }
    }
    if (h) {
      std::lock_guard lock(h->mutex);
      // Written whether or not the text came in time: a late or failed read leaves an empty text
      // here rather than an older one. The wait is over by now, so the lock is held for the move
      // only.
      h->context.ocr_text = std::move(screen_text);
    }
  }
  MarkContext context;
  if (h) {
    std::lock_guard lock(h->mutex);
    context = h->context;
  }
  std::string text = build_context_text(context);
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  // Kept because a redraw sends this same block again instead of building a new one, and the 3D
  // hand-over reads it too.
  st.context_text = text;
  return text;
}

// Gathers the entry from the conversation, the hand-off and the job, one lock after the other and
// never two at once. The store's lock is likewise given back before the state is locked again to
// note the id.
void save_first_answer(framework::App& app, const AskJob& job, const PageDone& page) {
  history::NewAnswer entry;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    entry.answer = st.answer;
  }
  if (auto* h = app.try_state<mark::Handoff>()) {
    std::lock_guard lock(h->mutex);
    entry.has_picture = h->picture.has_value();
    entry.signature = h->signature;
    entry.thumbnail = h->thumbnail;
  }
  // Saved under the shown question, the same string run() gives to play_saved_match. An empty
  // question is stored as "Explain this" and looked up as "Explain this" the next time.
  entry.question = job.display;
  entry.title = page.title;
  entry.step_count = static_cast<std::uint32_t>(page.steps);
  entry.level = job.level;
  entry.high_quality = false;
  entry.notebook = true;
  std::optional<history::SavedAnswer> saved;
  {
    auto store = history_state(app).lock();
    saved = history::save_answer(*store, entry, now_ms());
  }
  // Nothing was saved: history_id stays unset, so later redraws have no entry to be kept with, and
  // no change is announced.
  if (!saved) return;
  framework::log::info(kLogTarget, "ask: answer saved ({} steps)", page.steps);
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // From here on a finished redraw can find the entry and keep its level beside it.
    st.history_id = saved->id;
  }
  history::notify_changed(app);
}

void ask_body(AskJob job) {
  framework::App& app = *job.app;
  // Made before any work that could throw or return, so that the job is counted out on each way it
  // can end.
  JobEnd end{app};
  const auto started = std::chrono::steady_clock::now();
  AskRequest request;
  request.screen_context = settle_context(app, job, started);
  request.question = job.question;
  request.turns = job.turns;
  put_picture(request, job.picture);
  request.level_text = std::string(level_text(job.level, job.in_words));
  const auto kind =
      job.in_words ? server::AskKind::NotebookWords : server::AskKind::NotebookDrawing;
  // Built once; a second attempt sends the same body again.
  const Json body = server::build_messages_body(kind, server::build_ask_messages(request));

  const auto streamed = stream_once_more(
      job.picture ? "mark" : "typed", body, kind,
      [&app, &job](std::string_view piece) { return feed_delta(app, job.generation, piece); });

  std::uint64_t length = 0;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    length = char_count(st.answer);
  }
  if (streamed.result)
    framework::log::info(kLogTarget, "ask: answered, {} characters, {} attempt(s)", length,
                         streamed.attempts);
  else
    framework::log::warn(kLogTarget, "ask: failed, status {} code {}",
                         streamed.result.error().status, code_for_log(streamed.result.error().code));
  // Recorded before the generation check, so an ask the card has already left still reports how it
  // ended.
  store_outcome(app, job.question, streamed, length);

  if (!card::is_current_ask(app, job.generation)) return;
  if (!streamed.result) {
    // What came of a failed answer stays on the card, but is no answer: a follow-up does not
    // send it back to the model as an earlier turn.
    {
      auto& st = get_state(app);
      std::lock_guard lock(st.mutex);
      st.answer.clear();
    }
    card::send(app, "failed", Json::array({failure_message(streamed.result.error())}));
    if (needs_sign_in(streamed.result.error())) ask_for_sign_in(app);
    return;
  }
  // Must go out before the wait below: the page counts as finished only once it is no longer
  // streaming.
  card::send(app, "end");

  // Holds this pool thread for up to 40 × 100 ms = 4 s. If the page does not finish in that time,
  // the answer stays on the card but is neither kept as a level nor saved.
  const auto page = wait_for_card_page(app, job.generation);
  if (!page) return;
  std::vector<ExplainLevel> levels;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Only a fully drawn answer gets in here. Until then kept is empty after run(), which makes
    // change_level store the setting and do nothing else.
    st.kept[job.level] = st.answer;
    levels = kept_level_list(st.kept);
  }
  level::send_level(app, job.level, levels, false);
  // An answer to a follow-up depends on the turns before it, so only an answer that stands alone
  // goes to the history.
  if (job.turns.empty()) save_first_answer(app, job, *page);
}

// Everything the redraw job works with, taken when it was started.
struct RedrawJob {
  framework::App* app = nullptr;
  std::string question;
  std::vector<Turn> turns;
  std::string context_text;
  std::optional<mark::MarkPicture> picture;
  std::string text;  // the answer to draw again
  bool in_words = false;
  // The level whose answer is carried in text. Redraws start from this base, so a second redraw
  // works from the first answer again and not from the previous redraw.
  ExplainLevel base = ExplainLevel::Normal;
  ExplainLevel target = ExplainLevel::Normal;
  // The slider's levels from before the redraw, sent again when it fails so that the card goes on
  // offering them.
  std::vector<ExplainLevel> levels_before;
  std::uint64_t generation = 0;
};

void keep_level_with_entry(framework::App& app, const std::string& id, ExplainLevel target,
                           const std::string& text) {
  const std::string trimmed(notes::text::trim(text));
  // The store stays locked from the lookup to the write, so the entry cannot disappear in between.
  auto store = history_state(app).lock();
  auto entry = history::find_entry(*store, id);
  // The entry's main level is skipped because the entry itself already stands for it. An empty
  // text or an entry deleted meanwhile also leaves the history as it is.
  if (!entry || trimmed.empty() || target == entry->main_level()) return;
  if (auto written = history::write_level_answer(*store, id, target, trimmed); !written)
    framework::log::warn(kHistoryTarget, "history: could not keep a level ({})", written.error());
  else
    framework::log::info(kLogTarget, "level: {} kept with the saved answer", level::name(target));
}

void redraw_body(RedrawJob job) {
  framework::App& app = *job.app;
  JobEnd end{app};
  AskRequest request;
  request.question = job.question;
  request.turns = job.turns;
  request.screen_context = job.context_text;
  put_picture(request, job.picture);
  // The base level, not the target: the messages rebuild the question as it stood for the first
  // answer, then add that answer as the assistant's reply, and only the last user message asks for
  // the target.
  request.level_text = std::string(level_text(job.base, job.in_words));
  Json messages = server::build_ask_messages(request);
  messages.push_back({{"role", "assistant"}, {"content", job.text}});
  messages.push_back(
      {{"role", "user"},
       {"content", Json::array({{{"type", "text"}, {"text", redraw_message(job.target, job.in_words)}}})}});
  const auto kind = job.in_words ? server::AskKind::RedrawWords : server::AskKind::RedrawDrawing;
  const Json body = server::build_messages_body(kind, std::move(messages));

  // Collected apart from the state, unlike feed_delta, which grows st.answer. A redraw that fails
  // halfway therefore leaves the earlier answer whole for follow-ups and further redraws.
  std::string buffer;
  const auto streamed =
      stream_once_more(std::nullopt, body, kind, [&app, &job, &buffer](std::string_view piece) {
        if (!card::is_current_ask(app, job.generation)) return false;
        buffer.append(piece);
        card::send(app, "feed", Json::array({std::string(piece)}));
        return true;
      });

  const std::uint64_t length = char_count(buffer);
  if (streamed.result)
    framework::log::info(kLogTarget, "level: {} characters at {}, {} attempt(s)", length,
                         level::name(job.target), streamed.attempts);
  else
    framework::log::warn(kLogTarget, "level: failed, status {} code {}",
                         streamed.result.error().status, code_for_log(streamed.result.error().code));
  store_outcome(app, job.question, streamed, length);

  if (!card::is_current_ask(app, job.generation)) return;
  if (!streamed.result) {
    card::send(app, "failed", Json::array({failure_message(streamed.result.error())}));
    // Takes the slider out of its waiting state. pending_level is left set on purpose of the next
    // step: retry() reads it and repeats this redraw instead of asking afresh.
    level::send_level(app, job.target, job.levels_before, false);
    if (needs_sign_in(streamed.result.error())) ask_for_sign_in(app);
    return;
  }
  card::send(app, "end");
  const auto page = wait_for_card_page(app, job.generation);
  if (!page) {
    // No page means either that time ran out or that the card moved on. Only in the first case is
    // the slider still this job's to release.
    if (card::is_current_ask(app, job.generation))
      level::send_level(app, job.target, job.levels_before, false);
    return;
  }
  std::vector<ExplainLevel> levels;
  std::optional<std::string> history_id;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Changed under one lock, so that nobody sees the new answer while the redraw still counts as
    // pending. base_level is left alone, and the next redraw starts from the first answer again.
    st.kept[job.target] = buffer;
    st.answer = buffer;
    st.pending_level.reset();
    levels = kept_level_list(st.kept);
    history_id = st.history_id;
  }
  level::send_level(app, job.target, levels, false);
  // The id was copied out above because the history's lock may not be taken while the state is
  // held. Without an id, as after a follow-up, the level lives in kept alone.
  if (history_id) keep_level_with_entry(app, *history_id, job.target, buffer);
}

}  // namespace

bool feed_delta(framework::App& app, std::uint64_t generation, std::string_view piece) {
  if (!card::is_current_ask(app, generation)) return false;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // The state grows before the card is told, and the lock is released before the send.
    st.answer.append(piece);
  }
  card::send(app, "feed", Json::array({std::string(piece)}));
  return true;
}

void run(framework::App& app, bool fresh) {
  const ExplainLevel lvl = current_level(app);
  AskJob job;
  job.app = &app;
  job.level = lvl;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.answer.clear();
    st.kept.clear();
    st.history_id.reset();
    st.pending_level.reset();
    // Both levels start out equal; a later redraw() moves level and leaves base_level where the
    // first answer was made.
    st.level = st.base_level = lvl;
    job.question = st.question;
    job.turns = st.turns;
    job.in_words = st.in_words;
  }
  Marked marked = copy_marked(app);
  job.picture = std::move(marked.picture);
  job.display = display_question(job.question);

  if (!fresh && job.turns.empty() &&
      play_saved_match(app, job.display, job.picture.has_value(), marked.signature, job.in_words,
                       lvl, marked.region))
    return;

  auto generation = card::begin_ask(app, marked.region, job.display, !job.turns.empty());
  // When the card cannot be opened, no job starts, though the old answer and its levels are
  // already forgotten.
  if (!generation) return;
  job.generation = *generation;
  level::send_level(app, lvl, {}, false);

  // Taken out of the hand-off, so that one ask alone waits for them. This happens after the card
  // has opened: if that fails, the tasks stay there for the next ask.
  if (auto* h = app.try_state<mark::Handoff>()) {
    std::lock_guard lock(h->mutex);
    job.project_task = std::exchange(h->project_task, {});
    job.context_task = std::exchange(h->ocr_task, {});
  }
  framework::log::info(kLogTarget, "ask: {} with {} picture, {}",
                       job.turns.empty() ? "a question" : "a follow-up",
                       job.picture ? "a" : "no", job.in_words ? "in words" : "drawn");
  // Counted before posting, so a job still queued is included and JobEnd cannot run ahead of its
  // own count.
  job_started(app);
  auto on_failure = [&app, generation = job.generation,
                     question = job.question](const std::string& cause) {
    broke_off(app, generation, question, cause);
  };
  app.runtime().post_blocking([job = std::move(job)]() mutable { ask_body(std::move(job)); },
                              std::move(on_failure));
}

// Both forms ask for a whole new card, since the redraw's text replaces the answer rather than
// being merged into it.
std::string redraw_message(ExplainLevel target, bool in_words) {
  if (in_words)
    return fmt::format(
        "Write this same explanation again, {}\n\nIt is about the same thing and answers the "
        "same question: a whole new card in the same text format, words line first, with no "
        "drawing. Write in the same language and tone as my question (Hinglish stays Hinglish, "
        "in Latin letters).",
        redraw_phrase(target, true));
  return fmt::format(
      "Draw this same explanation again, {}\n\nIt is about the same thing and answers the same "
      "question: a whole new card, card line first. Write in the same language and tone as my "
      "question (Hinglish stays Hinglish, in Latin letters). Keep the same colours for the same "
      "things, and give the pointer spots again where they apply. Draw it on the card: do not "
      "reply with the 3D line.",
      redraw_phrase(target, false));
}

void redraw(framework::App& app, std::uint64_t generation, ExplainLevel target) {
  RedrawJob job;
  job.app = &app;
  job.target = target;
  job.generation = generation;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.level = target;
    st.pending_level = target;
    // The base level's kept text comes first, as st.answer may hold another level by now;
    // st.answer only stands in when the base was not kept.
    auto base = st.kept.find(st.base_level);
    // A streamed answer may still end in its last line break; History keeps answers
    // trimmed, and the redraw has to carry the answer exactly as it was saved.
    job.text = std::string(notes::text::trim(base != st.kept.end() ? base->second : st.answer));
    job.question = st.question;
    job.turns = st.turns;
    job.context_text = st.context_text;
    job.base = st.base_level;
    job.in_words = st.in_words;
    job.levels_before = kept_level_list(st.kept);
  }
  job.picture = copy_marked(app).picture;
  if (notes::text::trim(job.text).empty()) {
    {
      auto& st = get_state(app);
      std::lock_guard lock(st.mutex);
      // With nothing pending, Try again leads to a fresh ask; left set, it would come back to this
      // same empty redraw.
      st.pending_level.reset();
    }
    card::send(app, "failed", Json::array({"There is no answer here to draw again. Ask again."}));
    return;
  }
  // Sent before the job is posted, so that the card is already waiting when the first piece
  // arrives.
  card::send(app, "waiting",
             Json::array({true, std::string(waiting_label(target, job.in_words))}));
  level::send_level(app, target, job.levels_before, true);
  framework::log::info(kLogTarget, "level: drawing it again at {} (first drawn at {})",
                       level::name(target), level::name(job.base));
  job_started(app);
  auto on_failure = [&app, generation, target, question = job.question,
                     before = job.levels_before](const std::string& cause) {
    broke_off(app, generation, question, cause);
    // broke_off only reports the failure. The slider was set waiting above and has to be released
    // here as well.
    if (card::is_current_ask(app, generation)) level::send_level(app, target, before, false);
  };
  app.runtime().post_blocking([job = std::move(job)]() mutable { redraw_body(std::move(job)); },
                              std::move(on_failure));
}

void follow_up(framework::App& app, const std::string& text) {
  const std::string question(notes::text::trim(text));
  if (question.empty()) return;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    std::string asked = std::exchange(st.question, {});
    std::string answered = std::exchange(st.answer, {});
    // The finished exchange becomes a turn: "What is this?" with its answer moves into turns, and
    // the new text takes its place as the question. If the last ask failed, its answer is empty
    // and that question is dropped instead of being sent without a reply.
    if (!answered.empty()) st.turns.push_back({std::move(asked), std::move(answered)});
    st.question = question;
    st.kept.clear();
    st.history_id.reset();
    st.pending_level.reset();
  }
  run(app, true);
}

// ---- The card's requests -------------------------------------------------------------------

void change_level(framework::App& app, ExplainLevel target) {
  // Stored first, so the choice holds even when the card has nothing to change.
  settings::set_explain_level(app, target);
  std::string question;
  std::optional<std::string> kept_answer;
  std::vector<ExplainLevel> levels;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // The current level is ignored unless it is still being redrawn. With Normal kept and another
    // level pending, choosing that level again starts its redraw anew, while choosing Normal plays
    // the kept answer and drops the redraw.
    if (st.kept.empty() || (target == st.level && !st.pending_level)) return;
    question = display_question(st.question);
    if (auto it = st.kept.find(target); it != st.kept.end()) kept_answer = it->second;
    levels = kept_level_list(st.kept);
  }
  if (!kept_answer) {
    redraw_at_level(app, target);
    return;
  }
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.level = target;
    // A follow-up sends st.answer as the earlier turn, so it has to be the version now on the
    // card.
    st.answer = *kept_answer;
    st.pending_level.reset();
  }
  auto generation = card::begin_ask(app, marked_region(app), question);
  if (!generation) return;
  framework::log::info(kLogTarget, "level: {} again, from the levels kept", level::name(target));
  level::send_level(app, target, levels, false);
  feed_and_end(app, *generation, *kept_answer);
}

void redraw_at_level(framework::App& app, ExplainLevel target) {
  std::string question;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    question = display_question(st.question);
  }
  auto generation = card::begin_ask(app, marked_region(app), question);
  if (!generation) return;
  redraw(app, *generation, target);
}

void retry(framework::App& app) {
  // Copied out because both ways below lock the same mutex again, and a std::mutex cannot be
  // locked twice by one thread.
  std::optional<ExplainLevel> pending;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    pending = st.pending_level;
  }
  if (pending) redraw_at_level(app, *pending);
  else run(app, true);
}

void draw_it(framework::App& app) {
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    if (!st.in_words) return;
    // The question and the earlier turns stay. Since run() is called with fresh = false, a saved
    // drawing of the same question may be played, provided there are no earlier turns.
    st.in_words = false;
    st.kept.clear();
    st.history_id.reset();
    st.pending_level.reset();
  }
  framework::log::info(kLogTarget, "ask: the text answer is asked again as a drawing");
  run(app, false);
}

std::optional<card::Handover3d> handover_3d(framework::App& app) {
  card::Handover3d out;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    if (st.pending_level) return std::nullopt;
    out.question = display_question(st.question);
    out.context_text = st.context_text;
  }
  out.signature = Json(nullptr);
  if (auto* h = app.try_state<mark::Handoff>()) {
    std::lock_guard lock(h->mutex);
    // The last ask's block goes first; the hand-off's context is only turned into one when that
    // block is empty.
    if (out.context_text.empty()) out.context_text = build_context_text(h->context);
    if (h->picture) out.picture = std::string(h->picture->png.begin(), h->picture->png.end());
    if (h->signature)
      out.signature = {{"columns", h->signature->columns},
                       {"rows", h->signature->rows},
                       {"width", h->signature->width},
                       {"height", h->signature->height},
                       {"cells", h->signature->cells}};
    if (h->thumbnail) out.thumbnail = std::string(h->thumbnail->begin(), h->thumbnail->end());
  }
  return out;
}

}  // namespace ask
