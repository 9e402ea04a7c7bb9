// The tray's actions and its live behaviour on a headless app, with an icon that records
// what it was given.
#include <gtest/gtest.h>

#include <atomic>

#include "framework/utf8.hpp"
#include "notes/reminders_store.hpp"
#include "server/clerk.hpp"
#include "services/notice.hpp"
#include "support/wait.hpp"
#include "tray_harness.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using tray_test::find_entry;
using tray_test::Harness;

struct IconRecord {
  std::mutex mutex;
  platform::tray::Menu menu;
  std::vector<platform::tray::Pixmap> icon;
  std::string tooltip;
  std::optional<bool> visible;
  std::size_t menus = 0;
};

class RecordingIcon final : public platform::tray::StatusIcon {
 public:
  explicit RecordingIcon(std::shared_ptr<IconRecord> r) : r_(std::move(r)) {}
  void set_menu(platform::tray::Menu menu) override {
    std::lock_guard lock(r_->mutex);
    r_->menu = std::move(menu);
    ++r_->menus;
  }
  void set_icon(std::vector<platform::tray::Pixmap> sizes) override {
    std::lock_guard lock(r_->mutex);
    r_->icon = std::move(sizes);
  }
  void set_tooltip(std::string text) override {
    std::lock_guard lock(r_->mutex);
    r_->tooltip = std::move(text);
  }
  void set_visible(bool visible) override {
    std::lock_guard lock(r_->mutex);
    r_->visible = visible;
  }

 private:
  std::shared_ptr<IconRecord> r_;
};

tray_test::Options recording(std::shared_ptr<IconRecord> record, bool pill = false) {
  tray_test::Options o;
  o.with_pill = pill;
  o.make_icon = [record](const std::string& id, platform::tray::Callbacks) -> std::unique_ptr<platform::tray::StatusIcon> {
    EXPECT_EQ(id, "brisklet");
    return std::make_unique<RecordingIcon>(record);
  };
  return o;
}

std::optional<framework::Json> last_event(Harness& h, const std::string& name) {
  std::optional<framework::Json> out;
  for (const auto& e : h.driver->events("main"))
    if (e.name == name) out = e.payload;
  return out;
}

TEST(TrayActions, IconGetsMenuBadgeAndFollowsTheSettingsAtOnce) {
  auto record = std::make_shared<IconRecord>();
  Harness h(recording(record));
  {
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->menus, 1u);
    EXPECT_EQ(record->tooltip, "brisklet");
    ASSERT_FALSE(record->icon.empty());
    EXPECT_FALSE(record->visible.has_value());  // shown as made
  }
  const auto plain = record->icon;

  // An overdue reminder: the next rebuild shows it, with the red badge.
  h.driver->on_main([&] { tray_test::add_reminder(h.app(), tray_test::reminder("Pay rent", sync_::Time(std::chrono::system_clock::now()) - 1h)); });
  tray::request_rebuild();
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(record->mutex);
    return record->tooltip == "brisklet \u00B7 1 overdue";
  }, "the overdue tool-tip"));
  {
    std::lock_guard lock(record->mutex);
    EXPECT_NE(record->icon, plain);
    EXPECT_EQ(record->menus, 2u);
  }

  // "Reminder badge" off: plain picture and tool-tip again; "Menu-bar icon" off: hidden.
  auto set = h.driver->invoke("main", "set_presence_prefs",
                              {{"prefs", {{"menuBarIcon", false}, {"dockIcon", "always"}, {"reminderBadge", false}}}});
  ASSERT_TRUE(set.has_value()) << set.error();
  {
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->visible, std::optional<bool>(false));
  }
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(record->mutex);
    return record->tooltip == "brisklet" && record->icon == plain;
  }, "the badge to go"));
}

// A reminder that falls due turns the badge to overdue at its due time, with nothing else
// changing and no minute ticker running.
TEST(TrayActions, TheBadgeMovesWhenAReminderFallsDue) {
  auto record = std::make_shared<IconRecord>();
  Harness h(recording(record));
  h.driver->on_main([&] {
    tray_test::add_reminder(h.app(), tray_test::reminder("Call back", sync_::Time(std::chrono::system_clock::now()) + 1500ms));
  });
  tray::request_rebuild();
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(record->mutex);
    return record->tooltip == "brisklet \u00B7 1 overdue";
  }, "the overdue tool-tip"));
  ASSERT_TRUE(h.shown().badge.has_value());
  EXPECT_EQ(h.shown().badge->overdue, 1u);
}

// The tray waits for the next reminder's due time on a timer of the app's runtime; the app
// goes away while the timer is still set, the tray (and its timer) before the runtime.
TEST(TrayActions, AnAppWhoseTrayAwaitsAReminderGoesAway) {
  auto record = std::make_shared<IconRecord>();
  auto o = recording(record);
  const auto later = tray_test::reminder("Call back", sync_::Time(std::chrono::system_clock::now()) + 1h);
  o.before_install = [later](framework::App& app) { tray_test::add_reminder(app, later); };
  auto h = std::make_unique<Harness>(o);
  h->driver->wait_idle();
  {
    std::lock_guard lock(record->mutex);
    ASSERT_GT(record->menus, 0u) << "the tray was installed";
  }
  h.reset();
}

TEST(TrayActions, ManyRequestsMakeOneRebuild) {
  auto record = std::make_shared<IconRecord>();
  Harness h(recording(record));
  const auto before = h.shown().rebuilds;
  for (int i = 0; i < 50; ++i) tray::request_rebuild();
  ASSERT_TRUE(wait_until([&] { return h.shown().rebuilds > before; }, "a rebuild"));
  // One more debounce period: nothing else was asked for.
  std::this_thread::sleep_for(tray::kRebuildDelay + 200ms);
  h.driver->wait_idle();
  EXPECT_EQ(h.shown().rebuilds, before + 1);
  // Nothing changed: the icon keeps the menu (and the item ids) it has.
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->menus, 1u);
}

TEST(TrayActions, PageItemsWithAndWithoutThePill) {
  struct Case {
    std::string id;
    bool pill_on;
    std::optional<std::string> page;  // "show-page" sent
    std::string pill_call;            // or the pill's command
  } cases[] = {
      {"new-note", false, "notes", ""},     {"new-note", true, std::nullopt, "pill newNote"},
      {"new-reminder", false, "reminders", ""}, {"new-reminder", true, std::nullopt, "pill reminders"},
      {"notch", true, std::nullopt, "pill ask"},  {"sign-out", false, "settings", ""},
      {"manage-snippets", false, "snippets", ""}, {"all-reminders", false, "reminders", ""},
      {"updates", false, "settings", ""},  // not the installed copy: only the page
  };
  for (const auto& c : cases) {
    auto record = std::make_shared<IconRecord>();
    Harness h(recording(record, true));
    ASSERT_TRUE(h.driver->invoke("main", "set_pill_on", {{"on", c.pill_on}}).has_value());
    h.calls->take();
    h.choose(c.id);
    h.driver->wait_idle();
    EXPECT_EQ(last_event(h, "show-page"), c.page ? std::optional<framework::Json>(*c.page) : std::nullopt) << c.id;
    auto calls = h.calls->take();
    EXPECT_EQ(calls, c.pill_call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.pill_call}) << c.id;
    if (c.page) {
      EXPECT_TRUE(h.driver->window("main")->visible) << c.id;
    }
  }
}

TEST(TrayActions, CheckForUpdatesOpensSettingsAtItsUpdates) {
  auto record = std::make_shared<IconRecord>();
  Harness h(recording(record, true));
  for (const std::string id : {"updates", "settings"}) {
    const auto before = h.driver->events("main").size();
    h.choose(id);
    h.driver->wait_idle();
    const auto all = h.driver->events("main");
    std::vector<std::string> names;
    for (auto i = before; i < all.size(); ++i)
      if (all[i].name == "show-page" || all[i].name == "show-updates") names.push_back(all[i].name);
    // The page goes to Settings, then brings its Updates section into view; Settings
    // alone opens where it opens.
    const std::vector<std::string> want =
        id == "updates" ? std::vector<std::string>{"show-page", "show-updates"} : std::vector<std::string>{"show-page"};
    EXPECT_EQ(names, want) << id;
  }
}

TEST(TrayActions, NewSnippetFromClipboardCutsAtTheSyncLimit) {
  auto record = std::make_shared<IconRecord>();
  Harness h(recording(record));
  // Blank: the snippets page, no snippet.
  *h.clipboard = std::string(" \n\t ");
  h.choose("snip-new");
  EXPECT_EQ(last_event(h, "show-page"), std::optional<framework::Json>("snippets"));
  EXPECT_TRUE(snippets::all_snippets(h.app()).empty());

  // Longer than a snippet may be, with a three-byte character across the limit.
  std::string text(snippets::kMaxCodeBytes - 1, 'a');
  text += "\u20AC tail";
  *h.clipboard = text;
  h.choose("snip-new");
  auto all = snippets::all_snippets(h.app());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].code, std::string(snippets::kMaxCodeBytes - 1, 'a'));
  EXPECT_TRUE(framework::utf8::is_valid(all[0].code));
  EXPECT_EQ(last_event(h, "snippets-changed"), std::optional<framework::Json>(true));
  // The rebuilt menu lists it.
  ASSERT_TRUE(wait_until([&] { return find_entry(h.shown().menu, "snip:" + all[0].id) != nullptr; },
                         "the snippet in the menu"));
}

TEST(TrayActions, ReminderItemsAndIdsThatNameNothing) {
  auto record = std::make_shared<IconRecord>();
  const auto due = sync_::Time(std::chrono::system_clock::now()) - 5min;
  auto r = tray_test::reminder("Water plants", due);
  tray_test::Options o = recording(record);
  o.before_install = [r](framework::App& app) { tray_test::add_reminder(app, r); };
  Harness h(o);
  ASSERT_NE(find_entry(h.shown().menu, "rem:snooze10:" + r.id), nullptr);

  for (const char* nothing : {"rem:nocolon", "unknown", "off:Reminders today", "note", "rem:", ""}) h.choose(nothing);
  EXPECT_FALSE(reminders::get_state(h.app()).lock()->list[0].snoozed_until);

  const auto before = sync_::Time(std::chrono::system_clock::now());
  h.choose("rem:snooze10:" + r.id);
  auto snoozed = reminders::get_state(h.app()).lock()->list[0].snoozed_until;
  ASSERT_TRUE(snoozed);
  EXPECT_GE(*snoozed, before + 600s);
  EXPECT_LE(*snoozed, before + 660s);
  // Snoozed to later today (or tomorrow just before midnight): the rebuilt menu moves it
  // out of the overdue count.
  ASSERT_TRUE(wait_until([&] {
    auto* header = find_entry(h.shown().menu, "off:Reminders \u00B7 1 overdue");
    return header == nullptr;
  }, "the overdue header to go"));
}

TEST(TrayActions, QuitEndsTheApp) {
  auto record = std::make_shared<IconRecord>();
  Harness h(recording(record));
  h.choose("quit");
  auto ended = h.driver->wait_exit();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->value_or(-1), 0);
  EXPECT_EQ(h.calls->take(), std::vector<std::string>{"quit"});
}

}  // namespace

namespace {

bool shows(Harness& h, const std::string& title) {
  for (const auto& n : notice::in_main(h.app()))
    if (n.title == title) return true;
  return false;
}

}  // namespace

// A failure the user caused with a click is told to the user, not only to the log: here
// the desktop shows no notifications, so the main window says it. Without a tray host the
// main window says so once.
TEST(TrayActions, FailedItemsAndAMissingTrayAreToldInTheMainWindow) {
  clerk::set_base_override("http://127.0.0.1:1");  // nothing listens: the sign-in fails at once
  auto record = std::make_shared<IconRecord>();
  platform::tray::Callbacks taken;
  tray_test::Options o;
  o.make_icon = [record, &taken](const std::string&, platform::tray::Callbacks callbacks)
      -> std::unique_ptr<platform::tray::StatusIcon> {
    taken = std::move(callbacks);
    return std::make_unique<RecordingIcon>(record);
  };
  Harness h(o);
  ASSERT_TRUE(h.driver->listen("main", "app-notice").has_value());

  h.choose("notes-folder");  // no program opens folders here
  ASSERT_TRUE(wait_until([&] { return shows(h, "Couldn't open the notes folder"); }, "the notes folder's failure"));
  h.choose("sign-in");
  ASSERT_TRUE(wait_until([&] { return shows(h, "Couldn't start signing in with Google"); }, "the sign-in's failure"));

  ASSERT_TRUE(taken.on_no_host);
  h.driver->on_main([&] {
    taken.on_no_host();
    taken.on_no_host();
  });
  h.driver->wait_idle();
  int no_tray = 0;
  for (const auto& n : notice::in_main(h.app())) no_tray += n.id == notice::kNoTrayId;
  EXPECT_EQ(no_tray, 1);
  std::vector<std::string> heard;
  for (const auto& e : h.driver->events("main"))
    if (e.name == "app-notice") heard.push_back(e.payload.value("title", std::string()));
  EXPECT_EQ(heard, (std::vector<std::string>{"Couldn't open the notes folder", "Couldn't start signing in with Google",
                                             notice::no_tray_notice().title}));
  clerk::set_base_override("");
}
