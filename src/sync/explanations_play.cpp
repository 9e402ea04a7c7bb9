// A note's explanation (its id and picture for the notes page) and playing a saved
// explanation from a note's Play link, fetched from the account when it was saved elsewhere.
#include <fmt/format.h>

#include "asking/ask.hpp"
#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "framework/log.hpp"
#include "server/account.hpp"
#include "store/changes.hpp"
#include "store/text.hpp"
#include "sync/explanations_play.hpp"
#include "sync/rows.hpp"
#include "sync/state.hpp"
#include "sync/transport.hpp"

namespace explanations {
namespace {

namespace fs = std::filesystem;
using framework::Json;

constexpr const char* kTurnSyncOn =
    "This explanation was saved on another computer. Turn sync on to play it here.";
constexpr const char* kSignIn =
    "This explanation was saved on another computer. Sign in to brisklet to play it here.";
constexpr const char* kGone = "This explanation is not in your brisklet account any more.";
constexpr std::size_t kMaxThumbnailBytes = 4'000'000;

bool sync_off() { return !sync_::is_available(); }

// Makes a data URL the page can show directly. The type comes from the first four bytes, and
// whatever is not a PNG is labelled JPEG.
std::string picture_url(const std::string& bytes) {
  const bool png = bytes.size() > 3 && bytes.starts_with("\x89PNG");
  return fmt::format("data:image/{};base64,{}", png ? "png" : "jpeg", server::base64_encode(bytes));
}

// With neither "." nor "/" allowed, a name cannot climb out of its path segment or add another
// one.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// "u/<user>/thumbs|answers/<name>" as "v1/files/<kind>/<name>"; none for any other key.
std::optional<std::string> files_path_for_key(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (true) {
    auto slash = key.find('/', pos);
    parts.push_back(key.substr(pos, slash == std::string_view::npos ? key.npos : slash - pos));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  // "u/42/answers/K7" has four parts and becomes "v1/files/answers/K7". An extra slash makes a
  // fifth part and the key is refused, as is any kind other than the two.
  if (parts.size() != 4 || parts[0] != "u" || (parts[2] != "thumbs" && parts[2] != "answers"))
    return std::nullopt;
  if (parts[3].empty() || !std::ranges::all_of(parts[3], name_char)) return std::nullopt;
  return fmt::format("v1/files/{}/{}", parts[2], parts[3]);
}

// Every failure, from sync being off to an unusable body, ends in an empty result, since a note
// can be shown without its picture.
std::optional<std::string> fetch_thumbnail(std::string_view key) {
  auto path = files_path_for_key(key);
  if (!path || sync_off()) return std::nullopt;
  // Held until the function returns, so it covers both the session token and the request.
  auto run = sync_::lock_run();
  auto credentials = sync_::session_token();
  if (!credentials) return std::nullopt;
  auto reply = sync_::send_request("GET", *path, std::nullopt, "", *credentials);
  if (!reply || reply->status != 200 || reply->body.size() >= kMaxThumbnailBytes) return std::nullopt;
  const auto& body = reply->body;
  // Only the two formats that picture_url can label are accepted, judged by their first bytes and
  // not by what the server says they are.
  if (!body.starts_with("\xFF\xD8") && !body.starts_with("\x89PNG")) return std::nullopt;
  return body;
}

sync_::Time time_or_now(const Json& item, std::string_view key) {
  const auto now = sync_::Time(std::chrono::system_clock::now());
  if (!item.is_object()) return now;
  auto it = item.find(key);
  if (it == item.end()) return now;
  // The value goes through text because json_as_i64 takes the sync's own Row type.
  auto ms = sync_::json_as_i64(sync_::Row::parse(it->dump()));
  if (!ms) return now;
  auto t = sync_::time_from_ms(*ms);
  // A time outside the range records can hold is replaced by the current time instead of being
  // stored.
  return sync_::in_record_range(t) ? t : now;
}

std::string text_of(const Json& item, std::string_view key) {
  if (!item.is_object()) return {};
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Looks first for a saved explanation that names the note, then falls back to the link learnt from
// the account's feed. That is how a note shows its explanation even when it was saved on another
// computer.
Json note_explanation(framework::App& app, std::string_view note_id) {
  auto* st = try_get_state(app);
  if (!st) return Json(nullptr);
  std::optional<std::string> id;
  std::optional<std::string> picture;
  fs::path folder;
  {
    // The lock ends with this block. It must not be held further down, where fetching the picture
    // may wait for the network.
    auto locked = st->lock();
    folder = locked->folder;
    for (const auto& [key, r] : locked->saved) {
      if (r.note_id && notes::text::iequals_ascii(*r.note_id, note_id)) {
        id = r.id;
        picture = read_thumbnail(folder, r.id);
        break;
      }
    }
  }
  std::optional<std::string> thumb_key;
  auto link = note_link_for(note_id);
  if (id) {
    if (link) thumb_key = link->thumb;
  } else if (link && is_valid_id(link->explanation)) {
    id = link->explanation;
    thumb_key = link->thumb;
    auto locked = st->lock();
    picture = read_thumbnail(locked->folder, *id);
  } else {
    return Json(nullptr);
  }
  // Asks the account when the picture is not on disk. The download is kept in the folder, so the
  // next call finds it there; if writing fails, the picture is still returned this time.
  if (!picture && thumb_key) {
    if (auto body = fetch_thumbnail(*thumb_key)) {
      auto locked = st->lock();
      std::error_code ec;
      fs::create_directories(locked->folder, ec);
      if (auto path = thumbnail_path(locked->folder, *id)) (void)sync_::write_atomically(*path, *body);
      picture = std::move(*body);
    }
  }
  Json answer = Json::object();
  answer["id"] = *id;
  answer["picture"] = picture ? Json(picture_url(*picture)) : Json(nullptr);
  return answer;
}

// Turns an answer into a record without touching the network or the store. A 200 with a missing,
// empty or non-text "answer" is an error too, and its message then names status 200.
std::expected<SavedExplanation, std::string> record_from_reply(std::string_view id,
                                                               std::uint16_t status,
                                                               std::string_view body,
                                                               const std::string& user_id) {
  // The last argument turns exceptions off: a body that is not JSON comes back as discarded, is
  // made null and ends in the status error below.
  Json value = Json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) value = nullptr;
  const Json* answer = value.is_object() && value.contains("answer") ? &value["answer"] : nullptr;
  if (status == 200 && answer && answer->is_string() && !answer->get_ref<const std::string&>().empty()) {
    // The id names a file here: one that is not a UUID never comes in, whatever the server says.
    if (!is_valid_id(id))
      return std::unexpected(fmt::format(
          "brisklet's server could not send this explanation (status {}). Try again in a moment.",
          status));
    // The details are optional. Without an item the texts stay empty and both times become the
    // current time, but the scene can still be played.
    const Json item = value.contains("item") ? value["item"] : Json(nullptr);
    SavedExplanation r;
    r.id = std::string(id);
    r.scene = answer->get<std::string>();
    r.question = text_of(item, "question");
    r.title = text_of(item, "title");
    r.source_app = text_of(item, "source_app");
    if (item.is_object() && item.contains("note_id"))
      r.note_id = sync_::json_as_uuid(sync_::Row::parse(item["note_id"].dump()));
    r.created_at = time_or_now(item, "created_at");
    r.updated_at = time_or_now(item, "updated_at");
    // needs_upload compares this mark with the person of the pass, so a record fetched for that
    // same person is not sent back up.
    r.uploaded_for = user_id;
    return r;
  }
  if (status == 404) return std::unexpected(std::string(kGone));
  return std::unexpected(fmt::format(
      "brisklet's server could not send this explanation (status {}). Try again in a moment.", status));
}

std::expected<SavedExplanation, std::string> fetch_from_account(framework::App& app,
                                                                const std::string& id) {
  if (sync_off()) return std::unexpected(std::string(kTurnSyncOn));
  if (!is_valid_id(id))
    return std::unexpected(std::string("That explanation link is not valid."));
  auto run = sync_::lock_run();
  std::string user_id;
  // The state's user id is preferred and the run's person is the fallback. With no run loaded the
  // name stays empty, which is answered as not being signed in.
  if (*run) user_id = (*run)->state.user_id.value_or((*run)->person);
  if (user_id.empty()) return std::unexpected(std::string(kSignIn));
  auto credentials = sync_::session_token();
  if (!credentials) return std::unexpected(sync_::error_message(credentials.error()));
  auto reply = sync_::send_request("GET", fmt::format("v1/explanations/{}", id), std::nullopt, "",
                                   *credentials);
  if (!reply) return std::unexpected(sync_::error_message(reply.error()));
  auto record = record_from_reply(id, reply->status, reply->body, user_id);
  if (!record) return record;
  // Locked after the request has finished. If saving fails the caller gets the error and not the
  // record, so play_link does not play it.
  auto locked = get_state(app).lock();
  if (auto saved = save(*locked, *record); !saved) return std::unexpected(saved.error());
  return record;
}

// Success has two meanings: the saved explanation was handed over for playing, or a background
// fetch was started whose outcome is not known yet.
std::expected<void, std::string> play_link(framework::App& app, const std::string& id) {
  std::optional<SavedExplanation> record;
  if (auto* st = try_get_state(app)) {
    auto locked = st->lock();
    // Copied so that the lock is released before playing starts.
    if (const auto* found = find(*locked, id)) record = *found;
  }
  if (record) return ask::show_saved_answer(app, record->question, record->scene);
  if (!account::is_signed_in()) return std::unexpected(std::string(kSignIn));
  // Run in the background because the fetch waits for the run lock and the network. The id is
  // copied into the task, but app is held by reference and must outlive it.
  app.runtime().post_blocking([&app, id] {
    auto fetched = fetch_from_account(app, id);
    std::expected<void, std::string> played =
        fetched ? ask::show_saved_answer(app, fetched->question, fetched->scene)
                : std::expected<void, std::string>(std::unexpected(fetched.error()));
    if (played) return;
    framework::log::warn(kLogTarget, "explanations: could not play one from the account: {}",
                         played.error());
    // The caller has already been told of success, so a late failure can reach the user only
    // through this event.
    sync_::emit_string_to_main(app, "notes-error", played.error());
  });
  return {};
}

void register_commands(lib::Commands& commands) {
  commands.task("note_explanation",
                [](framework::App& app, const framework::Invoke&, const lib::Args& args)
                    -> framework::CommandResult { return note_explanation(app, args.text("id")); });
}

}  // namespace explanations
