// What the card page tells the native side, through the one command "card_event": its own
// state (ready, size, snapshots, errors) and the user's actions on the card. Outcomes go
// back to the page only as card messages; the command itself always answers null.
#include <filesystem>
#include <system_error>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/level.hpp"
#include "base/commands.hpp"
#include "framework/log.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "notes/notes_store.hpp"
#include "platform/opener.hpp"
#include "services/main_window.hpp"
#include "services/notice.hpp"
#include "store/changes.hpp"

namespace card {
namespace {

using framework::Json;

constexpr std::string_view kAskTarget = "brisklet_desktop_lib::ask";
constexpr std::string_view kShareTarget = "brisklet_desktop_lib::share";

// Null when no Services were registered. Handlers test both this pointer and the member they need,
// as either may be missing.
Services* services(framework::App& app) { return app.try_state<Services>(); }

// A number sent as a string, such as "700", counts as missing and gives the fallback.
double number_or(const Json& msg, std::string_view key, double fallback) {
  if (!msg.is_object()) return fallback;
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

std::optional<std::string> sample_on_card(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.sample;
}

// The window is hidden, not closed, so ensure_window finds the same one for the next ask.
void hide_card(framework::App& app) {
  if (auto w = app.window("card")) w->hide();
}

void on_size(framework::App& app, const Json& msg) {
  framework::Size size{number_or(msg, "width", kDefaultWidth), number_or(msg, "height", kDefaultHeight)};
  std::optional<framework::Rect> region;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Kept even when the window is missing, because begin_ask places the next card by it. The
    // region is copied out so that the window is moved without the lock.
    st.card_size = size;
    region = st.region;
  }
  if (auto w = app.window("card")) place_beside(app, *w, region, size);
}

// The steps of the card's last snapshot: {title, caption} of each element of "steps".
std::vector<Step> snapshot_steps(framework::App& app) {
  std::vector<Step> steps;
  auto snapshot = page_state(app);
  if (!snapshot || !snapshot->is_object()) return steps;
  auto it = snapshot->find("steps");
  if (it == snapshot->end() || !it->is_array()) return steps;
  // An element without a title or caption still gives a step, with empty text in its place, so the
  // number of steps matches the snapshot.
  for (const auto& s : *it) steps.push_back({read_text_field(s, "title"), read_text_field(s, "caption")});
  return steps;
}

// The saved note of this exact scene, when it is still there and out of the Trash.
std::optional<std::string> live_note_for_scene(framework::App& app, Services& svc,
                                               const std::string& scene) {
  // The service only remembers which note was saved from the scene; the note store decides whether
  // that note still counts. A note deleted since then gives none, and on_save then saves the scene
  // again.
  if (!svc.saved_note_for_scene) return std::nullopt;
  auto note_id = svc.saved_note_for_scene(app, scene);
  if (!note_id) return std::nullopt;
  auto* store = notes::try_get_state(app);
  if (!store) return std::nullopt;
  auto locked = store->lock();
  const auto* note = notes::find_note(locked->notes, *note_id);
  if (!note || note->deleted_at) return std::nullopt;
  // The id is returned as a copy, since the note pointer may be used only while the store is
  // locked.
  return note->id;
}

// The paths that end here answer the page with "saved" themselves. Once the request is handed to
// save_to_notes, that job gives the answer.
void on_save(framework::App& app, const Json& msg) {
  auto scene = read_text_field(msg, "scene");
  if (script_is_blank(scene)) {
    send(app, "saved", Json::array({"none", "Wait for the answer to finish, then save it."}));
    return;
  }
  auto* svc = services(app);
  if (!svc || !svc->save_to_notes) {
    send(app, "saved", Json::array({"none", "Saving to Notes is not part of this version yet."}));
    return;
  }
  if (auto note_id = live_note_for_scene(app, *svc, scene)) {
    // Makes the existing note the latest one, so that "openSaved" after this reply opens it and
    // not a note saved earlier.
    if (svc->set_last_note_id) svc->set_last_note_id(app, *note_id);
    send(app, "saved", Json::array({"saved", "Already in Notes"}));
    return;
  }
  SaveRequest request;
  // The script's own labelled texts come first; the page's snapshot is asked only when they give
  // no steps. This has to run before the scene is moved into the request.
  if (svc->answer_steps) request.steps = svc->answer_steps(scene);
  if (request.steps.empty()) request.steps = snapshot_steps(app);
  request.question = read_text_field(msg, "question");
  request.title = read_text_field(msg, "title");
  request.scene = std::move(scene);
  request.app_name = mark::current_context(app).app;
  svc->save_to_notes(app, std::move(request));
}

void on_retry(framework::App& app) {
  // A sample has no ask behind it, so it is played again instead of going to the model.
  if (auto sample = sample_on_card(app)) {
    sample_replay(app, *sample);
    return;
  }
  ask::retry(app);
}

// A missing, non-text or unknown level is dropped without a reply, and the answer on the card
// stays.
void on_level(framework::App& app, const Json& msg) {
  if (!msg.contains("level") || !msg["level"].is_string()) return;
  auto level = level::parse(msg["level"].get<std::string>());
  if (!level) return;
  ask::change_level(app, *level);
}

void on_point(framework::App& app, const Json& msg) {
  std::optional<pointer::Spot> spot;
  if (auto it = msg.find("point"); it != msg.end() && !it->is_null()) spot = read_point(*it);
  // A sample is not about the marked picture, so its points must not be shown on the screen even
  // if a picture is still on record. A null or malformed point hides the pointer as well.
  const bool sample = sample_on_card(app).has_value();
  auto picture = ask::picture_info(app);
  if (!sample && picture && spot) {
    pointer::point_at(app, picture->frame, picture->width, picture->height, spot);
    return;
  }
  pointer::hide(app);
}

void on_share(framework::App& app, const Json& msg) {
  auto* svc = services(app);
  if (!svc || !svc->share) {
    send(app, "shared", Json::array({"none", "Sharing links is not part of this version yet."}));
    return;
  }
  svc->share(app, msg);
}

void on_reveal(framework::App& app) {
  auto* svc = services(app);
  if (!svc || !svc->last_export) return;
  auto path = svc->last_export(app);
  if (!path) return;
  std::error_code error;
  // canonical fails when the file does not exist, so an export that was moved or deleted ends here
  // with a log line.
  auto resolved = std::filesystem::canonical(*path, error);
  if (error) {
    framework::log::warn(kLogTarget, "reveal {}: {}", path->string(), error.message());
    return;
  }
  if (!svc->reveal) {
    framework::log::warn(kLogTarget, "reveal {}: {}", resolved.string(), "no file manager");
    return;
  }
  // The file manager may take its time: its outcome comes later, on the main thread.
  svc->reveal(resolved, [&app, resolved](std::expected<void, std::string> shown) {
    // This runs after on_reveal has returned, which is why the path is captured by copy.
    if (shown) return;
    framework::log::warn(kLogTarget, "reveal {}: {}", resolved.string(), shown.error());
    notice::tell(app, "Couldn't show the exported file", shown.error());
  });
}

void on_want3d(framework::App& app) {
  // Taken before the reset below, while the conversation is still the one on the card.
  auto handover = ask::handover_3d(app);
  if (!handover) {
    send(app, "failed", Json::array({"That level didn't come back as a drawing. Try again."}));
    return;
  }
  auto* svc = services(app);
  if (!svc || !svc->explain_3d) {
    send(app, "failed", Json::array({"3D answers are not part of this version yet."}));
    return;
  }
  framework::log::info(kAskTarget, "ask: the card hands the question over to 3D");
  // Done only after the checks above, so that their failure messages still have a visible card to
  // appear on. The reset also makes a stream still running for this card out of date.
  reset(app);
  hide_card(app);
  svc->explain_3d(app, std::move(*handover));
}

void on_draw_it(framework::App& app) {
  if (sample_on_card(app)) return;
  ask::draw_it(app);
}

void on_snapshot(framework::App& app, const Json& msg) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  // The whole message replaces the one before. begin_ask clears it, so on_save cannot take the
  // steps of an earlier ask from it.
  st.snapshot = msg;
}

void on_followup(framework::App& app, const Json& msg) {
  if (!msg.contains("text") || !msg["text"].is_string()) return;
  ask::follow_up(app, msg["text"].get<std::string>());
}

void on_download(framework::App& app, const Json& msg) {
  DownloadRequest request;
  request.format = read_text_field(msg, "format");
  // Whole numbers are accepted whether stored as signed or unsigned: 2 gives 2. For -1, 1.5, text
  // or a missing key the index stays 0.
  if (auto it = msg.find("index"); it != msg.end() && it->is_number_unsigned())
    request.index = it->get<std::uint64_t>();
  else if (it != msg.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
    request.index = static_cast<std::uint64_t>(it->get<std::int64_t>());
  request.scene = read_text_field(msg, "scene");
  request.question = read_text_field(msg, "question");
  request.title = read_text_field(msg, "title");
  auto* svc = services(app);
  if (!svc || !svc->download) {
    send(app, "exported", Json::array({false, "Downloads are not part of this version yet."}));
    return;
  }
  svc->download(app, std::move(request));
}

void on_open_saved(framework::App& app) {
  auto* svc = services(app);
  if (!svc || !svc->last_note_id) return;
  auto note_id = svc->last_note_id(app);
  if (!note_id) return;
  // Without a card window the reset is skipped; it would otherwise send a page call that nobody is
  // there to take.
  if (app.window("card")) {
    reset(app);
    hide_card(app);
  }
  lib::show_main_window(app);
  // Sent after the main window is shown, and carries the id of the note to open.
  sync_::emit_notes_changed(app, *note_id);
}

void on_share_open(framework::App& app) {
  auto* svc = services(app);
  if (!svc || !svc->last_share_link) return;
  auto link = svc->last_share_link(app);
  if (!link) return;
  if (auto opened = platform::open_url(*link); !opened)
    framework::log::warn(kShareTarget, "share: open: {}", opened.error());
}

}  // namespace

// Empty text counts as blank, so on_save refuses a message whose scene is missing just like one
// holding only spaces.
bool script_is_blank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
  return true;
}

// A missing key, a value of another type and a message that is no object all read as empty text,
// so handlers need no checks of their own for these.
std::string read_text_field(const Json& msg, std::string_view key) {
  if (!msg.is_object()) return {};
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The label is optional and the coordinates may be whole numbers: x 3 and y 4.5 without a label
// give a spot at 3.0, 4.5 with empty text.
std::optional<pointer::Spot> read_point(const Json& point) {
  if (!point.is_object()) return std::nullopt;
  auto x = point.find("x"), y = point.find("y");
  if (x == point.end() || y == point.end() || !x->is_number() || !y->is_number())
    return std::nullopt;
  return pointer::Spot{x->get<double>(), y->get<double>(), read_text_field(point, "label")};
}

// A message without a usable type has the type "" and ends in the last branch, where it is logged
// and otherwise ignored.
void handle_event(framework::App& app, const Json& msg) {
  const std::string type = read_text_field(msg, "type");
  if (type == "size") on_size(app, msg);
  else if (type == "save") on_save(app, msg);
  else if (type == "ready") page_ready(app);
  else if (type == "close") {
    // Resetting before hiding stops the old answer's stream and tells the page to clear, so the
    // card does not come back with the closed answer.
    reset(app);
    hide_card(app);
  } else if (type == "retry") on_retry(app);
  else if (type == "level") on_level(app, msg);
  else if (type == "point") on_point(app, msg);
  else if (type == "share") on_share(app, msg);
  else if (type == "error")
    framework::log::warn(kLogTarget, "card page: {}", read_text_field(msg, "message"));
  else if (type == "reveal") on_reveal(app);
  else if (type == "want3d") on_want3d(app);
  else if (type == "drawIt") on_draw_it(app);
  else if (type == "snapshot") on_snapshot(app, msg);
  else if (type == "followup") on_followup(app, msg);
  else if (type == "download") on_download(app, msg);
  else if (type == "openSaved") on_open_saved(app);
  else if (type == "shareOpen") on_share_open(app);
  else framework::log::debug(kLogTarget, "card: {} (not handled yet)", type);
}

void register_commands(lib::Commands& commands) {
  commands.immediate("card_event", [](framework::App& app, const framework::Invoke&,
                                      const lib::Args& args) -> framework::CommandResult {
    handle_event(app, args.json("msg"));
    return Json(nullptr);
  });
  // Registered as a task because play_demo_script blocks until the playback is over, while
  // card_event is handled immediately. An unknown sample name comes back to the caller as the
  // command's error.
  commands.task("play_sample", [](framework::App& app, const framework::Invoke&,
                                  const lib::Args& args) -> framework::CommandResult {
    auto played = play_demo_script(app, args.text("name"));
    if (!played) return std::unexpected(played.error());
    return Json(nullptr);
  });
}

}  // namespace card
