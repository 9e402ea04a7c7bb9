// The front window's context never describes our own windows: a window of this process,
// in front of another program's, is passed over whatever the process is called. Both are
// real windows on the test display; the other program is a child process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display_support.hpp"
#include "platform/accessibility.hpp"
#include "platform/linux/desktop_access.hpp"

namespace {

using namespace std::chrono_literals;
namespace ax = platform::accessibility;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// Shows a window of `width` × `height` titled `title` with this process's pid, and waits
// until the window manager took it (it reparents the window into a frame).
bool show_window(xcb_connection_t* c, const char* title, std::uint16_t width, std::uint16_t height) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      std::strlen(title), title);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  for (int attempt = 0; attempt < 40; ++attempt) {
    xcb_unmap_window(c, w);
    xcb_map_window(c, w);
    xcb_flush(c);
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        const bool managed = (e->response_type & 0x7F) == XCB_REPARENT_NOTIFY;
        std::free(e);
        if (managed) return true;
      }
      (void)poll(&p, 1, 50);
    }
  }
  return false;
}

// Another program: a child named "texteditor" with one window "Shopping list.txt".
class OtherProgram {
 public:
  OtherProgram() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      prctl(PR_SET_NAME, "texteditor", 0, 0, 0);
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      if (xcb_connection_has_error(c) || !show_window(c, "Shopping list.txt", 500, 400)) _exit(1);
      (void)!write(fds[1], "r", 1);
      while (true) pause();
    }
    close(fds[1]);
    ready_ = fds[0];
  }
  ~OtherProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (ready_ >= 0) close(ready_);
  }
  pid_t pid() const { return pid_; }
  bool wait_ready(std::chrono::milliseconds timeout) {
    pollfd p{ready_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c = 0;
    return read(ready_, &c, 1) == 1 && c == 'r';
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

}  // namespace

TEST(OwnWindow, OurWindowInFrontIsPassedOverForTheOtherProgramsWhateverOurName) {
  OtherProgram other;
  ASSERT_GT(other.pid(), 0);
  ASSERT_TRUE(other.wait_ready(25s)) << "the window manager did not take the other program's window";

  // Named as the program names its main thread, which is what the kernel reports as the
  // process's name; then our window goes on top of the other one.
  pthread_setname_np(pthread_self(), "main");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  ASSERT_TRUE(show_window(c, "brisklet", 700, 500));

  auto desktop = platform::x11::open_desktop_access();
  platform::install_desktop_access(desktop);
  const auto ours = static_cast<std::uint32_t>(getpid());
  const auto theirs = static_cast<std::uint32_t>(other.pid());
  std::string seen;
  // Both listed, ours in front.
  ASSERT_TRUE(display_test::eventually([&] {
    auto list = desktop->windows();
    seen.clear();
    for (const auto& w : list) seen += " [" + std::to_string(w.pid.value_or(0)) + " " + w.owner + " " + w.title + "]";
    return list.size() >= 2 && list[0].pid == ours && list[1].pid == theirs;
  })) << "listed:" << seen;

  auto chosen = ax::choose_front_window(desktop->windows());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->pid, theirs);
  auto ctx = ax::front_window_context(nullptr);
  EXPECT_EQ(ctx.app, "texteditor");
  EXPECT_EQ(ctx.title, "Shopping list.txt");
  EXPECT_EQ(ctx.pid, theirs);

  platform::install_desktop_access(nullptr);
  xcb_disconnect(c);
}
