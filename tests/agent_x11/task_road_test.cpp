// The task road in the real program on a display of its own: the application as the
// program builds it, on the GTK backend with the packed pages, its stores in the test's own
// home. A marking is started, a stroke is drawn on the mark page with real pointer input,
// the request is typed into the page's ask box, the planner (a local server) answers with a
// plan for a note, the task page shows it, its "Yes, do it" button is clicked, and the note
// is read back from the notes folder on disk.
//
// The test plays the user from a thread of its own while the main loop runs; what it reads
// of a page it reads from the page's document.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../integration_x11/display_support.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "marking/mark.hpp"
#include "platform/linux/desktop_access.hpp"
#include "platform/ocr.hpp"
#include "platform/paths.hpp"
#include "platform/screen.hpp"
#include "server/local_server.hpp"
#include "server/server.hpp"
#include "services/main_window.hpp"
#include "shell/lib.hpp"
#include "support/page_script.hpp"
#include "support/road.hpp"

using framework::Json;

namespace {

constexpr const char* kTyped = "make a note called groceries: milk, eggs";

std::string plan_reply() {
  const std::string plan =
      R"({"kind":"task","title":"Grocery note","say":"A note is saved.","reason":"",)"
      R"("steps":[{"action":"note","url":"","app":"","to":"","subject":"","title":"groceries",)"
      R"("text":"milk, eggs","start":"","end":""}]})";
  Json reply = {{"content", Json::array({{{"type", "text"}, {"text", plan}}})},
                {"stop_reason", "end_turn"}};
  return reply.dump();
}

// Polls `done` from the test's thread; the main loop goes on meanwhile. Generous, since
// the web processes start slowly on a busy machine.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// ---- The pages' documents ----------------------------------------------------------------------

// Runs `body` (a function body that returns a value) in the document of `page` and gives
// back what it returned; none when the page is not there or the script failed.
std::optional<Json> in_page(framework::App& app, const std::string& page, const std::string& body) {
  auto text = test_support::string_in_page(app, page,
                                           "JSON.stringify((() => {" + body + "})() ?? null)");
  if (!text) return std::nullopt;
  try {
    return Json::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What the task card shows, read from its document.
constexpr const char* kReadCard = R"JS(
  const q = (s) => document.querySelector(s);
  const texts = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
  if (!q('.card')) return null;
  return {
    title: q('.title')?.textContent ?? null,
    context: q('.context')?.textContent ?? null,
    say: q('.say')?.textContent ?? null,
    label: q('.draft-label')?.textContent ?? null,
    draft: q('.draft-text')?.value ?? null,
    lines: texts('.list .line span:last-child'),
    notes: texts('.list .note span:last-child'),
    buttons: texts('.foot button'),
    result: q('.result')?.textContent ?? null,
    ok: !!q('.result.ok'),
  };
)JS";

// ---- Pointer input -----------------------------------------------------------------------------

class Pointer {
 public:
  Pointer() : c_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Pointer() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }
  void button(bool down) { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1); }
  bool move(int x, int y) {
    fake(XCB_MOTION_NOTIFY, 0, x, y);
    return eventually(
        [&] {
          auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
          const bool there = r && r->root_x == x && r->root_y == y;
          std::free(r);
          return there;
        },
        std::chrono::seconds(10));
  }

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, std::int16_t(x),
                        std::int16_t(y), 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

// ---- The notes folder --------------------------------------------------------------------------

std::vector<Json> notes_on_disk() {
  std::vector<Json> out;
  const auto root = platform::paths::data_dir(config::kIdentifier) / "Notes";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    std::ifstream in(entry.path() / "note.json");
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    out.push_back(Json::parse(text.str(), nullptr, false));
  }
  return out;
}

// ---- The road ----------------------------------------------------------------------------------

void walk_the_road(framework::App& app, testing_server::LocalServer& server) {
  // Setup has run once the loop takes a task.
  ASSERT_TRUE(app.on_main([] {}));
  ASSERT_TRUE(eventually([&] { return mark::is_page_ready(app); })) << "the mark page never loaded";
  ASSERT_TRUE(eventually([&] { return in_page(app, "/task.html", "return !!window.__BRISKLET__;") == Json(true); }))
      << "the task page never loaded";
  ASSERT_TRUE(notes_on_disk().empty());

  // Another program's window, where the user was working: the task is typed about it, over
  // our own windows.
  display_test::Child other({PROBE_WINDOW});
  ASSERT_TRUE(other.wait_line("ready", std::chrono::milliseconds(20000)));
  ASSERT_TRUE(app.on_main([&app] { lib::show_main_window(app); }));
  auto main_window = app.window("main");
  ASSERT_TRUE(main_window);
  ASSERT_TRUE(eventually([&] {
    auto list = platform::desktop_access()->windows();
    return !list.empty() && list.front().pid == std::uint32_t(::getpid());
  }, std::chrono::seconds(20))) << "our main window never came in front of the other program's";

  // A marking without a stroke, as the shortcut starts one: the mark page over the display.
  auto begun = mark::begin_marking(app);
  ASSERT_TRUE(begun) << begun.error();
  auto mark_window = app.window("mark");
  ASSERT_TRUE(mark_window);
  auto monitors = app.monitors();
  ASSERT_FALSE(monitors.empty());
  const framework::Rect display = monitors.front().frame;
  ASSERT_TRUE(eventually([&] {
    return mark_window->is_visible() &&
           in_page(app, "/mark.html", "return [innerWidth, innerHeight];") ==
               Json::array({int(display.width), int(display.height)});
  })) << "the mark window never covered the display";

  // The stroke, drawn on the page with the mouse, once the pointer reaches the page (the
  // window manager maps the window a moment after it is shown).
  ASSERT_EQ(in_page(app, "/mark.html", R"JS(
    window.__pointerSeen = 0;
    addEventListener('pointermove', () => window.__pointerSeen++, true);
    return true;
  )JS"), Json(true));
  Pointer pointer;
  ASSERT_TRUE(pointer.ok());
  int jiggle = 0;
  ASSERT_TRUE(eventually([&] {
    pointer.move(400 + (jiggle++ % 2), 300);
    auto seen = in_page(app, "/mark.html", "return window.__pointerSeen;");
    return seen && seen->is_number() && seen->get<int>() > 0;
  })) << "the pointer never reached the mark page";
  ASSERT_TRUE(pointer.move(400, 300));
  pointer.button(true);
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(pointer.move(400 + i * 50, 300 + i * 15));
  pointer.button(false);
  ASSERT_TRUE(eventually([&] { return mark::marks_done(app) == 1; }))
      << "the stroke never reached mark_done; the page says: "
      << in_page(app, "/mark.html", "return document.querySelector('.ask .note').textContent;")
             .value_or(Json()).dump();
  ASSERT_TRUE(eventually([&] {
    return in_page(app, "/mark.html", "return getComputedStyle(document.querySelector('.ask')).display;") ==
           Json("block");
  })) << "the ask box never showed";

  // The request, typed into the ask box and sent with Enter as the page listens for it.
  auto typed = in_page(app, "/mark.html", fmt::format(R"JS(
    const input = document.querySelector('.ask input');
    input.focus();
    input.value = {};
    input.dispatchEvent(new Event('input', {{ bubbles: true }}));
    input.dispatchEvent(new KeyboardEvent('keydown', {{ key: 'Enter', bubbles: true, cancelable: true }}));
    return document.activeElement === input;
  )JS", Json(kTyped).dump()));
  ASSERT_EQ(typed, Json(true));

  // The planned card.
  std::optional<Json> card;
  ASSERT_TRUE(eventually([&] {
    card = in_page(app, "/task.html", kReadCard);
    if (!card || card->is_null()) return false;
    for (const auto& b : (*card)["buttons"])
      if (b.get<std::string>().starts_with("Yes, do it")) return true;
    return false;
  })) << "the task page never showed the plan; last: " << (card ? card->dump() : "nothing");
  EXPECT_EQ((*card)["title"], "Grocery note");
  // Where the task was typed: the other program's window, never one of ours.
  EXPECT_EQ((*card)["context"], "probe_window \u00B7 Probe window");
  EXPECT_EQ((*card)["say"], "A note is saved.");
  EXPECT_EQ((*card)["label"], "Note (you can edit it here)");
  EXPECT_EQ((*card)["draft"], "milk, eggs");
  EXPECT_EQ((*card)["lines"], Json::array({"A new note in brisklet Notes: \u201Cgroceries\u201D."}));
  EXPECT_EQ((*card)["notes"], Json::array());
  EXPECT_EQ((*card)["buttons"], Json::array({"Cancel", "Copy", "Yes, do it Ctrl \u21B5"}));
  auto task_window = app.window("task");
  ASSERT_TRUE(task_window);
  EXPECT_TRUE(task_window->is_visible());
  // Placed on the marked display, whole.
  EXPECT_TRUE(eventually([&] {
    const auto f = task_window->frame();
    return f.width > 0 && f.x >= display.x && f.y >= display.y &&
           f.x + f.width <= display.x + display.width && f.y + f.height <= display.y + display.height;
  }, std::chrono::seconds(10))) << task_window->frame().x << "," << task_window->frame().y;

  auto planned = server.requests("POST", "/v1/claude/messages");
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].raw_query, "kind=task_plan");
  EXPECT_EQ(planned[0].header("Authorization"), "Bearer test-token");
  auto sent = Json::parse(planned[0].body, nullptr, false);
  ASSERT_TRUE(sent.is_object()) << planned[0].body;
  const std::string message = sent.value(Json::json_pointer("/messages/0/content"), std::string());
  EXPECT_TRUE(message.starts_with(fmt::format("<task>{}</task>", kTyped))) << message;
  EXPECT_NE(message.find("App: probe_window"), std::string::npos) << message;
  EXPECT_EQ(message.find("App: main"), std::string::npos) << message;
  EXPECT_TRUE(notes_on_disk().empty()) << "nothing happens until the user says yes";

  // "Yes, do it".
  auto clicked = in_page(app, "/task.html", R"JS(
    const yes = [...document.querySelectorAll('.foot button')].find((b) => b.textContent.startsWith('Yes, do it'));
    if (!yes) return false;
    yes.click();
    return true;
  )JS");
  ASSERT_EQ(clicked, Json(true));
  ASSERT_TRUE(eventually([&] {
    card = in_page(app, "/task.html", kReadCard);
    return card && card->is_object() && (*card)["ok"] == true;
  })) << "the steps never finished; last: " << (card ? card->dump() : "nothing");
  EXPECT_EQ((*card)["result"], "Saved in brisklet Notes.");
  EXPECT_EQ((*card)["buttons"], Json::array({"Done"}));

  auto notes = notes_on_disk();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "groceries");
  EXPECT_EQ(notes[0]["body"], "milk, eggs");
  EXPECT_EQ(server.requests("POST", "/v1/claude/messages").size(), 1u);
}

TEST(TaskRoad, TypedNoteIsPlannedShownConfirmedAndSaved) {
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  ::setenv("BRISKLET_TOKEN", "test-token", 1);
  testing_server::LocalServer server;
  server.on("POST", "/v1/claude/messages", testing_server::Reply{200, plan_reply()});
  server::set_base_url_override(server.url());

  // The desktop's facilities as the program installs them (the key grabs and the Super-drag
  // are not needed here).
  platform::install_desktop_access(platform::x11::open_desktop_access());
  auto screen = platform::x11::open_screen();
  ASSERT_TRUE(screen) << screen.error();
  platform::install_screen(*screen);
  auto recognizer = platform::tess::open_recognizer();
  ASSERT_TRUE(recognizer) << recognizer.error();
  platform::install_text_recognizer(*recognizer);

  auto options = test_support::road_options();
  options.clipboard = framework::gtk::make_clipboard;
  auto built = test_support::build_program(options);
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);

  auto code = test_support::run_with_road(
      *app, [&server](framework::App& a) { walk_the_road(a, server); });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);

  app.reset();
  platform::install_text_recognizer(nullptr);
  platform::install_screen(nullptr);
  platform::install_desktop_access(nullptr);
  server::set_base_url_override("");
}

}  // namespace
