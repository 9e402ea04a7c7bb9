#pragma once
// One command call from a page, and its one reply.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "framework/json.hpp"

namespace framework {

struct Invoke {
  std::string command;
  Json args = Json::object();
  std::string window_label;
  bool page_is_ours = false;
};

using CommandResult = std::expected<Json, std::string>;

// Carries the reply of one call. Exactly one reply reaches the page: the first call to
// send() wins, later ones are ignored, and a Reply dropped without sending answers with a
// failure so the page's promise never hangs. Copyable; copies share the one reply.
class Reply {
 public:
  using Sink = std::function<void(const CommandResult&)>;
  explicit Reply(Sink sink);
  Reply() = default;

  void send(CommandResult result) const;
  void ok(Json value) const { send(std::move(value)); }
  void fail(std::string message) const { send(std::unexpected(std::move(message))); }
  bool sent() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace framework
