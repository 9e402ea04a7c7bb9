#pragma once
// The application's commands: the fixed table of every command the pages may call (name,
// kind, arguments) and the handlers that modules add to it. lib::invoke_handler dispatches
// a call through it.
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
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
  OptionalRecord,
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
  // Takes the payload as it is, unchecked (a payload that is not an object counts as one
  // without keys); read() is the checked way in.
  Args(const CommandSpec& entry, framework::Json payload);

  // Reads every argument of `entry` from `payload` in table order. The first one that is
  // missing or of the wrong kind ends the reading with the reply text
  // "invalid args `{key}` for command `{name}`: {cause}". Keys the table does not list are
  // ignored.
  static std::expected<Args, std::string> read(const CommandSpec& entry, framework::Json payload);

  const CommandSpec& entry() const { return *entry_; }
  const std::string& command() const { return command_; }
  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_bool(std::string_view key) const;
  std::uint64_t whole(std::string_view key) const;
  std::optional<std::uint64_t> optional_whole(std::string_view key) const;
  // Any and Record arguments as sent (null when an optional one is absent).
  const framework::Json& json(std::string_view key) const;
  // Whether an argument of any kind was given (present and not null).
  bool has(std::string_view key) const;

  // The reply text for an argument whose value a handler could not read as its record:
  // "invalid args `{key}` for command `{name}`: {cause}".
  std::string invalid(std::string_view key, std::string_view cause) const;

 private:
  // The argument's value, null when absent; aborts when `key` is not an argument of the
  // command or not of one of the kinds `accepts` names.
  const framework::Json& value(std::string_view key, std::initializer_list<ArgKind> accepts) const;
  const CommandSpec* entry_;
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
  // The commands of the table that have no handler yet, in table order.
  std::vector<std::string_view> missing_handlers() const;

  // lib::invoke_handler: false when the name has no handler (the framework then answers
  // "Command {} not found"); otherwise reads the arguments and replies exactly once.
  // Immediate and deferred handlers run at once on the calling (main) thread; task
  // handlers run on the runtime's blocking pool and read their arguments there. The call's
  // payload is moved into the Args, so handlers read arguments through them, not through
  // Invoke::args. A success value that cannot be written as JSON (text that is not UTF-8)
  // is replied as a failure with the writer's message; an exception escaping a handler is
  // logged and replied as a failure.
  bool dispatch(framework::App& app, framework::Invoke invoke, framework::Reply reply) const;

 private:
  struct Entry {
    const CommandSpec* entry = nullptr;
    bool task = false;
    ReplyHandler run;
  };
  void add(std::string_view name, bool task, ReplyHandler run);
  std::map<std::string, Entry, std::less<>> handlers_;
};

}  // namespace lib
