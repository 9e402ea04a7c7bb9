// A picture copied to the clipboard and pasted with Ctrl+V into a new note of the main page,
// in the real program's GTK backend and web view on a display of its own: the note keeps the
// picture the way note HTML keeps pictures, as a data URL written to its content.html, which
// is what a restart reads back. The web view's own paste would keep a "blob:" address that
// names nothing once the page is gone. And a paste of a few MB of text: the view ends with
// the caret in sight, and Ctrl+End brings it back there.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/json.hpp"
#include "notes/notes_store.hpp"
#include "support/files.hpp"
#include "support/page_script.hpp"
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

void copy_text(const std::string& text) {
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::string> text(static_cast<std::string*>(data));
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->data(),
                               gint(text->size()));
        return G_SOURCE_REMOVE;
      },
      new std::string(text));
}

void press_ctrl(KeySym key) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), k = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(d, k, True, CurrentTime);
  XTestFakeKeyEvent(d, k, False, CurrentTime);
  XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

void press_ctrl_v() { press_ctrl(XK_v); }

// The main page with a new note open and its text given the keyboard; `user_steps` runs on a
// thread of its own with the app and the new note's id, and the app ends after it.
void with_new_note(const fs::path& root,
                   const std::function<void(framework::App&, const std::string& id)>& user_steps) {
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

  std::thread user;
  auto code = app->run([&](framework::App& a, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::Ready) {
      user = std::thread([&a, &user_steps, ready] {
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
        user_steps(a, id);
        (void)a.exit(0);
      });
    } else if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) {
      event.prevent_exit();
    }
  });
  if (user.joinable()) user.join();
  ASSERT_TRUE(code) << code.error();
}

// Where the caret is against the notes pane that scrolls the note, in points of the page,
// with the text of the line it is in.
struct Caret {
  double top = 0, bottom = 0, pane_top = 0, pane_bottom = 0, scroll = 0;
  std::string line;
  bool in_view() const { return bottom > top && top >= pane_top && bottom <= pane_bottom; }
  bool operator==(const Caret&) const = default;
};

constexpr std::string_view kCaretScript = R"JS((() => {
  const sel = window.getSelection();
  const pane = document.querySelector('.notes-editor-pane');
  if (!sel || sel.rangeCount === 0 || !pane) return 'none';
  const range = sel.getRangeAt(0).cloneRange();
  range.collapse(false);
  let rect = range.getBoundingClientRect();
  const node = sel.focusNode;
  const line = node && (node.nodeType === 1 ? node : node.parentElement).closest('p');
  if (rect.height === 0 && line) rect = line.getBoundingClientRect();
  const box = pane.getBoundingClientRect();
  return JSON.stringify({ top: rect.top, bottom: rect.bottom, paneTop: box.top, paneBottom: box.bottom,
                          scroll: pane.scrollTop, line: line ? line.textContent : '' });
})())JS";

std::optional<Caret> caret(framework::App& app) {
  auto text = test_support::string_in_page(app, "/index.html", std::string(kCaretScript));
  if (!text || *text == "none") return std::nullopt;
  auto j = framework::Json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return Caret{j["top"].get<double>(),      j["bottom"].get<double>(), j["paneTop"].get<double>(),
               j["paneBottom"].get<double>(), j["scroll"].get<double>(), j["line"].get<std::string>()};
}

// The caret once the view has come to rest: the same for a second of checks in a row, as the
// lines near the part in sight are drawn a few turns after each move.
std::optional<Caret> caret_at_rest(framework::App& app) {
  std::optional<Caret> last;
  int same = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    auto now = caret(app);
    same = now && last && *now == *last ? same + 1 : 0;
    last = now;
    if (same >= 10) return last;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// The screen as it is, into BRISKLET_TEST_PICTURES when that names a folder (to look at).
void picture(const std::string& name) {
  const char* folder = std::getenv("BRISKLET_TEST_PICTURES");
  if (!folder || !*folder) return;
  struct Job {
    std::string path;
    std::atomic<bool> done{false};
  } job{(fs::path(folder) / name).string()};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                     gdk_window_get_height(root));
        if (shot) {
          gdk_pixbuf_save(shot, job->path.c_str(), "png", nullptr, nullptr);
          g_object_unref(shot);
        }
        job->done = true;
        return G_SOURCE_REMOVE;
      },
      &job);
  (void)test_support::wait_until([&] { return job.done.load(); }, "the picture", 10s);
}

TEST(NotesPaste, APictureFromTheClipboardIsKeptAsADataUrl) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "Notes";
  std::string html;
  with_new_note(root, [&](framework::App&, const std::string& id) {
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
  });
  EXPECT_NE(html.find("<img src=\"data:image/png;base64,"), std::string::npos) << html;
  EXPECT_EQ(html.find("blob:"), std::string::npos) << html;
}

// The lines of a large paste go in a few turns at a time and are drawn only near the part in
// sight, each run of them given the room its lines are guessed to take until then: the view
// must still end where the caret is, and come back there on Ctrl+End.
TEST(NotesPaste, AfterALargePasteTheViewFollowsTheCaret) {
  test_support::TempDir dir;
  const fs::path root = dir.path() / "Notes";
  constexpr int kLines = 60000;  // about 3.5 MB
  std::string text;
  for (int i = 1; i <= kLines; ++i)
    text += "Line " + std::to_string(i) + " of the pasted text, with words enough to read\n";
  const std::string last = "The last line " + std::to_string(kLines);
  text += last;
  with_new_note(root, [&](framework::App& a, const std::string&) {
    copy_text(text);
    std::this_thread::sleep_for(300ms);
    press_ctrl_v();
    EXPECT_TRUE(test_support::wait_until(
        [&] {
          auto c = caret(a);
          return c && c->line == last;
        },
        "the caret at the end of the paste", 60s));
    // Where the view ends after the paste, after Ctrl+End there, and after Ctrl+End once
    // the caret went to the start with Ctrl+Home.
    const auto expect_end_in_view = [&](const char* when, const char* shot) {
      auto at = caret_at_rest(a);
      picture(shot);
      ASSERT_TRUE(at) << when << ": the view never came to rest";
      EXPECT_EQ(at->line, last) << when;
      EXPECT_TRUE(at->in_view()) << when << ", the caret is at " << at->top << ".." << at->bottom
                                 << ", the pane shows " << at->pane_top << ".." << at->pane_bottom
                                 << " (scrolled " << at->scroll << ")";
    };
    expect_end_in_view("after the paste", "after-paste.png");
    press_ctrl(XK_End);
    expect_end_in_view("after Ctrl+End at the end", "after-ctrl-end.png");
    press_ctrl(XK_Home);
    auto top = caret_at_rest(a);
    ASSERT_TRUE(top);
    EXPECT_NE(top->line, last);
    EXPECT_TRUE(top->in_view());
    press_ctrl(XK_End);
    expect_end_in_view("after Ctrl+Home, then Ctrl+End", "after-home-end.png");
  });
}

}  // namespace
