#include "platform/linux/atspi_service.hpp"

#include <gio/gio.h>
// Only the protocol's role and state numbers; no libatspi call is made.
#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "framework/utf8.hpp"

namespace platform::atspi {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kDocument = "org.a11y.atspi.Document";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC
constexpr std::size_t kMaxChildren = 5000;
constexpr int kFocusSearchBudget = 3000;

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// One object on the bus: a connection reference, the owner's name and the object's path.
struct Address {
  GDBusConnection* bus;  // not owned; the Context below holds it
  std::string name;
  std::string path;
};

// What the elements of one read share: the bus and the messaging time-out.
struct Context {
  GDBusConnection* bus;
  int timeout_ms;
  explicit Context(GDBusConnection* b, int t) : bus(b), timeout_ms(t) {}
  ~Context() { g_object_unref(bus); }
};
using ContextRef = std::shared_ptr<Context>;

Variant call(const Context& c, const Address& a, const char* iface, const char* method,
             GVariant* params, const char* reply_type) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      c.bus, a.name.c_str(), a.path.c_str(), iface, method, params,
      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      c.timeout_ms, nullptr, &err);
  g_clear_error(&err);
  return Variant(reply);
}

Variant property(const Context& c, const Address& a, const char* iface, const char* name) {
  auto reply = call(c, a, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", iface, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return Variant(value);
}

// The bus checks strings, but an application's accessible texts are only as good as the
// toolkit that wrote them: they are repaired here rather than trusted downstream.
std::string string_of(GVariant* v) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return {};
  return framework::utf8::repair(g_variant_get_string(v, nullptr));
}

std::string text_reply(const Variant& reply) {
  if (!reply) return {};
  Variant inner(g_variant_get_child_value(reply.get(), 0));
  return string_of(inner.get());
}

std::vector<std::pair<std::string, std::string>> object_list(const Variant& reply) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a(so))", &iter);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (out.size() < kMaxChildren && g_variant_iter_next(iter, "(&s&o)", &name, &path))
    out.emplace_back(name, path);
  g_variant_iter_free(iter);
  return out;
}

std::string without_objects(std::string s) {
  for (auto at = s.find(kObjectReplacement); at != std::string::npos;
       at = s.find(kObjectReplacement, at))
    s.erase(at, kObjectReplacement.size());
  return s;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A run of text between embedded objects: the text a web page puts directly in a paragraph.
class TextPiece final : public AxElement {
 public:
  explicit TextPiece(std::string text) : text_(std::move(text)) {}
  AxRole role() override { return AxRole::StaticText; }
  bool is_main_landmark() override { return false; }
  std::string title() override { return {}; }
  std::string description() override { return {}; }
  std::string value() override { return text_; }
  std::string selected_text() override { return {}; }
  std::string url() override { return {}; }
  std::string document() override { return {}; }
  std::vector<std::unique_ptr<AxElement>> children() override { return {}; }
  bool press() override { return false; }
  std::unique_ptr<AxElement> clone() override { return std::make_unique<TextPiece>(text_); }

 private:
  std::string text_;
};

class Element final : public AxElement {
 public:
  Element(ContextRef c, std::string name, std::string path)
      : c_(std::move(c)), a_{c_->bus, std::move(name), std::move(path)} {}

  AxRole role() override {
    if (!role_) {
      auto reply = call(*c_, a_, kAccessible, "GetRole", nullptr, "(u)");
      guint32 r = ATSPI_ROLE_INVALID;
      if (reply) g_variant_get(reply.get(), "(u)", &r);
      raw_role_ = r;
      role_ = map(r);
    }
    return *role_;
  }

  bool is_main_landmark() override {
    role();
    if (raw_role_ != ATSPI_ROLE_LANDMARK) return false;
    auto reply = call(*c_, a_, kAccessible, "GetAttributes", nullptr, "(a{ss})");
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a{ss})", &iter);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    bool main = false;
    while (g_variant_iter_next(iter, "{&s&s}", &key, &value))
      if (std::string_view(key) == "xml-roles" &&
          std::string_view(value).find("main") != std::string_view::npos)
        main = true;
    g_variant_iter_free(iter);
    return main;
  }

  std::string title() override { return string_of(property(*c_, a_, kAccessible, "Name").get()); }
  std::string description() override {
    return string_of(property(*c_, a_, kAccessible, "Description").get());
  }

  std::string value() override {
    role();
    if (password()) return {};  // never read what a password field holds
    return without_objects(full_text());
  }

  std::string selected_text() override {
    role();
    if (password() || !has_interface(kText)) return {};
    auto n = call(*c_, a_, kText, "GetNSelections", nullptr, "(i)");
    gint count = 0;
    if (n) g_variant_get(n.get(), "(i)", &count);
    if (count <= 0) return {};
    auto range = call(*c_, a_, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)");
    gint start = 0, end = 0;
    if (range) g_variant_get(range.get(), "(ii)", &start, &end);
    if (end <= start) return {};
    return text_reply(call(*c_, a_, kText, "GetText", g_variant_new("(ii)", start, end), "(s)"));
  }

  std::string url() override {
    if (!has_interface(kDocument)) return {};
    for (const char* key : {"DocURL", "URI", "URL"}) {
      auto value = text_reply(
          call(*c_, a_, kDocument, "GetAttributeValue", g_variant_new("(s)", key), "(s)"));
      if (!value.empty()) return value;
    }
    return {};
  }
  std::string document() override { return url(); }

  std::vector<std::unique_ptr<AxElement>> children() override {
    std::vector<std::unique_ptr<AxElement>> kids;
    for (auto& [name, path] : object_list(call(*c_, a_, kAccessible, "GetChildren", nullptr, "(a(so))")))
      kids.push_back(std::make_unique<Element>(c_, std::move(name), std::move(path)));
    const AxRole r = role();
    if (r == AxRole::StaticText || r == AxRole::TextField || r == AxRole::TextArea || password())
      return kids;
    // A container with text of its own (a web paragraph, heading or link) marks each child
    // with an object character: its text runs go between the children, in order.
    const std::string text = full_text();
    if (text.empty() || blank(without_objects(text))) return kids;
    std::vector<std::string> runs;
    std::size_t start = 0;
    for (auto at = text.find(kObjectReplacement); at != std::string::npos;
         at = text.find(kObjectReplacement, start)) {
      runs.push_back(text.substr(start, at - start));
      start = at + kObjectReplacement.size();
    }
    runs.push_back(text.substr(start));
    std::vector<std::unique_ptr<AxElement>> out;
    if (runs.size() != kids.size() + 1) {
      out.push_back(std::make_unique<TextPiece>(without_objects(text)));
      for (auto& k : kids) out.push_back(std::move(k));
      return out;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!blank(runs[i])) out.push_back(std::make_unique<TextPiece>(runs[i]));
      if (i < kids.size()) out.push_back(std::move(kids[i]));
    }
    return out;
  }

  bool press() override {
    if (!has_interface(kAction)) return false;
    auto count = property(*c_, a_, kAction, "NActions");
    const gint n = count && g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)
                       ? g_variant_get_int32(count.get())
                       : 0;
    if (n <= 0) return false;
    gint chosen = 0;
    for (gint i = 0; i < n; ++i) {
      auto name = text_reply(call(*c_, a_, kAction, "GetName", g_variant_new("(i)", i), "(s)"));
      if (name == "click" || name == "press" || name == "activate") {
        chosen = i;
        break;
      }
    }
    auto done = call(*c_, a_, kAction, "DoAction", g_variant_new("(i)", chosen), "(b)");
    gboolean ok = FALSE;
    if (done) g_variant_get(done.get(), "(b)", &ok);
    return ok;
  }

  std::unique_ptr<AxElement> clone() override {
    return std::make_unique<Element>(c_, a_.name, a_.path);
  }

  bool has_state(AtspiStateType state) {
    auto reply = call(*c_, a_, kAccessible, "GetState", nullptr, "(au)");
    if (!reply) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(au)", &iter);
    std::vector<guint32> words;
    guint32 w = 0;
    while (g_variant_iter_next(iter, "u", &w)) words.push_back(w);
    g_variant_iter_free(iter);
    const auto bit = static_cast<std::size_t>(state);
    return bit / 32 < words.size() && (words[bit / 32] >> (bit % 32)) & 1u;
  }

 private:
  bool password() const { return raw_role_ == ATSPI_ROLE_PASSWORD_TEXT; }

  bool has_interface(std::string_view iface) {
    if (!interfaces_) {
      interfaces_.emplace();
      if (auto reply = call(*c_, a_, kAccessible, "GetInterfaces", nullptr, "(as)")) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(as)", &iter);
        const gchar* name = nullptr;
        while (g_variant_iter_next(iter, "&s", &name)) interfaces_->emplace_back(name);
        g_variant_iter_free(iter);
      }
    }
    return std::find(interfaces_->begin(), interfaces_->end(), iface) != interfaces_->end();
  }

  std::string full_text() {
    if (!has_interface(kText)) return {};
    return text_reply(call(*c_, a_, kText, "GetText", g_variant_new("(ii)", 0, -1), "(s)"));
  }

  AxRole map(guint32 r) {
    switch (r) {
      case ATSPI_ROLE_STATIC:
      case ATSPI_ROLE_LABEL:
      case ATSPI_ROLE_CAPTION: return AxRole::StaticText;
      case ATSPI_ROLE_PASSWORD_TEXT:
      case ATSPI_ROLE_ENTRY:
      case ATSPI_ROLE_SPIN_BUTTON: return AxRole::TextField;
      case ATSPI_ROLE_TEXT:
        return has_state(ATSPI_STATE_MULTI_LINE) ? AxRole::TextArea : AxRole::TextField;
      case ATSPI_ROLE_PUSH_BUTTON:
      case ATSPI_ROLE_TOGGLE_BUTTON: return AxRole::Button;
      case ATSPI_ROLE_LINK: return AxRole::Link;
      case ATSPI_ROLE_TABLE_CELL: return AxRole::Cell;
      case ATSPI_ROLE_PUSH_BUTTON_MENU: return AxRole::MenuButton;
      case ATSPI_ROLE_COMBO_BOX: return AxRole::PopUpButton;
      case ATSPI_ROLE_IMAGE: return AxRole::Image;
      case ATSPI_ROLE_HEADING: return AxRole::Heading;
      case ATSPI_ROLE_TABLE_ROW: return AxRole::Row;
      case ATSPI_ROLE_LIST:
      case ATSPI_ROLE_LIST_BOX: return AxRole::List;
      case ATSPI_ROLE_MENU_BAR: return AxRole::MenuBar;
      case ATSPI_ROLE_MENU:
      case ATSPI_ROLE_POPUP_MENU: return AxRole::Menu;
      case ATSPI_ROLE_TOOL_BAR: return AxRole::Toolbar;
      case ATSPI_ROLE_SCROLL_BAR: return AxRole::ScrollBar;
      case ATSPI_ROLE_PAGE_TAB_LIST: return AxRole::TabGroup;
      case ATSPI_ROLE_DOCUMENT_WEB: return AxRole::WebArea;
      case ATSPI_ROLE_FRAME:
      case ATSPI_ROLE_WINDOW:
      case ATSPI_ROLE_DIALOG: return AxRole::Window;
      default: return AxRole::Other;
    }
  }

  ContextRef c_;
  Address a_;
  std::optional<AxRole> role_;
  guint32 raw_role_ = ATSPI_ROLE_INVALID;
  std::optional<std::vector<std::string>> interfaces_;
};

class Application final : public AxApplication {
 public:
  Application(ContextRef c, std::string name) : root_(std::move(c), std::move(name), kRootPath) {}

  std::unique_ptr<AxElement> focused_window() override {
    return first_window([](Element& w) { return w.has_state(ATSPI_STATE_ACTIVE); });
  }
  std::unique_ptr<AxElement> main_window() override {
    return first_window([](Element& w) { return w.has_state(ATSPI_STATE_SHOWING); });
  }

  // Depth first from the focused (or else the main) window, skipping the insides of lists
  // and tables that manage their own rows.
  std::unique_ptr<AxElement> focused_element() override {
    auto window = focused_window();
    if (!window) window = main_window();
    if (!window) return nullptr;
    std::vector<std::unique_ptr<AxElement>> stack;
    stack.push_back(std::move(window));
    int examined = 0;
    while (!stack.empty() && examined++ < kFocusSearchBudget) {
      auto e = std::move(stack.back());
      stack.pop_back();
      auto& el = static_cast<Element&>(*e);
      if (el.has_state(ATSPI_STATE_FOCUSED)) return e;
      if (el.has_state(ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
      auto kids = el.children();
      for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (dynamic_cast<Element*>(it->get())) stack.push_back(std::move(*it));
    }
    return nullptr;
  }

  // Toolkits here build their trees whole; there is no switch to ask for more.
  bool set_enhanced(bool) override { return false; }
  std::string bundle_id() override { return {}; }

 private:
  template <class F>
  std::unique_ptr<AxElement> first_window(F wanted) {
    for (auto& w : root_.children())
      if (auto* el = dynamic_cast<Element*>(w.get()); el && wanted(*el)) return std::move(w);
    return nullptr;
  }

  Element root_;
};

GDBusConnection* session_bus() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  g_clear_error(&err);
  return bus;
}

std::optional<std::string> launcher_bus_address() {
  GDBusConnection* bus = session_bus();
  if (!bus) return std::nullopt;
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus",
                                                "org.a11y.Bus", "GetAddress", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                1000, nullptr, &err);
  g_clear_error(&err);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  Variant owned(reply);
  auto address = text_reply(owned);
  if (address.empty()) return std::nullopt;
  return address;
}

std::optional<std::uint32_t> process_of(const Context& c, const std::string& name) {
  Address dbus{c.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus"};
  auto reply = call(c, dbus, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                    g_variant_new("(s)", name.c_str()), "(u)");
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  return pid;
}

}  // namespace

Service::Service(std::function<std::optional<std::string>()> x_bus_address)
    : x_bus_address_(std::move(x_bus_address)) {}

Service::~Service() {
  // Each job's messages have their time-out, so this wait is bounded.
  std::list<std::thread> running;
  {
    std::lock_guard lock(jobs_mutex_);
    running.swap(jobs_);
  }
  for (auto& t : running)
    if (t.joinable()) t.join();
  join_finished();
  std::lock_guard lock(mutex_);
  if (bus_) g_object_unref(bus_);
}

void Service::join_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(jobs_mutex_);
    done.swap(finished_);
  }
  for (auto& t : done)
    if (t.joinable()) t.join();
}

bool Service::enabled() {
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &err);
  g_clear_error(&err);
  g_object_unref(bus);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool on = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return on;
}

std::expected<void, std::string> Service::enable() {
  GDBusConnection* bus = session_bus();
  if (!bus) return std::unexpected("no session bus");
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    std::string why = err ? err->message : "no answer";
    g_clear_error(&err);
    return std::unexpected(why);
  }
  g_variant_unref(reply);
  return {};
}

GDBusConnection* Service::bus() {
  std::lock_guard lock(mutex_);
  if (bus_ && g_dbus_connection_is_closed(bus_)) {
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  if (!bus_) {
    // Where the toolkits look for the bus: the environment, the display, the launcher.
    std::optional<std::string> address;
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) address = env;
    if (!address && x_bus_address_) address = x_bus_address_();
    if (!address) address = launcher_bus_address();
    if (!address) return nullptr;
    GError* err = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_clear_error(&err);
    if (!bus_) return nullptr;
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }
  return static_cast<GDBusConnection*>(g_object_ref(bus_));
}

void Service::submit(std::uint32_t pid, std::chrono::milliseconds timeout,
                     std::function<void(AxApplication*)> job) {
  join_finished();
  std::lock_guard lock(jobs_mutex_);
  jobs_.emplace_front();
  auto self = jobs_.begin();
  *self = std::thread([this, self, pid, timeout, job = std::move(job)] {
    run_job(pid, timeout, job);
    // The thread hands itself over to be joined by the next submit or the destructor.
    std::lock_guard done(jobs_mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
      if (it == self) {
        finished_.push_back(std::move(*it));
        jobs_.erase(it);
        break;
      }
  });
}

void Service::run_job(std::uint32_t pid, std::chrono::milliseconds timeout,
                      const std::function<void(AxApplication*)>& job) {
  {
    GDBusConnection* connection = bus();
    if (!connection) {
      job(nullptr);
      return;
    }
    auto context = std::make_shared<Context>(connection, static_cast<int>(timeout.count()));
    Element desktop(context, kRegistry, kRootPath);
    std::unique_ptr<Application> app;
    for (auto& [name, path] : object_list(call(*context, Address{connection, kRegistry, kRootPath},
                                               kAccessible, "GetChildren", nullptr, "(a(so))")))
      if (process_of(*context, name) == pid) {
        app = std::make_unique<Application>(context, name);
        break;
      }
    job(app.get());
  }
}

}  // namespace platform::atspi
