// Close (Ctrl+W, the app menu's "menu-close" to the main page) in the notes view of the real
// main page, in the real GTK backend and web view on a display of its own: it first closes
// the note that is open there (which asks whether the note is an empty one to throw away),
// and only with no note open does it close the main window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "notes/notes_store.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "new_note_script.hpp"

namespace {

using namespace std::chrono_literals;



TEST(NotesClose, CloseShutsTheOpenNoteBeforeTheWindow) {
  test_support::TempDir dir;
  auto commands = std::make_shared<lib::Commands>();
  notes::register_commands(*commands);
  framework::Builder b;
  b.manage<notes::NotesState>(notes::load(dir.path() / "Notes"));
  auto ready = std::make_shared<std::atomic<bool>>(false);
  auto left = std::make_shared<std::atomic<bool>>(false);
  b.invoke_handler([commands, ready, left](framework::App& app, framework::Invoke i, framework::Reply r) {
    if (i.command == "notes_folder") *ready = true;
    if (i.command == "note_discard_if_empty") *left = true;
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  b.setup([](framework::App& app) -> std::expected<void, std::string> {
    for (const auto& entry : app.context().config.windows)
      if (entry.label == "main")
        if (auto made = app.build_window(entry); !made) return std::unexpected(made.error());
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);

  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::Ready) {
      user = std::thread([&a, ready, left] {
        auto window = a.window("main");
        window->show();
        std::this_thread::sleep_for(1s);  // the page loads
        window->evaluate_script(std::string(notes_test::kNewNote));
        EXPECT_TRUE(test_support::wait_until([&] { return ready->load(); }, "the new note", 30s)) << "no note was opened";
        EXPECT_TRUE(window->is_visible());

        window->emit("menu-close", framework::Json(nullptr));
        EXPECT_TRUE(test_support::wait_until([&] { return left->load(); }, "the note to close", 10s)) << "the note stayed open";
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(window->is_visible()) << "the window closed with a note open";

        window->emit("menu-close", framework::Json(nullptr));
        EXPECT_TRUE(test_support::wait_until([&] { return !window->is_visible(); }, "the window to close", 10s))
            << "with no note open, the window stays";
        (void)a.exit(0);
      });
    } else if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) {
      event.prevent_exit();
    }
  });
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
}

}  // namespace
