/*
 * Makes a link to the explanation on the card, and lists, stops, copies and opens links made
 * before. share_from_card checks the request, claims the busy flag and hands the slow work to the
 * runtime, where share_explanation calls make_link and reports back to the card. make_link stores
 * the answer, then a picture if there is one, then the record, and asks for the link last, because
 * each later step names what an earlier one stored. Server calls made here go through request,
 * whose ShareError becomes a readable sentence in error_message. ShareState keeps the busy flag
 * and the last link, both guarded by its mutex.
 */
#include "library/share.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>

#include "asking/card.hpp"
#include "base/commands.hpp"
#include "config/hosts.hpp"
#include "framework/clipboard.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "library/explanations.hpp"
#include "library/export.hpp"
#include "platform/opener.hpp"
#include "server/account.hpp"
#include "server/clerk.hpp"

namespace share {
namespace {

using framework::Json;

constexpr std::string_view kTarget = "brisklet_desktop_lib::share";

ShareState& state_of(framework::App& app) {
  if (auto* s = app.try_state<ShareState>()) return *s;
  static ShareState unkept;  // an application without the state still shares, remembering nothing
  return unkept;
}

// With nothing but ASCII letters and digits allowed, a code can be put into a request path without
// escaping, and a slash or a query after it makes the check fail.
bool is_code(std::string_view code) {
  if (code.size() < 6 || code.size() > 64) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A missing key, null, text or a number with a fraction part, even 3.0, all read as 0.
std::int64_t integer_or_zero(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::string text_of(const Json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first `n` characters (code points) of UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size() && count < n; ++count) {
    // Steps over the first byte of a character and then its continuation bytes, so the cut never
    // splits one. With n = 2, "né!" ends after three bytes, as "né".
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The first element tells the card the outcome: "none" comes with a sentence, "shared" with a
// sentence and the link.
void tell_card(framework::App& app, Json args) { card::send(app, "shared", std::move(args)); }

// Clears the busy flag on every way out of a share.
struct NotBusy {
  framework::App& app;
  ~NotBusy() {
    auto& st = state_of(app);
    std::lock_guard lock(st.mutex);
    st.busy = false;
  }
};

// The person already known on this side saves a round trip; the server is asked only when there is
// none or the id is empty. The id feeds explanation_id, so it has to be the same each time for one
// user.
std::expected<std::string, ShareError> user_id(const server::AuthContext& context) {
  if (auto person = clerk::signed_in_person(); person && !person->id.empty()) return person->id;
  auto me = request(context, "GET", "v1/me");
  if (!me) return std::unexpected(me.error());
  if (me->is_object() && me->contains("user") && (*me)["user"].is_object()) {
    const std::string id = text_of((*me)["user"], "id");
    if (!id.empty()) return id;
  }
  // Status 500 is used on this side too, for a reply that arrived as a success but lacks what was
  // needed.
  return std::unexpected(ShareError{std::nullopt, 500});
}

// Gives back the key the server chose for the stored file, which the record then refers to. A
// reply without a text key counts as a failure.
std::expected<std::string, ShareError> upload(const server::AuthContext& context, const std::string& path,
                                              std::string bytes, std::string type) {
  auto reply = request(context, "PUT", path, std::pair{std::move(bytes), std::move(type)});
  if (!reply) return std::unexpected(reply.error());
  const std::string key = reply->is_object() ? text_of(*reply, "key") : "";
  if (!reply->is_object() || !reply->contains("key") || !(*reply)["key"].is_string())
    return std::unexpected(ShareError{std::nullopt, 500});
  return key;
}

// The link of a shared scene, or the failure.
std::expected<std::string, ShareError> make_link(framework::App& app, const std::string& scene,
                                                 const std::string& question, const std::string& title) {
  auto context = auth_context();
  if (!context) return std::unexpected(context.error());
  auto user = user_id(*context);
  if (!user) return std::unexpected(user.error());
  // The same user and scene give the same id, so sharing an answer again writes to the same paths
  // and the same record instead of adding new ones.
  const std::string id = explanation_id(*user, scene);

  auto answer_key = upload(*context, "v1/files/answers/" + id, scene, "application/x-ndjson; charset=utf-8");
  if (!answer_key) return std::unexpected(answer_key.error());

  // A missing picture never stops a share.
  std::optional<std::string> thumb_key;
  if (auto png = export_::render_card_picture(app, scene, question); !png) {
    framework::log::info(kTarget, "share: no picture for the link ({})", png.error());
  } else if (auto jpeg = explanations::picture_to_jpeg(*png, 1200)) {
    // If drawing, converting or uploading the picture fails, thumb_key stays empty and the record
    // carries null in its place.
    if (auto key = upload(*context, "v1/files/thumbs/" + id, std::move(*jpeg), "image/jpeg")) thumb_key = *key;
  }

  const std::string q(framework::utf8::trim(question));
  std::string t(framework::utf8::trim(title));
  // An untitled explanation goes by its question.
  if (t.empty()) t = q;
  const std::int64_t now = now_ms();
  Json record = Json::object();
  record["id"] = id;
  // The limits for question and title count characters, not bytes, so text in any script gets the
  // same room.
  record["question"] = cut_chars(q, 4000);
  record["mode"] = "quick";
  record["format"] = "notebook";
  record["answer_r2_key"] = *answer_key;
  record["thumb_r2_key"] = thumb_key ? Json(*thumb_key) : Json(nullptr);
  record["title"] = cut_chars(t, 500);
  record["step_count"] = explanations::answer_blocks(scene).size();
  record["note_id"] = nullptr;
  record["saved_at"] = nullptr;
  record["source_app"] = nullptr;
  record["created_at"] = now;
  record["updated_at"] = now;
  Json items = Json::object();
  items["items"] = Json::array({record});
  // Question and title come from the card and may hold broken UTF-8. The replace handler puts a
  // substitute character there, where the default one would throw and end the share.
  auto kept = request(*context, "POST", "v1/sync/explanations",
                      std::pair{items.dump(-1, ' ', false, Json::error_handler_t::replace), std::string("application/json")});
  if (!kept) return std::unexpected(kept.error());
  std::string status;
  if (kept->is_object() && kept->contains("results") && (*kept)["results"].is_array() &&
      !(*kept)["results"].empty() && (*kept)["results"][0].is_object())
    status = text_of((*kept)["results"][0], "status");
  // The request can succeed as a whole while its one item is refused, so the item's own status
  // decides. An answer without a results list leaves the status empty and fails here as well.
  if (status != "saved" && status != "stale") {
    framework::log::warn(kTarget, "share: the explanation was not kept ({})", status);
    return std::unexpected(ShareError{status, 500});
  }

  Json ask = Json::object();
  ask["explanation_id"] = id;
  // Sent only once the record is kept, since this request names the explanation by nothing but its
  // id.
  auto linked = request(*context, "POST", "v1/shares", std::pair{ask.dump(), std::string("application/json")});
  if (!linked) return std::unexpected(linked.error());
  const std::string url = linked->is_object() ? text_of(*linked, "url") : "";
  if (url.size() <= 7 || !url.starts_with("https://")) return std::unexpected(ShareError{std::nullopt, 500});
  // A missing or non-boolean "existing" counts as new. It changes the log line only.
  const bool existing = linked->is_object() && linked->value("existing", Json(false)) == Json(true);
  framework::log::info(kTarget, "share: link for {} ({})", id, existing ? "the same one again" : "new");
  return url;
}

}  // namespace

// Turns one entry of the server's list into a Share, or none if it cannot be shown. Only an
// explicit false in "live" drops an entry; one without that key counts as live.
std::optional<Share> read_share(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (auto live = entry.find("live"); live != entry.end() && live->is_boolean() && !live->get<bool>())
    return std::nullopt;
  Share s;
  // The server's "id" is the code in the link, not the id that explanation_id makes.
  s.code = text_of(entry, "id");
  if (!is_code(s.code)) return std::nullopt;
  s.url = text_of(entry, "url");
  if (s.url.size() <= 7 || !s.url.starts_with("https://")) return std::nullopt;
  s.question = text_of(entry, "question");
  s.title = std::string(framework::utf8::trim(text_of(entry, "title")));
  // The title falls back to the trimmed question, while the question itself is kept untrimmed.
  if (s.title.empty()) s.title = std::string(framework::utf8::trim(s.question));
  s.views = integer_or_zero(entry, "views");
  s.created_at = integer_or_zero(entry, "created_at");
  return s;
}

// The page's names differ from the server's: "id" has become "code" and "created_at" is
// "createdAt". share_stop takes the code, and share_copy and share_open take the url.
Json write_share(const Share& s) {
  Json out = Json::object();
  out["code"] = s.code;
  out["url"] = s.url;
  out["title"] = s.title;
  out["question"] = s.question;
  out["views"] = s.views;
  out["createdAt"] = s.created_at;
  return out;
}

// The order matters: the sign-in codes are matched before any status, so they win whatever status
// came with them. A 409 with a code other than "not_shareable" falls through to the last sentence,
// which shows the number.
std::string error_message(const ShareError& e) {
  const std::string code = e.code.value_or("");
  if (code == "signed_out" || code == "sign_in_required" || code == "invalid_token")
    return "Sign in to brisklet to share a link.";
  if (e.status == 0) return "Couldn\u2019t reach brisklet. Check your internet and try again.";
  if (e.status == 401) return "Sign in to brisklet to share a link.";
  if (e.status == 409 && code == "not_shareable") return "Only explanations on this card can be shared for now.";
  if (e.status == 413) return "This explanation is too big to share.";
  if (e.status == 429) return "Too many links at once. Wait a minute and try again.";
  return fmt::format("Couldn\u2019t make the link (error {}). Try again in a moment.", e.status);
}

// The result is the complaint, so none means the link is good. What follows "/s/" must be a code
// and nothing more: "abc123" passes, while "abc123?x=1" and the short "abc" do not.
std::optional<std::string> check_share_link(std::string_view url) {
  const std::string host(config::web_host());
  for (const std::string& prefix : {"https://" + host + "/s/", "https://www." + host + "/s/"})
    if (url.starts_with(prefix) && is_code(url.substr(prefix.size()))) return std::nullopt;
  return std::string("That isn\u2019t a brisklet share link.");
}

// Builds a name-based UUID of version 5 from the SHA-1 of namespace, user and scene. Changing the
// namespace, the separator or the order would give scenes shared earlier new ids, and sharing them
// again would no longer find their records.
std::string explanation_id(std::string_view user_id, std::string_view scene) {
  static constexpr std::string_view kNamespace = "brisklet-shared!";  // 16 bytes
  std::string data(kNamespace);
  data += user_id;
  // Keeps the two fields apart; without it user "ab" with scene "c" would hash the same as user
  // "a" with scene "bc".
  data += '\n';
  data += scene;
  unsigned char hash[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), hash);
  // The upper half of this byte holds the version, 5, and the top two bits of byte 8 hold the
  // variant, binary 10. So 0xA7 becomes 0x57 here, and 0xFF becomes 0xBF below.
  hash[6] = static_cast<unsigned char>((hash[6] & 0x0F) | 0x50);
  hash[8] = static_cast<unsigned char>((hash[8] & 0x3F) | 0x80);
  std::string out;
  // Uses the first 16 of the 20 hash bytes. The dashes before bytes 4, 6, 8 and 10 give the usual
  // groups of 8, 4, 4, 4 and 12 digits.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", hash[i]);
    out += hex;
  }
  return out;
}

std::expected<server::AuthContext, ShareError> auth_context() {
  auto token = clerk::session_token();
  // Two separate cases: first the token could not be looked up, then the lookup worked but there
  // is no token. Both carry 401, so the user reads the same advice to sign in.
  if (!token) return std::unexpected(ShareError{std::nullopt, 401});
  if (!*token) return std::unexpected(ShareError{std::string("signed_out"), 401});
  return server::auth_context(**token);
}

// Sends one signed-in request and waits for it. The path has no leading slash, and the body pairs
// the content with its type. Any 2xx status is a success.
std::expected<Json, ShareError> request(const server::AuthContext& context, std::string_view method,
                                        std::string_view path,
                                        const std::optional<std::pair<std::string, std::string>>& body) {
  // Has to come before the Authorization header, which reads the token without a further check.
  if (!context.session_token) return std::unexpected(ShareError{std::string("signed_out"), 401});
  server::HttpRequest req;
  req.method = std::string(method);
  req.url = server::base_url() + "/" + std::string(path);
  req.timeout = std::chrono::seconds(60);
  server::add_device_headers(req, context);
  req.headers.emplace_back("Authorization", "Bearer " + *context.session_token);
  if (body) {
    req.headers.emplace_back("Content-Type", body->second);
    req.body = body->first;
  }
  auto answer = server::http_client().send(req);
  if (!answer) {
    framework::log::info(kTarget, "share: {}: not reached ({})", path, answer.error().message);
    // Status 0 stands for no HTTP answer at all; error_message turns it into the advice to check
    // the internet.
    return std::unexpected(ShareError{std::nullopt, 0});
  }
  auto parsed = framework::json::parse(answer->body);
  // A body that is not JSON becomes null and does not fail the call by itself, which is why
  // callers test is_object before they read a reply.
  Json value = parsed ? std::move(*parsed) : Json(nullptr);
  const auto status = answer->status();
  if (status >= 200 && status <= 299) return value;
  std::optional<std::string> code;
  // The code is taken from {"error": {"code": "..."}}; in any other shape the status alone
  // describes the failure.
  if (value.is_object() && value.contains("error") && value["error"].is_object() &&
      value["error"].contains("code") && value["error"]["code"].is_string())
    code = value["error"]["code"].get<std::string>();
  framework::log::info(kTarget, "share: {}: {} {}", path, status, code.value_or(""));
  return std::unexpected(ShareError{code, status});
}

// Returns before the link exists; the outcome reaches the card later as a "shared" message. Fields
// that are missing or not text read as empty.
void share_from_card(framework::App& app, const Json& payload) {
  auto str = [&](const char* key) {
    return payload.is_object() && payload.contains(key) && payload[key].is_string() ? payload[key].get<std::string>()
                                                                                    : std::string();
  };
  std::string scene = str("scene"), question = str("question"), title = str("title");
  if (framework::utf8::trim(scene).empty()) {
    tell_card(app, Json::array({"none", "Wait for the answer to finish, then share it."}));
    return;
  }
  if (!account::is_signed_in()) {
    tell_card(app, Json::array({"none", "Sign in to brisklet to share a link."}));
    return;
  }
  auto& st = state_of(app);
  {
    std::lock_guard lock(st.mutex);
    // Test and set happen under one lock, so two quick presses cannot both start a share.
    if (st.busy) return;  // the share already running answers the card
    st.busy = true;
  }
  // The job owns its texts, because they are moved into it, but holds the application by
  // reference, so the application must outlive the job.
  app.runtime().post_blocking(
      [&app, scene = std::move(scene), question = std::move(question), title = std::move(title)] {
        share_explanation(app, scene, question, title);
      },
      [&app](const std::string& error) {
        framework::log::warn(kTarget, "share: {}", error);
        {
          auto& s = state_of(app);
          std::lock_guard lock(s.mutex);
          s.busy = false;
        }
        // The card gets the general sentence for status 500; the details go to the log only.
        tell_card(app, Json::array({"none", error_message(ShareError{std::nullopt, 500})}));
      });
}

// Blocks for several requests in a row, each with its own time limit, so it belongs on a
// background thread.
void share_explanation(framework::App& app, const std::string& scene, const std::string& question,
                       const std::string& title) {
  std::expected<std::string, ShareError> link;
  {
    // This scope ends before the card hears anything. If the flag were still set then, a new press
    // right after the message would be dropped without an answer.
    NotBusy guard{app};
    link = make_link(app, scene, question, title);
  }
  if (!link) {
    tell_card(app, Json::array({"none", error_message(link.error())}));
    return;
  }
  // A failed copy does not undo the share: the link is still sent, and only the sentence changes
  // from "copied" to "ready".
  const bool copied = framework::write_clipboard_text(app, *link).has_value();
  {
    auto& st = state_of(app);
    std::lock_guard lock(st.mutex);
    st.link = *link;
  }
  app.emit_to("main", "shares-changed", nullptr);
  tell_card(app, Json::array({"shared",
                              copied ? "Link copied. Anyone with it can watch this."
                                     : "Link ready. Anyone with it can watch this.",
                              *link}));
}

// Copies the link under the lock and checks it afterwards. make_link asks only for https, so the
// test for the right host and code happens here, before the link is handed out.
std::optional<std::string> last_link(framework::App& app) {
  std::optional<std::string> link;
  {
    auto& st = state_of(app);
    std::lock_guard lock(st.mutex);
    link = st.link;
  }
  if (!link) return std::nullopt;
  if (auto bad = check_share_link(*link)) {
    framework::log::warn(kTarget, "share: open: {}", *bad);
    return std::nullopt;
  }
  return link;
}

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::Invoke;
  using lib::Args;
  commands.task("shares_list", [](App&, const Invoke&, const Args&) -> framework::CommandResult {
    // Being signed out is an empty list here, not an error.
    if (!account::is_signed_in()) return Json::array();
    auto context = auth_context();
    if (!context) return std::unexpected(error_message(context.error()));
    auto reply = request(*context, "GET", "v1/shares");
    if (!reply) return std::unexpected(error_message(reply.error()));
    Json out = Json::array();
    if (reply->is_object() && reply->contains("shares") && (*reply)["shares"].is_array())
      for (const auto& entry : (*reply)["shares"])
        if (auto s = read_share(entry)) out.push_back(write_share(*s));
    return out;
  });
  commands.task("share_stop", [](App& app, const Invoke&, const Args& a) -> framework::CommandResult {
    const std::string code = a.text("code");
    if (!is_code(code)) return std::unexpected(std::string("That isn\u2019t a share link."));
    auto context = auth_context();
    if (!context) return std::unexpected(error_message(context.error()));
    auto stopped = request(*context, "DELETE", "v1/shares/" + code);
    // A 404 means the server has no such link any more, which is the result wanted, so stopping a
    // link twice succeeds.
    if (!stopped && stopped.error().status != 404) return std::unexpected(error_message(stopped.error()));
    auto& st = state_of(app);
    std::lock_guard lock(st.mutex);
    // Forgets the last link if it is the one just stopped, so last_link no longer offers it. The
    // "/s/" in front makes the whole code match: "bc1234" does not hit a link ending in
    // "/s/abc1234".
    if (st.link && st.link->ends_with("/s/" + code)) st.link.reset();
    return nullptr;
  });
  commands.immediate("share_copy", [](App& app, const Invoke&, const Args& a) -> framework::CommandResult {
    const std::string url = a.text("url");
    if (auto bad = check_share_link(url)) return std::unexpected(*bad);
    if (auto done = framework::write_clipboard_text(app, url); !done)
      return std::unexpected("Could not copy: " + done.error());
    return nullptr;
  });
  commands.immediate("share_open", [](App&, const Invoke&, const Args& a) -> framework::CommandResult {
    const std::string url = a.text("url");
    // The address comes from a page, so only a share link is passed on to the system to open.
    if (auto bad = check_share_link(url)) return std::unexpected(*bad);
    if (auto opened = platform::open_url(url); !opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

}  // namespace share
