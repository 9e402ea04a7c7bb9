#pragma once
// The mock's side of the account, device, sync and file calls: a small in-memory store of
// pushed records (each stamped with a store-wide revision) and file bodies, the routes that
// read and write it, and the canned referral status.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace selftest {

struct StoredRecord {
  std::uint64_t revision = 0;
  nlohmann::json record;
};

// Records by kind and id, file bodies by "{kind}/{id}", and the last revision handed out.
// Callers hold `mutex` around every call; the routes run under it too.
class MockStore {
 public:
  std::mutex mutex;

  std::optional<nlohmann::json> get(std::string_view kind, std::string_view id) const;
  // Stores the record under its "id" text (empty when missing) with a new revision.
  std::uint64_t save(std::string_view kind, nlohmann::json record);
  void put_file(std::string_view key, std::string bytes);
  void remove_file(std::string_view key);
  std::optional<std::string> file(std::string_view key) const;

  const std::map<std::string, StoredRecord, std::less<>>* kind(std::string_view kind) const;
  // Records of the kind whose "deleted_at" is null or missing.
  std::size_t live_count(std::string_view kind) const;
  // The file under `key` read as JSON; none when it is missing or not JSON.
  std::optional<nlohmann::json> file_json(std::string_view key) const;
  std::size_t files_with_prefix(std::string_view prefix) const;
  std::uint64_t last_revision() const { return last_revision_; }

 private:
  std::map<std::string, std::map<std::string, StoredRecord, std::less<>>, std::less<>> records_;
  std::map<std::string, std::string, std::less<>> files_;
  std::uint64_t last_revision_ = 0;
};

inline constexpr std::string_view kMockUserId = "usr_selftest";

// A reply of the account routes: the status number and the body bytes.
struct AccountReply {
  int status = 200;
  std::string body;
};

// The record as it leaves the mock: top-level integer "…_at" and "snoozed_until" fields as
// decimal text.
nlohmann::json to_wire(const nlohmann::json& record);
// The value of the first "name=value" pair named exactly `name`, not percent-decoded.
std::optional<std::string> query_param(std::string_view query, std::string_view name);
std::string not_found_reply();
// Answers the account, device, sync, explanation and file routes; none for any other
// request. The caller holds the store's lock.
std::optional<AccountReply> mock_account_route(MockStore& store, std::string_view method,
                                               std::string_view target, std::string_view body);

// The canned referral status, with times counted back from `now_ms`.
nlohmann::json referral_status(std::int64_t now_ms);
nlohmann::json referral_friend(int i, std::int64_t now_ms);

}  // namespace selftest
