// Making and opening diagrams: the page's question reopens a saved diagram, brings a saved 3D
// answer over from the history, or asks the explain road for a fresh scene on the stage; the
// road hands every finished result back here, and a short task then photographs the stage
// for the diagram's tile.
#include <fmt/format.h>

#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/overlay.hpp"
#include "asking/stage.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "library/diagrams.hpp"
#include "marking/mark.hpp"
#include "store/changes.hpp"

namespace diagrams {
namespace {

// The lock covers only this one write. make and open_on_stage both call this after
// explain::prepare_panel and before the answer is started or shown.
void set_wants_3d(framework::App& app) {
  auto& st = explain::get_state(app);
  std::lock_guard lock(st.mutex);
  st.wants_3d = true;
}

// The value is a copy and can be out of date as soon as the lock is released, which is why
// send_picture_later compares it twice.
std::uint64_t explain_generation(framework::App& app) {
  auto& st = explain::get_state(app);
  std::lock_guard lock(st.mutex);
  return st.generation;
}

// A saved 3D answer of the history for the question, as its entry and answer text.
std::optional<std::pair<history::SavedAnswer, std::string>> history_answer(framework::App& app,
                                                                            std::string_view question) {
  // Without a history state there is simply no match, and make goes on to ask for a fresh answer.
  auto* st = app.try_state<history::HistoryState>();
  if (!st) return std::nullopt;
  auto locked = st->lock();
  auto entry = history::find_match(*locked, question, true, false, nullptr, false, history::WordsWish::Either);
  if (!entry) return std::nullopt;
  // Read under the same history lock as the match, so the entry and its text belong together. A
  // match whose text cannot be read counts as no match.
  auto answer = history::read_answer(locked->folder, entry->id);
  if (!answer) return std::nullopt;
  return std::pair{std::move(*entry), std::move(*answer)};
}

}  // namespace

// make and open_on_stage call this right before explain::prepare_panel, so nothing of the previous
// answer stays up beside the new one. The card window and the hook are each optional.
void clear_views(framework::App& app) {
  mark::hide_window(app, std::nullopt);
  card::reset(app);
  if (auto window = app.window("card")) window->hide();
  if (auto* hooks = app.try_state<Hooks>(); hooks && hooks->close_pill) hooks->close_pill(app);
}

// Tries the cheapest source first: a diagram already saved for the question, then a history answer
// turned into a diagram, then a new request. With `again` set both look-ups are skipped and a new
// answer is always asked for. A question of blanks only does nothing.
void make(framework::App& app, std::string_view asked, bool again) {
  const std::string question(framework::utf8::trim(asked));
  if (question.empty()) return;
  if (!again) {
    std::optional<Diagram> saved;
    {
      // The diagram is copied out because the pointer is only good while the list is locked, and
      // open_on_stage takes this same lock itself.
      auto locked = get_state(app).lock();
      if (const auto* d = find_by_question(locked->list, question)) saved = *d;
    }
    if (saved) {
      (void)open_on_stage(app, *saved);
      return;
    }
    // Only a verdict of Yes keeps the history answer out; every other verdict lets it be imported.
    // The check must run before the text is moved into the commit below.
    if (auto found = history_answer(app, question);
        found && overlay::detect_drawing(found->second, true) != overlay::Verdict::Yes) {
      std::optional<Diagram> made;
      {
        auto locked = get_state(app).lock();
        CommitInput in;
        in.question = question;
        in.title = found->first.title;
        in.scene = std::move(found->second);
        // Keeps the link to the history entry, and the time below is the entry's own, so an import
        // does not look newly made.
        in.imported_from = found->first.id;
        in.time = time_from_millis(found->first.created);
        made = commit(*locked, std::move(in));
      }
      // When commit gives nothing back, control falls through to the fresh request.
      if (made) {
        notify_changed(app);
        (void)open_on_stage(app, *made);
        return;
      }
    }
  }
  clear_views(app);
  explain::prepare_panel(app, question, std::nullopt, std::nullopt, std::nullopt, std::string(kPagePrompt));
  set_wants_3d(app);
  explain::start(app, true);
}

// Replays a saved diagram without asking for a new answer. The scene is read first, so a missing
// one returns kGone while the current views are still untouched.
std::expected<void, std::string> open_on_stage(framework::App& app, const Diagram& record) {
  std::optional<std::string> scene;
  {
    auto locked = get_state(app).lock();
    scene = read_scene(locked->folder, record.id);
  }
  if (!scene) return std::unexpected(std::string(kGone));
  clear_views(app);
  const std::string context = record.from_screen ? std::string() : std::string(kPagePrompt);
  explain::prepare_panel(app, record.question, std::nullopt, std::nullopt, std::nullopt, context);
  set_wants_3d(app);
  {
    // `record` may be a copy, as it is when make calls, so the entry in the list is looked up
    // again by id to stamp the opening time. If it has left the list meanwhile, nothing is stamped
    // and the scene is shown all the same.
    auto locked = get_state(app).lock();
    for (auto& d : locked->list)
      if (d.id == record.id) {
        d.opened_at = now_utc();
        (void)save_record(locked->folder, d);
        break;
      }
  }
  // Ties the shown answer to the diagram's id, so it is known as a saved one and not a new result.
  explain::Source source;
  source.kind = explain::SourceKind::Diagram;
  source.diagram_id = record.id;
  source.from_screen = record.from_screen;
  explain::show_asking(app, std::move(*scene), true, std::move(source), to_millis(record.updated_at),
                       !record.from_screen, "diagram");
  return {};
}

// Keeps a finished drawing but, unlike record_and_send_picture, schedules no photograph of the
// stage.
void record_made(framework::App& app, const std::string& question, const std::string& title,
                 const std::vector<std::string>& step_titles, const std::string& drawing) {
  std::optional<Diagram> made;
  {
    auto locked = get_state(app).lock();
    // The values fill CommitInput by position, here and in record_and_send_picture, so a change to
    // the order of its fields must be followed in both.
    made = commit(*locked, {question, title, step_titles, drawing, false, true, std::nullopt, now_utc()});
  }
  if (!made) return;
  framework::log::info(kLogTarget, "diagrams: kept {}", made->id);
  notify_changed(app);
}

// The lock ends before the page is told and the picture is scheduled. `generation` is passed on
// untouched, so the later task can tell whether this answer is still the current one.
void record_and_send_picture(framework::App& app, const std::string& question, const std::string& title,
                             const std::vector<std::string>& step_titles, const std::string& scene,
                             bool from_screen, std::uint64_t generation) {
  std::optional<Diagram> made;
  {
    auto locked = get_state(app).lock();
    made = commit(*locked, {question, title, step_titles, scene, from_screen, false, std::nullopt, now_utc()});
  }
  if (!made) return;
  framework::log::info(kLogTarget, "diagrams: kept {}", made->id);
  notify_changed(app);
  send_picture_later(app, made->id, generation);
}

// Runs in two hops: a timer of kPictureDelay, then a blocking task. `id` is held by value because
// the caller's string may be gone by then, while `app` is held by reference and has to outlive
// both.
void send_picture_later(framework::App& app, std::string id, std::uint64_t generation) {
  schedule_after(app, kPictureDelay, [&app, id = std::move(id), generation] {
    // Taking the picture waits for the stage page: blocking work.
    app.runtime().post_blocking([&app, id, generation] {
      // If the task was scheduled with generation 7 and the state now says 8, the stage may hold
      // another answer, so no picture is taken.
      if (explain_generation(app) != generation) return;
      {
        // The stage lock covers only the look at `shown` and is released before take_picture,
        // which can wait on the page for some time.
        auto& stage = stage::lock_state_ref(app);
        std::lock_guard lock(stage.mutex);
        if (!stage.shown) return;
      }
      auto picture = stage::take_picture(app);
      if (!picture) {
        framework::log::info(kLogTarget, "diagrams: no picture of {}", id);
        return;
      }
      // Checked again because the answer can change while the picture is being taken, and the
      // wrong scene would then become this diagram's tile.
      if (explain_generation(app) != generation) return;
      bool saved = false;
      {
        auto locked = get_state(app).lock();
        saved = save_picture(*locked, id, *picture);
      }
      // The page and sync hear of the picture only once it is stored.
      if (!saved) return;
      app.emit_to("main", "diagram-picture", framework::Json(id));
      sync_::request_soon();
    });
  });
}

// The explain road reaches the diagrams through this table of functions, kept as app state.
void install_explain_hooks(framework::App& app) {
  explain::DiagramHooks hooks;
  hooks.page_prompt = std::string(kPagePrompt);
  hooks.record_made = record_made;
  hooks.record_and_send_picture = record_and_send_picture;
  hooks.has_picture = [](framework::App& a, const std::string& id) { return has_picture_locked(a, id); };
  // The hook gets its id by reference; the call copies it into the string that send_picture_later
  // keeps for its delayed task.
  hooks.send_picture_later = [](framework::App& a, const std::string& id, std::uint64_t generation) {
    send_picture_later(a, id, generation);
  };
  app.manage<explain::DiagramHooks>(std::move(hooks));
}

}  // namespace diagrams
