#pragma once
// Share links: the answer on the card turned into a public link anyone can open to watch it.
// A share uploads the answer script and a picture of the card, records the explanation on
// the maker's server, asks for the link, and copies it. The pages list the user's links and
// stop them; a link is copied or opened only when it is one of the maker's share links.
//
// Locking: ShareState has one mutex, held only for short reads and writes, never across a
// request.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "server/server.hpp"

namespace lib {
class Commands;
}

namespace share {

struct Share {
  std::string code, url, title, question;
  std::int64_t views = 0;
  std::int64_t created_at = 0;
};

struct ShareError {
  std::optional<std::string> code;  // the server's error code, or "signed_out"
  std::uint16_t status = 0;         // 0 when no answer arrived
  bool operator==(const ShareError&) const = default;
};

struct ShareState {
  std::mutex mutex;
  std::optional<std::string> link;  // the last link made in this process
  bool busy = false;                // a share of the card's answer is running
};

// One entry of the server's list; none when it is not a live share with a good code and link.
std::optional<Share> read_share(const framework::Json& entry);
// {"code","url","title","question","views","createdAt"}.
framework::Json write_share(const Share& share);
std::string error_message(const ShareError& error);
// None when `url` is https://[www.]<web host>/s/<6 to 64 letters or digits>; else the text.
std::optional<std::string> check_share_link(std::string_view url);
// The explanation id of a shared scene: a version 5 UUID of the user and the scene.
std::string explanation_id(std::string_view user_id, std::string_view scene);

std::expected<server::AuthContext, ShareError> auth_context();
// `body` is the bytes and their content type. Blocks (up to 60 s).
std::expected<framework::Json, ShareError> request(
    const server::AuthContext& context, std::string_view method, std::string_view path,
    const std::optional<std::pair<std::string, std::string>>& body = std::nullopt);

// The card's "share" message: checks it, then shares on the blocking pool unless a share
// is running already. The card hears "shared" at the end.
void share_from_card(framework::App& app, const framework::Json& payload);
// The share itself; blocks.
void share_explanation(framework::App& app, const std::string& scene, const std::string& question,
                       const std::string& title);
// The last link made, when it still is one of ours (the card's "Open link").
std::optional<std::string> last_link(framework::App& app);

// shares_list, share_stop, share_copy, share_open.
void register_commands(lib::Commands& commands);

}  // namespace share
