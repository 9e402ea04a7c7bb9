#pragma once
// The shared reply shapes of commands: a command's own error passes through unchanged and a
// value goes through its writer. The record writers live beside their records
// (notes/replies.hpp, integration/settings_replies.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "framework/invoke.hpp"
#include "framework/json.hpp"

namespace ipc {

template <class T>
using Result = std::expected<T, std::string>;

template <class T, class Writer>
framework::CommandResult respond(const Result<T>& result, Writer write) {
  if (!result) return std::unexpected(result.error());
  return write(*result);
}

// These come already written by their owners' writers: the Notion status
// {"connected","pageName"} and the update status.
framework::CommandResult respond_notion_status(const Result<framework::Json>& result);
framework::CommandResult respond_update_status(const Result<framework::Json>& result);
// A text as a JSON string, null when there is none.
framework::CommandResult respond_optional_string(const Result<std::optional<std::string>>& result);
// A count as a bare JSON number.
framework::CommandResult respond_integer(const Result<std::uint64_t>& result);

void respond_notion_status(const framework::Reply& reply, const Result<framework::Json>& result);
void respond_update_status(const framework::Reply& reply, const Result<framework::Json>& result);
void respond_optional_string(const framework::Reply& reply,
                             const Result<std::optional<std::string>>& result);
void respond_integer(const framework::Reply& reply, const Result<std::uint64_t>& result);

}  // namespace ipc
