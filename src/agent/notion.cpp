/*
 * Connects the program to one Notion page and sends the HTTP requests that read or make pages. A
 * connection has two halves, the secret in the keychain and the page's id and name in the
 * settings, and counts as made only when both the secret and the id are there. Connecting reads
 * the page with the new secret before either half is stored; disconnecting clears both. Requests
 * take their secret as an argument and turn failures into messages for the user. Keychain and
 * network calls can block, so the commands that could hold up the main thread answer from the
 * blocking pool.
 */
#include "agent/notion.hpp"

#include <fmt/format.h>

#include <cctype>
#include <mutex>
#include <system_error>

#include "base/commands.hpp"
#include "base/replies.hpp"
#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "platform/keychain.hpp"
#include "server/server.hpp"
#include "services/login.hpp"
#include "services/settings.hpp"

namespace notion {
namespace {

constexpr std::string_view kLogTarget = "brisklet_desktop_lib::notion";
constexpr std::string_view kApiBase = "https://api.notion.com";
constexpr std::string_view kApiVersion = "2026-03-11";
constexpr std::string_view kIntegrationsPage = "https://www.notion.so/profile/integrations";
constexpr std::string_view kAccount = "integration-secret";
// A page read or a new page is small; a larger answer is not Notion's.
constexpr std::size_t kMaxReply = 8u << 20;

// Guards base_override, which may be set on one thread while a request on another reads it.
std::mutex base_mutex;
std::optional<std::string> base_override;

// Returns a copy, so the lock is not held while a request runs.
std::string api_base() {
  std::lock_guard lock(base_mutex);
  return base_override.value_or(std::string(kApiBase));
}

// The status is looked at before the body's own message, so the common cases get advice the user
// can act on. A 400 with code object_not_found reads as a page not found, a 400 with just a
// message shows that message, and a 500 without a readable body gives "Notion: status 500". The
// body may be null, hence the is_object tests.
std::string error_message(std::uint16_t status, const framework::Json& body) {
  const std::string code =
      body.is_object() && body.contains("code") && body["code"].is_string() ? body["code"].get<std::string>() : "";
  if (status == 401) return "Notion did not accept the secret. Paste a new one in Settings \u2192 Tasks.";
  if (status == 404 || code == "object_not_found")
    return "Notion page not found. Open that page \u2192 \u2022\u2022\u2022 \u2192 Connections and add your "
           "integration.";
  if (status == 403 || code == "restricted_resource")
    return "The integration may not write on this page (it needs Insert content).";
  if (status == 429) return "Notion is busy right now. Try again in a moment.";
  if (body.is_object() && body.contains("message") && body["message"].is_string())
    return "Notion: " + body["message"].get<std::string>();
  return fmt::format("Notion: status {}", status);
}

// Settings are changed only through the settings module's locked update, so that a setter
// running at the same time is not undone.
void set_page(framework::App& app, std::optional<std::string> id, std::optional<std::string> name) {
  // Id and name change in one update, so no reader finds the id of one page with the name of
  // another.
  settings::update(app, [&](settings::Settings& s) {
    s.notionPageId = id;
    s.notionPageName = name;
  });
}

}  // namespace

// Passing nullopt brings back the usual address, from the next request on.
void set_api_base_override(std::optional<std::string> base) {
  std::lock_guard lock(base_mutex);
  base_override = std::move(base);
}

framework::Json write_status(const NotionStatus& status) {
  framework::Json out = framework::Json::object();
  out["connected"] = status.connected;
  out["pageName"] = status.page_name;
  return out;
}

// Reads the keychain, so it can block. The page name is given even when connected is false, as
// when the secret is gone but the settings still hold the page.
NotionStatus status(framework::App& app) {
  const auto s = settings::load(app);
  NotionStatus out;
  out.connected = read_secret().has_value() && s.notionPageId.has_value();
  out.page_name = s.notionPageName.value_or("");
  return out;
}

// Takes the id from the end of the last path segment.
// "My-Page-0123456789abcdef0123456789abcdef?pvs=4" gives 01234567-89ab-cdef-0123-456789abcdef. An
// id already written with dashes works too, as dashes are dropped before counting.
std::optional<std::string> page_id_from_link(std::string_view link) {
  std::string text(framework::utf8::trim(link));
  // The query and fragment go first, since a slash inside them would be taken for the last one of
  // the path.
  if (auto cut = text.find_first_of("?#"); cut != std::string::npos) text.resize(cut);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (auto slash = text.rfind('/'); slash != std::string::npos) text = text.substr(slash + 1);
  std::string digits;
  for (char c : text)
    if (c != '-') digits += c;
  // Must come before the substr below, where a shorter text would make the subtraction wrap
  // around.
  if (digits.size() < 32) return std::nullopt;
  digits = digits.substr(digits.size() - 32);
  for (char& c : digits) {
    // Only the last 32 characters have to be hexadecimal; the title in front of them is gone by
    // now. The cast is needed because isxdigit is undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

void append_plain_text(std::string& out, const framework::Json& element) {
  if (element.is_object() && element.contains("plain_text") && element["plain_text"].is_string())
    out += element["plain_text"].get<std::string>();
}

// Finds the title by the property's type, since its key can be any name, and joins the pieces of
// its text. A page without a title property, or with an empty one, is "Untitled".
std::string page_title(const framework::Json& page) {
  if (page.is_object() && page.contains("properties") && page["properties"].is_object()) {
    for (const auto& [key, property] : page["properties"].items()) {
      if (!property.is_object() || property.value("type", framework::Json()) != "title") continue;
      std::string title;
      if (property.contains("title") && property["title"].is_array())
        for (const auto& element : property["title"]) append_plain_text(title, element);
      return title.empty() ? "Untitled" : title;
    }
  }
  return "Untitled";
}

// Gives the parsed object for a 2xx status and a message for anything else. Blocks for as long as
// the request takes. The secret is a parameter so that connect can try one that is not stored yet.
std::expected<framework::Json, std::string> request(std::string_view method, std::string_view path,
                                                    const std::string& secret,
                                                    const std::optional<framework::Json>& body) {
  server::HttpRequest req;
  req.method = std::string(method);
  req.url = api_base() + "/v1/" + std::string(path);
  req.timeout = std::chrono::seconds(30);
  req.headers = {{"Authorization", "Bearer " + secret}, {"Notion-Version", std::string(kApiVersion)}};
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    // With the replace handler, invalid UTF-8 in the text becomes replacement characters; the
    // default handler would throw.
    req.body = body->dump(-1, ' ', false, framework::Json::error_handler_t::replace);
  }
  auto answer = server::http_client().send(req, {}, kMaxReply);
  if (!answer) return std::unexpected("Couldn't reach Notion: " + answer.error().message);
  auto parsed = framework::json::parse(answer->body);
  // A body that does not parse becomes null, so an error status still gets its message from
  // error_message.
  const framework::Json value = parsed ? *parsed : framework::Json(nullptr);
  const auto st = answer->status();
  if (st >= 200 && st <= 299) {
    // A success the reply does not show (a proxy's page, a cut body) is not a page read or
    // made: saying so beats reporting a page that may not exist.
    if (!value.is_object()) return std::unexpected(fmt::format("Notion: status {} without a readable answer", st));
    return value;
  }
  return std::unexpected(error_message(st, value));
}

std::optional<KeychainEntry> keychain_entry() {
  if (selftest::active() || !platform::keychain()) return std::nullopt;
  // The bundled application and an unbundled build use different service names, so neither
  // overwrites the other's secret.
  return KeychainEntry{lib::is_bundled_app() ? "app.brisklet.notion" : "app.brisklet.desktop.notion",
                       std::string(kAccount)};
}

// No keychain, a failed read, no entry and an empty secret all give nullopt, which callers take as
// not connected.
std::optional<std::string> read_secret() {
  auto entry = keychain_entry();
  platform::Keychain* k = platform::keychain();
  if (!entry || !k) return std::nullopt;
  auto secret = k->read(entry->service, entry->account);
  if (!secret || !*secret || (*secret)->empty()) return std::nullopt;
  return **secret;
}

// A value is written and nullopt removes the entry. During a self-test keychain_entry is empty, so
// this fails without touching the keychain.
std::expected<void, std::string> store_secret(const std::optional<std::string>& secret) {
  auto entry = keychain_entry();
  platform::Keychain* k = platform::keychain();
  if (!entry || !k) return std::unexpected(std::string("This computer has no keychain brisklet can use."));
  if (secret) return k->write(entry->service, entry->account, *secret);
  return k->remove(entry->service, entry->account);
}

namespace {

// The order keeps a working connection: the secret's form and the link are checked without the
// network, then the page is read, and only then are secret and page stored. A failure up to the
// page read leaves the earlier connection as it was.
std::expected<NotionStatus, std::string> connect(framework::App& app, const std::string& secret_in,
                                                 const std::string& link) {
  const std::string secret(framework::utf8::trim(secret_in));
  bool white = false;  // any Unicode white space inside
  for (std::size_t i = 0; i < secret.size() && !white; ++i) white = framework::utf8::space_at(secret, i) != 0;
  if (secret.size() < 20 || white)
    return std::unexpected("That does not look like a Notion secret. Copy it from " +
                           std::string(kIntegrationsPage) + ".");
  auto id = page_id_from_link(link);
  if (!id) return std::unexpected(std::string("Paste the link of a Notion page (Share \u2192 Copy link)."));
  auto page = request("GET", "pages/" + *id, secret, std::nullopt);
  if (!page) return std::unexpected(page.error());
  const std::string title = page_title(*page);
  if (auto stored = store_secret(secret); !stored) return std::unexpected(stored.error());
  set_page(app, *id, title);
  return status(app);
}

// The secret goes first; when the keychain refuses to let it go, the page is still
// forgotten (no page is written without one) and the user is told the secret stayed.
std::expected<NotionStatus, std::string> disconnect(framework::App& app) {
  auto removed = store_secret(std::nullopt);
  // Without a usable keychain store_secret fails as well, but then no secret stayed behind; that
  // case goes on to the plain status and is not reported as an error.
  const bool had_keychain = keychain_entry().has_value();
  set_page(app, std::nullopt, std::nullopt);
  if (!removed && had_keychain) {
    framework::log::warn(kLogTarget, "notion: {}", removed.error());
    return std::unexpected("Notion is disconnected, but its secret could not be removed from the keychain: " +
                           removed.error());
  }
  return status(app);
}

// Keychain calls can wait on the Secret Service (a locked keyring, a service that is slow to
// start): these commands answer from the blocking pool, never the main thread.
void answer_later(framework::App& app, framework::Reply reply,
                  std::function<std::expected<NotionStatus, std::string>()> work) {
  // Each callback has its own copy of reply: the first answers with the result of work, the second
  // when the job itself breaks off.
  app.runtime().post_blocking(
      [reply, work = std::move(work)] {
        auto done = work();
        if (!done) reply.fail(done.error());
        else reply.ok(write_status(*done));
      },
      [reply](const std::string& error) { reply.fail(error); });
}

}  // namespace

void register_commands(lib::Commands& commands) {
  commands.task("notion_connect", [](framework::App& app, const framework::Invoke&,
                                      const lib::Args& a) -> framework::CommandResult {
    auto done = connect(app, a.text("secret"), a.text("link"));
    if (!done) return std::unexpected(done.error());
    return ipc::respond_notion_status(write_status(*done));
  });
  commands.deferred("notion_disconnect", [](framework::App& app, const framework::Invoke&,
                                            const lib::Args&, framework::Reply reply) {
    answer_later(app, std::move(reply), [&app] { return disconnect(app); });
  });
  commands.deferred("notion_status", [](framework::App& app, const framework::Invoke&,
                                        const lib::Args&, framework::Reply reply) {
    answer_later(app, std::move(reply), [&app]() -> std::expected<NotionStatus, std::string> {
      return status(app);
    });
  });
}

}  // namespace notion
