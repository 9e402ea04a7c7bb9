#pragma once
// The application's commands: the fixed table of every command the pages may call (name,
// kind, arguments) and the handlers that modules add to it. lib::invoke_handler dispatches
// a call through it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace lib {

enum class CommandKind { Immediate, Task, Inline };

enum class ArgKind {
  Text,
  OptionalText,
  Bool,
  OptionalBool,
  Whole,          // a whole number >= 0
  OptionalWhole,
  Any,            // any JSON value, read by the handler
  Record,         // an object or list whose fields the handling module reads
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;  // in the order they are read
};

// All commands, in table order.
const std::vector<CommandSpec>& command_specs();
const CommandSpec* find_spec(std::string_view name);

// The arguments of one call after the dispatcher read them by the table: every argument of
// a primitive kind has its kind, absent optionals (missing or null) are absent. Asking for a
// key the command's table entry does not list is a programming fault and aborts.
class Args {
 public:
  Args(const CommandSpec& spec, framework::Json payload);

  const std::string& command() const { return command_; }
  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_bool(std::string_view key) const;
  std::uint64_t whole(std::string_view key) const;
  std::optional<std::uint64_t> optional_whole(std::string_view key) const;
  // Any and Record arguments as sent (null when an optional one is absent).
  const framework::Json& json(std::string_view key) const;

  // The reply text for an argument whose value a handler could not read as its record:
  // "invalid args `{key}` for command `{name}`: {cause}".
  std::string invalid(std::string_view key, std::string_view cause) const;

 private:
  const framework::Json& value(std::string_view key, ArgKind expect) const;
  const CommandSpec* spec_;
  std::string command_;
  framework::Json payload_;
};

// Runs on the main thread and returns the reply.
using ImmediateHandler =
    std::function<framework::CommandResult(framework::App&, const framework::Invoke&, const Args&)>;
// Runs on the runtime's pool for blocking work; may take long; returns the reply.
using TaskHandler = ImmediateHandler;
// Owns the reply itself: for handlers that finish later from elsewhere.
using ReplyHandler =
    std::function<void(framework::App&, const framework::Invoke&, const Args&, framework::Reply)>;

class Commands {
 public:
  // Adds the handler of a command of the table. The name must be in the table with a
  // matching kind (Immediate/Inline for immediate and deferred, Task for task); adding a
  // name twice or one not in the table aborts at start.
  void immediate(std::string_view name, ImmediateHandler handler);
  void task(std::string_view name, TaskHandler handler);
  void deferred(std::string_view name, ReplyHandler handler);

  bool has_handler(std::string_view name) const;

  // lib::invoke_handler: false when the name has no handler (the framework then answers
  // "Command {} not found"); otherwise reads the arguments and replies exactly once.
  bool dispatch(framework::App& app, framework::Invoke invoke, framework::Reply reply) const;

 private:
  std::map<std::string, ReplyHandler, std::less<>> handlers_;
};

}  // namespace lib
