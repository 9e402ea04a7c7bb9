// The marking's start and commands, the stroke's way to the mark page and the pointer,
// driven as the pages drive them: through the dispatcher with the real grants, on the
// headless backend with one made-up display and a preset picture instead of a capture.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "asking/card.hpp"
#include "base/commands.hpp"
#include "base/encoding.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "platform/ocr.hpp"
#include "platform/screen.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"

using framework::Json;
using framework::headless::Driver;

namespace {

// A recogniser that always fails, so that no test depends on a real one.
class FailingRecognizer : public platform::TextRecognizer {
 public:
  std::expected<std::vector<platform::TextObservation>, std::string> recognize(
      const platform::Picture&) override {
    return std::unexpected(std::string("boom"));
  }
};

std::shared_ptr<const platform::Picture> grey_picture(std::uint32_t w, std::uint32_t h) {
  auto p = std::make_shared<platform::Picture>();
  p->width = w;
  p->height = h;
  p->rgba.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < p->rgba.size(); ++i) p->rgba[i] = (i % 4 == 3) ? 255 : (i * 7) % 251;
  return p;
}

struct Fixture {
  std::unique_ptr<Driver> d;

  // with_card: the card's state is managed too (the application); without it only its
  // window can exist.
  explicit Fixture(framework::Rect display = {0, 0, 1280, 800}, double scale = 1.0,
                   bool with_card = false) {
    auto commands = std::make_shared<lib::Commands>();
    mark::register_commands(*commands);
    pointer::register_commands(*commands);
    framework::Builder b;
    b.manage<mark::MarkState>();
    b.manage<mark::Handoff>();
    b.manage<pointer::PointerState>();
    if (with_card) b.manage<card::CardState>();
    test_support::dispatch_to(b, commands);
    test_support::build_at_setup(b, {mark::ensure_window, pointer::ensure_window});
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    test_support::set_displays(*d, {{display, scale}},
                               framework::Point{display.x + 10, display.y + 10});
    EXPECT_TRUE(d->invoke("mark", "mark_page_ready"));
    EXPECT_TRUE(d->listen("mark", "mark-begin"));
    EXPECT_TRUE(d->listen("mark", "mark-stroke"));
    EXPECT_TRUE(d->listen("pointer", "pointer"));
  }

  framework::App& app() { return d->app(); }
  bool mark_visible() {
    d->wait_idle();
    return d->window("mark")->visible;
  }
  std::vector<Json> payloads(const std::string& label, const std::string& event) {
    d->wait_idle();
    std::vector<Json> out;
    for (const auto& e : d->events(label))
      if (e.name == event) out.push_back(e.payload);
    return out;
  }
  void begin() {
    mark::set_preset_picture(app(), grey_picture(1280, 800));
    auto began = mark::begin_marking(app());
    ASSERT_TRUE(began) << began.error();
  }
};

TEST(MarkStart, RunNumbersKeepANewerMarkingUpAndTheDraftComesOnce) {
  Fixture f;
  mark::put_draft("what is this?");
  f.begin();
  auto first = mark::current_run();
  f.begin();
  auto second = mark::current_run();
  EXPECT_EQ(second, first + 1);

  auto begins = f.payloads("mark", "mark-begin");
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(begins[0].dump(),
            Json::parse(fmt::format(R"({{"context":"","draft":"what is this?","problem":null,"run":{}}})", first))
                .dump());
  EXPECT_EQ(begins[1]["draft"], "");
  EXPECT_EQ(begins[1]["run"], second);

  auto window = f.d->window("mark");
  EXPECT_EQ(window->frame, (framework::Rect{0, 0, 1280, 800}));
  EXPECT_TRUE(f.mark_visible());
  ASSERT_TRUE(gesture::mark_rect());

  // A late hide from the first marking leaves the second one's window up.
  ASSERT_TRUE(f.d->invoke("mark", "mark_hide", {{"run", first}}));
  EXPECT_TRUE(f.mark_visible());
  ASSERT_TRUE(f.d->invoke("mark", "mark_hide", {{"run", second}}));
  EXPECT_FALSE(f.mark_visible());
  EXPECT_FALSE(gesture::mark_rect());

  f.begin();
  ASSERT_TRUE(f.d->invoke("mark", "mark_hide"));
  EXPECT_FALSE(f.mark_visible());
}

// Without a compositor the page cannot show the screen through the window: the begin
// carries the display's picture for the page to lay under the stroke.
TEST(MarkStart, WithoutACompositorTheBeginCarriesTheDisplaysPicture) {
  for (bool composited : {true, false}) {
    SCOPED_TRACE(composited ? "composited" : "no compositor");
    Fixture f;
    f.d->on_main([&] { f.d->backend().composited = composited; });
    f.begin();
    auto begins = f.payloads("mark", "mark-begin");
    ASSERT_EQ(begins.size(), 1u);
    if (composited) {
      EXPECT_FALSE(begins[0].contains("backdrop")) << begins[0].dump().substr(0, 200);
      continue;
    }
    ASSERT_TRUE(begins[0].contains("backdrop"));
    const auto url = begins[0]["backdrop"].get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
    auto png = server::base64_decode(std::string_view(url).substr(prefix.size()).substr(
        0, url.size() - prefix.size() - (url.ends_with("==") ? 2 : url.ends_with('=') ? 1 : 0)));
    ASSERT_TRUE(png);
    // The PNG's own header: 1280 × 800, the preset picture's size.
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t(std::uint8_t((*png)[at])) << 24) | (std::uint32_t(std::uint8_t((*png)[at + 1])) << 16) |
             (std::uint32_t(std::uint8_t((*png)[at + 2])) << 8) | std::uint32_t(std::uint8_t((*png)[at + 3]));
    };
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 800u);
  }
}

TEST(MarkStart, ACaptureThatFailsStillStartsWithTheProblem) {
  Fixture f;  // no screen is installed: every capture fails
  ASSERT_TRUE(mark::begin_marking(f.app()));
  auto begins = f.payloads("mark", "mark-begin");
  ASSERT_EQ(begins.size(), 1u);
  ASSERT_TRUE(begins[0]["problem"].is_string());
  EXPECT_TRUE(f.mark_visible());

  auto done = f.d->invoke("mark", "mark_done", {{"points", {{10, 10}, {50, 50}}}, {"view", {1280, 800}}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), mark::screen_recording_sentence(begins[0]["problem"].get<std::string>()));
  EXPECT_TRUE(done.error().ends_with("(" + begins[0]["problem"].get<std::string>() + ")"));
  // The refused stroke was never stored.
  EXPECT_EQ(f.d->invoke("mark", "mark_text").error(), "nothing marked");
}

// No macOS settings on Linux: the sentence says what failed, and in a Wayland session why.
TEST(MarkStart, TheCaptureFailureSentenceSaysWhatFailedOnLinux) {
  struct Case {
    bool wayland;
    const char* says;
  } cases[] = {{false, "the X display could not be read"}, {true, "Wayland session"}};
  for (const auto& c : cases) {
    const auto text = mark::screen_recording_sentence("screen picture failed: BadMatch", c.wayland);
    EXPECT_TRUE(text.starts_with("To see what you marked, brisklet reads the screen")) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("(screen picture failed: BadMatch)")) << text;
    for (const char* mac : {"System Settings", "Privacy & Security", "Quit & Reopen", "Screen Recording"})
      EXPECT_EQ(text.find(mac), std::string::npos) << mac << " in " << text;
  }
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  EXPECT_TRUE(mark::wayland_session());
  EXPECT_EQ(mark::screen_recording_sentence("x"), mark::screen_recording_sentence("x", true));
  ::setenv("XDG_SESSION_TYPE", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(mark::wayland_session());
  ::unsetenv("XDG_SESSION_TYPE");
}

// A new marking takes the card off the screen and tells its page to start over. With the
// card's state managed this goes through the card's own reset, so an ask still streaming
// into the card is no longer its current one; without that state the page is told directly.
TEST(MarkStart, TheCardIsResetAndHiddenAndItsAskEnds) {
  for (bool with_card : {true, false}) {
    SCOPED_TRACE(with_card ? "card state managed" : "card window only");
    Fixture f({0, 0, 1280, 800}, 1.0, with_card);
    auto card_window = card::ensure_window(f.app());
    ASSERT_TRUE(card_window) << card_window.error();
    EXPECT_TRUE(f.d->listen("card", "nb"));
    std::optional<std::uint64_t> ask;
    if (with_card) {
      card::page_ready(f.app());
      auto began = card::begin_ask(f.app(), framework::Rect{100, 100, 300, 200}, "why?");
      ASSERT_TRUE(began) << began.error();
      ask = *began;
      ASSERT_TRUE(card::is_current_ask(f.app(), *ask));
    } else {
      card_window->show();
    }
    f.d->wait_idle();
    ASSERT_TRUE(f.d->window("card")->visible);
    const auto before = f.payloads("card", "nb").size();
    gesture::set_card_rect(framework::Rect{100, 100, 300, 200});

    f.begin();
    auto calls = f.payloads("card", "nb");
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), (Json{{"fn", "reset"}, {"args", Json::array()}}));
    EXPECT_FALSE(f.d->window("card")->visible);
    EXPECT_FALSE(gesture::card_rect());
    if (ask) {
      EXPECT_FALSE(card::is_current_ask(f.app(), *ask));
    }
  }
}

// A desktop of 2560 × 800 whose every capture is one grey, 10 lighter than the last, and
// remembers where it was taken.
class CountingScreen final : public platform::Screen {
 public:
  std::atomic<int> captures{0};
  std::atomic<std::int32_t> last_x{-1};
  std::expected<platform::ScreenArea, std::string> bounds() override {
    return platform::ScreenArea{0, 0, 2560, 800};
  }
  std::expected<platform::Picture, std::string> capture(const platform::ScreenArea& area) override {
    const auto grey = static_cast<std::uint8_t>(10 * ++captures);
    last_x = area.x;
    platform::Picture p{area.width, area.height,
                        std::vector<std::uint8_t>(std::size_t(area.width) * area.height * 4, grey)};
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    return p;
  }
};

// The grey of the marked picture's top-left corner, outside the ink of the stroke.
int marked_grey(Fixture& f) {
  auto done = f.d->invoke("mark", "mark_done",
                          {{"points", {{100, 100}, {200, 150}}}, {"view", {1280, 800}}});
  if (!done) return -1;
  auto& h = f.app().state<mark::Handoff>();
  std::lock_guard lock(h.mutex);
  if (!h.picture) return -1;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, h.picture->png.data(), h.picture->png.size()))
    return -1;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
  return pixels[0];
}

// Marks, reads the marked grey and ends the marking, as asking does.
int mark_and_end(Fixture& f) {
  const int grey = marked_grey(f);
  (void)f.d->invoke("mark", "mark_hide");
  f.d->wait_idle();
  return grey;
}

// Each marking captures its display once, after our own windows are off the screen: at once
// when none was on it, else once the screen has had time to lose them; always the display
// under the pointer.
TEST(MarkStart, EachPictureIsTakenOnceNothingOfOursIsOnTheScreen) {
  Fixture f;
  auto screen = std::make_shared<CountingScreen>();
  platform::install_screen(screen);
  auto card_window = card::ensure_window(f.app());
  ASSERT_TRUE(card_window) << card_window.error();

  ASSERT_TRUE(mark::begin_marking(f.app()));
  EXPECT_EQ(screen->captures, 1);
  EXPECT_EQ(mark_and_end(f), 10);

  ASSERT_TRUE(mark::begin_marking(f.app()));
  EXPECT_EQ(screen->captures, 2);
  EXPECT_EQ(mark_and_end(f), 20);

  // The card was up: taken once it is gone.
  card_window->show();
  f.d->wait_idle();
  ASSERT_TRUE(mark::begin_marking(f.app()));
  EXPECT_EQ(screen->captures, 3);
  EXPECT_EQ(mark_and_end(f), 30);
  EXPECT_FALSE(f.d->window("card")->visible);

  // The mark window itself was still up: the same.
  ASSERT_TRUE(mark::begin_marking(f.app()));
  ASSERT_TRUE(f.mark_visible());
  ASSERT_TRUE(mark::begin_marking(f.app()));
  EXPECT_EQ(screen->captures, 5);
  EXPECT_EQ(mark_and_end(f), 50);

  // The pointer is on another display now: that one.
  test_support::set_displays(*f.d, {{{0, 0, 1280, 800}, 1.0}, {{1280, 0, 1280, 800}, 1.0}},
                             framework::Point{1500, 300});
  ASSERT_TRUE(mark::begin_marking(f.app()));
  EXPECT_EQ(screen->captures, 6);
  EXPECT_EQ(screen->last_x, 1280);
  EXPECT_EQ(mark_and_end(f), 60);
  platform::install_screen(nullptr);
}

// Sets an environment variable, or unsets it for none, until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    put(value);
  }
  ~ScopedEnv() { put(was_ ? was_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void put(const char* value) {
    if (value)
      ::setenv(name_, value, 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> was_;
};

// In a Wayland session the X display is XWayland's, which holds no Wayland window: the
// marking reads nothing of it, begins with the sentence that says why, refuses the stroke
// with it and hands no picture over; elsewhere it reads the display as always. The session
// is read at each marking, along the first turn and the long way (no compositor) alike.
TEST(MarkStart, InAWaylandSessionTheScreenIsNotReadAndTheMarkingSaysWhy) {
  struct Case {
    const char* session_type;     // XDG_SESSION_TYPE; none: unset
    const char* wayland_display;  // WAYLAND_DISPLAY; none: unset
    bool wayland;
  } cases[] = {
      {nullptr, nullptr, false},
      {"wayland", nullptr, true},
      {nullptr, "wayland-0", true},
      {"wayland", "wayland-0", true},
      {"x11", nullptr, false},
  };
  // The Wayland sentence up to its reason in brackets.
  const auto wayland = mark::screen_recording_sentence("", true);
  const auto says = wayland.substr(0, wayland.size() - 2);
  for (const auto& c : cases)
    for (bool composited : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "XDG_SESSION_TYPE=" << (c.session_type ? c.session_type : "(unset)")
                                        << " WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "(unset)")
                                        << (composited ? "" : ", no compositor"));
      ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
      ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
      Fixture f;
      f.d->on_main([&] { f.d->backend().composited = composited; });
      auto screen = std::make_shared<CountingScreen>();
      platform::install_screen(screen);
      auto began = mark::begin_marking(f.app());
      ASSERT_TRUE(began) << began.error();
      auto begins = f.payloads("mark", "mark-begin");
      auto done = f.d->invoke("mark", "mark_done", {{"points", {{100, 100}, {200, 150}}}, {"view", {1280, 800}}});
      bool handed_over = false;
      {
        auto& h = f.app().state<mark::Handoff>();
        std::lock_guard lock(h.mutex);
        handed_over = h.picture.has_value();
      }
      platform::install_screen(nullptr);
      ASSERT_EQ(begins.size(), 1u);
      EXPECT_TRUE(f.mark_visible());
      if (!c.wayland) {
        EXPECT_EQ(screen->captures, 1);
        EXPECT_TRUE(begins[0]["problem"].is_null()) << begins[0]["problem"].dump();
        EXPECT_TRUE(done) << done.error();
        EXPECT_TRUE(handed_over);
        continue;
      }
      EXPECT_EQ(screen->captures, 0) << "the X display was read";
      EXPECT_FALSE(handed_over) << "a picture was handed over";
      ASSERT_TRUE(begins[0]["problem"].is_string()) << begins[0]["problem"].dump();
      const auto problem = begins[0]["problem"].get<std::string>();
      EXPECT_TRUE(problem.starts_with(says)) << problem;
      ASSERT_FALSE(done) << "the stroke was taken";
      EXPECT_EQ(done.error(), problem);
      EXPECT_EQ(f.d->invoke("mark", "mark_text").error(), "nothing marked");
    }
}

// A screen that tells when its layout changes, as the X11 one does, and remembers the width
// of its last capture.
class LayoutScreen final : public platform::Screen {
 public:
  std::atomic<std::uint64_t> mark{1};
  std::atomic<std::uint32_t> last_width{0};
  std::expected<platform::ScreenArea, std::string> bounds() override {
    return platform::ScreenArea{0, 0, 4000, 3000};
  }
  std::expected<platform::Picture, std::string> capture(const platform::ScreenArea& area) override {
    last_width = area.width;
    platform::Picture p{area.width, area.height,
                        std::vector<std::uint8_t>(std::size_t(area.width) * area.height * 4, 255)};
    return p;
  }
  std::optional<std::uint64_t> layout_mark() override { return mark.load(); }
};

// The displays are kept from press to press while the screen's layout stays as it was; a
// change it tells of is seen at the next press, and each press reads them again once the
// window is up, for the one after it.
TEST(MarkStart, TheDisplaysAreKeptUntilTheScreenTellsOfAChange) {
  Fixture f;
  auto screen = std::make_shared<LayoutScreen>();
  platform::install_screen(screen);
  auto press = [&] {
    if (!mark::begin_marking(f.app())) return 0u;
    const auto width = screen->last_width.load();
    (void)f.d->invoke("mark", "mark_hide");
    f.d->wait_idle();
    return width;
  };
  EXPECT_EQ(press(), 1280u);

  test_support::set_displays(*f.d, {{{0, 0, 1024, 768}, 1.0}});
  ++screen->mark;
  EXPECT_EQ(press(), 1024u);

  // Changed without a word from the screen: the kept displays serve this press, and the
  // reading after it the next one.
  test_support::set_displays(*f.d, {{{0, 0, 800, 600}, 1.0}});
  EXPECT_EQ(press(), 1024u);
  EXPECT_EQ(press(), 800u);
  platform::install_screen(nullptr);
}

// A screen whose captures are made into pictures only once the test lets them: the copy
// of the screen is taken at once, the picture waits at the gate.
class GatedScreen final : public platform::Screen {
 public:
  explicit GatedScreen(Driver& d) : d_(d) {}
  std::atomic<bool> mark_was_up{false};
  std::atomic<int> taken{0};
  std::atomic<int> made{0};

  std::expected<platform::ScreenArea, std::string> bounds() override {
    return platform::ScreenArea{0, 0, 1280, 800};
  }
  std::expected<platform::Picture, std::string> capture(const platform::ScreenArea&) override {
    return std::unexpected(std::string("only raw captures here"));
  }
  std::expected<std::unique_ptr<platform::RawCapture>, std::string> capture_raw(
      const platform::ScreenArea& area) override {
    if (auto w = d_.window("mark"); w && w->visible) mark_was_up = true;
    ++taken;
    return std::make_unique<Raw>(*this, area);
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }

 private:
  class Raw final : public platform::RawCapture {
   public:
    Raw(GatedScreen& screen, platform::ScreenArea area) : screen_(screen), area_(area) {}
    platform::Picture picture() override {
      std::unique_lock lock(screen_.mutex_);
      screen_.wake_.wait(lock, [&] { return screen_.open_; });
      ++screen_.made;
      platform::Picture p{area_.width, area_.height,
                          std::vector<std::uint8_t>(std::size_t(area_.width) * area_.height * 4, 77)};
      for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
      return p;
    }

   private:
    GatedScreen& screen_;
    platform::ScreenArea area_;
  };
  Driver& d_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
};

// The shortcut's start, on the main thread: the screen is copied while the mark window is
// still off it, the window is up before the copy is made into a picture, and the stroke
// that ends meanwhile waits for that picture rather than finding none.
TEST(MarkStart, TheWindowIsUpBeforeThePictureIsMadeAndTheStrokeWaitsForIt) {
  Fixture f;
  auto screen = std::make_shared<GatedScreen>(*f.d);
  platform::install_screen(screen);
  std::optional<std::expected<void, std::string>> began;
  ASSERT_TRUE(f.d->on_main([&] { began = mark::begin_marking(f.app()); }));
  ASSERT_TRUE(began && *began) << (began ? began->error() : "not run");
  EXPECT_EQ(screen->taken, 1);
  EXPECT_FALSE(screen->mark_was_up);
  EXPECT_TRUE(f.mark_visible());
  EXPECT_EQ(screen->made, 0);
  auto begins = f.payloads("mark", "mark-begin");
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_TRUE(begins[0]["problem"].is_null());

  auto done = std::async(std::launch::async, [&] {
    return f.d->invoke("mark", "mark_done",
                       {{"points", {{100, 100}, {200, 150}}}, {"view", {1280, 800}}});
  });
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  screen->open();
  auto result = done.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(screen->made, 1);
  {
    auto& h = f.app().state<mark::Handoff>();
    std::lock_guard lock(h.mutex);
    ASSERT_TRUE(h.picture);
  }
  // Nothing is known of a front window here: the window takes the keyboard once that is
  // settled.
  EXPECT_TRUE(test_support::wait_until([&] { return f.d->window("mark")->focused; }, "the mark window's focus"));
  platform::install_screen(nullptr);
}

TEST(MarkDone, RefusesBadShapesAndHandsTheCutOutOver) {
  Fixture f;
  EXPECT_EQ(f.d->invoke("mark", "mark_done", {{"points", {{10, 10}}}, {"view", {1280, 800}}}).error(),
            "not marking");
  f.begin();
  struct Case {
    Json args;
    std::string key;
  } bad[] = {
      {{{"points", {{10, 10}}}, {"view", {1280, 800, 3}}}, "view"},
      {{{"points", {{10, 10, 1}}}, {"view", {1280, 800}}}, "points"},
      {{{"points", {{10, "a"}}}, {"view", {1280, 800}}}, "points"},
      {{{"points", 5}, {"view", {1280, 800}}}, "points"},
  };
  for (const auto& c : bad) {
    auto r = f.d->invoke("mark", "mark_done", c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_TRUE(r.error().starts_with("invalid args `" + c.key + "` for command `mark_done`"))
        << r.error();
  }
  EXPECT_EQ(mark::marks_done(f.app()), 0u);
  EXPECT_EQ(f.d->invoke("mark", "mark_done", {{"points", Json::array()}, {"view", {1280, 800}}}).error(),
            "nothing marked");

  auto done = f.d->invoke("mark", "mark_done",
                          {{"points", {{100, 100}, {200, 150}}}, {"view", {1280, 800}}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(mark::marks_done(f.app()), 1u);
  auto& h = f.app().state<mark::Handoff>();
  std::lock_guard lock(h.mutex);
  ASSERT_TRUE(h.picture);
  EXPECT_FALSE(h.picture->png.empty());
  EXPECT_EQ(h.region, (framework::Rect{94, 94, 112, 62}));
  EXPECT_TRUE(h.signature);
  EXPECT_TRUE(h.thumbnail);
  EXPECT_TRUE(h.ocr_task.valid());
}

TEST(MarkDone, RegionFollowsTheDisplayAndItsScale) {
  mark::MonitorFrame second{1440, 0, 2880, 1800, 2.0};
  EXPECT_EQ(mark::marked_region({{10, 20}, {30, 25}}, second),
            (framework::Rect{1440 + 4 * 2, 14 * 2, 32 * 2, 17 * 2}));
  EXPECT_FALSE(mark::marked_region({}, second));
}

TEST(MarkText, AFailedReadAnswersWithTheProblem) {
  platform::install_text_recognizer(std::make_shared<FailingRecognizer>());
  Fixture f;
  f.begin();
  ASSERT_TRUE(f.d->invoke("mark", "mark_done",
                          {{"points", {{100, 100}, {300, 120}}}, {"view", {1280, 800}}}));
  auto text = f.d->invoke("mark", "mark_text");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->dump(),
            R"({"text":"","lines":0,"app":"","problem":"Couldn't read the text: boom","selected":false,"code":false})");
  EXPECT_EQ(mark::cached_text(f.app()), "");
  platform::install_text_recognizer(nullptr);
}

TEST(MarkText, LineCounts) {
  struct Case {
    std::string_view text;
    std::uint64_t lines;
  } cases[] = {{"", 0}, {"one", 1}, {"one\n", 1}, {"one\ntwo", 2}, {"\n", 1}, {"a\n\nb\n", 3}};
  for (const auto& c : cases) EXPECT_EQ(mark::count_lines(c.text), c.lines) << c.text;
}

TEST(MarkWantsText, Phrases) {
  Fixture f;
  struct Case {
    std::string question;
    bool wants;
  } cases[] = {
      {"Text do na!", true},
      {"context", false},
      {"OCR this please", true},
      {"ocr", true},
      {"Extract the numbers", true},
      {"COPY   the\ttext", true},
      {"copy-text", true},
      {"get the text-box colour", true},
      {"what does this mean?", false},
      {"textdo", false},
      {"pretext do", false},
      {"यह text do", true},
      {"photocopy karo", false},
  };
  for (const auto& c : cases) {
    auto r = f.d->invoke("mark", "mark_wants_text", {{"question", c.question}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.wants) << c.question;
  }
}

TEST(MarkSaveText, TitlesAndBlankText) {
  struct Case {
    std::string text, title;
  } cases[] = {
      {"\n\n  Hello world  \nmore", "Hello world"},
      {"one line", "one line"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(61, ' ') + "é" + std::string(70, 'e'), "é" + std::string(59, 'e')},
  };
  for (const auto& c : cases) EXPECT_EQ(mark::title_for(c.text), c.title) << c.text;

  Fixture f;
  EXPECT_EQ(f.d->invoke("mark", "mark_save_text", {{"text", " \n\t "}, {"snippet", false}}).error(),
            "There is no text to save.");
}

TEST(MarkAsk, SaysAskingIsMissingAndLetsClicksThrough) {
  Fixture f;
  f.begin();
  auto r = f.d->invoke("mark", "mark_ask", {{"question", "what is this"}});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  f.d->wait_idle();
  EXPECT_TRUE(f.d->window("mark")->ignore_mouse);
  EXPECT_FALSE(gesture::mark_rect());
}

// ---- The gesture's start test and the stroke's delivery -----------------------------------

TEST(GestureStart, RefusalsInOrder) {
  gesture::ON = false;
  gesture::set_mark_rect(std::nullopt);
  gesture::set_card_rect(std::nullopt);
  EXPECT_FALSE(gesture::should_start(10, 10));
  gesture::ON = true;
  EXPECT_TRUE(gesture::should_start(10, 10));

  // Presses and rectangles are both physical pixels of the desktop, edges included.
  gesture::set_card_rect(framework::Rect{200, 100, 400, 300});
  struct Case {
    double x, y;
    bool starts;
  } cases[] = {{199, 150, true}, {200, 100, false}, {600, 400, false}, {600.5, 400, true},
               {100, 50, true}};
  for (const auto& c : cases) EXPECT_EQ(gesture::should_start(c.x, c.y), c.starts) << c.x << "," << c.y;

  gesture::set_mark_rect(framework::Rect{0, 0, 1000, 1000});
  EXPECT_FALSE(gesture::should_start(5, 5));
  gesture::set_mark_rect(std::nullopt);
  gesture::TOUR_OPEN = true;
  EXPECT_FALSE(gesture::should_start(5, 5));
  gesture::TOUR_OPEN = false;
  gesture::set_card_rect(std::nullopt);
  gesture::ON = false;
}

// The desktop layer hands over presses in physical pixels. On a display of scale 2 right of
// a display of scale 1, a press on the open mark or on the card placed beside it must be
// refused as on a display of scale 1: no second marking starts, the card is not reset.
TEST(GestureStart, TheOpenMarkAndTheCardRefuseAPressAtEveryScale) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(fmt::format("scale {}", scale));
    const framework::Rect display{1280, 0, 1280 * scale, 800 * scale};
    Fixture f(display, scale, true);
    gesture::ON = true;
    f.begin();
    ASSERT_TRUE(gesture::mark_rect());
    EXPECT_EQ(*gesture::mark_rect(), display);
    struct Case {
      double x, y;
      bool starts;
    } presses[] = {
        {display.x + display.width - 1, display.y + display.height - 1, false},
        {display.x + display.width / 2, display.y + display.height / 2, false},
        {display.x - 1, 10, true},  // the display of scale 1 left of it
    };
    for (const auto& c : presses)
      EXPECT_EQ(gesture::should_start(c.x, c.y), c.starts) << c.x << "," << c.y;
    mark::hide_window(f.app(), std::nullopt);

    card::page_ready(f.app());
    {
      auto& st = f.app().state<card::CardState>();
      std::lock_guard lock(st.mutex);
      st.card_size = framework::Size{400, 300};
    }
    const framework::Rect region{display.x + 100 * scale, display.y + 100 * scale, 200 * scale,
                                 150 * scale};
    ASSERT_TRUE(card::begin_ask(f.app(), region, "why?"));
    auto card = gesture::card_rect();
    ASSERT_TRUE(card);
    // The card is 400 × 300 points: that many pixels times the scale, on the marked display.
    EXPECT_EQ(card->width, 400 * scale);
    EXPECT_EQ(card->height, 300 * scale);
    EXPECT_FALSE(gesture::should_start(card->x + card->width / 2, card->y + card->height / 2));
    EXPECT_FALSE(gesture::should_start(card->x + card->width, card->y + card->height));
    EXPECT_TRUE(gesture::should_start(card->x + card->width + 1, card->y + card->height / 2));
    card::reset(f.app());
    EXPECT_FALSE(gesture::card_rect());
    gesture::ON = false;
  }
}

// The marking of a stroke waits until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  int open = 0;
  int entered = 0;
  void pass(int n) {
    std::lock_guard lock(mutex);
    open = n;
    cv.notify_all();
  }
  void wait_entered(int n) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, test_support::kWaitLimit, [&] { return entered >= n; }))
      test_support::abandon("markings to reach the gate", test_support::kWaitLimit);
  }
};

TEST(StrokeDelivery, BufferedUntilTheWindowIsUpThenPointByPoint) {
  Fixture f({1440, 0, 1280, 800}, 1.0);
  auto gate = std::make_shared<Gate>();
  gesture::set_begin_marking([gate](framework::App& app) -> std::expected<void, std::string> {
    int me;
    {
      std::unique_lock lock(gate->mutex);
      me = ++gate->entered;
      gate->cv.notify_all();
      if (!gate->cv.wait_for(lock, test_support::kWaitLimit, [&] { return gate->open >= me; }))
        test_support::abandon("the test to let a marking through the gate",
                              test_support::kWaitLimit);
    }
    auto& st = app.state<mark::MarkState>();
    std::lock_guard lock(st.mutex);
    st.monitor = mark::MonitorFrame{1440, 0, 1280, 800, 1.0};
    return {};
  });
  using K = gesture::GestureStroke::Kind;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // A quick stroke, over before the window is up: one message with everything.
  gesture::on_stroke(f.app(), {K::Begin, 1500, 100});
  gesture::on_stroke(f.app(), {K::Move, 1510, nan});
  gesture::on_stroke(f.app(), {K::End, 1520, 120});
  gate->wait_entered(1);
  gate->pass(1);
  auto quick = f.d->wait_event("mark", "mark-stroke");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->dump(), R"({"points":[[60.0,100.0],[70.0,null],[80.0,120.0]],"done":true})");

  // A second stroke begun while the first one's marking still starts: only its own points.
  gesture::on_stroke(f.app(), {K::Begin, 1600, 100});
  gesture::on_stroke(f.app(), {K::Begin, 1700, 200});
  gesture::on_stroke(f.app(), {K::Move, 1701, 201});
  gate->wait_entered(3);
  gate->pass(3);
  for (int i = 0; i < 200 && f.payloads("mark", "mark-stroke").size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  gesture::on_stroke(f.app(), {K::Move, 1702, 202});
  gesture::on_stroke(f.app(), {K::End, 1703, 203});
  auto strokes = f.payloads("mark", "mark-stroke");
  ASSERT_EQ(strokes.size(), 4u);
  EXPECT_EQ(strokes[1].dump(), R"({"points":[[260.0,200.0],[261.0,201.0]],"done":false})");
  EXPECT_EQ(strokes[2].dump(), R"({"points":[[262.0,202.0]],"done":false})");
  EXPECT_EQ(strokes[3].dump(), R"({"points":[[263.0,203.0]],"done":true})");
  gesture::set_begin_marking({});
}

// ---- The pointer ----------------------------------------------------------------------------

TEST(Pointer, SpotsOffThePictureOrWithoutAFrameHideIt) {
  Fixture f;
  const framework::Rect frame{100, 50, 400, 200};
  struct Case {
    framework::Rect frame;
    double x;
    bool shown;
    double target_x;
  } cases[] = {
      {frame, 10, true, 100 + 10 * 2},
      {frame, -3, true, 100},  // clamped to the left edge
      {frame, -5, false, 0},
      {frame, 204, true, 500},
      {{100, 50, 0, 200}, 10, false, 0},
      {{100, 50, 400, 0}, 10, false, 0},
      {{100, 50, -4, 200}, 10, false, 0},
  };
  for (const auto& c : cases) {
    pointer::point_at(f.app(), frame, 200, 100, pointer::Spot{20, 20, "before"});
    ASSERT_TRUE(pointer::current_target(f.app()));
    pointer::point_at(f.app(), c.frame, 200, 100, pointer::Spot{c.x, 10, "here"});
    auto target = pointer::current_target(f.app());
    EXPECT_EQ(bool(target), c.shown) << c.frame.width << " " << c.x;
    if (target && c.shown) {
      EXPECT_EQ(target->x, c.target_x);
      EXPECT_EQ(target->y, 50 + 10 * 2);
    }
    auto sent = f.payloads("pointer", "pointer");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().is_null(), !c.shown);
  }
  pointer::point_at(f.app(), frame, 200, 100, std::nullopt);
  EXPECT_FALSE(pointer::current_target(f.app()));
}

}  // namespace
