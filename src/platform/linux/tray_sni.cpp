// The StatusNotifierItem: our own object over GDBus (the tool-tip and a drawn pixmap are
// what the indicator libraries cannot carry), with the menu served by libdbusmenu-glib.
//
// Every call of the icon is moved onto the GLib default main context, where the bus
// objects live; the menu's callbacks come from there too.
#include "platform/linux/tray_sni.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/log.hpp"

namespace platform::sni {
namespace {

// Each SniIcon is a thin handle that posts its work to a Core, which holds the state. The
// constructor asks for the session bus; connected() then publishes the item object, creates the
// menu server, claims a bus name and watches for the tray watcher. Registration needs both the
// owned name and a present watcher, which can arrive in either order, so both callbacks try it.
// Menu, icon, tooltip and visibility set before the bus answers are kept in the Core and served
// later. The handle's destructor posts teardown(), which cuts the callbacks and frees the Core.
constexpr const char* kTarget = "brisklet_desktop_lib::tray";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Serves both as the bus name to watch and call, and as the interface name of the registration
// call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Must stay equal to the interface name in kIntrospection: the object is registered from the XML,
// but emit() sends its signals under this constant.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Key under which make_item() stores an entry's id on the menu item and activated() reads it back.
constexpr const char* kIdKey = "brisklet-menu-id";

// Parsed at run time by connected(), which registers the first interface in it. Each property type
// here must match what Core::property() returns for that name, so a change on one side needs the
// same change on the other.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Runs `fn` on the default main context: at once when this thread owns it (or nobody
// does), else queued for the thread that iterates it.
void on_glib(std::function<void()> fn) {
  // The call may return before fn has run, so callers capture by value and never by reference to
  // their own locals. The heap copy keeps the captures alive until the context is done with them.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source after one run; the destroy callback then deletes the boxed function,
        // also when the call ran at once.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// dbusmenu labels mark a mnemonic with "_"; a doubled one shows as itself.
std::string without_mnemonics(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  // "Save_As" becomes "Save__As". Going byte by byte is fine for UTF-8, since an underscore byte
  // never occurs inside a multi-byte character.
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// "Ctrl+Q" as dbusmenu's shortcut value [["Control", "q"]]; none when it does not read.
GVariant* shortcut_of(const std::string& text) {
  // A trailing plus would leave an empty key, so "Ctrl+" and "Ctrl++" both give no shortcut.
  if (text.empty() || text.back() == '+') return nullptr;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at each plus: "Ctrl+Shift+Q" gives "Ctrl", "Shift", "Q". The last part is the key, and
  // those before it must be modifiers.
  for (;;) {
    auto plus = text.find('+', start);
    if (plus == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto& m = parts[i];
    const char* name = m == "Ctrl" || m == "Control" ? DBUSMENU_MENUITEM_SHORTCUT_CONTROL
                       : m == "Alt"                  ? DBUSMENU_MENUITEM_SHORTCUT_ALT
                       : m == "Shift"                ? DBUSMENU_MENUITEM_SHORTCUT_SHIFT
                       : m == "Super"                ? DBUSMENU_MENUITEM_SHORTCUT_SUPER
                                                     : nullptr;
    // An unknown modifier drops the whole shortcut instead of showing a wrong one. The empty part
    // in "Ctrl++Q" ends here too. The builder has to be cleared because g_variant_builder_end() is
    // not reached on this path.
    if (!name) {
      g_variant_builder_clear(&keys);
      return nullptr;
    }
    g_variant_builder_add(&keys, "s", name);
  }
  // Keys by their GTK accelerator names: letters in lower case, punctuation by name.
  std::string key = parts.back();
  // "," becomes "comma" and "Q" becomes "q"; longer names such as "F5" pass through unchanged.
  if (key == ",")
    key = "comma";
  else if (key == ".")
    key = "period";
  else if (key.size() == 1)
    key[0] = static_cast<char>(g_ascii_tolower(key[0]));
  g_variant_builder_add(&keys, "s", key.c_str());
  // The value is a list of key combinations, hence the outer array, which here holds a single one.
  // The result is a floating reference for the property setter to take.
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

// Packs each picture as width, height and raw bytes. The array type is given up front, so an empty
// list still yields a valid empty a(iiay), which property() relies on for the overlay, attention
// and tooltip pictures.
GVariant* pixmaps_variant(const std::vector<tray::Pixmap>& sizes) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : sizes) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
    // The "@ay" takes the ready-made byte array as it is and consumes its floating reference.
    g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&b);
}

class SniIcon;

// What lives on the main context. Freed there by teardown(), after every bus tie is cut.
struct Core {
  std::string id;
  // Invoked on the main context, not on the thread that created the icon.
  tray::Callbacks callbacks;
  // Passed to the bus lookup and the registration call, so teardown() can turn their late results
  // into a "cancelled" error.
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  // This id and the two below are zero while there is nothing to undo; own_name(), unown_name(),
  // emit() and teardown() test for that.
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  bool name_owned = false;
  bool watcher_present = false;
  bool told_no_host = false;
  // Starts true, and may be switched off before the bus is there; connected() then leaves the name
  // unclaimed.
  bool visible = true;
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* pending_root = nullptr;  // a menu made before the server existed
  std::string bus_name;
  std::string tooltip;
  std::vector<tray::Pixmap> icon;

  // Only drops references. It disconnects no handlers and removes no watches, so a Core must go
  // through teardown() and not be deleted directly.
  ~Core() {
    if (pending_root) g_object_unref(pending_root);
    if (server) g_object_unref(server);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_object_unref(cancel);
  }

  // Without a published object the signal is dropped, which loses nothing: the new value already
  // sits in the Core and is read through property() later. Sinking and then releasing args frees a
  // floating variant that nobody else would take.
  void emit(const char* signal, GVariant* args = nullptr) {
    if (!bus || !object_id) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
  }

  // Several failures can lead here, such as no bus, no watcher or a refused registration, but the
  // log line and on_no_host come at most once in the life of the Core, even if a watcher comes and
  // goes.
  void no_host_once(const char* why) {
    if (told_no_host) return;
    told_no_host = true;
    framework::log::warn(kTarget, "tray: no tray host runs ({}); going on without the icon", why);
    if (callbacks.on_no_host) callbacks.on_no_host();
  }

  void register_with_watcher() {
    // Called on each event that might complete the set, and does nothing until all four conditions
    // hold. That way the order in which the name and the watcher turn up does not matter, and a
    // watcher that restarts gets the item registered again.
    if (!bus || !name_owned || !watcher_present || !visible) return;
    g_dbus_connection_call(
        bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) g_variant_unref(reply);
          if (error) {
            // On cancellation the Core may already be freed, because teardown() cancels and then
            // deletes it. The error must be checked before data is touched.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
              static_cast<Core*>(data)->no_host_once(error->message);
            g_error_free(error);
          }
        },
        this);
  }

  // Does nothing when the name is already requested or the bus is not there yet, so set_visible()
  // may call it at any time. Ownership is only certain in the first callback, which is why
  // registration starts there.
  void own_name() {
    if (own_id || !bus) return;
    own_id = g_bus_own_name_on_connection(
        bus, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          auto* core = static_cast<Core*>(data);
          core->name_owned = true;
          core->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<Core*>(data)->name_owned = false;
        },
        this, nullptr);
  }

  void unown_name() {
    if (!own_id) return;
    g_bus_unown_name(own_id);
    own_id = 0;
    // Cleared here without waiting for the lost callback, so register_with_watcher() stops at
    // once.
    name_owned = false;
  }

  void set_visible(bool on) {
    if (visible == on) return;
    visible = on;
    // A watcher forgets an item whose name leaves the bus; the hosts then drop its icon.
    if (on)
      own_name();
    else
      unown_name();
  }

  // Takes over the reference that g_bus_get_finish() returned. The order matters: the object and
  // the menu server exist before the name is claimed, so a host that hears of the item can already
  // read it.
  void connected(GDBusConnection* connection) {
    bus = connection;
    GError* error = nullptr;
    node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) {
      framework::log::warn(kTarget, "tray: {}", error ? error->message : "bad interface");
      if (error) g_error_free(error);
      return;
    }
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer) {
          // ItemIsMenu: a host opens the menu itself; the methods have nothing to do.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
           GError**, gpointer data) -> GVariant* { return static_cast<Core*>(data)->property(name); },
        nullptr,
        {}};
    object_id = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable,
                                                  this, nullptr, &error);
    if (!object_id) {
      framework::log::warn(kTarget, "tray: {}", error ? error->message : "not registered");
      if (error) g_error_free(error);
      return;
    }
    server = dbusmenu_server_new(kMenuPath);
    // Hands over the menu that set_menu() parked while there was no server, then drops the Core's
    // own reference to it.
    if (pending_root) {
      dbusmenu_server_set_root(server, pending_root);
      g_object_unref(pending_root);
      pending_root = nullptr;
    }
    static std::atomic<int> serial{0};
    // Process id plus a counter starting at 1, as in "org.kde.StatusNotifierItem-4321-1"; an icon
    // made later in the same process gets "-2".
    bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
               std::to_string(++serial);
    if (visible) own_name();
    // GLib calls one of the two handlers soon after this even if nothing changes, so a desktop
    // without a watcher is noticed at startup and not only when one quits.
    watch_id = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          auto* core = static_cast<Core*>(data);
          core->watcher_present = true;
          core->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          auto* core = static_cast<Core*>(data);
          core->watcher_present = false;
          core->no_host_once("no StatusNotifierWatcher on the session bus");
        },
        this, nullptr);
  }

  // Answers the hosts' property reads from the current state, so a setter need only store the
  // value and emit its signal. Names not listed fall through to an empty string, which fits just
  // the string properties; a new property of another type needs its own branch.
  GVariant* property(const char* name) {
    const std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id" || p == "Title") return g_variant_new_string(id.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return pixmaps_variant(icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmaps_variant({});
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}), tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    return g_variant_new_string("");  // the icon names: the pixmap stands for them
  }

  // Connected to the root and to every submenu, so the callback also runs when a nested menu is
  // about to open, without being told which one.
  static gboolean about_to_show(DbusmenuMenuitem*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    if (core->callbacks.on_about_to_show) core->callbacks.on_about_to_show();
    return FALSE;
  }

  static void activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* core = static_cast<Core*>(data);
    // Only items that act carry an id; disabled lines and submenus never report one.
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
    if (!id || !dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED)) return;
    if (core->callbacks.on_menu_event) core->callbacks.on_menu_event(id);
  }

  // Builds one entry and, for a submenu, its children by recursion. The caller gets a new
  // reference and must release it after appending the item, since the parent holds its own.
  DbusmenuMenuitem* make_item(const tray::MenuEntry& e) {
    using Kind = tray::MenuEntry::Kind;
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    // A separator returns early, with no label, id or handler.
    if (e.kind == Kind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      return item;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   without_mnemonics(e.label).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, e.kind != Kind::Info);
    if (e.kind == Kind::Check) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         e.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                   : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    if (!e.png.empty())
      dbusmenu_menuitem_property_set_byte_array(item, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                e.png.data(), e.png.size());
    if (auto* keys = shortcut_of(e.accelerator))
      dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT, keys);
    if (e.kind == Kind::Submenu) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      for (const auto& child : e.children) {
        DbusmenuMenuitem* c = make_item(child);
        dbusmenu_menuitem_child_append(item, c);
        g_object_unref(c);
      }
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(about_to_show), this);
    } else if (e.kind != Kind::Info) {
      // The item owns this copy of the id and frees it with itself, so it does not depend on the
      // MenuEntry, which is gone once set_menu() ends.
      g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(e.id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(activated), this);
    }
    return item;
  }

  // Builds a whole new tree on each call instead of changing the old one. Until the server exists
  // only the latest tree is kept, and a newer call releases the one before it.
  void set_menu(const tray::Menu& menu) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const auto& e : menu) {
      DbusmenuMenuitem* c = make_item(e);
      dbusmenu_menuitem_child_append(root, c);
      g_object_unref(c);
    }
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(about_to_show), this);
    if (server) {
      dbusmenu_server_set_root(server, root);  // the server keeps its own reference
      g_object_unref(root);
    } else {
      if (pending_root) g_object_unref(pending_root);
      pending_root = root;
    }
  }

  // Every signal handler on the menu points at this core: cut them before it goes.
  static void disconnect_tree(DbusmenuMenuitem* item, gpointer data) {
    // Matches on the data pointer alone, so both the about-to-show and the activation handlers go,
    // whatever their function.
    g_signal_handlers_disconnect_matched(item, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
    for (GList* l = dbusmenu_menuitem_get_children(item); l; l = l->next)
      disconnect_tree(DBUSMENU_MENUITEM(l->data), data);
  }

  static void teardown(Core* core) {
    // Comes first, so that async calls still under way finish as cancelled and leave the Core
    // alone. The watch, the name and the object follow, as their callbacks hold the Core's
    // address; it is deleted only at the end.
    g_cancellable_cancel(core->cancel);
    if (core->watch_id) g_bus_unwatch_name(core->watch_id);
    core->unown_name();
    if (core->object_id) g_dbus_connection_unregister_object(core->bus, core->object_id);
    if (core->pending_root) disconnect_tree(core->pending_root, core);
    if (core->server) {
      // The root is read back from the server because the Core keeps no pointer to it after
      // set_menu(). The GValue holds a reference during the walk and drops it when unset.
      GValue root = G_VALUE_INIT;
      g_value_init(&root, G_TYPE_OBJECT);
      g_object_get_property(G_OBJECT(core->server), DBUSMENU_SERVER_PROP_ROOT_NODE, &root);
      if (auto* r = g_value_get_object(&root)) disconnect_tree(DBUSMENU_MENUITEM(r), core);
      g_value_unset(&root);
    }
    delete core;
  }
};

class SniIcon final : public tray::StatusIcon {
 public:
  SniIcon(std::string id, tray::Callbacks callbacks) : core_(new Core) {
    core_->id = std::move(id);
    // The id doubles as the tooltip until set_tooltip() replaces it.
    core_->tooltip = core_->id;
    core_->callbacks = std::move(callbacks);
    Core* core = core_;
    on_glib([core] {
      g_bus_get(G_BUS_TYPE_SESSION, core->cancel,
                [](GObject*, GAsyncResult* result, gpointer data) {
                  GError* error = nullptr;
                  GDBusConnection* bus = g_bus_get_finish(result, &error);
                  if (!bus) {
                    // As in the registration call, a cancelled lookup means the Core may be gone,
                    // so data is not used.
                    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                      static_cast<Core*>(data)->no_host_once(error->message);
                    g_error_free(error);
                    return;
                  }
                  static_cast<Core*>(data)->connected(bus);
                },
                core);
    });
  }
  ~SniIcon() override {
    Core* core = core_;
    // Captures the Core pointer and not this, because the handle is destroyed before a queued call
    // runs. Queued calls share one priority and run in the order they were posted, so teardown
    // follows the setters queued before it.
    on_glib([core] { Core::teardown(core); });
  }

  void set_menu(tray::Menu menu) override {
    Core* core = core_;
    on_glib([core, menu = std::move(menu)] { core->set_menu(menu); });
  }
  void set_icon(std::vector<tray::Pixmap> sizes) override {
    Core* core = core_;
    on_glib([core, sizes = std::move(sizes)]() mutable {
      // An unchanged icon sends no signal, which spares the hosts a needless reload of the
      // pictures.
      if (core->icon == sizes) return;
      core->icon = std::move(sizes);
      core->emit("NewIcon");
    });
  }
  void set_tooltip(std::string text) override {
    Core* core = core_;
    on_glib([core, text = std::move(text)]() mutable {
      if (core->tooltip == text) return;
      core->tooltip = std::move(text);
      core->emit("NewToolTip");
    });
  }
  void set_visible(bool visible) override {
    Core* core = core_;
    on_glib([core, visible] { core->set_visible(visible); });
  }

 private:
  Core* core_;  // owned by the main context from here on
};

}  // namespace

// The factory returns an icon at once, before any bus contact; a missing bus or tray host is
// reported later through on_no_host, not by a null result.
tray::StatusIconFactory status_icon_factory() {
  return [](const std::string& id, tray::Callbacks callbacks) -> std::unique_ptr<tray::StatusIcon> {
    return std::make_unique<SniIcon>(id, std::move(callbacks));
  };
}

}  // namespace platform::sni
