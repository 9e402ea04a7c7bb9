/*
 * Holds the table of commands with their typed arguments, checks each call's JSON payload against
 * it and routes the call to its handler. Dispatch finds the handler and runs it on the calling
 * thread or posts it to the runtime, and in both cases the payload is first turned into checked
 * Args. A bad call is answered with a failed reply, whereas a mismatch between the table, the
 * registrations and the handler code ends the process. Success values are checked for writable
 * text before they are sent. Registration must be finished before calls arrive from other threads,
 * since neither side takes a lock here.
 */
#include "base/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "framework/log.hpp"

namespace lib {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::commands";

using K = CommandKind;
using A = ArgKind;

// One-letter names keep the table rows short. Only Task changes how dispatch runs a command;
// Immediate and Inline both run on the calling thread.
constexpr CommandKind I = K::Immediate;
constexpr CommandKind T = K::Task;
constexpr CommandKind N = K::Inline;

// Names must be unique, because find_spec returns a single row per name. Rows may stand in any
// order, but the order of arguments within a row decides which error a call with several bad
// arguments gets. An argument's key must match the payload's key exactly.
std::vector<CommandSpec> build_specs() {
  return {
      // Application shell
      {"copy_text", I, {{"text", A::Text}}},
      {"platform_info", I, {}},
      {"notice_dismiss", I, {{"id", A::Text}}},
      {"notices_list", I, {}},
      {"tour_event", I, {{"msg", A::Any}}},
      {"tour_show", I, {}},
      {"update_check", T, {}},
      {"update_install", I, {}},
      {"update_status", I, {}},
      // Settings, shortcuts and desktop integration
      {"editor_font", I, {}},
      {"login_item", I, {}},
      {"open_accessibility_settings", I, {}},
      {"open_screen_settings", I, {}},
      {"perm_helper_event", I, {{"msg", A::Record}}},
      {"presence_prefs", I, {}},
      {"set_agent_tasks", I, {{"on", A::Bool}}},
      {"set_ask_shortcut", I, {{"keys", A::OptionalText}}},
      {"set_auto_update", I, {{"on", A::Bool}}},
      {"set_editor_font", I, {{"font", A::Record}}},
      {"set_login_item", I, {{"on", A::Bool}}},
      {"set_mark_with_drag", I, {{"on", A::Bool}}},
      {"set_notch",
       I,
       {{"size", A::OptionalText},
        {"open", A::OptionalText},
        {"close", A::OptionalText},
        {"remember", A::OptionalBool},
        {"dot", A::OptionalBool},
        {"sort", A::OptionalText}}},
      {"set_pill_on", I, {{"on", A::Bool}}},
      {"set_presence_prefs", I, {{"prefs", A::Record}}},
      {"set_reminder_prefs", I, {{"prefs", A::Record}}},
      {"set_shortcut", I, {{"kind", A::Text}, {"keys", A::OptionalText}}},
      {"set_shortcuts_on", I, {{"on", A::Bool}}},
      {"shortcut_recording", I, {{"on", A::Bool}}},
      {"shortcuts_list", I, {}},
      // Server client, account and sharing
      {"account_photo", T, {}},
      {"account_status", I, {}},
      {"plan_status", T, {}},
      {"referrals_accept", T, {{"code", A::Text}}},
      {"referrals_cancel", T, {{"id", A::Text}}},
      {"referrals_claim", T, {{"claim", A::Record}}},
      {"referrals_copy", I, {{"text", A::Text}}},
      {"referrals_join", T, {{"confirm", A::Bool}}},
      {"referrals_me", T, {}},
      {"referrals_open", I, {{"url", A::Text}}},
      {"referrals_prompt", T, {}},
      {"share_copy", N, {{"url", A::Text}}},
      {"share_open", N, {{"url", A::Text}}},
      {"share_stop", T, {{"code", A::Text}}},
      {"shares_list", T, {}},
      {"sign_in_email_start", T, {{"email", A::Text}}},
      {"sign_in_email_verify", T, {{"code", A::Text}}},
      {"sign_in_google", T, {}},
      {"sign_out", T, {{"wipe", A::OptionalBool}}},
      // Marking and screen capture
      {"mark_ask", I, {{"question", A::Text}, {"mode", A::OptionalText}}},
      {"mark_done", T, {{"points", A::Record}, {"view", A::Record}}},
      {"mark_hide", I, {{"run", A::OptionalWhole}}},
      {"mark_page_ready", I, {}},
      {"mark_save_text", I, {{"text", A::Text}, {"snippet", A::Bool}}},
      {"mark_text", T, {}},
      {"mark_wants_text", I, {{"question", A::Text}}},
      {"overlay_event", N, {{"msg", A::Any}}},
      {"panel_event", I, {{"msg", A::Any}}},
      {"pill_event", N, {{"event", A::Record}}},
      {"pill_setup", I, {}},
      {"pointer_page_ready", I, {}},
      {"start_marking", I, {}},
      // Asking and explaining
      {"ask_mode_get", I, {}},
      {"ask_mode_pick", I, {{"question", A::Text}, {"marked", A::Bool}, {"mode", A::OptionalText}}},
      {"ask_mode_set", I, {{"mode", A::Text}}},
      {"card_event", N, {{"msg", A::Any}}},
      {"card_quiz", T, {{"question", A::Text}, {"title", A::Text}, {"scene", A::Text}}},
      {"hq_event", N, {{"msg", A::Any}}},
      {"play_sample", T, {{"name", A::Text}}},
      // Explanations, diagrams, history and export
      {"diagrams_commit", I, {}},
      {"diagrams_delete", N, {{"id", A::Text}}},
      {"diagrams_list", I, {}},
      {"diagrams_make", I, {{"question", A::Text}}},
      {"diagrams_make_again", N, {{"id", A::Text}}},
      {"diagrams_open", I, {{"id", A::Text}}},
      {"diagrams_picture", N, {{"id", A::Text}}},
      {"diagrams_undo", I, {}},
      {"export_reply", I, {{"id", A::Whole}, {"ok", A::Bool}, {"value", A::Any}}},
      {"history_clear", I, {}},
      {"history_delete", I, {{"id", A::Text}}},
      {"history_list", I, {{"limit", A::OptionalWhole}}},
      {"history_open", I, {{"id", A::Text}}},
      {"history_thumbnail", I, {{"id", A::Text}}},
      {"library_list", N, {}},
      {"library_open", I, {{"id", A::Text}}},
      {"note_explanation", T, {{"id", A::Text}}},
      // Notes, snippets, reminders and backup
      {"backup_now", T, {}},
      {"backups_info", I, {}},
      {"folder_create", I, {{"name", A::Text}}},
      {"folder_delete", I, {{"id", A::Text}}},
      {"folder_rename", I, {{"id", A::Text}, {"name", A::Text}}},
      {"note_change", I, {{"id", A::Text}, {"change", A::Record}}},
      {"note_content",
       I,
       {{"id", A::Text}, {"length", A::OptionalWhole}, {"from", A::OptionalWhole}, {"token", A::OptionalText}}},
      {"note_copy_text", I, {{"id", A::Text}}},
      {"note_create", I, {{"folder", A::OptionalText}, {"title", A::OptionalText}}},
      {"note_delete", I, {{"id", A::Text}}},
      {"note_discard_if_empty", I, {{"id", A::Text}}},
      {"note_duplicate", I, {{"id", A::Text}}},
      {"note_get", I, {{"id", A::Text}, {"brief", A::OptionalBool}}},
      {"note_html_pending", I, {{"id", A::Text}}},
      {"note_open_link", I, {{"url", A::Text}}},
      {"note_save",
       I,
       {{"id", A::Text},
        {"title", A::OptionalText},
        {"html", A::OptionalText},
        {"text", A::OptionalText},
        {"attachments", A::OptionalRecord},
        {"brief", A::OptionalBool},
        {"token", A::OptionalText},
        {"parts", A::OptionalWhole}}},
      {"note_save_part",
       I,
       {{"id", A::Text},
        {"token", A::Text},
        {"part", A::Whole},
        {"html", A::OptionalText},
        {"text", A::OptionalText}}},
      {"notes_all", I, {}},
      {"notes_list",
       T,
       {{"view", A::Text}, {"folder", A::OptionalText}, {"offset", A::Whole}, {"limit", A::Whole}}},
      {"notes_empty_trash", I, {}},
      {"notes_folder", I, {}},
      {"open_backups", I, {}},
      {"reminder_add", I, {{"edit", A::Record}}},
      {"reminder_complete", I, {{"id", A::Text}, {"done", A::Bool}}},
      {"reminder_delete", I, {{"id", A::Text}}},
      {"reminder_edit", I, {{"id", A::Text}, {"edit", A::Record}}},
      {"reminder_prefs", I, {}},
      {"reminder_snooze", I, {{"id", A::Text}, {"until", A::Text}}},
      {"reminders_all", I, {}},
      {"reminders_clear_completed", I, {}},
      {"set_backups", I, {{"on", A::Bool}, {"keep", A::Whole}}},
      {"snippet_copy", I, {{"id", A::Text}}},
      {"snippet_create", I, {{"edit", A::OptionalRecord}}},
      {"snippet_delete", I, {{"id", A::Text}}},
      {"snippet_discard_if_empty", I, {{"id", A::Text}}},
      {"snippet_duplicate", I, {{"id", A::Text}}},
      {"snippet_edit", I, {{"id", A::Text}, {"edit", A::Record}}},
      {"snippet_restore", I, {{"snippet", A::Record}}},
      {"snippet_save_file", I, {{"id", A::Text}, {"name", A::Text}}},
      {"snippets_all", I, {}},
      // Sync and import
      {"note_html_now", T, {{"id", A::Text}}},
      {"sync_now", I, {}},
      {"sync_previous_items", I, {{"send", A::Bool}}},
      {"sync_previous_unsent", I, {}},
      {"sync_sign_out_check", T, {}},
      {"sync_status", I, {}},
      // Task agent and Notion
      {"notion_connect", T, {{"secret", A::Text}, {"link", A::Text}}},
      {"notion_disconnect", N, {}},
      {"notion_status", I, {}},
      {"task_event", I, {{"event", A::Record}}},
      // Self-test
      {"selftest_event", I, {{"name", A::Text}}},
  };
}

// For mistakes in the program, not in a call: it writes to stderr and aborts, so nothing after it
// runs. Callers count on that, as value() does when it goes on to use the iterator it has just
// tested.
[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "commands: %s\n", what.c_str());
  std::abort();
}

// What a wrong value is, in the words a page's developer knows from JSON readers.
std::string describe(const framework::Json& v) {
  using VT = framework::Json::value_t;
  switch (v.type()) {
    case VT::null:
      return "null";
    case VT::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case VT::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case VT::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case VT::number_float:
      // The JSON spelling keeps the fraction, so 2.0 is shown as `2.0` and can be told from the
      // integer 2.
      return fmt::format("floating point `{}`", v.dump());
    case VT::string:
      // By default dump throws on text that is not UTF-8. Replacing the bad bytes keeps the error
      // message from throwing, which matters because run_call reads the arguments outside its try
      // block.
      return "string " + v.dump(-1, ' ', false, framework::Json::error_handler_t::replace);
    case VT::object:
      return "map";
    case VT::array:
      return "sequence";
    case VT::binary:
      return "byte array";
    case VT::discarded:
      break;
  }
  return "a value";
}

// For example, true given for a text argument yields "invalid type: boolean `true`, expected a
// string".
std::string invalid_type(const framework::Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// Checks one present, non-null-or-required value against its kind; the cause on failure.
std::optional<std::string> check(ArgKind kind, const framework::Json& v) {
  // An optional kind shares the rule of its required twin, so null is refused here for both.
  // Callers must deal with an allowed null before they ask. Only Any accepts null.
  switch (kind) {
    case A::Text:
    case A::OptionalText:
      if (v.is_string()) return std::nullopt;
      return invalid_type(v, "a string");
    case A::Bool:
    case A::OptionalBool:
      if (v.is_boolean()) return std::nullopt;
      return invalid_type(v, "a boolean");
    case A::Whole:
    case A::OptionalWhole:
      // A parsed non-negative number is stored as unsigned, but a Json built from a signed C++
      // integer is not, so a signed value of zero or more is accepted below as well. -1 gets the
      // "invalid value" message, and 1.0 is refused as a floating point number.
      if (v.is_number_unsigned()) return std::nullopt;
      if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0) return std::nullopt;
        return fmt::format("invalid value: integer `{}`, expected u64", v.get<std::int64_t>());
      }
      return invalid_type(v, "u64");
    case A::Any:
      return std::nullopt;
    case A::Record:
    case A::OptionalRecord:
      // A record may also arrive as an array, so a handler can't assume that it has keys.
      if (v.is_object() || v.is_array()) return std::nullopt;
      return invalid_type(v, "a map or a sequence");
  }
  return std::nullopt;
}

// These kinds may be absent or null. Any is not among them: its key must be present, though its
// value may be null.
bool optional_kind(ArgKind kind) {
  return kind == A::OptionalText || kind == A::OptionalBool || kind == A::OptionalWhole ||
         kind == A::OptionalRecord;
}

// A call to note_get without its id reads "invalid args `id` for command `note_get`: command
// note_get missing required key id".
std::string args_error(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), the same rule
// the JSON writer applies.
bool valid_utf8(std::string_view s) {
  // Read as unsigned, since bytes from 0x80 up would compare as negative where char is signed.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    // Bounds for the second byte only; later bytes always span 0x80 to 0xBF. Four lead bytes
    // narrow them: E0 and F0 raise the lower bound to shut out overlong forms, ED lowers the upper
    // one to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Reached by a stray continuation byte, by C0 and C1, which could only start overlong forms,
      // and by F5 and above.
      return false;
    }
    // Must come before p[1] is read. A text ending in E2 82 has two bytes left where the lead asks
    // for two more after itself, so 2 <= 2 rejects it.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += extra + 1;
  }
  return true;
}

// Walks the whole value, object keys included, because the JSON writer rejects a bad key just as
// it does a bad string. Numbers, booleans and null carry no text and pass.
bool all_text_valid(const framework::Json& v) {
  if (v.is_string()) return valid_utf8(v.get_ref<const std::string&>());
  if (v.is_object()) {
    for (const auto& [key, item] : v.items())
      if (!valid_utf8(key) || !all_text_valid(item)) return false;
    return true;
  }
  if (v.is_array())
    return std::all_of(v.begin(), v.end(), [](const auto& item) { return all_text_valid(item); });
  return true;
}

// A success value whose text cannot be written as JSON becomes a failure carrying the
// writer's own message. Only a value the scan finds suspect is written out here.
framework::CommandResult writable(framework::CommandResult result) {
  // A failure passes through as it is; its error text is not scanned.
  if (!result || all_text_valid(*result)) return result;
  try {
    (void)result->dump();
  } catch (const framework::Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return result;
}

// Shared by direct calls and posted tasks. A payload that does not fit is answered here and the
// handler never runs.
void run_call(framework::App& app, const CommandSpec& entry, const ReplyHandler& run,
              framework::Invoke& invoke, const framework::Reply& reply) {
  // The payload is moved out of invoke, so handlers must take their arguments from Args and not
  // from invoke.args.
  auto args = Args::read(entry, std::move(invoke.args));
  if (!args) {
    reply.fail(std::move(args.error()));
    return;
  }
  // Catches only what the handler throws on this thread before it returns. Work that a deferred
  // handler starts elsewhere has to report its own failures.
  try {
    run(app, invoke, *args, reply);
  } catch (const std::exception& e) {
    framework::log::error(kTarget, "commands: {} broke off: {}", entry.name, e.what());
    reply.fail(fmt::format("Command {} failed. [{}]", entry.name, e.what()));
  } catch (...) {
    framework::log::error(kTarget, "commands: {} broke off", entry.name);
    reply.fail(fmt::format("Command {} failed.", entry.name));
  }
}

}  // namespace

// Built on the first call and never changed afterwards, so pointers to its rows stay valid. The
// name index, the handler entries and Args all keep such pointers.
const std::vector<CommandSpec>& command_specs() {
  static const std::vector<CommandSpec> specs = build_specs();
  return specs;
}

// Sorts pointers instead of the rows, so command_specs() keeps its grouped order while lookup is a
// binary search.
const CommandSpec* find_spec(std::string_view name) {
  static const std::vector<const CommandSpec*> by_name = [] {
    std::vector<const CommandSpec*> out;
    for (const auto& entry : command_specs()) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
  }();
  auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                             [](const CommandSpec* s, std::string_view n) { return s->name < n; });
  // lower_bound gives the first name that is not smaller, which need not be a match: "note" lands
  // on "note_change" and must come back as null.
  return it != by_name.end() && (*it)->name == name ? *it : nullptr;
}

// ---- Args ----

Args::Args(const CommandSpec& entry, framework::Json payload)
    : entry_(&entry), command_(entry.name), payload_(std::move(payload)) {
  // Anything but an object counts as no arguments. A null payload therefore suits a command
  // without required arguments, while other commands report their first missing key.
  if (!payload_.is_object()) payload_ = framework::Json::object();
}

// Checks in table order and stops at the first error. Keys the table does not list are ignored.
std::expected<Args, std::string> Args::read(const CommandSpec& entry, framework::Json payload) {
  // Tested before the constructor, which would replace the bytes with an empty object and turn
  // this into a misleading "missing required key". A command without arguments accepts a bytes
  // payload.
  if (payload.is_binary() && !entry.args.empty()) {
    auto key = entry.args.front().key;
    return std::unexpected(args_error(
        key, entry.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    entry.name, key)));
  }
  Args args(entry, std::move(payload));
  for (const auto& arg : entry.args) {
    auto it = args.payload_.find(arg.key);
    bool missing = it == args.payload_.end();
    // Absent and null mean the same for an optional argument. A required one given as null goes on
    // to check, which accepts it only for Any.
    if (optional_kind(arg.kind) && (missing || it->is_null())) continue;
    if (missing)
      return std::unexpected(
          args_error(arg.key, entry.name,
                     fmt::format("command {} missing required key {}", entry.name, arg.key)));
    if (auto cause = check(arg.kind, *it))
      return std::unexpected(args_error(arg.key, entry.name, *cause));
  }
  return args;
}

// Every typed reader goes through here. Asking for a key the table lacks, or with a reader of
// another kind, is a programming error and aborts even if the caller sent a fitting value. The
// result refers into this Args or to a shared null, so it must not be kept longer than the Args.
const framework::Json& Args::value(std::string_view key,
                                   std::initializer_list<ArgKind> accepts) const {
  static const framework::Json null_value;
  auto arg = std::find_if(entry_->args.begin(), entry_->args.end(),
                          [&](const ArgSpec& a) { return a.key == key; });
  if (arg == entry_->args.end()) fault(fmt::format("{} has no argument {}", entry_->name, key));
  if (std::find(accepts.begin(), accepts.end(), arg->kind) == accepts.end())
    fault(fmt::format("argument {} of {} read as the wrong kind", key, entry_->name));
  auto it = payload_.find(key);
  // An absent key reads as null, which lets the optional readers test for one case instead of two.
  if (it == payload_.end()) return null_value;
  // A value read() did not check (an Args built directly) must still be of its kind.
  if (!it->is_null() && check(arg->kind, *it))
    fault(fmt::format("argument {} of {} was not checked", key, entry_->name));
  return *it;
}

std::string Args::text(std::string_view key) const {
  const auto& v = value(key, {A::Text});
  // value() lets null through, so a required argument is tested once more. After read() this can't
  // fail; it catches an Args built directly without the key.
  if (!v.is_string()) fault(fmt::format("argument {} of {} is missing", key, entry_->name));
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const auto& v = value(key, {A::OptionalText});
  // Only an absent or null value gives nothing. An empty string is still a value, so a handler can
  // tell "not sent" from "sent empty".
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const auto& v = value(key, {A::Bool});
  if (!v.is_boolean()) fault(fmt::format("argument {} of {} is missing", key, entry_->name));
  return v.get<bool>();
}

std::optional<bool> Args::optional_bool(std::string_view key) const {
  const auto& v = value(key, {A::OptionalBool});
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

std::uint64_t Args::whole(std::string_view key) const {
  const auto& v = value(key, {A::Whole});
  // True for signed and unsigned integers alike. Negative ones were already stopped by check, so
  // the conversion to unsigned keeps the value.
  if (!v.is_number_integer()) fault(fmt::format("argument {} of {} is missing", key, entry_->name));
  return v.get<std::uint64_t>();
}

std::optional<std::uint64_t> Args::optional_whole(std::string_view key) const {
  const auto& v = value(key, {A::OptionalWhole});
  if (v.is_null()) return std::nullopt;
  return v.get<std::uint64_t>();
}

// Returns a reference, not a copy. The Args of a call is a local of run_call, so a handler that
// finishes its work later must copy what it needs.
const framework::Json& Args::json(std::string_view key) const {
  return value(key, {A::Any, A::Record, A::OptionalRecord});
}

// Names every kind so that no argument is refused for its kind, but a key the table lacks still
// aborts. An explicit null counts as not given.
bool Args::has(std::string_view key) const {
  return !value(key, {A::Text, A::OptionalText, A::Bool, A::OptionalBool, A::Whole,
                      A::OptionalWhole, A::Any, A::Record, A::OptionalRecord})
              .is_null();
}

// Lets a handler reject a value for reasons of its own in the same wording that read() uses.
std::string Args::invalid(std::string_view key, std::string_view cause) const {
  return args_error(key, command_, cause);
}

// ---- Commands ----

void Commands::add(std::string_view name, bool task, ReplyHandler run) {
  const CommandSpec* entry = find_spec(name);
  if (!entry) fault(fmt::format("{} is not a command of the table", name));
  // A Task command can be registered only through task(), and the other two kinds only through
  // immediate() or deferred(). This keeps a handler marked as a task from running on the calling
  // thread.
  bool is_task = entry->kind == CommandKind::Task;
  if (is_task && !task) fault(fmt::format("{} is a task command", name));
  if (!is_task && task) fault(fmt::format("{} is not a task command", name));
  // emplace leaves an existing entry untouched, so a duplicate shows up as a failed insertion
  // instead of silently replacing the first handler.
  auto [it, inserted] = handlers_.emplace(std::string(name), Entry{entry, task, std::move(run)});
  if (!inserted) fault(fmt::format("{} has two handlers", name));
}

void Commands::immediate(std::string_view name, ImmediateHandler handler) {
  add(name, false,
      [handler = std::move(handler)](framework::App& app, const framework::Invoke& invoke,
                                     const Args& args, framework::Reply reply) {
        // The reply goes out as soon as the handler returns. If it throws instead, nothing has
        // been sent yet and run_call sends the failure.
        reply.send(writable(handler(app, invoke, args)));
      });
}

void Commands::task(std::string_view name, TaskHandler handler) {
  // Differs from immediate() only in the flag, which makes dispatch post the call instead of
  // running it in place.
  add(name, true,
      [handler = std::move(handler)](framework::App& app, const framework::Invoke& invoke,
                                     const Args& args, framework::Reply reply) {
        reply.send(writable(handler(app, invoke, args)));
      });
}

void Commands::deferred(std::string_view name, ReplyHandler handler) {
  add(name, false,
      [handler = std::move(handler)](framework::App& app, const framework::Invoke& invoke,
                                     const Args& args, framework::Reply reply) {
        // The handler may reply from anywhere and at any time: check what it sends there.
        framework::Reply checked(
            [reply](const framework::CommandResult& result) { reply.send(writable(result)); });
        // The wrapped reply holds its own copy of the original and may outlive this call. invoke
        // and args are only references to the caller's objects, so the handler must copy from them
        // before it replies later.
        handler(app, invoke, args, std::move(checked));
      });
}

bool Commands::has_handler(std::string_view name) const {
  return handlers_.find(name) != handlers_.end();
}

// Lists the names in table order. An empty result means that every command of the table has a
// handler.
std::vector<std::string_view> Commands::missing_handlers() const {
  std::vector<std::string_view> out;
  for (const auto& entry : command_specs())
    if (!has_handler(entry.name)) out.push_back(entry.name);
  return out;
}

bool Commands::dispatch(framework::App& app, framework::Invoke invoke,
                        framework::Reply reply) const {
  auto it = handlers_.find(invoke.command);
  // False means that no handler is registered, even if the table knows the name. No reply has been
  // sent then, so the caller has to answer.
  if (it == handlers_.end()) return false;
  const Entry& entry = it->second;
  // The handler runs before dispatch returns, so a slow one holds up the calling thread.
  if (!entry.task) {
    run_call(app, *entry.entry, entry.run, invoke, reply);
    return true;
  }
  // The task keeps its own copy of the handler so that it does not depend on this table
  // outliving the runtime.
  app.runtime().post_blocking(
      [&app, entry = entry.entry, run = entry.run, invoke = std::move(invoke),
       reply = std::move(reply)]() mutable { run_call(app, *entry, run, invoke, reply); });
  // True says only that the call was taken on. A task may not have started yet, and its errors
  // arrive through the reply. The posted call refers to app without owning it, so app must outlive
  // the tasks still waiting.
  return true;
}

}  // namespace lib
