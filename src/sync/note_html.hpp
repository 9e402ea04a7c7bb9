#pragma once
// A note's formatted text travels as a file of its own: its format, the rule that says
// whether a fetched file belongs to the note version at hand, and the process-wide map of
// notes whose formatted text is still to come.
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "sync/rows.hpp"
#include "sync/transport.hpp"

namespace lib {
class Commands;
}

namespace sync_ {

std::string note_file_path(std::string_view note_id);
// The compact file text: {"brisklet":"note-html","html","note","updated_at","v":1}.
std::string note_html_file(std::string_view note_id, std::int64_t updated_at, std::string_view html);
std::expected<std::optional<std::string>, ServerError> fetch_note_html(std::uint16_t status,
                                                                      std::string_view body,
                                                                      std::string_view note_id,
                                                                      std::int64_t expected_ms);
// True when a file or note stamped `have` belongs to the version stamped `wanted`: the same
// milliseconds, or a whole second at most 999 ms earlier (records keep whole seconds).
bool same_version(std::int64_t have, std::int64_t wanted);

class PendingGuard {
 public:
  std::map<std::string, std::int64_t>& operator*() const { return *map_; }
  std::map<std::string, std::int64_t>* operator->() const { return map_; }

 private:
  friend PendingGuard lock_pending_html();
  PendingGuard(std::unique_lock<std::mutex> lock, std::map<std::string, std::int64_t>* map)
      : lock_(std::move(lock)), map_(map) {}
  std::unique_lock<std::mutex> lock_;
  std::map<std::string, std::int64_t>* map_;
};
PendingGuard lock_pending_html();
bool is_note_html_pending(std::string_view note_id);
void forget_pending_html(const std::string& note_id);

std::optional<std::string> note_text_to_fetch(const Row& row, const LocalRows& local, const SeenMap& seen);
bool is_bare_deletion(std::string_view kind, const Row& row);

// note_html_now (answered true when the text was fetched and stored now).
bool note_html_now(framework::App& app, std::string_view id);

}  // namespace sync_
