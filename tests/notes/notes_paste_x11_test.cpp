// A picture copied to the clipboard and pasted with Ctrl+V into a new note of the main page,
// in the real program's GTK backend and web view on a display of its own: the note keeps the
// picture the way note HTML keeps pictures, as a data URL written to its content.html, which
// is what a restart reads back. The web view's own paste would keep a "blob:" address that
// names nothing once the page is gone.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "notes/notes_store.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "new_note_script.hpp"

// Xlib last: its macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}


// Puts a picture of 64 x 48 pixels on the clipboard, on the main thread as GTK wants.
void copy_picture() {
  g_main_context_invoke(
      nullptr,
      [](gpointer) -> gboolean {
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
        gdk_pixbuf_fill(picture, 0x2a6df4ff);
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
        g_object_unref(picture);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void press_ctrl_v() {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), v = XKeysymToKeycode(d, XK_v);
  XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(d, v, True, CurrentTime);
  XTestFakeKeyEvent(d, v, False, CurrentTime);
  XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

TEST(NotesPaste, APictureFromTheClipboardIsKeptAsADataUrl) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "Notes";
  auto commands = std::make_shared<lib::Commands>();
  notes::register_commands(*commands);
  framework::Builder b;
  b.manage<notes::NotesState>(notes::load(root));
  auto ready = std::make_shared<std::atomic<bool>>(false);
  b.invoke_handler([commands, ready](framework::App& app, framework::Invoke i, framework::Reply r) {
    if (i.command == "notes_folder") *ready = true;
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

  std::string html;
  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::Ready) {
      user = std::thread([&a, &html, &root, ready] {
        auto window = a.window("main");
        window->show();
        window->focus();
        std::this_thread::sleep_for(1s);  // the page loads
        window->evaluate_script(std::string(notes_test::kNewNote));
        EXPECT_TRUE(test_support::wait_until([&] { return ready->load(); }, "the new note", 30s)) << "no note to paste into";
        std::string id;
        {
          auto store = notes::get_state(a).lock();
          if (!store->notes.empty()) id = store->notes.front().id;
        }
        copy_picture();
        std::this_thread::sleep_for(300ms);
        press_ctrl_v();
        // Saved once the typing pauses.
        test_support::wait_until(
            [&] {
              html = slurp(root / id / "content.html");
              return html.find("<img") != std::string::npos;
            },
            "the pasted picture saved", 20s);
        (void)a.exit(0);
      });
    } else if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) {
      event.prevent_exit();
    }
  });
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
  EXPECT_NE(html.find("<img src=\"data:image/png;base64,"), std::string::npos) << html;
  EXPECT_EQ(html.find("blob:"), std::string::npos) << html;
}

}  // namespace
