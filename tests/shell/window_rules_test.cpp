// What the shell does when the window manager closes one of the app's windows, and where the
// shortcuts that the pill would take go while the app has no pill: the application as it
// is wired, on the headless backend.
#include <gtest/gtest.h>

#include "asking/card.hpp"
#include "asking/explain.hpp"
#include "asking/panel.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "services/settings.hpp"
#include "services/shortcut.hpp"
#include "shell/lib.hpp"
#include "support/headless_app.hpp"

using framework::Json;
using framework::WindowEventKind;
using framework::headless::Driver;

namespace {

std::unique_ptr<Driver> start() {
  lib::BuildOptions options;
  options.args = {"brisklet", "--at-login"};
  options.single_instance = false;
  options.background_threads = false;
  return std::make_unique<Driver>(lib::builder(options), lib::build_context(), lib::on_run_event);
}

std::vector<Json> payloads(Driver& d, const std::string& label, const std::string& event) {
  d.wait_idle();
  std::vector<Json> out;
  for (const auto& e : d.events(label))
    if (e.name == event) out.push_back(e.payload);
  return out;
}

}  // namespace

TEST(WindowClose, TheMarkGoesAsItsOwnHideWouldAndSuperDragWorksThereAgain) {
  auto d = start();
  test_support::set_displays(*d, {{framework::Rect{0, 0, 1280, 800}, 1.0}},
                             framework::Point{10, 10});
  ASSERT_TRUE(d->invoke("mark", "mark_page_ready"));
  ASSERT_TRUE(mark::begin_marking(d->app()));
  d->wait_idle();
  ASSERT_TRUE(d->window("mark")->visible);
  ASSERT_TRUE(gesture::mark_rect());
  gesture::ON = true;
  EXPECT_FALSE(gesture::should_start(100, 100));

  d->inject("mark", WindowEventKind::CloseRequested);
  d->wait_idle();
  auto window = d->window("mark");
  ASSERT_TRUE(window) << "a close request must never destroy the window";
  EXPECT_FALSE(window->visible);
  EXPECT_FALSE(window->ignore_mouse);
  EXPECT_FALSE(gesture::mark_rect());
  EXPECT_TRUE(gesture::should_start(100, 100));
  gesture::ON = false;
}

TEST(WindowClose, TheCardStopsItsAnswerAndTakesThePointerAway) {
  auto d = start();
  test_support::set_displays(*d, {{framework::Rect{0, 0, 1280, 800}, 1.0}},
                             framework::Point{10, 10});
  ASSERT_TRUE(d->listen("card", "nb"));
  ASSERT_TRUE(d->listen("pointer", "pointer"));
  card::page_ready(d->app());
  auto ask = card::begin_ask(d->app(), framework::Rect{100, 100, 300, 200}, "why?");
  ASSERT_TRUE(ask) << ask.error();
  pointer::point_at(d->app(), framework::Rect{100, 100, 300, 200}, 300, 200,
                    pointer::Spot{50, 50, "here"});
  ASSERT_TRUE(pointer::current_target(d->app()));
  gesture::set_card_rect(framework::Rect{500, 100, 400, 300});
  const auto resets_before = [&] {
    std::size_t n = 0;
    for (const auto& p : payloads(*d, "card", "nb")) n += p.value("fn", "") == "reset";
    return n;
  }();

  d->inject("card", WindowEventKind::CloseRequested);
  d->wait_idle();
  ASSERT_TRUE(d->window("card"));
  EXPECT_FALSE(d->window("card")->visible);
  // The stream checks its generation before each piece: it no longer reaches the card.
  EXPECT_FALSE(card::is_current_ask(d->app(), *ask));
  EXPECT_FALSE(pointer::current_target(d->app()));
  EXPECT_FALSE(gesture::card_rect());
  auto calls = payloads(*d, "card", "nb");
  std::size_t resets = 0;
  for (const auto& p : calls) resets += p.value("fn", "") == "reset";
  EXPECT_EQ(resets, resets_before + 1);
  EXPECT_EQ(payloads(*d, "pointer", "pointer").back(), Json(nullptr));
}

// Ctrl+W or the window manager on the panel ends the explanation: the click-through overlay
// goes with it and the panel is left idle.
TEST(WindowClose, ThePanelEndsItsExplanationAndTakesTheOverlayAway) {
  auto d = start();
  ASSERT_TRUE(d->listen("overlay", "bl"));
  d->app().window("panel")->show();
  d->app().window("overlay")->show();
  explain::set_panel_text(d->app(), {{"Heart", "pumps"}}, "The heart", 0, false);
  panel::set_status(d->app(), "asking", std::nullopt);
  const auto generation = explain::get_state(d->app()).generation;

  d->inject("panel", WindowEventKind::CloseRequested);
  d->wait_idle();
  ASSERT_TRUE(d->window("panel"));
  EXPECT_FALSE(d->window("panel")->visible);
  EXPECT_FALSE(d->window("overlay")->visible);
  EXPECT_GT(explain::get_state(d->app()).generation, generation);
  const auto p = panel::snapshot_payload(d->app());
  EXPECT_EQ(p.status, "idle");
  EXPECT_TRUE(p.steps.empty());
  EXPECT_TRUE(p.title.empty());
  ASSERT_TRUE(d->invoke("overlay", "overlay_event", {{"msg", {{"type", "ready"}}}}));
  bool reset = false;
  for (const auto& p : payloads(*d, "overlay", "bl")) reset = reset || p.value("fn", "") == "reset";
  EXPECT_TRUE(reset) << "the overlay page is told to drop its drawing";
}

TEST(WindowClose, OtherWindowsAreOnlyHidden) {
  auto d = start();
  gesture::set_mark_rect(framework::Rect{0, 0, 100, 100});
  for (const char* label : {"pointer", "task"}) {
    SCOPED_TRACE(label);
    if (!d->window(label)) continue;
    d->app().window(label)->show();
    d->inject(label, WindowEventKind::CloseRequested);
    d->wait_idle();
    ASSERT_TRUE(d->window(label));
    EXPECT_FALSE(d->window(label)->visible);
  }
  EXPECT_TRUE(gesture::mark_rect());
  gesture::set_mark_rect(std::nullopt);
}

// Until the pill is built nothing takes its keys: at the default settings (the pill
// switched on) the three shortcuts do what they do with the pill off.
TEST(Shortcuts, WithoutAPillTheNoteNotchAndReminderKeysTakeTheNoPillRoad) {
  auto d = start();
  // The pill is on by default and then takes these keys; switched off, the keys act alone.
  settings::update(d->app(), [](settings::Settings& s) { s.pillOn = false; });
  ASSERT_TRUE(d->listen("main", "notes-changed"));
  ASSERT_TRUE(d->listen("main", "show-page"));
  ASSERT_FALSE(d->window("main")->visible);

  const auto press = [&](shortcut::ShortcutSlot slot) {
    d->app().post([&d, slot] {
      shortcut::on_hotkey(d->app(), shortcut::current(slot), framework::ShortcutState::Pressed);
    });
    d->wait_idle();
  };

  press(shortcut::ShortcutSlot::Notch);
  EXPECT_FALSE(d->window("main")->visible);
  EXPECT_TRUE(payloads(*d, "main", "notes-changed").empty());
  EXPECT_TRUE(payloads(*d, "main", "show-page").empty());

  press(shortcut::ShortcutSlot::NewNote);
  auto notes = payloads(*d, "main", "notes-changed");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].is_string());
  EXPECT_FALSE(notes[0].get<std::string>().empty());
  EXPECT_TRUE(d->window("main")->visible);

  d->app().window("main")->hide();
  press(shortcut::ShortcutSlot::Reminder);
  EXPECT_EQ(payloads(*d, "main", "show-page"), std::vector<Json>{Json("reminders")});
  EXPECT_TRUE(d->window("main")->visible);
}
