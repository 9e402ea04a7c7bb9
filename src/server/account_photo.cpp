// The signed-in person's picture for the main window. Pages may show pictures only from
// data URLs, so the picture is fetched here, checked to be one, and kept in
// "account-photo.json" until the photo URL changes or the user signs out.
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/encoding.hpp"
#include "config/context.hpp"
#include "framework/json.hpp"
#include "framework/log.hpp"
#include "platform/paths.hpp"
#include "server/account.hpp"
#include "server/server.hpp"
#include "store/files.hpp"

namespace account {
namespace {

using framework::Json;

std::filesystem::path cache_file() {
  return platform::paths::data_dir(config::kIdentifier) / "account-photo.json";
}

// A hit needs a readable JSON object with both strings and the same photo URL. Anything else, such
// as a damaged file or the picture of an earlier photo, counts as a miss, and account_photo then
// downloads and overwrites it.
std::optional<std::string> cached(const std::string& photo_url) {
  std::ifstream in(cache_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // A parse failure becomes a discarded value, so the next line handles it together with JSON that
  // is not an object.
  auto json = framework::json::parse(text.str()).value_or(Json::value_t::discarded);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto url = json.find("url");
  auto data = json.find("data");
  if (url == json.end() || data == json.end() || !url->is_string() || !data->is_string() ||
      url->get<std::string>() != photo_url)
    return std::nullopt;
  return data->get<std::string>();
}

std::optional<std::string> download(const std::string& address) {
  server::HttpRequest request;
  request.url = address;
  request.timeout = std::chrono::seconds(20);
  std::string body;
  // The callback returns false to end the transfer early, so a refused answer is not read to its
  // end.
  auto head = server::http_client().stream(
      request, [&](const server::HttpHead& h, std::string_view chunk) {
        // An error answer's body is of no use: stop at its head.
        if (h.status < 200 || h.status > 299) return false;
        // Refuses by the announced length before storing anything. The length may be absent, so
        // the bytes received are counted as well.
        if (auto announced = h.content_length(); announced && *announced > kMaxPictureBytes)
          return false;
        // body.size() stays at or below the limit, so the subtraction cannot wrap. With 1,990,000
        // bytes held, 10,000 are left and a chunk of 16,384 is refused.
        if (chunk.size() > kMaxPictureBytes - body.size()) return false;
        body.append(chunk);
        return true;
      });
  if (!head) {
    const auto& e = head.error();
    if (e.kind == server::HttpError::Kind::NoAnswer)
      framework::log::info(kTarget, "account: picture: {}", e.message);
    else if (e.status < 200 || e.status > 299)
      framework::log::info(kTarget, "account: picture: {}", server::status_text(e.status));
    return std::nullopt;
  }
  // The status test in the callback counts only if the callback ran, so the final head is tested
  // too.
  if (head->status < 200 || head->status > 299) {
    framework::log::info(kTarget, "account: picture: {}", server::status_text(head->status));
    return std::nullopt;
  }
  // The type comes from the bytes, not from a header, so an HTML page sent with status 200 is
  // dropped here.
  auto format = picture_format(body);
  if (!format) return std::nullopt;
  return fmt::format("data:image/{};base64,{}", *format, server::base64_encode(body));
}

}  // namespace

std::optional<std::string_view> picture_format(std::string_view b) {
  if (b.size() >= 8 && b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF")) return "jpeg";
  // Bytes 4 to 7 of a RIFF file hold its size, which varies, so the test skips them and looks for
  // "WEBP" at offset 8.
  if (b.size() > 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "webp";
  if (b.size() >= 6 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return "gif";
  return std::nullopt;
}

// A URL of kImageHostPrefix plus "abc" gives two addresses, the one ending in "abc?width=128" and
// then the plain one. A URL that already has a query, or is on another host, gives just itself.
std::vector<std::string> photo_candidates(const std::string& photo_url) {
  std::vector<std::string> out;
  // The image host serves a small copy on request; ask for it first.
  if (photo_url.size() >= kImageHostPrefix.size() && photo_url.starts_with(kImageHostPrefix) &&
      photo_url.find('?') == std::string::npos)
    out.push_back(photo_url + "?width=128");
  out.push_back(photo_url);
  return out;
}

std::optional<std::string> account_photo() {
  auto person = clerk::signed_in_person();
  if (!person || person->photo_url.empty()) return std::nullopt;
  if (auto data = cached(person->photo_url)) return data;
  for (const auto& address : photo_candidates(person->photo_url)) {
    auto data = download(address);
    // A failed small copy falls through to the full picture. If the last candidate fails too,
    // nothing is cached and the next call tries again.
    if (!data) continue;
    const auto file = cache_file();
    std::error_code ec;
    // Errors here and in the write are ignored: without a cache file the picture is still
    // returned, and just downloaded again next time. The entry is stored under the person's photo
    // URL, not the address that worked, because cached compares with the former.
    std::filesystem::create_directories(file.parent_path(), ec);
    (void)sync_::write_atomically(file, Json{{"url", person->photo_url}, {"data", *data}}.dump());
    return data;
  }
  return std::nullopt;
}

}  // namespace account
