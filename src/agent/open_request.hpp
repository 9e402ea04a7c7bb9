#pragma once
// Open and search requests read by a fixed grammar of English and Hinglish phrases, without
// the model ("open youtube", "gmail kholo", "search for cats on youtube"), and opening a
// target: web pages through the platform's URL opener, applications through their desktop
// entry, folders through the desktop's file opener.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/apps.hpp"
#include "framework/app.hpp"

namespace tasks {

// Managed state: how a folder is opened (the desktop's default for the folder).
struct Openers {
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> open_folder;
};

// A parsed absolute URL: its serialised form (scheme and host lower-cased, "/" for a bare
// host; spaces, controls and non-ASCII bytes of the path, query and fragment
// percent-encoded) and its parts.
struct WebUrl {
  std::string text;
  std::string scheme;
  std::string host;
  bool has_user = false;
  bool has_password = false;
};
std::optional<WebUrl> parse_url(std::string_view text);

// The request as an open target, or none when it is no open request. Without a list the
// installed applications are read once, when the first application lookup needs them.
std::optional<OpenTarget> parse_open_request(std::string_view text);
std::optional<OpenTarget> parse_open_request(std::string_view text,
                                             const std::vector<InstalledApp>& apps);

std::expected<void, std::string> open_target(framework::App& app, const OpenTarget& target);

// Inner steps of the grammar.
std::string strip_prefixes(std::string_view text, const std::vector<std::string_view>& words);
std::optional<OpenTarget> search_target(std::string_view query, std::string_view engine);
using AppList = std::function<const std::vector<InstalledApp>&()>;
std::optional<OpenTarget> resolve_target(std::string_view words, const AppList& apps);
struct Engine {
  std::string_view name, label, address;
};
const Engine* find_engine(std::string_view name);
// A–Z, a–z, 0–9, "-", ".", "_", "~" as they are; every other byte as %XX (upper case).
std::string percent_encode(std::string_view text);
// The words at single spaces, each percent-encoded, joined with "+".
std::string encoded_words(std::string_view query);
bool host_with_dot(std::string_view host);
std::string url_text(const WebUrl& url);

}  // namespace tasks
