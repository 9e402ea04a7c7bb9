#pragma once
// The Notion connection: one page under which the task agent makes new pages, reached with
// an internal integration secret. The secret lives only in the keychain (the Secret
// Service); the settings hold the page's id and name. Connected means both are there.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/json.hpp"
#include "services/bundle.hpp"

namespace lib {
class Commands;
}

namespace notion {

struct NotionStatus {
  bool connected = false;
  std::string page_name;
  bool operator==(const NotionStatus&) const = default;
};

// {"connected","pageName"}, in that order.
framework::Json write_status(const NotionStatus& status);
// Asked afresh every time, from the keychain and the settings. Reads the keychain: not for
// the main thread.
NotionStatus status(framework::App& app);

// The page id (8-4-4-4-12, lower case) at the end of a Notion link, or a bare id.
std::optional<std::string> page_id_from_link(std::string_view link);
// The text of the page's title property; "Untitled" when it has none.
std::string page_title(const framework::Json& page);
// Adds one rich-text element's "plain_text" (when it is a text) to `out`.
void append_plain_text(std::string& out, const framework::Json& element);

// One call to the Notion API ("/v1/" + path) with the secret, on the calling thread (up to
// 30 s). The reply's JSON, or the sentence for the user.
std::expected<framework::Json, std::string> request(std::string_view method, std::string_view path,
                                                    const std::string& secret,
                                                    const std::optional<framework::Json>& body);

struct KeychainEntry {
  std::string service;
  std::string account;
};
// None in self-test mode and when no keychain can be opened.
std::optional<KeychainEntry> keychain_entry();
// None when missing, empty or unreadable.
std::optional<std::string> read_secret();
// Writes the secret, or removes the entry when given none (a missing entry is removed).
std::expected<void, std::string> store_secret(const std::optional<std::string>& secret);

// notion_connect, notion_disconnect, notion_status.
void register_commands(lib::Commands& commands);

// For tests: the API's address ("http://127.0.0.1:port"); none restores Notion's own.
void set_api_base_override(std::optional<std::string> base);

}  // namespace notion
