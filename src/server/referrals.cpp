/*
 * Carries the referral programme's commands between the pages and the server. Most commands check
 * or clean their arguments, get an AuthContext for the signed-in user and send one request; judged
 * or check_status then turns the answer into JSON or an error text. A claim takes a longer way:
 * read_claim checks the record and decodes the photo, claim_body writes the multipart body and
 * claim posts it. Text that ends up in a URL path, a part header or the system's opener passes its
 * own filter first: is_claim_id, photo_file_name or may_open.
 */
#include "server/referrals.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <limits>

#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "base/selftest_mode.hpp"
#include "config/hosts.hpp"
#include "framework/clipboard.hpp"
#include "framework/utf8.hpp"
#include "platform/opener.hpp"
#include "server/clerk.hpp"
#include "server/device.hpp"

namespace referrals {
namespace {

using framework::Json;

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef __int128 Wide;

constexpr std::size_t kMaxPhoto = 5u * 1024 * 1024;
// The longest padded base64 text of kMaxPhoto bytes: a longer text is refused unread.
constexpr std::size_t kMaxPhotoText = (kMaxPhoto + 2) / 3 * 4;
constexpr std::string_view kWhatsAppShort = "wa.me";
constexpr std::string_view kWhatsAppApi = "api.whatsapp.com";

// Plain ASCII ranges, independent of the locale; bytes of other characters do not count.
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Carriage returns and line feeds would end a part's header or value early.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// Standard base64 with its "=" padding, nothing else.
std::optional<std::string> decode_padded(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" are taken as padding: "QQ==" goes to the decoder as "QQ". A third one stays in
  // the text for the decoder to judge.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return server::base64_decode(text.substr(0, text.size() - pad));
}

// The creation time may come as an integer or as decimal text. Anything else, a number beyond the
// signed 64-bit range included, gives none, and should_prompt then says no.
std::optional<std::int64_t> created_at(const Json& account) {
  if (!account.is_object()) return std::nullopt;
  auto user = account.find("user");
  if (user == account.end() || !user->is_object()) return std::nullopt;
  auto at = user->find("created_at");
  if (at == user->end()) return std::nullopt;
  if (at->is_number_unsigned()) {
    const auto v = at->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (at->is_number_integer()) return at->get<std::int64_t>();
  if (at->is_string()) {
    std::string_view text = at->get_ref<const std::string&>();
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// Two layers of failure become one text: a request that got no usable reply gives its own message,
// and a reply is left to check_status.
std::expected<Json, std::string> judged(std::expected<server::JsonReply, server::ServerError> reply) {
  if (!reply) return std::unexpected(reply.error().message);
  return server::check_status(reply->status, reply->body);
}

std::expected<Json, std::string> get(std::string_view path) {
  auto context = auth_context();
  if (!context) return std::unexpected(context.error());
  return judged(server::get_json(*context, path));
}

std::expected<Json, std::string> post(std::string_view path, const Json& body) {
  auto context = auth_context();
  if (!context) return std::unexpected(context.error());
  return judged(server::send_json(*context, "POST", path, body));
}

// Needs two answers, the programme and the account, and asks for both with the same AuthContext.
// The first failure ends it, so the page gets either a full record or an error.
std::expected<Json, std::string> prompt() {
  auto context = auth_context();
  if (!context) return std::unexpected(context.error());
  auto programme = judged(server::get_json(*context, "v1/referrals/me"));
  if (!programme) return programme;
  auto account = judged(server::get_json(*context, "v1/me"));
  if (!account) return account;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative time; it counts as 0.
  const std::int64_t now = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  Json out = Json::object();
  out["ask"] = should_prompt(*programme, *account, now);
  // The key is always present, as null when the server sent no programme.
  out["program"] = programme->is_object() && programme->contains("program") ? (*programme)["program"] : Json(nullptr);
  return out;
}

// Sends the form with the HTTP client directly, because the body is multipart and not JSON.
std::expected<Json, std::string> claim(const Claim& c) {
  auto context = auth_context();
  if (!context) return std::unexpected(context.error());
  // The boundary must not occur inside the photo. Nothing searches for it there; 32 random hex
  // digits make a match practically impossible. The total of 41 characters stays under the 70 that
  // multipart allows.
  std::string boundary = "brisklet-";
  for (char ch : server::new_uuid())
    if (ch != '-') boundary += ch;
  server::HttpRequest request;
  request.method = "POST";
  request.url = server::base_url() + "/v1/referrals/claims";
  request.timeout = std::chrono::seconds(60);
  server::add_device_headers(request, *context);
  request.headers.emplace_back("Authorization", "Bearer " + context->session_token.value_or(""));
  request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  // The body must use the very boundary announced in the Content-Type header, or the server cannot
  // find the parts.
  request.body = claim_body(c, boundary);
  auto answer = server::http_client().send(request);
  if (!answer)
    return std::unexpected(fmt::format(
        "Couldn't reach brisklet's server: {}. Check the connection and try again.", answer.error().message));
  auto body = framework::json::parse(answer->body);
  // An answer that is not JSON is passed on as null, so its status is still judged.
  return server::check_status(answer->status(), body ? *body : Json(nullptr));
}

framework::CommandResult result(std::expected<Json, std::string> r) {
  if (!r) return std::unexpected(r.error());
  return std::move(*r);
}

}  // namespace

// A failed session lookup gives that error's message, while nobody being signed in gives the fixed
// word "sign_in" in place of a sentence.
std::expected<server::AuthContext, std::string> auth_context() {
  auto token = clerk::session_token();
  if (!token) return std::unexpected(token.error().message);
  if (!*token) return std::unexpected(std::string("sign_in"));
  return server::auth_context(**token);
}

// Says yes only for an enabled programme, a user with no invitation on record and an account still
// inside the new-account window. Whatever is missing or of the wrong type in the first and last of
// these means no.
bool should_prompt(const Json& programme, const Json& account, std::int64_t now_ms) {
  if (!programme.is_object()) return false;
  auto program = programme.find("program");
  if (program == programme.end() || !program->is_object()) return false;
  auto enabled = program->find("enabled");
  if (enabled == program->end() || !enabled->is_boolean() || !enabled->get<bool>()) return false;
  if (auto invited = programme.find("invited"); invited != programme.end() && !invited->is_null()) return false;
  constexpr std::int64_t kDay = 86'400'000;
  // The window saturates rather than wraps for day counts no server means.
  Wide window = 7 * kDay;
  // A missing or non-integer count leaves the window at seven days, 604,800,000 ms. An account
  // made three days ago is 259,200,000 ms old and is asked; one exactly seven days old still is.
  if (auto days = program->find("new_account_days"); days != program->end()) {
    if (days->is_number_unsigned()) {
      const auto d = days->get<std::uint64_t>();
      if (d <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        window = static_cast<Wide>(d) * kDay;
    } else if (days->is_number_integer()) {
      window = static_cast<Wide>(days->get<std::int64_t>()) * kDay;
    }
  }
  // The result must be in milliseconds since 1970, as now_ms is, for the difference to make sense.
  auto created = created_at(account);
  if (!created) return false;
  // In 128 bits neither the product nor the difference can overflow.
  return window >= static_cast<Wide>(now_ms) - static_cast<Wide>(*created);
}

// Lets a code be typed with spaces, hyphens or small letters: "ab-12 cd" becomes "AB12CD". A text
// without letters or digits gives an empty code.
std::string clean_code(std::string_view code) {
  std::string out;
  for (char c : code)
    if (is_alnum(c)) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// referrals_cancel puts the id into a URL path. With only letters, digits, "-" and "_" allowed it
// stays one path segment and needs no escaping.
bool is_claim_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!is_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

// The name goes between quotes in a part header, so quotes, line breaks and everything else
// outside the short list are dropped: "my card (1).png" becomes "mycard1.png". The limit of 80
// counts the characters kept, and a name with none left becomes "id-card".
std::string photo_file_name(const std::optional<std::string>& chosen) {
  std::string out;
  for (char c : chosen.value_or("id-card")) {
    if (out.size() == 80) break;
    if (is_alnum(c) || c == '.' || c == '-' || c == '_') out += c;
  }
  return out.empty() ? "id-card" : out;
}

// Judges presence and type, plus the photo's encoding and size; the other values are passed on as
// they came. The first problem found is returned as the error.
std::expected<Claim, std::string> read_claim(const Json& j) {
  if (!j.is_object()) return std::unexpected(std::string("the claim is not a record"));
  Claim c;
  // Gives back the complaint, or none when all is well. Null counts as missing, and a missing
  // optional field leaves its target untouched.
  auto text = [&](const char* key, std::string& into, bool required) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
      if (required) return fmt::format("missing field `{}`", key);
      return std::nullopt;
    }
    if (!it->is_string()) return fmt::format("`{}` is not a text", key);
    into = it->get<std::string>();
    return std::nullopt;
  };
  // Pairs each page key with its field and whether it is required; a new text field needs a row
  // here and a part in claim_body.
  for (auto [key, into, required] : {std::tuple{"collegeName", &c.college_name, true},
                                     std::tuple{"payeeName", &c.payee_name, true},
                                     std::tuple{"payoutMethod", &c.payout_method, true},
                                     std::tuple{"upiId", &c.upi_id, false},
                                     std::tuple{"accountNo", &c.account_no, false},
                                     std::tuple{"accountNoConfirm", &c.account_no_confirm, false},
                                     std::tuple{"ifsc", &c.ifsc, false}})
    if (auto bad = text(key, *into, required)) return std::unexpected(*bad);
  auto confirm = j.find("confirm");
  if (confirm == j.end() || !confirm->is_boolean()) return std::unexpected(std::string("missing field `confirm`"));
  c.confirm = confirm->get<bool>();
  std::string photo, name;
  if (auto bad = text("photo", photo, false)) return std::unexpected(*bad);
  if (auto bad = text("photoName", name, false)) return std::unexpected(*bad);
  // Set only when the page sent a text, so that photo_file_name can tell no name from a given one.
  if (j.contains("photoName") && j["photoName"].is_string()) c.photo_name = name;
  // An empty text means no photo; c.photo then stays none and claim_body leaves the part out.
  if (!photo.empty()) {
    // The length says enough before any decoding: a text this long is over the limit.
    if (photo.size() > kMaxPhotoText) return std::unexpected(std::string("The photo can be at most 5 MB."));
    auto bytes = decode_padded(photo);
    // referrals_claim recognises the photo's errors by their opening words "The photo", so these
    // sentences must keep them to reach the user unchanged.
    if (!bytes) return std::unexpected(std::string("The photo could not be read. Choose it again."));
    // The check on the text length is not exact: 6,990,508 characters without padding decode to
    // 5,242,881 bytes, one more than allowed.
    if (bytes->size() > kMaxPhoto) return std::unexpected(std::string("The photo can be at most 5 MB."));
    c.photo = std::move(*bytes);
  }
  return c;
}

// Each part opens with "--" and the boundary and ends with a line break; the last line adds "--"
// after the boundary to close the form. The line breaks must be \r\n, and the blank line separates
// a part's headers from its value.
std::string claim_body(const Claim& c, std::string_view boundary) {
  std::string out;
  auto part = [&](std::string_view name, std::string_view value) {
    out += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name,
                       one_line(value));
  };
  part("college_name", c.college_name);
  part("payee_name", c.payee_name);
  part("payout_method", c.payout_method);
  // Only the details of the chosen payout method are sent; any method other than "upi" is treated
  // as a bank account.
  if (c.payout_method == "upi") {
    part("upi_id", c.upi_id);
  } else {
    part("account_no", c.account_no);
    part("account_no_confirm", c.account_no_confirm);
    part("ifsc", c.ifsc);
  }
  part("confirm", c.confirm ? "true" : "false");
  if (c.photo) {
    out += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"id_card\"; filename=\"{}\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n",
        boundary, photo_file_name(c.photo_name));
    // The photo is appended as raw bytes. one_line must not touch it, since bytes equal to a line
    // break are part of the picture.
    out += *c.photo;
    out += "\r\n";
  }
  out += fmt::format("--{}--\r\n", boundary);
  return out;
}

// Lets through only https links to a short list of hosts. The comparison is exact and
// case-sensitive, so a link written with capitals in its scheme or host is refused.
bool may_open(std::string_view url) {
  const std::string text(framework::utf8::trim(url));
  constexpr std::string_view scheme = "https://";
  if (!text.starts_with(scheme)) return false;
  const std::string_view rest = std::string_view(text).substr(scheme.size());
  // The host ends at the first "/", "?" or "#"; with none of them, substr takes the whole rest.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // Every other character of the host part (a user name, a port, a space) makes it
  // another host.
  const std::string web(config::web_host());
  return host == kWhatsAppShort || host == kWhatsAppApi || host == web || host == "www." + web;
}

void register_commands(lib::Commands& commands) {
  using framework::App;
  using framework::Invoke;
  using lib::Args;
  commands.task("referrals_me", [](App&, const Invoke&, const Args&) { return result(get("v1/referrals/me")); });
  commands.task("referrals_prompt", [](App&, const Invoke&, const Args&) { return result(prompt()); });
  commands.task("referrals_join", [](App&, const Invoke&, const Args& a) {
    return result(post("v1/referrals/join", Json{{"confirm", a.boolean("confirm")}}));
  });
  commands.task("referrals_accept", [](App&, const Invoke&, const Args& a) {
    return result(post("v1/referrals/accept", Json{{"code", clean_code(a.text("code"))}, {"source", "app_code"}}));
  });
  commands.task("referrals_cancel", [](App&, const Invoke&, const Args& a) -> framework::CommandResult {
    const std::string id = a.text("id");
    // Checked before the path is put together, so an odd id does not reach the server.
    if (!is_claim_id(id)) return std::unexpected(std::string("That claim is not known."));
    return result(post("v1/referrals/claims/" + id + "/cancel", Json::object()));
  });
  commands.task("referrals_claim", [](App&, const Invoke&, const Args& a) -> framework::CommandResult {
    auto c = read_claim(a.json("claim"));
    if (!c) {
      // A record the page got wrong is an argument error; the photo's sentences are the user's.
      if (c.error().starts_with("The photo")) return std::unexpected(c.error());
      return std::unexpected(a.invalid("claim", c.error()));
    }
    return result(claim(*c));
  });
  commands.immediate("referrals_copy", [](App& app, const Invoke&, const Args& a) -> framework::CommandResult {
    // During a self-test the command reports success and leaves the clipboard alone.
    if (selftest::active()) return nullptr;
    const std::string text = a.text("text");
    // The first 500 characters, never a part of one.
    std::size_t end = 0;
    // n counts characters and end counts bytes: each step takes a lead byte and then its
    // continuation bytes, those of the form 10xxxxxx. 500 two-byte letters therefore give 1,000
    // bytes.
    for (std::size_t n = 0; end < text.size() && n < 500; ++n) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    if (auto done = framework::write_clipboard_text(app, std::string_view(text).substr(0, end)); !done)
      return std::unexpected("Could not copy: " + done.error());
    return nullptr;
  });
  commands.immediate("referrals_open", [](App&, const Invoke&, const Args& a) -> framework::CommandResult {
    const std::string url = a.text("url");
    // The link is judged before the self-test check, so a self-test sees refusals too while
    // nothing is opened.
    if (!may_open(url)) return std::unexpected(std::string("That link does not open from here."));
    if (selftest::active()) return nullptr;
    // Trimmed in the same way as in may_open, so the text opened is the text that was judged.
    if (auto opened = platform::open_url(std::string(framework::utf8::trim(url))); !opened)
      return std::unexpected(opened.error());
    return nullptr;
  });
}

}  // namespace referrals
