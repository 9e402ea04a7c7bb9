// The 3D road of the explain path: the hq_3d ask, a reply that is a flat drawing after all,
// the daily-limit fall-back to the quick drawing, the re-ask of a reply cut at the output
// limit, the build on the stage with one repair ask, and what is shown, saved and recorded.
// Also the hand-overs that lead here: a question from the panel and the card's "want3d".
#include <fmt/format.h>

#include "asking/ask.hpp"
#include "asking/explain.hpp"
#include "asking/explain_road.hpp"
#include "asking/overlay.hpp"
#include "asking/stage.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"

namespace explain {

using framework::Json;

namespace {

constexpr std::string_view kFence = "```";

std::vector<std::string> titles_of(const std::vector<panel::Step>& steps) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (const auto& s : steps) out.push_back(s.title);
  return out;
}

// The match is on the exact text, so a context that merely contains the page's prompt does not
// count. An empty page_prompt has to be ruled out first, or a run without context would equal it
// and pass for one asked from the page.
bool from_diagrams_page(framework::App& app, const std::string& context) {
  auto* hooks = road::diagram_hooks(app);
  return hooks && !hooks->page_prompt.empty() && context == hooks->page_prompt;
}

// Reads the card's signature strictly: one missing, negative, fractional or too large value drops
// the whole signature rather than yielding a partial one. The question still goes ahead without
// it, but history::find_match then matches no saved answer for a marked picture.
std::optional<history::PictureSignature> signature_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  history::PictureSignature s;
  // Takes a whole number from 0 to most, whether the JSON library holds it as signed or unsigned.
  // With most at 255, 255 passes, while 256, -1 and 12.0 give nothing.
  auto number = [](const Json& v, std::uint64_t most) -> std::optional<std::uint64_t> {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= most) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
        std::uint64_t(v.get<std::int64_t>()) <= most)
      return std::uint64_t(v.get<std::int64_t>());
    return std::nullopt;
  };
  auto whole = [&](const char* key) -> std::optional<std::uint32_t> {
    auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    const auto n = number(*it, UINT32_MAX);
    if (!n) return std::nullopt;
    return std::uint32_t(*n);
  };
  const auto columns = whole("columns"), rows = whole("rows"), width = whole("width"),
             height = whole("height");
  auto cells = value.find("cells");
  if (!columns || !rows || !width || !height || cells == value.end() || !cells->is_array())
    return std::nullopt;
  s.columns = *columns;
  s.rows = *rows;
  s.width = *width;
  s.height = *height;
  for (const auto& c : *cells) {
    const auto grey = number(c, 255);
    if (!grey) return std::nullopt;
    s.cells.push_back(static_cast<std::uint8_t>(*grey));
  }
  // The picture comparison addresses cells as row times columns plus column, so the count must fit
  // exactly: 3 columns and 2 rows need 6 cells. The product is taken in size_t because both
  // factors are 32-bit.
  if (s.cells.size() != std::size_t(s.columns) * s.rows) return std::nullopt;
  return s;
}

}  // namespace

std::string extract_code(std::string_view reply) {
  std::string_view rest = framework::utf8::trim(reply);
  if (const auto fence = rest.find(kFence); fence != std::string_view::npos) {
    // With the opening fence gone, the rfind below can only hit a later one. A reply cut before
    // its closing fence therefore keeps everything after the fence line, and prose following a
    // closing fence is dropped.
    rest.remove_prefix(fence + kFence.size());
    // The fence line may name the language: the code starts on the next line.
    if (const auto line = rest.find('\n'); line != std::string_view::npos)
      rest.remove_prefix(line + 1);
    if (const auto last = rest.rfind(kFence); last != std::string_view::npos)
      rest = rest.substr(0, last);
  }
  return std::string(framework::utf8::trim(rest));
}

void show_daily_limit_notice(framework::App& app) {
  panel::update(app, [](panel::PanelPayload& p) { p.notice = std::string(kDailyLimitNotice); });
}

void show_scene_and_explain(framework::App& app, std::string question,
                            std::optional<std::string> picture,
                            std::optional<history::PictureSignature> signature,
                            std::optional<std::string> thumbnail, std::string context) {
  // Preparing comes first because it cancels the running job and puts the new question into the
  // state. The 3D wish must then be set before start, which runs on what the state holds.
  prepare_panel(app, std::move(question), std::move(picture), std::move(signature),
                std::move(thumbnail), std::move(context));
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.wants_3d = true;
  }
  // Called after the lock's scope has closed: the state's mutex is not recursive and must not be
  // held together with the panel's, overlay's or history's lock. Passing false lets a saved answer
  // play.
  start(app, false);
}

void take_card_handover(framework::App& app, card::Handover3d handover) {
  show_scene_and_explain(app, std::move(handover.question), std::move(handover.picture),
                         signature_from(handover.signature), std::move(handover.thumbnail),
                         std::move(handover.context_text));
}

namespace road {

namespace {

// Today's 3D ask is used up: the same question becomes a quick drawing, with a notice.
void daily_limit_fallback(framework::App& app, const std::string& question_text,
                          Clock::time_point started, std::uint64_t generation,
                          std::stop_token stop) {
  framework::log::info(kLogTarget, "explain: today's 3D ask is used, the quick drawing instead");
  std::string context;
  {
    // The context is copied out so that the comparison with the page's prompt happens without the
    // lock; the mutex is taken again only if the context has to be cleared.
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.wants_3d = false;
    context = st.context;
  }
  // The page's prompt asks for a 3D scene: the flat request must not carry it.
  if (from_diagrams_page(app, context)) {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.context.clear();
  }
  show_daily_limit_notice(app);
  reset_views(app);
  overlay::waiting(app, true, "");
  // The fall-back stays the same run: it keeps the generation and stop token, so cancelling still
  // ends it, and the original start time, so the time spent on the refused ask counts too.
  run_flat(app, question_text, started, generation, stop, {std::string(kDailyLimitNotice)});
}

// A reply collected whole, for the re-ask and the repair.
struct Collected {
  std::string reply;
  std::expected<std::string, server::ServerError> result;
};

Collected collect(framework::App& app, const server::AuthContext& context, const Json& body,
                  std::uint64_t generation, std::stop_token stop) {
  // The result starts as an empty stop reason and is replaced by the one ask_model returns, or by
  // its error. Text that arrived before a failure stays in reply, so callers must check result
  // before using it.
  Collected out{{}, std::string()};
  auto on_text = [&](std::string_view delta) {
    // Returning false refuses further text once the run is superseded. Nothing is fed to the
    // overlay from here, as the caller needs the reply whole.
    if (!still_current(app, generation, stop)) return false;
    out.reply.append(delta);
    return true;
  };
  out.result = ask_model(app, context, body, server::AskKind::Hq3dRepair, on_text, generation,
                         stop);
  return out;
}

}  // namespace

// Each model request and each stage build can take long enough for a newer question to arrive, so
// currency is checked again after every one, and a superseded run leaves without storing a report.
void run_3d(framework::App& app, const std::string& question_text, Clock::time_point started,
            std::uint64_t generation, std::stop_token stop) {
  Report report;
  report.route = "hq";
  auto context = request_headers(app);
  if (!context) return fail(app, generation, std::move(report), context.error());
  // Read once and reused, so the re-ask and the repair carry the same question, context and
  // picture as the first ask even if the state changes meanwhile.
  const Asked asked = asked_now(app);
  auto messages = [&](const std::optional<Repair>& repair) {
    return build_messages(asked.question, asked.context, asked.picture, repair);
  };

  // The first ask: streamed, and drawn on the overlay as it comes when it is a drawing.
  std::string reply;
  overlay::Verdict decision = overlay::Verdict::Undecided;
  // Counts the bytes of reply already fed to the overlay. Text is held back while the verdict is
  // open: if it turns to Yes at 40 bytes, all 40 go at once, and a following delta of 10 sends
  // only bytes 40 to 49.
  std::size_t sent = 0;
  auto on_text = [&](std::string_view delta) {
    if (!still_current(app, generation, stop)) return false;
    reply.append(delta);
    if (decision == overlay::Verdict::Undecided) decision = overlay::detect_drawing(reply, false);
    if (decision == overlay::Verdict::Yes && sent < reply.size()) {
      overlay::feed(app, std::string_view(reply).substr(sent));
      sent = reply.size();
    }
    return true;
  };
  auto first = ask_model(app, *context,
                         server::build_messages_body(server::AskKind::Hq3d, messages(std::nullopt)),
                         server::AskKind::Hq3d, on_text, generation, stop);
  if (!still_current(app, generation, stop)) return;
  if (!first) {
    // The quick drawing replaces the 3D ask only when no text has arrived. With part of a reply
    // already received, the same error code ends the run as an ordinary failure.
    if (first.error().code == "daily_3d_limit" && reply.empty())
      return daily_limit_fallback(app, question_text, started, generation, stop);
    return fail(app, generation, std::move(report), first.error());
  }
  // A short reply may end before a verdict was possible, so the complete text is judged once more.
  // A Yes found here leaves sent at 0, and the whole reply is fed below.
  if (decision == overlay::Verdict::Undecided) decision = overlay::detect_drawing(reply, true);

  if (decision == overlay::Verdict::Yes) {
    // The model drew a flat diagram after all: it ends like a quick drawing.
    if (sent < reply.size()) overlay::feed(app, std::string_view(reply).substr(sent));
    overlay::send(app, "end");
    report.route = "hq-flat";
    // Only a superseded run stops here. A drawing that was not drawn, not ready or timed out still
    // goes on to finish_flat, which settles how the run ends.
    if (wait_for_drawing(app, generation, stop) == Drawing::Superseded) return;
    // Kept before the run's report is stored, as on the 3D road: the report marks the run's
    // end, and whoever reads it finds the diagram kept.
    auto* hooks = diagram_hooks(app);
    if (hooks && hooks->record_made && from_diagrams_page(app, asked.context) &&
        is_current(app, generation)) {
      const auto payload = panel::snapshot_payload(app);
      // No steps in the panel means that nothing was drawn, so there is no diagram to keep.
      if (!payload.steps.empty())
        hooks->record_made(app, question_text, payload.title, titles_of(payload.steps), reply);
    }
    // The flag stays true although the answer is flat, because the ask itself was for 3D.
    finish_flat(app, question_text, true, reply, generation, report, started);
    return;
  }

  std::string code = extract_code(reply);
  // The stop reason tells a cut reply from a merely faulty one. Code that breaks off midway is
  // better asked for afresh than repaired.
  bool cut = *first == "max_tokens";
  if (cut) {
    report.notes.push_back(std::string(kCutNote));
    overlay::waiting(app, true, "Drawing it a simpler way");
    auto again = collect(app, *context,
                         server::build_messages_body(server::AskKind::Hq3dRepair,
                                                     messages(std::nullopt), "low"),
                         generation, stop);
    if (!still_current(app, generation, stop)) return;
    if (!again.result) return fail(app, generation, std::move(report), again.result.error());
    // If the second reply is cut as well, cut stays true: its code still gets one try on the
    // stage, but the repair below is skipped.
    cut = *again.result == "max_tokens";
    code = extract_code(again.reply);
  }

  const auto placed = placement(app);
  if (!placed) return;
  const auto& f = placed->overlay;
  const stage::Frame frame{f.x, f.y, f.width, f.height};
  auto build = stage::build_scene(app, code, frame, placed->scale);
  if (!still_current(app, generation, stop)) {
    // The build has already run by the time the run is found superseded, so the stage is reset
    // rather than left with this run's scene.
    stage::reset(app);
    return;
  }

  // One repair at most, and only for code that is there and complete: an empty or cut reply gives
  // the model nothing sound to mend.
  if (!build.ok && !code.empty() && !cut) {
    // Saved now because the second build overwrites build. If the first fails with A and the
    // repaired scene with B, the report ends with A here and B in error.
    report.first_build_error = build.error;
    overlay::waiting(app, true, "Fixing the 3D scene");
    auto repaired = collect(app, *context,
                            server::build_messages_body(server::AskKind::Hq3dRepair,
                                                        messages(Repair{code, build.error})),
                            generation, stop);
    if (!still_current(app, generation, stop)) return;
    if (!repaired.result) return fail(app, generation, std::move(report), repaired.result.error());
    code = extract_code(repaired.reply);
    build = stage::build_scene(app, code, frame, placed->scale);
    if (!still_current(app, generation, stop)) {
      stage::reset(app);
      return;
    }
  }

  // These are the notes of the last build only; after a repair, those of the first build are gone.
  // Notes the stage kept itself follow them.
  report.notes.insert(report.notes.end(), build.notes.begin(), build.notes.end());
  for (auto& note : stage::take_notes(app)) report.notes.push_back(std::move(note));
  if (build.ok) overlay::step_aside(app);
  else overlay::waiting(app, false, "");

  if (build.ok) {
    set_panel_text(app, build.steps, build.title, 0, false);
    panel::set_status(app, "idle", std::nullopt);
    report.shown = true;
    report.title = build.title;
    report.steps = build.steps.size();
    report.chars = ask::char_count(code);
    report.elapsed_ms = elapsed_since(started);
    framework::log::info(kLogTarget, "explain: 3D scene built, {} steps, {} ms", report.steps,
                         report.elapsed_ms);
    save_to_history(app, question_text, true, code, build.title, build.steps.size());
    // Unlike a flat drawing, a built scene is recorded whatever page it was asked from; only the
    // hook has to be filled in. The picture's presence is passed as from_screen.
    if (auto* hooks = diagram_hooks(app); hooks && hooks->record_and_send_picture)
      hooks->record_and_send_picture(app, question_text, build.title, titles_of(build.steps),
                                     code, asked.picture.has_value(), generation);
    // The report is moved away, so this must stay the last use of it, after the log line has read
    // its fields.
    store_report(app, generation, std::move(report));
    return;
  }
  // The stage's own message goes into the report only, while the panel shows a general sentence.
  // shown stays false, and the failed scene is neither saved nor recorded.
  report.error = build.error;
  report.elapsed_ms = elapsed_since(started);
  store_report(app, generation, std::move(report));
  framework::log::warn(kLogTarget, "explain: the 3D scene could not be built");
  panel::set_status(app, "failed", std::string(kSceneNotDrawn));
}

}  // namespace road

}  // namespace explain
