// The pill page's two commands: "pill_setup" (what the page needs when it loads) and
// "pill_event" (what the user did in it).
#include <fmt/format.h>

#include <thread>

#include "agent/agent.hpp"
#include "agent/open_request.hpp"
#include "agent/taskcard.hpp"
#include "asking/ask.hpp"
#include "asking/askmode.hpp"
#include "base/commands.hpp"
#include "base/selftest_mode.hpp"
#include "framework/log.hpp"
#include "framework/utf8.hpp"
#include "integration/pill.hpp"
#include "marking/mark.hpp"
#include "notes/links.hpp"
#include "notes/notes_store.hpp"
#include "services/main_window.hpp"
#include "services/notice.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"

namespace pill {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// Both limits count characters, not bytes, so 60 characters of route may take up to 240 bytes of
// UTF-8.
constexpr std::size_t kRouteChars = 60;
constexpr std::size_t kDraftChars = 2000;

// The first `chars` characters of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t chars) {
  // `at` steps over one lead byte and then its continuation bytes (10xxxxxx), so the cut never
  // lands inside a character: "né!" with `chars` 2 stops at byte 3. Text shorter than the limit
  // comes back whole.
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < chars; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// Needs `v` to be an object, which parse_event checks first. A null counts as a wrong type here,
// while optional_text takes it as absent.
std::expected<std::string, std::string> text_member(const Json& v, const char* key) {
  if (!v.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  if (!v[key].is_string())
    return std::unexpected(fmt::format("invalid type: {}, expected a string at `{}`",
                                       v[key].type_name(), key));
  return v[key].get<std::string>();
}

// An absent or null member is a success holding nullopt. The outer failure is kept for a value of
// another type, and an empty string stays a present value.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& v,
                                                                     const char* key) {
  if (!v.contains(key) || v[key].is_null()) return std::optional<std::string>{};
  if (!v[key].is_string())
    return std::unexpected(fmt::format("invalid type: {}, expected a string at `{}`",
                                       v[key].type_name(), key));
  return std::optional<std::string>(v[key].get<std::string>());
}

// Tries three ways in order: a request to open something, an agent task, then a plain question.
// The first that matches takes the text, so changing the order changes where a question ends up.
void route_question(framework::App& app, const PillEvent& e) {
  const auto question = std::string(framework::utf8::trim(e.question));
  if (question.empty()) return;  // the pill stays open
  close(app, false);
  // A mode name that does not parse is no failure: the question goes on with the current mode.
  auto mode = askmode::current(app);
  if (e.mode)
    if (auto parsed = askmode::parse(*e.mode)) mode = *parsed;
  // A match ends the routing even when the opening fails. The user then gets a notice, and the
  // text is not also sent on as a task or a question.
  if (auto target = tasks::parse_open_request(question)) {
    if (auto opened = tasks::open_target(app, *target); !opened) {
      framework::log::warn("brisklet_desktop_lib::ask", "task: {}", opened.error());
      notice::tell(app, "Couldn't open " + target->label, opened.error());
    }
    return;
  }
  // With agentTasksOn off, is_task is not consulted and the text goes on to the plain question.
  // The task card is not given the chosen mode.
  if (settings::load(app).agentTasksOn && agent::is_task(question)) {
    taskcard::start(app, question, false, std::nullopt, {}, {});
    return;
  }
  ask::start_without_mark(app, question, mode);
}

}  // namespace

// Fills just the fields that belong to the event's type and leaves the others at their defaults;
// extra members are ignored. The first bad field ends the parse with its reason, so handle_event
// gets complete events.
std::expected<PillEvent, std::string> parse_event(const Json& v) {
  if (!v.is_object()) return std::unexpected(std::string("expected an object with a \"type\""));
  auto type = text_member(v, "type");
  if (!type) return std::unexpected(type.error());
  PillEvent e;
  e.type = *type;
  // A reference into `e`, so e.type must not be moved from or changed while the comparisons below
  // still use it.
  const auto& t = e.type;
  if (t == "open" || t == "closed" || t == "focus" || t == "close" || t == "notesFolder" ||
      t == "quit")
    return e;
  if (t == "keepOpen") {
    // The flag is required and must be a JSON boolean; 1 or "true" is refused, not converted.
    if (!v.contains("on")) return std::unexpected(std::string("missing field `on`"));
    if (!v["on"].is_boolean())
      return std::unexpected(
          fmt::format("invalid type: {}, expected a boolean at `on`", v["on"].type_name()));
    e.on = v["on"].get<bool>();
    return e;
  }
  if (t == "route") {
    auto r = text_member(v, "route");
    if (!r) return std::unexpected(r.error());
    e.route = std::move(*r);
    return e;
  }
  if (t == "ask") {
    auto q = text_member(v, "question");
    if (!q) return std::unexpected(q.error());
    auto m = optional_text(v, "mode");
    if (!m) return std::unexpected(m.error());
    e.question = std::move(*q);
    e.mode = std::move(*m);
    return e;
  }
  if (t == "mark") {
    auto d = optional_text(v, "draft");
    if (!d) return std::unexpected(d.error());
    e.draft = std::move(*d);
    return e;
  }
  if (t == "openSaved") {
    auto id = text_member(v, "id");
    if (!id) return std::unexpected(id.error());
    e.id = std::move(*id);
    return e;
  }
  if (t == "main") {
    // Both members may be absent, and both may be present; handle_event then lets the note win.
    auto p = optional_text(v, "page");
    if (!p) return std::unexpected(p.error());
    auto n = optional_text(v, "note");
    if (!n) return std::unexpected(n.error());
    e.page = std::move(*p);
    e.note = std::move(*n);
    return e;
  }
  // Unknown types have to be refused here, because the chain in handle_event has no final else.
  return std::unexpected(fmt::format("unknown variant `{}`", t));
}

Json setup_info(framework::App& app) {
  const auto s = settings::load(app);
  const auto size = content_size(s.notchSize);
  const auto g = notch_geometry(app);
  // Without geometry the page gets null here and hasNotch false; the `g &&` test below keeps the
  // empty optional from being read. The saved route is given only while notchRemember is on,
  // otherwise "ask".
  return Json{{"geometry", g ? geometry_json(*g, size) : Json(nullptr)},
              {"route", s.notchRemember ? s.notchRoute : std::string("ask")},
              {"remember", s.notchRemember},
              {"dot", s.notchDot},
              {"sort", s.noteSort},
              {"keys", shortcut::keys_map()},
              {"open", is_open()},
              {"size", s.notchSize},
              {"openMode", s.notchOpen},
              {"closeMode", s.notchClose},
              {"hasNotch", g && g->kind == NotchKind::Real}};
}

// `from` is the label of the window that sent the event; it matters for "quit" alone. A returned
// failure goes back to the page as the command's error.
std::expected<void, std::string> handle_event(framework::App& app, const PillEvent& e,
                                              std::string_view from) {
  const auto& t = e.type;
  if (t == "open") {
    open(app);
  } else if (t == "focus") {
    focus_window(app);
  } else if (t == "close") {
    close(app, true);
  } else if (t == "keepOpen") {
    lock_state()->keep_open = e.on;
  } else if (t == "route") {
    // A self-test run leaves the saved route of the settings as it was.
    if (!selftest::is_active()) {
      auto route = first_chars(e.route, kRouteChars);
      settings::update(app, [&](settings::Settings& s) { s.notchRoute = route; });
    }
  } else if (t == "ask") {
    route_question(app, e);
  } else if (t == "mark") {
    close(app, true);
    // Put before the job below is posted, so the draft is in place when marking starts. A missing
    // draft is put as empty text.
    mark::put_draft(first_chars(framework::utf8::trim(e.draft.value_or("")), kDraftChars));
    // By then the pill has closed and the focus is back where the marking is wanted.
    app.runtime().post_blocking([&app] {
      // The wait runs on the blocking pool, so the command returns at once. When pause answers
      // false, marking is not started.
      if (app.runtime().pause(300ms)) shortcut::spawn_marking(app);
    });
  } else if (t == "notesFolder") {
    close(app, true);
    // Both the state and its open_file function may be missing; either case becomes a failure text
    // for the page, after the pill has already closed.
    auto* openers = app.try_state<notes::LinkOpeners>();
    if (!openers || !openers->open_file)
      return std::unexpected(std::string("The notes folder could not be opened."));
    if (auto opened = openers->open_file(notes::notes_root_text(app)); !opened)
      return std::unexpected(opened.error());
  } else if (t == "quit") {
    // Only the panel itself offers Quit; the zone's page never sends it.
    if (from != "pill") {
      // An ignored quit is logged but answered as a success, so the sending page sees no error.
      framework::log::warn("brisklet_desktop_lib::pill", "notch: quit from {} ignored", from);
      return {};
    }
    // If the orderly exit is refused the process still ends here. std::_Exit runs no destructors
    // or exit handlers, so the log has to be flushed before it.
    if (auto asked = app.exit(0); !asked) {
      framework::log::error("brisklet_desktop_lib::pill", "failed to exit: {}", asked.error());
      framework::log::flush();
      std::_Exit(0);
    }
  } else if (t == "openSaved") {
    close(app, false);
    if (auto opened = ask::open_saved_answer(app, e.id); !opened)
      return std::unexpected(opened.error());
  } else if (t == "main") {
    close(app, false);
    lib::show_main_window(app);
    // The window is shown first, then told what to display: a note if one is given, else the page,
    // or null when the event named neither.
    if (e.note)
      app.emit_to("main", "notes-changed", Json(*e.note));
    else
      app.emit_to("main", "show-page", e.page ? Json(*e.page) : Json(nullptr));
  }
  return {};
}

void register_commands(lib::Commands& commands) {
  commands.immediate("pill_setup", [](framework::App& app, const framework::Invoke&,
                                      const lib::Args&) -> framework::CommandResult {
    return setup_info(app);
  });
  commands.immediate("pill_event", [](framework::App& app, const framework::Invoke& call,
                                      const lib::Args& args) -> framework::CommandResult {
    auto event = parse_event(args.json("event"));
    if (!event) return std::unexpected(args.invalid("event", event.error()));
    // The label comes from the call itself and not from the event's JSON, so what a page writes in
    // its message cannot change which window the quit rule sees.
    if (auto done = handle_event(app, *event, call.window_label); !done)
      return std::unexpected(done.error());
    return nullptr;
  });
}

}  // namespace pill
