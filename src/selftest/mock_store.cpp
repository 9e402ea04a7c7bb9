/*
 * Answers requests from two in-memory maps, one of records by kind and id and one of file bodies.
 * The route function splits the target into path and query, picks a branch by segment count and
 * method, and returns none when no branch fits. Sync reads go through pull, and sync writes go
 * through push and push_one into save, which stamps the record with a number from a counter shared
 * by all kinds. Pull uses that number as its cursor, so a record saved again shows up again for a
 * client that already had it. The referral status is built from constants and the given time,
 * without the store.
 */
#include "selftest/mock_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include "framework/json.hpp"

namespace selftest {
namespace {

using nlohmann::json;

// Serves both as the page size when a pull names no readable limit and as the cap on larger ones.
constexpr std::uint64_t kMaxPage = 500;
constexpr std::string_view kWebSite = "https://brisklet.example";

std::string compact(const json& value) {
  // Records arrive as parsed JSON or from the checks; text that is not UTF-8 is replaced
  // rather than thrown on, so a reply can always be written.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The unsigned case comes first because is_number_integer is also true for unsigned values. A
// number such as 9223372036854775808 would pass that test and then wrap to a negative on
// get<std::int64_t>. Floating-point numbers give false.
bool fits_i64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  return v.is_number_integer();
}

// Numbers held as text count as missing here, so a record in to_wire form has no readable times
// for push_one.
std::optional<std::int64_t> field_i64(const json& record, std::string_view name) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(name);
  if (it == record.end() || !fits_i64(*it)) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<std::string> field_text(const json& record, std::string_view name) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(name);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An unsigned decimal with one optional leading "+"; none when empty, malformed or too big.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Leading slashes are dropped but later empty segments are kept: "/v1/me" gives two segments and
// "/v1/me/" three, so the latter misses the "me" route. An empty path gives one empty segment. The
// views point into `path` and must not outlive its text.
std::vector<std::string_view> segments_of(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> out;
  while (true) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string lossy_text(std::string_view bytes) {
  // Round-trip through the JSON writer's replacement of bad UTF-8.
  auto quoted = json(std::string(bytes)).dump(-1, ' ', false, json::error_handler_t::replace);
  return json::parse(quoted).get<std::string>();
}

AccountReply ok_reply() { return {200, R"({"ok":true})"}; }

json pull(const MockStore& store, std::string_view kind, std::string_view query) {
  // A missing or unreadable cursor reads as 0, which lies below the first revision handed out, so
  // the pull starts from the beginning.
  const std::uint64_t cursor = parse_unsigned(query_param(query, "cursor").value_or("")).value_or(0);
  std::uint64_t limit = parse_unsigned(query_param(query, "limit").value_or("")).value_or(kMaxPage);
  if (limit > kMaxPage) limit = kMaxPage;

  // These point into the store's map and stay valid because nothing is saved while the page is
  // built.
  std::vector<const StoredRecord*> newer;
  if (const auto* entries = store.kind(kind))
    for (const auto& [id, entry] : *entries)
      if (entry.revision > cursor) newer.push_back(&entry);
  // The map iterates in id order, so the records need sorting before the page is cut. Otherwise
  // the returned cursor could pass records that were not sent, and the next pull would skip them.
  // Ties cannot occur, as each save takes a new revision.
  std::sort(newer.begin(), newer.end(),
            [](const StoredRecord* a, const StoredRecord* b) { return a->revision < b->revision; });

  json items = json::array();
  // Starting from the caller's cursor means an empty page hands the same position back. With
  // revisions 3, 7 and 9, cursor 3 and limit 1, the page holds 7, the new cursor is "7" and
  // has_more is true because two records were newer.
  std::uint64_t next = cursor;
  for (std::size_t i = 0; i < newer.size() && i < limit; ++i) {
    items.push_back(to_wire(newer[i]->record));
    next = newer[i]->revision;
  }
  return json{{"items", std::move(items)},
              {"cursor", std::to_string(next)},
              {"has_more", newer.size() > limit}};
}

// The checks run in a fixed order and the first that fails decides the status, so an item with
// both an unknown reference and bad times reports "missing_ref". Only "saved" changes the store.
json push_one(MockStore& store, std::string_view kind, const json& item) {
  const std::string id = field_text(item, "id").value_or("");
  auto result = [&id](std::string_view status) { return json{{"id", id}, {"status", status}}; };
  if (!item.is_object()) return result("invalid");

  const std::string_view ref_kind = kind == "reminders" ? "notes" : kind == "notes" ? "folders" : "";
  const std::string_view ref_field = kind == "reminders" ? "note_id" : "folder_id";
  // An absent, null or non-text reference passes; a text one must name a stored record, and one
  // marked deleted still counts. Folders therefore have to be pushed before the notes in them, and
  // notes before their reminders.
  if (!ref_kind.empty())
    if (auto ref = field_text(item, ref_field); ref && !store.get(ref_kind, *ref))
      return result("missing_ref");

  const auto created = field_i64(item, "created_at");
  const auto updated = field_i64(item, "updated_at");
  if (!created || *created <= 0 || !updated || *updated <= 0) return result("invalid");

  if (auto stored = store.get(kind, id)) {
    const auto stored_updated = field_i64(*stored, "updated_at");
    // Only a strictly older update is refused. Against a stored 2000, a pushed 1999 is stale and
    // gets the stored record back, while another 2000 overwrites it and takes a new revision. A
    // stored record without a readable "updated_at" is always replaced.
    if (stored_updated && *updated < *stored_updated) {
      auto stale = result("stale");
      stale["item"] = to_wire(*stored);
      return stale;
    }
  }
  store.save(kind, item);
  return result("saved");
}

json push(MockStore& store, std::string_view kind, std::string_view body) {
  // A body that fails to parse becomes a discarded value, which is not an object, so the reply is
  // an empty result list rather than an error.
  auto parsed = framework::json::parse<json>(std::string(body)).value_or(json(json::value_t::discarded));
  json results = json::array();
  if (parsed.is_object()) {
    auto items = parsed.find("items");
    // Results keep the order of the items, and each item is checked against a store that already
    // holds the ones saved before it.
    if (items != parsed.end() && items->is_array())
      for (const auto& item : *items) results.push_back(push_one(store, kind, item));
  }
  return json{{"results", std::move(results)}};
}

}  // namespace

// ---- MockStore ------------------------------------------------------------------------------

std::optional<json> MockStore::get(std::string_view kind, std::string_view id) const {
  auto k = records_.find(kind);
  if (k == records_.end()) return std::nullopt;
  auto e = k->second.find(id);
  if (e == k->second.end()) return std::nullopt;
  return e->second.record;
}

// Overwrites without comparing times or checking references; those rules live in push_one, so
// direct callers bypass them.
std::uint64_t MockStore::save(std::string_view kind, json record) {
  // Copied out before the record is moved into the map below.
  const std::string id = field_text(record, "id").value_or("");
  const std::uint64_t revision = ++last_revision_;
  auto k = records_.find(kind);
  // decltype does not evaluate its operand, so naming k->second is fine even though `k` is the end
  // iterator here.
  if (k == records_.end()) k = records_.emplace(std::string(kind), decltype(k->second){}).first;
  k->second.insert_or_assign(id, StoredRecord{revision, std::move(record)});
  return revision;
}

void MockStore::put_file(std::string_view key, std::string bytes) {
  files_.insert_or_assign(std::string(key), std::move(bytes));
}

void MockStore::remove_file(std::string_view key) {
  if (auto it = files_.find(key); it != files_.end()) files_.erase(it);
}

std::optional<std::string> MockStore::file(std::string_view key) const {
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::size_t MockStore::live_count(std::string_view kind_name) const {
  const auto* records = kind(kind_name);
  if (!records) return 0;
  std::size_t n = 0;
  for (const auto& [id, entry] : *records) {
    const auto& r = entry.record;
    // Any non-null "deleted_at", even 0, marks a record as deleted. A record that is not an object
    // has no such field and counts as live.
    const auto it = r.is_object() ? r.find("deleted_at") : r.end();
    if (!r.is_object() || it == r.end() || it->is_null()) ++n;
  }
  return n;
}

std::size_t MockStore::files_with_prefix(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& [key, body] : files_)
    if (key.starts_with(prefix)) ++n;
  return n;
}

std::optional<nlohmann::json> MockStore::file_json(std::string_view key) const {
  auto body = file(key);
  if (!body) return std::nullopt;
  // With exceptions turned off, bad text yields a discarded value. A file holding the literal null
  // is valid and comes back as a JSON null, not as none.
  auto value = json::parse(*body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Null until the first save of that kind. The pointer refers to the live map, so later saves show
// through it.
const std::map<std::string, StoredRecord, std::less<>>* MockStore::kind(std::string_view kind) const {
  auto it = records_.find(kind);
  return it == records_.end() ? nullptr : &it->second;
}

// ---- Helpers --------------------------------------------------------------------------------

json to_wire(const json& record) {
  if (!record.is_object()) return record;
  // Works on a copy because the stored times must stay numbers: push_one compares them through
  // field_i64, which ignores text.
  json out = record;
  for (auto& [name, value] : out.items()) {
    const bool timed = name.ends_with("_at") || name == "snoozed_until";
    if (timed && fits_i64(value)) value = std::to_string(value.get<std::int64_t>());
  }
  return out;
}

// Pairs without "=" are skipped, and "limit=" gives an empty text rather than none. From
// "a&cursor=7&cursor=9" the cursor is "7".
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (true) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    if (auto eq = pair.find('='); eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string not_found_reply() { return R"({"error":{"code":"not_found","message":"No such thing."}})"; }

std::optional<AccountReply> mock_account_route(MockStore& store, std::string_view method,
                                               std::string_view target, std::string_view body) {
  const auto q = target.find('?');
  const std::string_view path = target.substr(0, q);
  // Without the npos test, q + 1 would wrap to 0 and the whole target would be taken as the query.
  const std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
  const auto s = segments_of(path);
  if (s.empty() || s[0] != "v1") return std::nullopt;

  if (s.size() == 2 && s[1] == "me") {
    if (method == "GET")
      return AccountReply{200, compact(json{
                                   {"user", {{"id", kMockUserId}, {"role", "user"}}},
                                   {"plan", {{"name", "Pro"}}},
                                   {"usage", {{"three_d", {{"limit", 1}, {"used", 0}, {"left", 1}}}}},
                               })};
    // Acknowledged without storing the body, as is the device call below.
    if (method == "PATCH") return ok_reply();
    return std::nullopt;
  }
  if (s.size() == 2 && s[1] == "devices" && method == "POST") return ok_reply();
  if (s.size() == 3 && s[1] == "sync") {
    if (method == "GET") return AccountReply{200, compact(pull(store, s[2], query))};
    if (method == "POST") return AccountReply{200, compact(push(store, s[2], body))};
    return std::nullopt;
  }
  if (s.size() == 3 && s[1] == "explanations" && method == "GET") {
    auto item = store.get("explanations", s[2]);
    // An explanation needs both a record and a file under "answers/{id}", the key that a PUT to
    // "/v1/files/answers/{id}" fills. If either is missing the reply is 404.
    auto answer = store.file(fmt::format("answers/{}", s[2]));
    if (!item || !answer) return AccountReply{404, not_found_reply()};
    return AccountReply{200, compact(json{{"item", to_wire(*item)}, {"answer", lossy_text(*answer)}})};
  }
  if (s.size() == 4 && s[1] == "files") {
    const std::string key = fmt::format("{}/{}", s[2], s[3]);
    if (method == "GET") {
      auto bytes = store.file(key);
      if (!bytes) return AccountReply{404, not_found_reply()};
      return AccountReply{200, std::move(*bytes)};
    }
    if (method == "PUT") {
      store.put_file(key, std::string(body));
      // The key in the reply carries a "u/{user}/" prefix that the store's own key lacks, so it
      // cannot be passed to file() as it stands.
      return AccountReply{
          200, compact(json{{"key", fmt::format("u/{}/{}", kMockUserId, key)}, {"bytes", body.size()}})};
    }
    if (method == "DELETE") {
      // Removing an absent file does nothing, so a repeated DELETE is answered with ok too.
      store.remove_file(key);
      return ok_reply();
    }
  }
  return std::nullopt;
}

// ---- Referral status ------------------------------------------------------------------------

json referral_friend(int i, std::int64_t now_ms) {
  static constexpr std::string_view kNames[] = {"Asha", "Rohan", "Meera", "Kabir"};
  // Friend 0 is the pending one and has a null "qualified_at". For i = 2, acceptance lies
  // 5,400,000 ms (90 minutes) before `now_ms` and qualification 2,700,000 ms (45 minutes).
  const bool qualified = i != 0;
  return json{
      {"name", kNames[static_cast<std::size_t>(i) % 4]},
      {"status", qualified ? "qualified" : "pending"},
      {"reason", nullptr},
      {"accepted_at", now_ms - std::int64_t{i} * 2'700'000},
      {"qualified_at", qualified ? json(now_ms - std::int64_t{i} * 1'350'000) : json(nullptr)},
  };
}

// The counts and sums are literals that have to be kept in step by hand. Six earned at 2500 split
// into one full block of four, 10000 claimable, and two locked, 5000, which leaves two more to the
// next unlock. "joined_at" lies five days back.
json referral_status(std::int64_t now_ms) {
  json friends = json::array();
  for (int i = 0; i < 4; ++i) friends.push_back(referral_friend(i, now_ms));
  return json{
      {"program",
       {{"enabled", true},
        {"reward_minor", 2500},
        {"currency", "INR"},
        {"block_size", 4},
        {"block_minor", 10000},
        {"qualify_within_days", 30},
        {"new_account_days", 7},
        {"only_for", "Students of colleges in India"},
        {"page_url", fmt::format("{}/students/", kWebSite)},
        {"terms_url", fmt::format("{}/students/terms/", kWebSite)}}},
      {"invited", nullptr},
      {"member",
       {{"code", "K7MPQ3"},
        {"link", fmt::format("{}/r/K7MPQ3", kWebSite)},
        {"status", "active"},
        {"joined_at", now_ms - 432'000'000},
        {"college_name", nullptr},
        {"id_card_needed", true}}},
      {"friends",
       {{"pending", 1}, {"qualified", 6}, {"not_counted", 0}, {"list", std::move(friends)}}},
      {"balance",
       {{"earned_count", 6},
        {"claimable_count", 4},
        {"claimable_minor", 10000},
        {"locked_count", 2},
        {"locked_minor", 5000},
        {"in_claim_minor", 0},
        {"paid_minor", 0},
        {"reversed_count", 0},
        {"next_unlock_in", 2}}},
      {"can_claim", true},
      {"open_claim", nullptr},
      {"claims", json::array()},
  };
}

}  // namespace selftest
