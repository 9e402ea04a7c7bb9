/*
 * Tests how the front window's title, document, selection and text are read, with made-up element
 * trees in place of running applications. The first tests pass a tree straight to the reading,
 * walking and searching functions, with a deadline where one is needed. The DesktopTest cases
 * install a FakeDesktop for the whole process, set its answers, and call the functions that look
 * up the desktop themselves. There, permissions, time limits and the choice between the element
 * tree and a picture of the window come into play. The installed desktop is removed after each of
 * these tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "fake_tree.hpp"
#include "framework/runtime.hpp"

using namespace fake_tree;
using namespace std::chrono_literals;
using platform::AxRole;
namespace ax = platform::accessibility;

namespace {

// A deadline far enough ahead that walking these small trees does not reach it. Tests of an
// expired deadline pass the present time instead.
auto later() { return platform::AxClock::now() + 5s; }

// A desktop whose answers the test sets; the tree jobs run on a thread of their own, as on
// the real desktop, after `delay`.
class FakeDesktop final : public platform::DesktopAccess {
 public:
  bool screen = false, accessibility = false;
  std::vector<platform::DesktopWindow> list;
  // Each job holds its own reference to the tree, so a job that runs on after its caller gave up
  // still has valid elements.
  std::shared_ptr<App> app;
  std::chrono::milliseconds delay{0};
  // Filled on the calling thread before the job's thread starts, so an empty list proves that no
  // read was asked for.
  std::vector<std::pair<std::uint32_t, std::chrono::milliseconds>> asked;

  bool screen_capture_allowed() override { return screen; }
  bool accessibility_enabled() override { return accessibility; }
  std::expected<void, std::string> enable_accessibility() override {
    accessibility = true;
    return {};
  }
  std::vector<platform::DesktopWindow> windows() override { return list; }
  std::optional<platform::Picture> window_picture(std::uint64_t id) override {
    // The picture is as wide as the window's id, one pixel high, with four bytes per pixel: window
    // 7 gives 7 by 1 and 28 bytes. A recogniser can tell from the width which window it was given.
    return platform::Picture{static_cast<std::uint32_t>(id), 1, std::vector<std::uint8_t>(4 * id)};
  }
  std::optional<std::uint32_t> active_window_pid() override { return std::nullopt; }
  std::optional<platform::SettingsWindow> settings_window() override { return std::nullopt; }
  void with_application(std::uint32_t pid, std::chrono::milliseconds timeout,
                        std::function<void(platform::AxApplication*)> job) override {
    asked.push_back({pid, timeout});
    // The thread is detached and may outlive this object, so it takes copies of everything it
    // needs and does not capture `this`.
    std::thread([app = app, d = delay, job = std::move(job)] {
      std::this_thread::sleep_for(d);
      job(app.get());
    }).detach();
  }
};

std::shared_ptr<FakeDesktop> install() {
  auto d = std::make_shared<FakeDesktop>();
  platform::install_desktop_access(d);
  return d;
}

class DesktopTest : public ::testing::Test {
 protected:
  // The desktop access is shared by the process; leaving it installed would carry one test's
  // answers into the next.
  void TearDown() override { platform::install_desktop_access(nullptr); }
};

}  // namespace

TEST(AxText, PercentDecodeAndDocumentPaths) {
  struct Case {
    const char* in;
    const char* out;
  } decode[] = {
      {"%41%42", "AB"},       {"%e2%80%a2", "•"}, {"x%4", "x%4"}, {"abc%", "abc%"},
      {"%zz", "%zz"},         {"%FF", "\xEF\xBF\xBD"}, {"a+b", "a+b"}, {"%2541", "%41"},
      {"%C3%A9t%C3", "ét\xEF\xBF\xBD"},
  };
  // Incomplete or invalid escapes stay as they are, and a plus sign is not a space. Decoding runs
  // once, so "%2541" stops at "%41". Bytes that are not valid UTF-8, such as a lone 0xFF or 0xC3,
  // become the replacement character.
  for (const auto& c : decode) EXPECT_EQ(ax::percent_decode(c.in), c.out) << c.in;
  struct PathCase {
    const char* doc;
    const char* path;
  } paths[] = {
      {"file:///Users/ann/My%20Notes.txt", "/Users/ann/My Notes.txt"},
      {"file://", ""},
      {"FILE:///etc/hosts", ""},
      {"https://example.org/a%20b", ""},
      {"", ""},
  };
  for (const auto& c : paths) EXPECT_EQ(ax::document_path(c.doc), c.path) << c.doc;
}

TEST(AxText, CleanTextAndCharacterCuts) {
  // Leading blank lines go, runs of spaces and tabs become one space, and lines lose the spaces at
  // their ends. The three line feeds after b shrink to two, so one blank line remains.
  EXPECT_EQ(ax::clean_text("\n\n  a \t b  \n\n\n c\n"), "a b\n\nc\n");
  EXPECT_EQ(ax::clean_text(""), "");
  // The text is six bytes long, two for é, three for the bullet and one for a, but counts as three
  // characters. Cuts follow the same count and do not split a character.
  EXPECT_EQ(ax::char_count("é•a"), 3u);
  EXPECT_EQ(ax::first_chars("é•a", 2), "é•");
  EXPECT_EQ(ax::first_chars("ab", 5), "ab");
  // Cleaned text is cut at 14000 characters.
  EXPECT_EQ(ax::char_count(ax::clean_text(std::string(20000, 'x'))), 14000u);
}

TEST(AxReads, FrontWindowReply) {
  App app;
  auto window = node(AxRole::Window);
  window->title = "Notes — draft";
  window->document = "file:///home/ann/My%20Notes.txt";
  auto field = node(AxRole::TextField);
  field->selected = "\n\nfoo bar\n";
  app.focused_window_node = window;
  app.focused_node = field;
  EXPECT_EQ(ax::read_front_window(&app),
            (ax::AxWindowReply{"Notes — draft", "/home/ann/My Notes.txt", "foo bar"}));
  // Only line feeds are taken off; spaces stay. A window without a file gives no path.
  field->selected = "  spaced  ";
  window->document = "https://example.org/";
  app.focused_window_node = nullptr;
  // With no focused window, title and path are empty, but the selection is still read from the
  // focused element.
  EXPECT_EQ(ax::read_front_window(&app), (ax::AxWindowReply{"", "", "  spaced  "}));
  // A missing application gives an empty reply.
  EXPECT_EQ(ax::read_front_window(nullptr), ax::AxWindowReply{});
}

TEST(AxWalks, TextInDocumentOrderWithLinesAndSkips) {
  auto heading = node(AxRole::Heading, {text("Title")});
  auto toolbar = node(AxRole::Toolbar, {text("Back"), text("Forward")});
  auto link = node(AxRole::Link, {text("link")});
  auto para = node(AxRole::Other, {text("Some"), link, text("text.")});
  auto field = node(AxRole::TextField);
  field->value = "  typed  ";
  auto list = node(AxRole::List, {node(AxRole::Other, {text("one")}), node(AxRole::Other, {text("two")})});
  auto root = node(AxRole::Window, {toolbar, heading, para, field, list});
  Element e(root);
  // The toolbar is left out. The heading, the paragraph, the field and each list item end their
  // own lines, while the link stays within its paragraph, joined by single spaces. The field's
  // value loses its outer spaces.
  EXPECT_EQ(ax::gather_ax_text(e, later()), "Title\nSome link text.\ntyped\none\ntwo\n");
  // Nothing when the deadline has passed already.
  EXPECT_EQ(ax::gather_ax_text(e, platform::AxClock::now()), "");
}

TEST(AxWalks, WebAreaAndMainLandmarkSearch) {
  auto main = node(AxRole::Other, {text("main text")});
  main->main_landmark = true;
  auto web = node(AxRole::WebArea, {node(AxRole::Other, {main})});
  auto root = node(AxRole::Window, {node(AxRole::Toolbar), node(AxRole::Other, {web})});
  Element e(root);
  auto found = ax::find_web_area(e, later());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->role(), AxRole::WebArea);
  auto landmark = ax::find_main_landmark(*found, later());
  ASSERT_TRUE(landmark);
  EXPECT_TRUE(landmark->is_main_landmark());
  // The search goes downwards only: the web area lies above the landmark, so starting from the
  // landmark finds nothing.
  EXPECT_FALSE(ax::find_web_area(*landmark, later()));
}

TEST(AxWalks, WindowTextPrefersTheMainLandmarkWhenLong) {
  const std::string long_text(450, 'm');
  auto main = node(AxRole::Other, {text(long_text)});
  main->main_landmark = true;
  auto web = node(AxRole::WebArea, {text("nav"), main});
  web->url = "https://example.org/page";
  App app;
  app.focused_window_node = node(AxRole::Window, {web});
  app.focused_window_node->title = "Page";
  auto r = ax::read_window_text(&app, later());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "https://example.org/page");
  // "nav" is missing because 450 characters in the landmark are enough for it to stand for the
  // page. Five characters, below, are not, and the text then covers the whole web area.
  EXPECT_EQ(r->window_text, long_text + "\n");  // the container ends its line
  // A short landmark gives the whole page instead.
  main->children = {text("short")};
  r = ax::read_window_text(&app, later());
  EXPECT_EQ(r->window_text, "nav short\n");
}

TEST(AxWalks, EnhancedTreeForChromiumBrowsersIsSwitchedBackOff) {
  auto web = node(AxRole::WebArea, {text("page")});
  web->hidden = true;
  App app;
  app.bundle = "org.chromium.Chromium";
  app.main_window_node = node(AxRole::Window, {web});
  // The page stays hidden until the enhanced tree is switched on, as the fake's way of showing
  // that the text came from the enhanced tree.
  app.on_enhanced = [&](bool on) { web->hidden = !on; };
  auto r = ax::read_window_text(&app, later());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window_text, "page\n");
  // The order matters: the tree is switched on for the read and off again afterwards.
  EXPECT_EQ(app.enhanced, (std::vector<std::string>{"on", "off"}));
  // Other applications are not asked.
  App plain;
  plain.main_window_node = node(AxRole::Window, {text("plain")});
  plain.main_window_node->document = "file:///tmp/a%20b.txt";
  r = ax::read_window_text(&plain, later());
  EXPECT_TRUE(plain.enhanced.empty());
  EXPECT_EQ(r->url, "/tmp/a b.txt");
  EXPECT_EQ(r->window_text, "plain\n");
  // A long focused value is the text.
  auto area = node(AxRole::TextArea);
  area->value = std::string(41, 'v');
  plain.focused_node = area;
  // The focused field's 41 characters replace the window's own text, and no line feed is added as
  // it would be by the walk.
  EXPECT_EQ(ax::read_window_text(&plain, later())->window_text, std::string(41, 'v'));
  App empty;
  // Without a window or a focused element there is no result at all, which differs from a result
  // with empty text.
  EXPECT_FALSE(ax::read_window_text(&empty, later()));
}

TEST(AxSearch, MessageBodyAndButtonPress) {
  struct Case {
    AxRole role;
    const char* description;
    const char* title;
    bool body;
  } cases[] = {
      {AxRole::TextArea, "", "", true},
      {AxRole::TextField, "Message Body", "", true},
      {AxRole::TextField, "", "message body, rich text", true},
      {AxRole::TextField, "Search", "", false},
      {AxRole::Button, "Message Body", "", false},
  };
  // A text area counts without a label. A text field needs "message body" in its description or
  // title, in any case and with more text after it allowed. A button does not count even with the
  // right label.
  for (const auto& c : cases) {
    App app;
    app.focused_node = node(c.role);
    app.focused_node->description = c.description;
    app.focused_node->title = c.title;
    EXPECT_EQ(ax::focused_is_message_body(&app), c.body) << c.description << c.title;
  }

  auto first = button("Reply");
  auto reply_all = button("Reply all");
  auto under_text = button("Reply");
  auto label = text("Reply");
  label->children = {under_text};  // static text is not looked into
  auto last = button(" Reply ", "");
  auto hindi = button("", "जवाब दें");
  App app;
  app.main_window_node = node(AxRole::Window, {first, node(AxRole::Other, {reply_all, last}), label});
  // Either label matches, and spaces around it do not matter. "Reply all" is not a match, so the
  // whole label is compared and not just its start.
  EXPECT_TRUE(ax::press_button(&app, "Reply", "जवाब दें"));
  EXPECT_EQ(first->presses, 0);
  EXPECT_EQ(last->presses, 1);  // the last match in document order wins
  EXPECT_EQ(reply_all->presses + under_text->presses, 0);
  app.main_window_node->children.push_back(hindi);
  // The Hindi button was added at the end of the window, so it is now the last match and takes the
  // press.
  EXPECT_TRUE(ax::press_button(&app, "Reply", "जवाब दें"));
  EXPECT_EQ(hindi->presses, 1);
  App none;
  EXPECT_FALSE(ax::press_button(&none, "Reply", "x"));
}

TEST(FrontWindow, ChoiceAndNames) {
  using W = platform::DesktopWindow;
  std::vector<W> list = {
      W{1, 10, "Xfwm4", "", 1920, 1080, false, true},        // the desktop's own
      W{2, 11, "gedit", "tall", 199, 400, false, false},    // too narrow
      W{3, 12, "gedit", "min", 800, 600, true, false},      // minimised
      W{4, 13, "brisklet", "ours", 800, 600, false, false},  // skipped owner
      // This process, by its id, whatever the system calls it.
      W{6, static_cast<std::uint32_t>(getpid()), "main", "brisklet", 800, 600, false, false},
      W{5, 14, "Code.exe", "main.cpp", 800, 600, false, false},
  };
  // The one acceptable window stands last, so it is reached only if each window before it is
  // refused for its own reason.
  auto chosen = ax::choose_front_window(list);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, 5u);
  EXPECT_EQ(ax::app_display_name("Code.exe"), "Visual Studio Code");
  EXPECT_EQ(ax::app_display_name("FIREFOX.EXE"), "Firefox");
  EXPECT_EQ(ax::app_display_name("firefox.exe.EXE"), "firefox.exe");  // .exe, then .EXE
  EXPECT_EQ(ax::app_display_name("Terminal"), "Terminal");
  EXPECT_FALSE(ax::choose_front_window({list[0], list[1]}));
}

TEST_F(DesktopTest, ReadsOnlyWhileAccessibilityIsOnAndWithinTheirWait) {
  auto d = install();
  d->app = std::make_shared<App>();
  d->app->focused_window_node = node(AxRole::Window);
  d->app->focused_window_node->title = "Doc";
  EXPECT_EQ(ax::read_front_window_ax(42), ax::AxWindowReply{});
  EXPECT_TRUE(d->asked.empty());  // no read at all while it is off

  d->accessibility = true;
  EXPECT_EQ(ax::read_front_window_ax(42).title, "Doc");
  // The default wait is handed on to the desktop together with the process id.
  EXPECT_EQ(d->asked.back(), (std::pair<std::uint32_t, std::chrono::milliseconds>{42, 250ms}));

  // An application that answers late: the read gives up at its deadline with nothing.
  d->delay = 900ms;
  const auto start = platform::AxClock::now();
  EXPECT_EQ(ax::read_front_window_ax(42, 300ms), ax::AxWindowReply{});
  // The limit lies between the 300 ms wait and the 900 ms answer, so it fails if the read waits
  // for the application instead of its own deadline.
  EXPECT_LT(platform::AxClock::now() - start, 800ms);
}

TEST_F(DesktopTest, FrontWindowContextFromAccessibilityOrTheScreen) {
  auto d = install();
  d->list = {platform::DesktopWindow{7, 99, "code", "list title", 800, 600, false, false}};
  d->app = std::make_shared<App>();
  d->app->focused_window_node = node(AxRole::Window, {text("short text")});
  d->app->focused_window_node->title = "ax title";
  auto recognize = [](const platform::Picture& p) -> std::expected<std::string, std::string> {
    return std::string(p.width * 10, 'r');  // 70 characters for window 7
  };

  // Neither permission: the window list alone.
  auto ctx = ax::front_window_context(recognize);
  // The title comes from the window list, the name from the application's table entry for "code",
  // and 99 is the process id. No source is named because no text was read.
  EXPECT_EQ(ctx, (ax::FrontWindowContext{"Visual Studio Code", "list title", "", "", "", "", 99}));

  // Accessibility gives little, the screen more.
  d->accessibility = true;
  d->screen = true;
  ctx = ax::front_window_context(recognize);
  EXPECT_EQ(ctx.title, "ax title");
  // Accessibility found the ten characters of "short text", recognition found 70, and the longer
  // text wins.
  EXPECT_EQ(ctx.source, "screen");
  EXPECT_EQ(ctx.window_text, std::string(70, 'r'));

  // Enough from accessibility: no picture is read.
  d->app->focused_window_node->children = {text(std::string(300, 'a'))};
  ctx = ax::front_window_context([](const platform::Picture&) -> std::expected<std::string, std::string> {
    // ADD_FAILURE records the failure without returning, so it can be used in a function that has
    // to return a value.
    ADD_FAILURE() << "recognition ran";
    return std::string();
  });
  EXPECT_EQ(ctx.source, "accessibility");
  EXPECT_EQ(ctx.window_text, std::string(300, 'a') + "\n");
}

// A window picture read after the wait gave up still belongs to the runtime that was given
// it: the runtime's end waits for it, so it never runs on into the program's end.
TEST_F(DesktopTest, APictureReadPastItsWaitEndsBeforeTheRuntimeDoes) {
  auto d = install();
  d->list = {platform::DesktopWindow{7, 99, "code", "list title", 800, 600, false, false}};
  d->screen = true;
  // Holds the recognition job until the test lets it go, so the wait for it is sure to run out
  // first.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> began{false}, ended{false};
  auto slow = [&](const platform::Picture&) -> std::expected<std::string, std::string> {
    began = true;
    released.wait();
    ended = true;
    return std::string(500, 'r');
  };
  auto runtime = std::make_unique<framework::Runtime>(1);
  std::atomic<int> handed{0};
  // Hands the job to the test's own runtime and returns true to say it was taken. The job refers
  // to local variables of this test, so it must be over before they go.
  auto ctx = ax::front_window_context(slow, [&](std::function<void()> job) {
    ++handed;
    runtime->post_blocking(std::move(job));
    return true;
  });
  EXPECT_EQ(handed.load(), 1);
  EXPECT_TRUE(began.load());
  EXPECT_FALSE(ended.load());
  EXPECT_EQ(ctx.source, "");  // given up on
  // Lets the job go about 200 ms later, while stop() is already waiting. If stop() returned
  // without waiting, `ended` would still be false at the check below.
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    release.set_value();
  });
  runtime->stop();
  EXPECT_TRUE(ended.load()) << "the runtime ended before the picture's job";
  releaser.join();
}
