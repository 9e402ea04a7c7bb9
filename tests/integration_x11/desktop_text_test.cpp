// Texts the desktop hands over are UTF-8 by the time they leave the platform layer: a
// window whose WM_NAME is Latin-1 (the X type STRING) and a program whose name the kernel
// cut inside a Cyrillic letter, both real: an X window on the test display and a process.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <cstring>
#include <optional>
#include <string>

#include "display_support.hpp"
#include "framework/json.hpp"
#include "framework/utf8.hpp"
#include "platform/linux/desktop_access.hpp"
#include "platform/process.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kLatin1Title = "Caf\xE9 cr\xE8me \xBD";  // "Café crème ½" in ISO 8859-1

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// A child process named "Калькулятор" (which the kernel keeps as 15 bytes) that shows one
// window titled in Latin-1 only, and says "ready" on its pipe once the window manager has
// taken the window.
class NamedWindowProcess {
 public:
  NamedWindowProcess() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      run(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    ready_ = fds[0];
  }
  ~NamedWindowProcess() {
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
  static void run(int ready) {
    prctl(PR_SET_NAME, "Калькулятор", 0, 0, 0);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) _exit(1);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::strlen(kLatin1Title), kLatin1Title);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    // A window mapped while the window manager is still starting can be left alone by it;
    // it is mapped again until the manager takes it (it reparents the window into a frame).
    bool managed = false;
    for (int attempt = 0; attempt < 40 && !managed; ++attempt) {
      xcb_unmap_window(c, w);
      xcb_map_window(c, w);
      xcb_flush(c);
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      const auto until = std::chrono::steady_clock::now() + 500ms;
      while (!managed && std::chrono::steady_clock::now() < until) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
          if ((e->response_type & 0x7F) == XCB_REPARENT_NOTIFY) managed = true;
          std::free(e);
        }
        if (!managed) (void)poll(&p, 1, 50);
      }
    }
    if (!managed) _exit(2);
    (void)!write(ready, "r", 1);
    // Keeps the window until the test ends this process.
    while (true) pause();
  }

  pid_t pid_ = -1;
  int ready_ = -1;
};

}  // namespace

TEST(DesktopText, ProcessNameCutInsideALetterLosesThatLetter) {
  NamedWindowProcess child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.wait_ready(25s)) << "the window manager did not take the child's window within 25 s";
  // The kernel's own cut: half of "я" is left at the end.
  ASSERT_FALSE(framework::utf8::is_valid(std::string("Калькулятор").substr(0, 15)));
  EXPECT_EQ(platform::process_name(static_cast<std::uint32_t>(child.pid())), "Калькул");
}

TEST(DesktopText, Latin1WindowTitleAndCutOwnerNameAreUtf8) {
  NamedWindowProcess child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.wait_ready(25s)) << "the window manager did not take the child's window within 25 s";
  auto desktop = platform::x11::open_desktop_access();
  std::optional<platform::DesktopWindow> found;
  const bool listed = display_test::eventually([&] {
    for (auto& w : desktop->windows())
      if (w.pid == static_cast<std::uint32_t>(child.pid())) found = w;
    return found.has_value();
  });
  std::string seen;
  for (const auto& w : desktop->windows())
    seen += " [" + std::to_string(w.pid.value_or(0)) + " " + w.owner + " " + w.title + "]";
  ASSERT_TRUE(listed) << "the window manager did not list the child's window within 10 s; listed:" << seen;
  EXPECT_EQ(found->title, "Café crème ½");
  EXPECT_EQ(found->owner, "Калькул");
  // Both go into replies and request bodies, whose writer refuses bytes that are not UTF-8.
  EXPECT_NO_THROW((void)framework::Json({{"title", found->title}, {"owner", found->owner}}).dump());
}
