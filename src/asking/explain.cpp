// The explain road: starting, cancelling and placing runs, the flat road from the request to
// the finished drawing, and stored answers played again on the overlay or the stage.
#include "asking/explain.hpp"

#include <algorithm>
#include <condition_variable>
#include <fmt/format.h>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/explain_road.hpp"
#include "asking/overlay.hpp"
#include "asking/stage.hpp"
#include "base/encoding.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "marking/mark.hpp"
#include "server/asks.hpp"
#include "server/clerk.hpp"
#include "server/stream.hpp"
#include "services/shortcut.hpp"

namespace explain {

using framework::Json;
using namespace std::chrono_literals;

namespace {

// How long ask_model waits before its single second attempt.
constexpr auto kRetryDelay = 1500ms;
constexpr std::string_view kNoLongerSaved = "That explanation is no longer saved.";
// Shown after replay_job has removed the history entry. Asking the same question then finds no
// stored match for that entry and goes to the model.
constexpr std::string_view kSavedGone =
    "This saved answer could not be drawn any more. Press Return to ask again.";
constexpr std::string_view kCouldNotDraw = "This could not be drawn. Try again.";
// Used when the diagram source is marked from_screen; the other wording, which offers Return,
// covers the remaining diagrams.
constexpr std::string_view kDiagramGoneFromScreen = "This 3D diagram could not be drawn any more.";
constexpr std::string_view kDiagramGone =
    "This 3D diagram could not be drawn any more. Press Return to make it again.";
// The page did not come up or did not finish in time: the answer itself may be fine.
constexpr std::string_view kNotInTime =
    "The drawing did not come up in time. Press Return to ask again.";

// Guards waits_now, which set_waits may replace while a job on the blocking pool reads it.
std::mutex waits_mutex;
Waits waits_now;

Waits current_waits() {
  std::lock_guard lock(waits_mutex);
  return waits_now;
}

// A pause that a stop cuts short; false when stopped.
bool pause(std::chrono::milliseconds delay, std::stop_token stop) {
  // The mutex and condition variable are local and nobody notifies them. The predicate stays
  // false, so spurious wakeups are absorbed and only the timeout or the stop token ends the wait.
  // The stop token overload exists on condition_variable_any, not on the plain condition_variable.
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

std::string data_url(const std::string& png) {
  return "data:image/png;base64," + server::base64_encode(png);
}

// Spawns a job on the blocking pool as the running task: its handle is kept unless a
// cancel came between reading the generation and storing it, which stops it at once.
template <class F>
void spawn(framework::App& app, F body) {
  // Shared between the job and the explain state, so the source outlives whichever of the two lets
  // go first.
  auto stop = std::make_shared<std::stop_source>();
  std::uint64_t generation = 0;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    generation = st.generation;
  }
  app.runtime().post_blocking(
      [stop, generation, body = std::move(body)]() mutable {
        body(stop->get_token(), generation);
      },
      [&app, generation](const std::string& cause) {
        // A job that fails after being replaced must not put its failure over the newer run's
        // panel.
        if (!is_current(app, generation)) return;
        overlay::waiting(app, false, "");
        panel::set_status(app, "failed",
                          fmt::format("brisklet could not finish this explanation. Try again. [{}]",
                                      cause));
      });
  // Example: the generation was read as 7 and a cancel raised it to 8 before this lock. That
  // cancel found no handle for this job, so nothing else would stop it; the mismatch is noticed
  // here and the stop requested directly. With 7 still in place the handle is stored and the next
  // cancel_running finds it.
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  if (st.generation == generation)
    st.task = stop;
  else
    stop->request_stop();
}

}  // namespace

namespace road {

std::uint64_t elapsed_since(Clock::time_point start) {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The check and the write share one lock. With is_current followed by a separate write, a cancel
// could slip in between and an outdated report would be stored.
void store_report(framework::App& app, std::uint64_t generation, Report report) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  if (st.generation == generation) st.last_report = std::move(report);
}

// Both tests are needed: cancel_running raises the generation first and requests the stop after
// releasing the lock, so for a moment only the generation tells that the run is over.
bool still_current(framework::App& app, std::uint64_t generation, std::stop_token stop) {
  return !stop.stop_requested() && is_current(app, generation);
}

// Null when no hooks were registered, so callers must check before use.
DiagramHooks* diagram_hooks(framework::App& app) { return app.try_state<DiagramHooks>(); }

// Copies the three fields under one lock, so that question, context and picture belong to the same
// request even if the panel is prepared anew during the run.
Asked asked_now(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return {st.question, st.context, st.picture};
}

// The token has two layers: the outer one fails when the session could not be checked, the inner
// one is empty when nobody is signed in. They give different errors, because fail treats the
// signed_out code specially.
std::expected<server::AuthContext, server::ServerError> request_headers(framework::App& app) {
  auto token = clerk::session_token();
  if (!token) return std::unexpected(server::ServerError{token.error().message, "sign_in_check", 0});
  if (!*token) return std::unexpected(server::signed_out_error());
  bool has_picture = false;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    has_picture = st.picture.has_value();
  }
  return server::auth_context(**token, std::string(has_picture ? "mark" : "typed"));
}

// Streams one request and repeats it at most once. A repeat needs a retryable error, a run that is
// still current and no text received so far: after the first delta the caller has already passed
// text on, and a second stream would append a whole answer to a partial one.
std::expected<std::string, server::ServerError> ask_model(
    framework::App& app, const server::AuthContext& context, const Json& body,
    server::AskKind kind, const OnText& on_text, std::uint64_t generation, std::stop_token stop) {
  // Counts attempts, not questions: a run that is repeated adds 2 to requests.
  auto count_request = [&] {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    ++st.requests;
  };
  bool got_text = false;
  // Wraps on_text to remember that text arrived. The second attempt takes on_text directly, since
  // nothing asks afterwards whether another try is allowed.
  auto first = [&](std::string_view delta) {
    got_text = true;
    return on_text(delta);
  };
  count_request();
  auto result = server::stream_messages(context, body, kind, first, stop);
  if (!result && !got_text && server::is_retryable(result.error()) &&
      is_current(app, generation)) {
    server::retry_pause(kRetryDelay, stop);
    // Checked again because the run may have been cancelled during the pause; the first error is
    // then returned without a new request.
    if (still_current(app, generation, stop)) {
      count_request();
      result = server::stream_messages(context, body, kind, on_text, stop);
    }
  }
  return result;
}

}  // namespace road

using road::elapsed_since;
using road::store_report;

ExplainState& get_state(framework::App& app) { return app.state<ExplainState>(); }

// Takes effect at the next wait_for_drawing, as a wait in progress works on its own copy.
void set_waits(Waits waits) {
  std::lock_guard lock(waits_mutex);
  waits_now = waits;
}

// Splits a monitor into a panel column on the right and an overlay on the left, with lengths in
// units of the scale. Example: a frame at 0,0 of 2880 by 1800 with scale 2 gives a panel at x
// 2172, y 28, 680 wide and 1744 high, and an overlay 2144 wide, leaving a gap of 28 between them.
// The overlay's minimum of 200 is not scaled, and on a very narrow monitor it makes the two
// overlap.
Placement placement_for(const framework::Rect& m, double s) {
  Placement p;
  p.scale = s;
  p.panel = {m.x + m.width - 340 * s - 14 * s, m.y + 14 * s, 340 * s, m.height - 28 * s};
  p.overlay = {m.x, m.y, std::max(m.width - 340 * s - 28 * s, 200.0), m.height};
  return p;
}

// Prefers the monitor under the cursor, then the primary one; empty when there is neither, which
// callers must handle.
std::optional<Placement> placement(framework::App& app) {
  const auto screens = mark::screens_of(app);
  auto monitor = mark::monitor_under_cursor(screens);
  if (!monitor) monitor = screens.primary;
  if (!monitor) return std::nullopt;
  return placement_for(monitor->frame, monitor->scale);
}

// ---- Panel and views ------------------------------------------------------------------------

void clear_panel(framework::App& app) {
  // Leaves question, thumbnail, status and notice alone, so a new run keeps showing what was
  // asked. Anything set on saved_at or can_ask_again has to come after this call.
  panel::update(app, [](panel::PanelPayload& p) {
    p.title.clear();
    p.steps.clear();
    p.saved_at.reset();
    p.index = -1;
    p.streaming = false;
    p.can_ask_again = false;
    p.failure.reset();
  });
}

void set_panel_text(framework::App& app, std::vector<panel::Step> steps, std::string title,
                    std::int64_t index, bool streaming) {
  panel::update(app, [&](panel::PanelPayload& p) {
    p.steps = std::move(steps);
    p.title = std::move(title);
    p.index = index;
    p.streaming = streaming;
  });
}

panel::PanelPayload panel_payload(framework::App& app) { return panel::snapshot_payload(app); }

// Forgets the overlay's snapshot along with clearing the page. wait_for_drawing reads that
// snapshot, and a finished one from the previous answer could pass for the end of the new one. The
// stage is reset only if its state exists already.
void reset_views(framework::App& app) {
  overlay::forget_snapshot(app);
  overlay::send(app, "reset");
  if (app.try_state<stage::StageState>()) stage::reset(app);
}

void show_overlay_at(framework::App& app, const framework::Rect& frame, double scale) {
  auto window = overlay::ensure_window(app);
  if (!window) return;
  mark::apply_window_frame(*window, frame, scale);
  window->show();
  // The overlay covers most of the monitor, so it must let mouse input through to what lies
  // beneath.
  window->set_ignore_mouse(true);
}

// Sets up a new request without starting it: stops the current run, replaces the recorded question
// and picture, then shows and focuses the panel. wants_3d falls back to false, so a caller wanting
// 3D must set it afterwards. Without a monitor or a window it returns early, with the request
// already recorded.
void prepare_panel(framework::App& app, std::string question, std::optional<std::string> picture,
                   std::optional<history::PictureSignature> signature,
                   std::optional<std::string> thumbnail, std::string context) {
  cancel_running(app);
  std::optional<std::string> thumbnail_text;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.question = question;
    st.picture = std::move(picture);
    st.signature = std::move(signature);
    st.thumbnail = std::move(thumbnail);
    st.context = std::move(context);
    st.wants_3d = false;
    // Built from the stored copy, because the parameter was moved from just above.
    if (st.picture) thumbnail_text = data_url(*st.picture);
  }
  const std::string keys = shortcut::display_text(shortcut::current(shortcut::ShortcutSlot::Ask));
  panel::update(app, [&](panel::PanelPayload& p) {
    // Starting from a fresh payload drops every leftover of the previous answer. Only the focus
    // counter is carried on, raised by one so that its value still changes.
    panel::PanelPayload fresh;
    fresh.question = question;
    fresh.thumbnail = thumbnail_text;
    fresh.status = "idle";
    fresh.shortcut = keys;
    fresh.focus = p.focus + 1;
    p = std::move(fresh);
  });
  reset_views(app);
  const auto placed = placement(app);
  if (!placed) return;
  auto window = panel::ensure_window(app);
  if (!window) return;
  double height = panel::kDefaultRequestedHeight;
  {
    auto& st = panel::get_state(app);
    std::lock_guard lock(st.mutex);
    st.place = placed->panel;
    st.scale = placed->scale;
    height = st.requested_height;
  }
  panel::fit_height(*window, placed->panel, placed->scale, height);
  window->show();
  window->focus();
  // Raised a second time now that the window is shown and has focus; the first change happened
  // before the window was brought up.
  panel::update(app, [](panel::PanelPayload& p) { ++p.focus; });
}

// ---- Runs ------------------------------------------------------------------------------------

void cancel_running(framework::App& app) {
  Task task;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    ++st.generation;
    task = std::move(st.task);
    st.task.reset();
  }
  // Requested outside the lock, because stop callbacks run on the thread that requests the stop,
  // and one that needed this mutex would deadlock.
  if (task) task->request_stop();
}

bool is_current(framework::App& app, std::uint64_t generation) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.generation == generation;
}

// Example: the question " why? " with a picture and the context "Page text" gives the screenshot
// sentence, then "Question: why?", then "Page text", separated by blank lines. A question of
// spaces alone becomes kDefaultAsk.
std::string text_block(std::string_view question, std::string_view context, bool has_picture) {
  const std::string_view trimmed = framework::utf8::trim(question);
  std::string out = has_picture ? "The selection is the attached screenshot.\n\n" : "";
  out += "Question: ";
  out += trimmed.empty() ? kDefaultAsk : trimmed;
  if (!context.empty()) {
    out += "\n\n";
    out += context;
  }
  return out;
}

// Gives one user message, with the picture ahead of the text when there is one. A repair makes it
// three: the request, the failed code as the assistant's turn, and a user turn with the stage's
// error, so the model sees its own code in the conversation. A repair with empty code is ignored,
// as it would add an assistant turn with no content.
Json build_messages(std::string_view question, std::string_view context,
                    const std::optional<std::string>& picture,
                    const std::optional<Repair>& repair) {
  Json content = Json::array();
  if (picture)
    content.push_back(Json{{"type", "image"},
                           {"source",
                            {{"type", "base64"},
                             {"media_type", "image/png"},
                             {"data", server::base64_encode(*picture)}}}});
  content.push_back(
      Json{{"type", "text"}, {"text", text_block(question, context, picture.has_value())}});
  Json messages = Json::array({Json{{"role", "user"}, {"content", std::move(content)}}});
  if (repair && !repair->code.empty()) {
    messages.push_back(Json{{"role", "assistant"}, {"content", repair->code}});
    messages.push_back(Json{{"role", "user"},
                            {"content", "That code could not be built. The stage reported:\n" +
                                            repair->error +
                                            "\n\nSend the complete corrected code, from the first "
                                            "line to the last. Code only."}});
  }
  return messages;
}

// Polls in two phases: first for the overlay page to become ready, then for the panel to hold
// finished steps. With 10 ready rounds, 20 steps rounds and a pause of 100 ms it gives up after
// about 3 seconds. Steps count as this run's only because the panel was cleared before the run
// started.
Drawing wait_for_drawing(framework::App& app, std::uint64_t generation, std::stop_token stop) {
  const Waits w = current_waits();
  for (int round = 0; round < w.ready_rounds; ++round) {
    // Leaving this loop decides nothing yet; the second loop tells a cancelled run from a page
    // that is ready.
    if (overlay::is_ready(app) || !is_current(app, generation)) break;
    if (!pause(w.pause, stop)) break;
  }
  // Kept for the timeout result, which separates a page that never came up from one that was ready
  // but did not finish.
  const bool was_ready = overlay::is_ready(app);
  for (int round = 0; round < w.steps_rounds; ++round) {
    if (!is_current(app, generation) || stop.stop_requested()) return Drawing::Superseded;
    const auto payload = panel::snapshot_payload(app);
    if (!payload.steps.empty() && !payload.streaming) return Drawing::Drawn;
    {
      // The page took the answer and finished it without a single step.
      auto& st = overlay::get_state(app);
      std::lock_guard lock(st.mutex);
      // A snapshot without a streaming field counts as still streaming, so only an explicit false
      // can lead to NotDrawn.
      if (st.streamed && st.snapshot && st.snapshot->value("streaming", true) == false &&
          payload.steps.empty())
        return Drawing::NotDrawn;
    }
    if (!pause(w.pause, stop)) return Drawing::Superseded;
  }
  // The run may have been replaced during the last pause, and that must not be reported as a
  // timeout.
  if (!is_current(app, generation)) return Drawing::Superseded;
  return was_ready ? Drawing::TimedOut : Drawing::NotReady;
}

// Takes the thumbnail, signature and picture flag from the explain state, so it must run while
// that state still describes the answered question. Answers without steps are not kept, as there
// would be nothing to replay.
void save_to_history(framework::App& app, const std::string& question, bool is_3d,
                     const std::string& answer, const std::string& title, std::uint64_t steps) {
  if (steps == 0) return;
  history::NewAnswer entry;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    if (st.thumbnail) entry.thumbnail = history::Bytes(st.thumbnail->begin(), st.thumbnail->end());
    entry.signature = st.signature;
    entry.has_picture = st.picture.has_value();
  }
  entry.question = question;
  entry.title = title;
  entry.answer = answer;
  // Clamped before narrowing, so a larger count becomes the 32-bit maximum instead of wrapping
  // around.
  entry.step_count = std::uint32_t(std::min<std::uint64_t>(steps, UINT32_MAX));
  entry.level = history::Level::Normal;
  entry.high_quality = is_3d;
  entry.notebook = false;
  std::optional<history::SavedAnswer> saved;
  {
    // The store is released at the end of this block, before the change is announced, so the
    // announcement does not run while this thread holds it.
    auto store = history::state(app).lock();
    saved = history::save_answer(*store, entry, history::now_ms());
  }
  if (!saved) return;
  framework::log::info(kLogTarget, "explain: answer saved ({} steps, {})", steps,
                       is_3d ? "3D" : "quick");
  history::notify_changed(app);
}

namespace road {

// Ends a run that got no usable answer: clears the waiting notice, stores the report and shows the
// error. A run that was replaced leaves panel and report untouched. The report is taken by value
// because it is moved into the state.
void fail(framework::App& app, std::uint64_t generation, Report report,
          const server::ServerError& error) {
  if (!is_current(app, generation)) return;
  framework::log::warn(kLogTarget, "explain: failed, status {} code {}", error.status,
                       error.code.value_or("none"));
  overlay::waiting(app, false, "");
  report.error = error.message;
  report.error_code = error.code;
  store_report(app, generation, std::move(report));
  const bool signed_out = error.code == "signed_out";
  panel::set_status(app, "failed",
                    signed_out ? std::string(kSignInFailure) : error.message);
  if (ask::needs_sign_in(error)) ask::ask_for_sign_in(app);
}

// Judges success by the steps in the panel, not by the outcome of the wait, so a drawing that
// finished just after a timeout still counts. Returns whether something was drawn; false also
// covers a replaced run.
bool finish_flat(framework::App& app, const std::string& question, bool is_3d,
                 const std::string& reply, std::uint64_t generation, Report report,
                 Clock::time_point started) {
  const auto payload = panel::snapshot_payload(app);
  report.elapsed_ms = elapsed_since(started);
  report.chars = ask::char_count(reply);
  // Tested after the snapshot was taken: if the generation still matches now, no cancel had
  // happened by then and the steps belong to this run.
  if (!is_current(app, generation)) return false;
  const bool drawn = !payload.steps.empty();
  // The notice ("Making a careful picture") announced this drawing; it is on the screen now.
  overlay::waiting(app, false, "");
  if (drawn) {
    report.shown = true;
    report.title = payload.title;
    report.steps = payload.steps.size();
    panel::set_status(app, "idle", std::nullopt);
    save_to_history(app, question, is_3d, reply, payload.title, payload.steps.size());
  } else {
    report.error = "no drawing";
    panel::set_status(app, "failed", std::string(kNoDrawing));
  }
  store_report(app, generation, std::move(report));
  return drawn;
}

// The flat road: streams the answer into the overlay while collecting it, waits for the page to
// draw it, then hands over to finish_flat. It passes false for is_3d, so drawings made here are
// saved as not high quality, whatever the notes from an earlier attempt say.
void run_flat(framework::App& app, const std::string& question_text, Clock::time_point started,
              std::uint64_t generation, std::stop_token stop, std::vector<std::string> notes) {
  Report report;
  report.route = "scene";
  report.notes = std::move(notes);
  const Asked asked = asked_now(app);
  auto context = request_headers(app);
  if (!context) return fail(app, generation, std::move(report), context.error());
  const Json body = server::build_messages_body(
      server::AskKind::Explain, build_messages(asked.question, asked.context, asked.picture));

  std::string reply;
  // Returning false ends the stream. The text goes two ways: to the overlay for drawing at once,
  // and into reply, which is what history stores.
  auto on_text = [&](std::string_view delta) {
    if (!still_current(app, generation, stop)) return false;
    reply.append(delta);
    overlay::feed(app, delta);
    return true;
  };
  auto result =
      ask_model(app, *context, body, server::AskKind::Explain, on_text, generation, stop);
  // Comes before the look at the result, because a stopped stream may end in an error that is no
  // failure to show.
  if (!still_current(app, generation, stop)) return;
  if (!result) return fail(app, generation, std::move(report), result.error());
  // Tells the page that no more text follows; the wait below looks for steps that are no longer
  // streaming.
  overlay::send(app, "end");
  if (wait_for_drawing(app, generation, stop) == Drawing::Superseded) return;
  finish_flat(app, question_text, false, reply, generation, std::move(report), started);
}

}  // namespace road

namespace {

// The replay failed because the stage or the page let it down, not the answer: it stays.
std::string not_now_failure(const std::string& stage_error) {
  if (stage_error.empty()) return std::string(kNotInTime);
  return stage_error + " Press Return to ask again.";
}

// Everything the replay needs, owned by the job, since show_asking has returned by the time it
// runs. The placement is the one the overlay was shown with, so a 3D scene lands on the same
// monitor even if the cursor has moved on.
struct ReplayJob {
  std::string answer;
  bool is_3d = false;
  Source source;
  std::string word;
  Placement placed;
};

// Draws a stored answer without asking the model. The outcome decides the answer's fate: Broken
// removes a history entry, while NotNow keeps it for another try.
void replay_job(framework::App& app, const ReplayJob& job, std::uint64_t generation,
                std::stop_token stop) {
  const auto started = road::Clock::now();
  Report report;
  report.route = job.word;
  const auto verdict = overlay::detect_drawing(job.answer, true);
  // The text has the last word over the saved flag: an answer stored as 3D that reads as a flat
  // drawing goes to the overlay.
  const bool scene = job.is_3d && verdict != overlay::Verdict::Yes;

  // Drawn, not drawn because of the answer, or not drawn because of the page or the stage.
  enum class Result { Drawn, Broken, NotNow } result = Result::Broken;
  std::string stage_error;
  if (scene) {
    overlay::waiting(app, true, "Building the 3D scene");
    const auto& f = job.placed.overlay;
    const auto built = stage::build_scene(app, job.answer, {f.x, f.y, f.width, f.height},
                                          job.placed.scale);
    if (!road::still_current(app, generation, stop)) {
      stage::reset(app);
      return;
    }
    // On success the overlay makes room for the stage; on failure only its notice is taken down.
    if (built.ok) overlay::step_aside(app);
    else overlay::waiting(app, false, "");
    if (built.ok) {
      set_panel_text(app, built.steps, built.title, 0, false);
      report.title = built.title;
      report.steps = built.steps.size();
      result = Result::Drawn;
    } else {
      report.error = built.error;
      stage_error = built.error;
      // A transient stage error says nothing about the answer, so it must not cost the user the
      // saved entry.
      result = built.transient ? Result::NotNow : Result::Broken;
    }
  } else {
    // Stays NotDrawn when the text is not recognised as a drawing. That counts as Broken without
    // waiting for the page.
    Drawing drawing = Drawing::NotDrawn;
    if (verdict == overlay::Verdict::Yes) {
      overlay::feed(app, job.answer);
      overlay::send(app, "end");
      drawing = wait_for_drawing(app, generation, stop);
      if (drawing == Drawing::Superseded) return;
    }
    if (!is_current(app, generation)) return;
    if (drawing == Drawing::Drawn) {
      overlay::waiting(app, false, "");
      const auto payload = panel::snapshot_payload(app);
      report.title = payload.title;
      report.steps = payload.steps.size();
      result = Result::Drawn;
    } else {
      // TimedOut and NotReady are the page's doing and become NotNow; only NotDrawn is held
      // against the answer.
      result = drawing == Drawing::NotDrawn ? Result::Broken : Result::NotNow;
    }
  }
  report.elapsed_ms = elapsed_since(started);
  report.chars = ask::char_count(job.answer);
  report.shown = result == Result::Drawn;
  if (report.shown) {
    panel::set_status(app, "idle", std::nullopt);
    // A diagram that has no picture yet gets one now, while its scene is on the stage. Both hooks
    // are tested, as either may be unset.
    if (job.source.kind == SourceKind::Diagram && scene) {
      auto* hooks = road::diagram_hooks(app);
      if (hooks && hooks->has_picture && hooks->send_picture_later &&
          !hooks->has_picture(app, job.source.diagram_id))
        hooks->send_picture_later(app, job.source.diagram_id, generation);
    }
    store_report(app, generation, std::move(report));
    return;
  }
  std::string failure;
  // A history source with an empty id has no entry to remove and ends with the general message.
  const bool history_entry = job.source.kind == SourceKind::History && !job.source.entry.id.empty();
  if (result == Result::Broken) {
    // The answer itself no longer draws: it goes, so that the same question asks anew.
    if (history_entry) {
      {
        auto store = history::state(app).lock();
        history::forget_id(*store, job.source.entry.id);
      }
      history::notify_changed(app);
      // The entry is gone, so the panel must no longer show when it was saved.
      panel::update(app, [](panel::PanelPayload& p) { p.saved_at.reset(); });
      failure = kSavedGone;
    } else if (job.source.kind == SourceKind::Diagram) {
      panel::update(app, [](panel::PanelPayload& p) { p.saved_at.reset(); });
      failure = job.source.from_screen ? kDiagramGoneFromScreen : kDiagramGone;
    } else {
      failure = kCouldNotDraw;
    }
  } else {
    // The page or the stage was not there or not in time: the answer stays for the next try.
    failure = not_now_failure(stage_error);
  }
  overlay::waiting(app, false, "");
  panel::set_status(app, "failed", failure);
  // Keeps the more precise stage error if the 3D branch has set one.
  if (!report.error) report.error = "no drawing";
  store_report(app, generation, std::move(report));
}

}  // namespace

// Answers the recorded question, from history when a match is found and otherwise from the model.
// Setting fresh skips the lookup, so a new answer is made even though a saved one exists. With
// neither picture nor question it returns before cancelling, and a run in progress goes on.
void start(framework::App& app, bool fresh) {
  std::string question;
  std::optional<history::PictureSignature> signature;
  bool has_picture = false;
  bool wants_3d = false;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    question = st.question;
    signature = st.signature;
    has_picture = st.picture.has_value();
    wants_3d = st.wants_3d;
  }
  if (!has_picture && question.empty()) return;
  cancel_running(app);
  clear_panel(app);
  panel::update(app, [](panel::PanelPayload& p) { p.notice.reset(); });
  const std::string question_text = question.empty() ? std::string(kDefaultQuestion) : question;

  if (!fresh) {
    std::optional<history::SavedAnswer> entry;
    std::optional<std::string> answer;
    // A marked picture without a signature cannot be compared with saved ones, so the lookup is
    // skipped and the model is asked.
    if (!has_picture || signature) {
      history::MatchCandidates candidates;
      {
        auto store = history::state(app).lock();
        candidates = history::match_candidates(*store, question_text, wants_3d, has_picture, false,
                                               history::WordsWish::Either);
      }
      // Compared without the lock; the chosen entry is looked up again, as it may be gone.
      if (auto picked = history::pick_match(candidates, signature ? &*signature : nullptr)) {
        auto store = history::state(app).lock();
        entry = history::find_entry(*store, picked->id);
        if (entry) answer = history::read_answer(store->folder, entry->id);
      }
    }
    // Both are needed: an entry whose answer can no longer be read falls through to a new request.
    if (entry && answer) {
      // Copied first, because the entry is moved into the Source within the same call and
      // arguments have no fixed order of evaluation.
      const bool hq = entry->high_quality;
      const auto created = entry->created;
      show_asking(app, std::move(*answer), hq, Source{SourceKind::History, std::move(*entry)},
                  created, true, "saved");
      return;
    }
  }

  panel::set_status(app, "asking", std::nullopt);
  reset_views(app);
  overlay::waiting(app, true, wants_3d ? "Making a careful picture" : "");
  // Without a monitor the overlay is not shown, but the request is still made.
  if (const auto placed = placement(app)) show_overlay_at(app, placed->overlay, placed->scale);
  // The texts are copied into the job, while app is held by reference and must outlive it.
  spawn(app, [&app, question_text, wants_3d](std::stop_token stop, std::uint64_t generation) {
    const auto started = road::Clock::now();
    if (wants_3d) {
      stage::ensure_window(app);
      return road::run_3d(app, question_text, started, generation, stop);
    }
    road::run_flat(app, question_text, started, generation, stop, {});
  });
}

// Replaces only the question; a picture, context or 3D wish already on record stays and goes
// along. The text is cut to the limit first and trimmed afterwards, so a space left at the cut
// goes too.
void ask(framework::App& app, std::string_view question) {
  const std::string cut = panel::first_chars(question, panel::kQuestionLimit);
  const std::string trimmed(framework::utf8::trim(cut));
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.question = trimmed;
  }
  {
    auto& st = panel::get_state(app);
    std::lock_guard lock(st.mutex);
    st.payload.question = trimmed;
  }
  start(app, false);
}

// Prepares panel and overlay for a stored answer and hands the drawing to replay_job in the
// background. The word becomes the route in the report.
void show_asking(framework::App& app, std::string answer, bool is_3d, Source source,
                 std::optional<std::int64_t> saved_at, bool can_ask_again, std::string word) {
  cancel_running(app);
  clear_panel(app);
  // Has to follow clear_panel, which resets both of these fields.
  panel::update(app, [&](panel::PanelPayload& p) {
    p.saved_at = saved_at;
    p.can_ask_again = can_ask_again;
  });
  panel::set_status(app, "asking", std::nullopt);
  reset_views(app);
  const auto placed = placement(app);
  if (!placed) return;
  show_overlay_at(app, placed->overlay, placed->scale);
  if (source.kind == SourceKind::History && !source.entry.id.empty()) {
    {
      auto store = history::state(app).lock();
      ask::mark_entry_shown(*store, source.entry.id, history::now_ms());
    }
    history::notify_changed(app);
  }
  spawn(app, [&app, job = ReplayJob{std::move(answer), is_3d, std::move(source), std::move(word),
                                    *placed}](std::stop_token stop, std::uint64_t generation) {
    replay_job(app, job, generation, stop);
  });
}

// Reads everything it needs before touching the screen, so an unknown id or an unreadable answer
// returns an error and leaves the current run and views as they were. A missing picture is no
// error; the panel then has no thumbnail.
std::expected<void, std::string> open_saved_answer(framework::App& app, const std::string& id) {
  std::optional<history::SavedAnswer> entry;
  std::optional<std::string> answer;
  std::optional<history::Bytes> picture;
  {
    auto store = history::state(app).lock();
    entry = history::find_entry(*store, id);
    if (!entry) return std::unexpected(std::string(kNoLongerSaved));
    answer = history::read_answer(store->folder, id);
    if (!answer) return std::unexpected(std::string(kNoLongerSaved));
    picture = history::read_picture(store->folder, id);
  }
  if (app.try_state<mark::MarkState>()) mark::hide_window(app, std::nullopt);
  if (app.try_state<card::CardState>()) {
    card::reset(app);
    if (auto w = app.window("card")) w->hide();
  }
  // Not about the marking on record: its picture and screen text must not ride along with
  // a later question, on either road.
  if (app.try_state<ask::AskState>() && app.try_state<mark::Handoff>()) {
    ask::reset_for_mark(app, std::nullopt, std::nullopt);
    ask::set_context(app, ask::MarkContext{}, {});
  }
  // No picture is recorded, as the saved one serves for display only. This call also clears the
  // thumbnail and wants_3d, so both are set after it.
  prepare_panel(app, entry->question, std::nullopt, std::nullopt, std::nullopt, "");
  if (picture) {
    const std::string bytes(picture->begin(), picture->end());
    panel::update(app, [&](panel::PanelPayload& p) { p.thumbnail = data_url(bytes); });
  }
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.wants_3d = entry->high_quality;
  }
  const bool hq = entry->high_quality;
  const auto created = entry->created;
  // An entry made from a picture cannot be asked again from here: its picture is not on record for
  // a request, and the question alone would be a different one.
  const bool can_ask_again = !entry->has_picture;
  show_asking(app, std::move(*answer), hq, Source{SourceKind::History, std::move(*entry)}, created,
              can_ask_again, "saved");
  return {};
}

// Hands the last report out once; a second call gives nothing until another run has stored one.
std::optional<Report> take_report(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  auto out = std::move(st.last_report);
  // A moved-from optional still holds a value, so without this the next call would return an
  // emptied report.
  st.last_report.reset();
  return out;
}

}  // namespace explain
