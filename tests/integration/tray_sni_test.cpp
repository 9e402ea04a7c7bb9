// The tray on a private session bus: a small StatusNotifierWatcher of the test's own takes
// the item's registration, and the test reads the item and its menu over the bus as a
// panel would, and chooses items through dbusmenu's Event.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "framework/log.hpp"
#include "notes/reminders_store.hpp"
#include "platform/linux/tray_sni.hpp"
#include "support/wait.hpp"
#include "tray_harness.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using tray_test::Harness;

// Runs the GLib default main context on a thread of its own, as the GTK loop does in the
// program.
class GlibLoop {
 public:
  // Waits until the loop runs, because g_main_context_invoke calls the function directly on the
  // calling thread when nobody owns the context yet. Once the loop is running its thread owns the
  // default context, and run() really hands work over to it.
  GlibLoop() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
    if (!wait_until([this] { return g_main_loop_is_running(loop_) != FALSE; }, "the GLib loop"))
      test_support::abandon("the GLib loop", test_support::kWaitLimit);
  }
  // The quit request is itself a low-priority idle source, so sources of higher priority that are
  // already ready are served first. The join has to come before the unref, since the thread uses
  // loop_ until g_main_loop_run returns.
  ~GlibLoop() {
    // After everything queued so far (the icon's teardown among it).
    g_idle_add_full(G_PRIORITY_LOW, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop_, nullptr);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  // Runs `fn` on the loop and waits for it.
  void run(std::function<void()> fn) {
    // The job points at this promise on the caller's stack, so run() must not return before the
    // job has fired. The job itself is on the heap and deletes itself after its single run.
    std::promise<void> done;
    auto future = done.get_future();
    struct Job {
      std::function<void()> fn;
      std::promise<void>* done;
    };
    g_main_context_invoke(nullptr, [](gpointer p) -> gboolean {
      auto* job = static_cast<Job*>(p);
      job->fn();
      job->done->set_value();
      delete job;
      return G_SOURCE_REMOVE;
    }, new Job{std::move(fn), &done});
    if (!test_support::wait_ready(future, "a call on the GLib loop"))
      test_support::abandon("a call on the GLib loop", test_support::kWaitLimit);
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

// GDBus checks incoming calls against this description and turns away those with the wrong
// argument types, so the handler below can unpack "(&s)" without testing the signature itself.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// The watcher, on a bus connection of its own that the test also reads the item through.
class Watcher {
 public:
  // Opens a private connection instead of the shared one from g_bus_get, so that the watcher is a
  // separate peer on the bus from the tray running in the same process, and can be closed without
  // taking the tray's connection along. The constructor returns only when the watcher's name is
  // owned, so a tray started afterwards finds it.
  explicit Watcher(GlibLoop& loop) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) test_support::abandon("a session bus address", test_support::kWaitLimit);
    // The message-bus flag makes GDBus say hello to the bus and receive a unique name. Without it
    // the connection would be treated as one to a single peer, and owning a name would not work.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus_) test_support::abandon("a session bus connection", test_support::kWaitLimit);
    // The callbacks set up here are delivered in the default main context, which means on the
    // loop's thread, while the test reads from its own. That is why items_ has a mutex and owned_
    // is atomic.
    loop.run([this] {
      node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
      // The lambdas capture nothing, so that they convert to the C function pointers GDBus wants.
      // The Watcher reaches them through the user data pointer.
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
            if (std::string(method) == "RegisterStatusNotifierItem") {
              const gchar* service = nullptr;
              // "&s" lends a pointer into `params`, which is only valid during the call. push_back
              // makes a std::string of it, so the list keeps its own copy.
              g_variant_get(params, "(&s)", &service);
              auto* w = static_cast<Watcher*>(self);
              std::lock_guard lock(w->mutex_);
              w->items_.push_back(service);
            }
            // Both methods get an empty reply, the host registration included, as a caller waiting
            // for an answer would otherwise hang until its timeout.
            g_dbus_method_invocation_return_value(inv, nullptr);
          },
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
             gpointer) -> GVariant* {
            const std::string p = name;
            // Says that a panel is there, although the test only plays one.
            if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (p == "ProtocolVersion") return g_variant_new_int32(0);
            return g_variant_new_strv(nullptr, 0);
          },
          nullptr,
          {}};
      // The object is exported before the name is requested, so whoever sees the name appear can
      // call the object at once.
      g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                   [](GDBusConnection*, const gchar*, gpointer self) {
                                     static_cast<Watcher*>(self)->owned_ = true;
                                   },
                                   nullptr, this, nullptr);
    });
    if (!wait_until([this] { return owned_.load(); }, "the watcher's name"))
      test_support::abandon("the watcher's name", test_support::kWaitLimit);
  }
  // Closing the connection also gives up the name on the bus, so a later test starts without a
  // watcher.
  ~Watcher() {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    if (node_) g_dbus_node_info_unref(node_);
  }

  // Returns a copy made under the lock, because the loop's thread may append a registration at any
  // moment.
  std::vector<std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

  // A call on the item's service; the reply or none.
  GVariant* call(const std::string& service, const char* path, const char* iface, const char* method,
                 GVariant* args, const char* reply_type) {
    // Blocks the test's thread for up to 10 seconds while the item answers on the loop's thread,
    // so it must not be called from the loop itself. `args` is a floating value that the call
    // takes over. The caller owns the reply and has to unref it. On failure, a reply of the wrong
    // type included, the result is null and last_error has the message; a later success doesn't
    // clear it.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, service.c_str(), path, iface, method, args,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) {
      last_error = error->message;
      g_error_free(error);
    }
    return reply;
  }
  // Get wraps the value in a variant inside a tuple, and both layers are taken off here. The value
  // is the caller's to unref, and null means that the call failed.
  GVariant* property(const std::string& service, const char* name) {
    GVariant* reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  // A failed call also counts as "no owner".
  bool has_owner(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
  }

  std::string last_error;

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::atomic<bool> owned_{false};
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// One entry of the menu as the bus gives it.
struct BusItem {
  int id = 0;
  std::string label, type;
  std::string shortcut;  // "Control+q"
  bool enabled = true;
  std::vector<BusItem> children;
};

// Turns one (id, properties, children) triple into a BusItem and calls itself for the children,
// each of which arrives inside a variant. Properties missing from the dictionary leave the BusItem
// defaults in place: an item that says nothing about "enabled" counts as enabled. The "@" parts
// hand out new references, which are released at the end.
BusItem read_item(GVariant* v) {
  BusItem item;
  GVariant* props = nullptr;
  GVariant* kids = nullptr;
  g_variant_get(v, "(i@a{sv}@av)", &item.id, &props, &kids);
  const gchar* s = nullptr;
  if (g_variant_lookup(props, "label", "&s", &s)) item.label = s;
  if (g_variant_lookup(props, "type", "&s", &s)) item.type = s;
  // The value is a list of key combinations, each a list of key names. The names are joined with
  // "+", so ["Control", "q"] becomes "Control+q". Several combinations would follow each other
  // with nothing in between.
  if (GVariant* keys = g_variant_lookup_value(props, "shortcut", G_VARIANT_TYPE("aas"))) {
    GVariantIter outer;
    g_variant_iter_init(&outer, keys);
    while (GVariant* combo = g_variant_iter_next_value(&outer)) {
      gsize n = 0;
      const gchar** names = g_variant_get_strv(combo, &n);
      for (gsize i = 0; i < n; ++i) item.shortcut += (i ? "+" : "") + std::string(names[i]);
      // g_variant_get_strv allocates only the array; the strings belong to `combo`. So the array
      // alone is freed, and `combo` is released after the names have been copied.
      g_free(names);
      g_variant_unref(combo);
    }
    g_variant_unref(keys);
  }
  // g_variant_lookup writes a gboolean, which is as wide as an int, so it can't be pointed
  // straight at the bool member.
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
  GVariantIter it;
  g_variant_iter_init(&it, kids);
  while (GVariant* child = g_variant_iter_next_value(&it)) {
    GVariant* inner = g_variant_get_variant(child);
    item.children.push_back(read_item(inner));
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(kids);
  return item;
}

std::optional<BusItem> layout(Watcher& w, const std::string& service) {
  // Asks for the item with id 0, the root, with -1 for unlimited depth and an empty list for all
  // properties, so one call brings the whole tree. The revision is unpacked only because it comes
  // first in the reply.
  GVariant* reply = w.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  // No layout is an ordinary answer while the menu isn't served yet, so callers can poll with it.
  if (!reply) return std::nullopt;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  auto item = read_item(root);
  g_variant_unref(root);
  g_variant_unref(reply);
  return item;
}

// Searches depth first, the item itself included, and returns the first match. The pointer reaches
// into the given tree and is void once that tree is replaced, as happens when a test assigns a new
// layout to `root`. Labels are compared as they come over the bus, with underscores doubled.
const BusItem* find_label(const BusItem& item, std::string_view label) {
  if (item.label == label) return &item;
  for (const auto& c : item.children)
    if (auto* f = find_label(c, label)) return f;
  return nullptr;
}

// True means that the call was answered, not that anything was done, so the tests wait for the
// effect after a click.
bool click(Watcher& w, const std::string& service, int id) {
  GVariant* reply = w.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// The labels a panel shows: "__" is a written "_".
std::string shown_label(const std::string& wire) {
  // "Milk__and__eggs" becomes "Milk_and_eggs". Each pair gives one underscore, and a single one is
  // kept as it stands, so an unescaped label still differs from one whose underscores were meant
  // to be escaped only if it had a pair.
  std::string out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '_' && i + 1 < wire.size() && wire[i + 1] == '_') ++i;
    out += wire[i];
  }
  return out;
}

std::string tooltip_of(Watcher& w, const std::string& service) {
  GVariant* v = w.property(service, "ToolTip");
  if (!v) return {};
  const gchar* title = nullptr;
  // The tool-tip is a tuple of icon name, pixmaps, title and text, so child 2 is the title. The
  // string is borrowed from `v` and has to be copied before the unref.
  g_variant_get_child(v, 2, "&s", &title);
  std::string out = title ? title : "";
  g_variant_unref(v);
  return out;
}

// Strings the bytes of all the sizes together, so comparing two results notices a change in any of
// them. `sizes` receives the number of pictures and stays untouched when the property can't be
// read.
std::vector<std::uint8_t> pixmap_bytes(Watcher& w, const std::string& service, int* sizes = nullptr) {
  std::vector<std::uint8_t> out;
  GVariant* v = w.property(service, "IconPixmap");
  if (!v) return out;
  if (sizes) *sizes = static_cast<int>(g_variant_n_children(v));
  GVariantIter it;
  g_variant_iter_init(&it, v);
  gint width = 0, height = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&it, "(ii@ay)", &width, &height, &bytes)) {
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    out.insert(out.end(), data, data + n);
    g_variant_unref(bytes);
  }
  g_variant_unref(v);
  return out;
}

// Has the harness make its icon with the real StatusNotifierItem factory, so that the tray is
// reachable over the bus.
tray_test::Options on_the_bus() {
  tray_test::Options o;
  o.make_icon = platform::sni::status_icon_factory();
  return o;
}

// One long run through the life of the item: registration, menu, tool-tip and picture, then
// clicks, leaving and coming back, and quit. The steps build on each other: the snooze needs the
// overdue reminder from the start, and quit has to be last because it ends the app.
TEST(TraySni, RegistersServesItsMenuAndActsOnChosenItems) {
  // The loop comes first and the watcher second, and both must stand before the harness starts the
  // app. Locals are destroyed in reverse, so the loop is still running while the watcher closes.
  GlibLoop loop;
  Watcher watcher(loop);
  const auto now = sync_::Time(std::chrono::system_clock::now());
  auto late = tray_test::reminder("Pay rent", now - 2h);
  auto o = on_the_bus();
  // Puts the data in before the tray is installed, so the first menu can already show it. `late`
  // is captured by value, which leaves the hook with its own copy.
  o.before_install = [late](framework::App& app) {
    tray_test::add_reminder(app, late);
    (void)notes::create_note_locked(app, std::nullopt, std::string("Milk_and_eggs"));
    snippets::Edit edit;
    edit.title = "Greeting";
    edit.code = "hello";
    (void)snippets::create_snippet(app, edit);
  };
  auto h = std::make_unique<Harness>(o);

  ASSERT_TRUE(wait_until([&] { return !watcher.items().empty(); }, "the item's registration"));
  const std::string service = watcher.items().front();
  EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-", 0), 0u) << service;

  // The menu over the bus is the menu the tray built, item for item.
  std::optional<BusItem> root;
  // The service can be registered before its menu has caught up with the one the tray built, so
  // this polls until both have the same number of entries. The lambda stores each attempt in
  // `root`, and the one that passed is used below.
  ASSERT_TRUE(wait_until([&] {
    root = layout(watcher, service);
    return root && root->children.size() == h->shown().menu.size();
  }, "the menu's layout")) << watcher.last_error;
  const auto built = h->shown().menu;
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (built[i].kind == platform::tray::MenuEntry::Kind::Separator) {
      EXPECT_EQ(root->children[i].type, "separator") << i;
      continue;
    }
    EXPECT_EQ(shown_label(root->children[i].label), built[i].label) << i;
    // Lines that are only information must arrive greyed out; the others must be enabled.
    EXPECT_EQ(root->children[i].enabled, built[i].kind != platform::tray::MenuEntry::Kind::Info) << i;
  }
  EXPECT_EQ(root->children.front().label, "Open brisklet");
  EXPECT_EQ(root->children.back().label, "Quit brisklet");
  // The menu data writes these keys as "Ctrl+Q" and "Ctrl+,". On the bus they have to be in
  // dbusmenu's names, with the comma spelled out.
  EXPECT_EQ(root->children.back().shortcut, "Control+q");
  EXPECT_EQ(find_label(*root, "Settings\u2026")->shortcut, "Control+comma");
  ASSERT_NE(find_label(*root, "Reminders \u00B7 1 overdue"), nullptr);
  ASSERT_NE(find_label(*root, "Greeting"), nullptr);
  // A note title's "_" is written, not a mnemonic.
  ASSERT_NE(find_label(*root, "Milk__and__eggs"), nullptr);

  EXPECT_EQ(tooltip_of(watcher, service), "brisklet \u00B7 1 overdue");
  int sizes = 0;
  // Kept for the comparison after the snooze.
  const auto red = pixmap_bytes(watcher, service, &sizes);
  EXPECT_EQ(sizes, 3);

  // An id that names no item: nothing happens, the item goes on answering.
  (void)click(watcher, service, 987654);
  ASSERT_TRUE(layout(watcher, service));

  // "New Note" with the pill off: the notes page of the main window.
  ASSERT_TRUE(h->driver->invoke("main", "set_pill_on", {{"on", false}}).has_value());
  ASSERT_TRUE(click(watcher, service, find_label(*root, "New Note")->id)) << watcher.last_error;
  ASSERT_TRUE(h->driver->wait_event("main", "show-page", 10000ms));
  EXPECT_EQ(*h->driver->wait_event("main", "show-page"), framework::Json("notes"));

  // The reminder's "Snooze 10 Minutes": snoozed, and the badge turns from red to orange.
  const auto* submenu = find_label(*root, "Snooze 10 Minutes");
  // There is just one reminder, so the first "Snooze 10 Minutes" found in the tree is the one
  // under "Pay rent".
  ASSERT_NE(submenu, nullptr);
  ASSERT_TRUE(click(watcher, service, submenu->id));
  ASSERT_TRUE(wait_until([&] {
    std::optional<sync_::Time> s;
    // The state is read on the app's main thread and under its lock, because the app may be
    // changing it. The harness added a single reminder, so index 0 is the one that was snoozed.
    h->driver->on_main([&] { s = reminders::get_state(h->app()).lock()->list[0].snoozed_until; });
    return s.has_value();
  }, "the snooze"));
  ASSERT_TRUE(wait_until([&] { return tooltip_of(watcher, service) != "brisklet \u00B7 1 overdue"; },
                         "the tool-tip after the snooze"));
  EXPECT_NE(pixmap_bytes(watcher, service), red);
  // The menu was rebuilt, so the layout is fetched anew. This also ends the life of the tree that
  // `submenu` points into.
  root = layout(watcher, service);
  ASSERT_TRUE(root);
  EXPECT_EQ(find_label(*root, "Reminders \u00B7 1 overdue"), nullptr);

  // "Menu-bar icon" off: the item leaves the bus at once; on: it comes back.
  auto prefs = [&](bool on) {
    return h->driver->invoke("main", "set_presence_prefs",
                             {{"prefs", {{"menuBarIcon", on}, {"dockIcon", "always"}, {"reminderBadge", true}}}});
  };
  ASSERT_TRUE(prefs(false).has_value());
  ASSERT_TRUE(wait_until([&] { return !watcher.has_owner(service); }, "the item to leave the bus"));
  ASSERT_TRUE(prefs(true).has_value());
  // Waits for the same service name as before, so the calls below can go on using `service`.
  ASSERT_TRUE(wait_until([&] { return watcher.has_owner(service); }, "the item to come back"));

  // "Quit brisklet" ends the app with 0.
  root = layout(watcher, service);
  ASSERT_TRUE(root);
  ASSERT_TRUE(click(watcher, service, find_label(*root, "Quit brisklet")->id));
  auto ended = h->driver->wait_exit(10000ms);
  ASSERT_TRUE(ended);
  // The exit code may be absent even when the app has ended; -1 stands in for it, so that case
  // fails the comparison with 0.
  EXPECT_EQ(ended->value_or(-1), 0);
  h.reset();
}

// No Watcher is created here, so the watcher's name has no owner on the bus. The tray must then
// carry on with its rebuilds and report the missing host one time only.
TEST(TraySni, WithoutATrayHostTheAppGoesOnAndSaysSoOnce) {
  const auto log = platform::paths::home_dir() / "tray-test.log";
  // Lines from an earlier run would be counted as well, so the file has to go before the log opens
  // it.
  std::filesystem::remove(log);
  ASSERT_TRUE(framework::log::init({.level = framework::log::Level::Info, .file = log, .to_stderr = false}));
  // Flushes first, since a line still in the logger's buffer wouldn't be in the file, and then
  // reads the whole file again on each call.
  auto text = [&] {
    framework::log::flush();
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  {
    GlibLoop loop;
    auto h = std::make_unique<Harness>(on_the_bus());
    ASSERT_TRUE(wait_until([&] { return text().find("tray: no tray host runs") != std::string::npos; },
                           "the log line"));
    // A further rebuild gives the tray a second occasion to complain, which is what makes the
    // "once" below worth checking.
    tray::request_rebuild();
    ASSERT_TRUE(wait_until([&] { return h->shown().rebuilds >= 2; }, "a rebuild without a host"));
    // The app goes before the loop does, so the icon's teardown is already queued when ~GlibLoop
    // adds its quit request.
    h.reset();
  }
  const auto all = text();
  // The first and the last position are the same only if the line occurs once. Both would also
  // agree if it were absent, but the wait above has shown that it is there.
  EXPECT_EQ(all.find("tray: no tray host runs"), all.rfind("tray: no tray host runs"));
  (void)framework::log::init({.to_stderr = false});
}

// The About box shows the program's picture: the installed icon when the theme has it, and
// otherwise its own copy, never the theme's "image missing".
TEST(TraySni, TheAboutBoxShowsTheProgramsPicture) {
  // Unlike gtk_init, this returns false when there is no display instead of ending the whole test
  // program.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  platform::sni::show_about("brisklet", "1.2.1", "\u00A9 brisklet");
  GtkAboutDialog* about = nullptr;
  // show_about hands nothing back, so the dialog is looked up among the open top-level windows.
  // The list is the caller's to free, but the windows in it still belong to GTK.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_ABOUT_DIALOG(l->data)) about = GTK_ABOUT_DIALOG(l->data);
  g_list_free(all);
  ASSERT_NE(about, nullptr);
  const char* name = gtk_about_dialog_get_logo_icon_name(about);
  // An icon that the theme really has is enough. A name alone isn't, because GTK would draw its
  // "missing" picture for one that the theme doesn't know.
  if (name && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name)) return;
  GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
  ASSERT_NE(logo, nullptr) << "no picture and the icon theme has no " << (name ? name : "(none)");
  // The program's own copy is 128 by 128 with an alpha channel, which tells it apart from some
  // other picture that might have been set.
  EXPECT_EQ(gdk_pixbuf_get_width(logo), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(logo), 128);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(logo));
  gtk_widget_hide(GTK_WIDGET(about));
}

}  // namespace
