#include "base/replies.hpp"

namespace ipc {

using framework::CommandResult;
using framework::Json;

CommandResult respond_notion_status(const Result<Json>& r) {
  return respond(r, [](const Json& status) { return status; });
}
CommandResult respond_update_status(const Result<Json>& r) {
  return respond(r, [](const Json& status) { return status; });
}
CommandResult respond_optional_string(const Result<std::optional<std::string>>& r) {
  return respond(r, [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); });
}
CommandResult respond_integer(const Result<std::uint64_t>& r) {
  return respond(r, [](std::uint64_t n) { return Json(n); });
}

void respond_notion_status(const framework::Reply& reply, const Result<Json>& r) {
  reply.send(respond_notion_status(r));
}
void respond_update_status(const framework::Reply& reply, const Result<Json>& r) {
  reply.send(respond_update_status(r));
}
void respond_optional_string(const framework::Reply& reply,
                             const Result<std::optional<std::string>>& r) {
  reply.send(respond_optional_string(r));
}
void respond_integer(const framework::Reply& reply, const Result<std::uint64_t>& r) {
  reply.send(respond_integer(r));
}

}  // namespace ipc
