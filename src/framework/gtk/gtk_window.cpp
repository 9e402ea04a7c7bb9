// A window: a GtkWindow holding one WebKitWebView, with its own user content manager so a
// message tells which window sent it.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "framework/gtk/gtk_export.hpp"
#include "framework/gtk/gtk_internal.hpp"
#include "framework/json.hpp"
#include "framework/log.hpp"

namespace framework::gtk::detail {
namespace {

constexpr const char* kHandlerName = "brisklet";
constexpr std::string_view kTarget = "framework::gtk";
// How long a hidden see-through view keeps its composing before it goes back to the plain
// drawing.
constexpr guint kPlainAfterHideMs = 2000;

// A URL as given, or the embedded front end's URL of a key ("pill.html").
std::string resolve_url(const std::string& url) {
  if (char* scheme = g_uri_parse_scheme(url.c_str())) {
    g_free(scheme);
    return url;
  }
  return asset_url(url);
}

GdkRGBA to_gdk(Rgba c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// The reply to one message from a page. Replies may come late; the page's promise waits
// for it. WebKit objects are only touched on the main thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply() {
    if (!sent_) send(R"({"ok":false,"error":"the command ended without a reply"})");
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    on_main([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void send(std::string text) {
    if (sent_.exchange(true)) return;
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
    on_main([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> sent_{false};
};

struct SnapshotJob {
  std::function<void(PngResult)> done;
};

struct PrintJob {
  std::function<void(DoneResult)> done;
  std::optional<std::string> error;
};

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Asks for the dark variant of the GTK theme (menus, dialogs, the variant the window
// manager draws the title bar in) once the loop is idle. Switching it reads the whole theme
// again, about 15 ms, which would otherwise stand between the first window and the start of
// its page's load; the windows are mapped by then and follow the switch.
void prefer_dark_theme_when_idle() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer) -> gboolean {
        GtkSettings* settings = gtk_settings_get_default();
        gboolean dark = FALSE;
        if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        if (settings && !dark)
          g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

void keep_editing_items(WebKitContextMenu* menu) {
  auto editing = [](WebKitContextMenuAction action) {
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        return true;
      default:
        return false;
    }
  };
  std::vector<WebKitContextMenuItem*> drop;
  bool last_kept_was_separator = true;  // no separator at the top
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    bool separator = webkit_context_menu_item_is_separator(item);
    bool keep = separator ? !last_kept_was_separator
                          : editing(webkit_context_menu_item_get_stock_action(item));
    if (keep) last_kept_was_separator = separator;
    else drop.push_back(item);
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // No separator at the bottom either.
  while (guint n = webkit_context_menu_get_n_items(menu)) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (!webkit_context_menu_item_is_separator(last)) break;
    webkit_context_menu_remove(menu, last);
  }
}

class GtkWindowImpl final : public BackendWindow {
 public:
  GtkWindowImpl(GtkBackend& backend, const WindowOptions& options)
      : backend_(backend), host_(backend.host()), options_(options) {
    build_view();
    build_window();
    load(options.url);
    if (options.visible)
      show();
    else if (!options.offscreen)
      realize_hidden();
  }

  ~GtkWindowImpl() override {
    if (plain_later_) g_source_remove(plain_later_);
    // The framework forgets the window: no more events from it.
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    if (!destroyed_) {
      destroyed_ = true;
      forget_view();
      end_own_process();
      gtk_widget_destroy(window_);
    }
    if (options_.command_channel)
      webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(window_);
    if (own_context_) g_object_unref(own_context_);
  }

  void show() override {
    if (destroyed_) return;
    map();
    if (options_.focus) gtk_window_present(GTK_WINDOW(window_));
    // The map goes to the display now rather than when the loop next waits for events.
    gdk_display_flush(gtk_widget_get_display(window_));
  }
  void hide() override {
    if (destroyed_) return;
    gtk_widget_hide(window_);
    if (options_.plain_drawing && see_through_) drop_plain_drawing();
    // Not at once: a hide is often on the way to something the user waits for (a marking
    // hides our windows before it starts), and a window shown again soon keeps it anyway.
    if (accelerated_ && !options_.isolated && !plain_later_)
      plain_later_ = g_timeout_add(kPlainAfterHideMs, on_plain_later, this);
  }
  void focus() override {
    if (destroyed_ || !options_.focusable) return;
    map();
    if (options_.unmanaged) {
      // The window manager never hands the keyboard to a window it does not know.
      take_input_focus(window_);
      return;
    }
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  }
  void minimize() override {
    if (!destroyed_) gtk_window_iconify(GTK_WINDOW(window_));
  }
  void unminimize() override {
    if (!destroyed_) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    if (destroyed_) return;
    if (maximized_)
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
  }
  void start_dragging() override {
    if (destroyed_ || !gtk_widget_get_realized(window_)) return;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return;
    // A press that is already over would leave the window manager moving the window
    // until the next click.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gtk_widget_get_window(window_), nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  }
  bool is_visible() const override { return !destroyed_ && gtk_widget_get_visible(window_); }
  bool is_minimized() const override { return !destroyed_ && minimized_; }
  bool is_focused() const override {
    return !destroyed_ && gtk_window_is_active(GTK_WINDOW(window_));
  }
  void set_frame(Rect frame) override {
    if (destroyed_) return;
    int width = std::max(1, static_cast<int>(frame.width));
    int height = std::max(1, static_cast<int>(frame.height));
    if (!options_.resizable) {
      // A window the user cannot resize never shrinks below its default size: that goes
      // with the frame too, or a frame smaller than the size it was built with (a display
      // of scale 2 is half as many points) would be left taller than asked.
      gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
      gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
      hold_size(width, height);
    }
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(frame.x), static_cast<int>(frame.y));
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  Rect frame() const override {
    if (destroyed_) return {};
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return Rect{double(x), double(y), double(width), double(height)};
  }
  void set_always_on_top(bool on) override {
    if (!destroyed_) gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  }
  void set_ignore_mouse(bool ignore) override {
    ignore_mouse_ = ignore;
    input_region_.reset();
    apply_input_shape();
  }
  void set_input_region(std::optional<Rect> region) override {
    if (region) ignore_mouse_ = false;
    input_region_ = region;
    apply_input_shape();
  }
  void set_skip_taskbar(bool skip) override {
    if (destroyed_) return;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
  }
  void deliver_event(std::string_view event, std::string_view payload_json) override {
    if (destroyed_) return;
    std::string script = "window.__BRISKLET__&&window.__BRISKLET__.dispatch(";
    script += Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
    script += ',';
    script += payload_json.empty() ? std::string_view("null") : payload_json;
    script += ')';
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void evaluate_script(std::string_view script) override {
    if (destroyed_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void load(const std::string& url) override {
    if (destroyed_) return;
    requested_url_ = resolve_url(url);
    webkit_web_view_load_uri(view_, requested_url_.c_str());
  }
  void snapshot(std::function<void(PngResult)> done) override {
    if (destroyed_) {
      done(std::unexpected(std::string("the window is gone")));
      return;
    }
    // The picture shows the page as the screen does: see-through only where it is.
    auto options = see_through_ ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                : WEBKIT_SNAPSHOT_OPTIONS_NONE;
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, options, nullptr,
                                 on_snapshot, new SnapshotJob{std::move(done)});
  }
  void print_pdf(const std::string& path, std::function<void(DoneResult)> done) override {
    if (destroyed_) {
      done(std::unexpected(std::string("the window is gone")));
      return;
    }
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    GError* error = nullptr;
    char* uri = ec ? nullptr : g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (!uri) {
      done(std::unexpected(take_error(error, "the PDF path is not usable")));
      return;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer's name is translated along with GTK.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    WebKitPrintOperation* operation = webkit_print_operation_new(view_);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    auto* job = new PrintJob{std::move(done), std::nullopt};
    g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), job);
    webkit_print_operation_print(operation);  // the operation is released when it finishes
  }
  void snapshot_pixels(Size points, std::function<void(PixelsResult)> done) override {
    if (destroyed_) {
      done(std::unexpected(std::string("no web view")));
      return;
    }
    snapshot_view(view_, points, std::move(done));
  }
  void pdf_page(Size points, std::function<void(PdfBytesResult)> done) override {
    if (destroyed_) {
      done(std::unexpected(std::string("no web view")));
      return;
    }
    pdf_page_of_view(view_, points, std::move(done));
  }
  double scale_factor() const override {
    return destroyed_ ? 1.0 : gtk_widget_get_scale_factor(window_);
  }
  void destroy() override {
    if (destroyed_) return;
    end_own_process();
    gtk_widget_destroy(window_);  // "destroy" tells the host
  }

 private:
  void build_view() {
    content_ = webkit_user_content_manager_new();
    // A page without the channel has nothing to post its messages to either.
    if (options_.command_channel) {
      webkit_user_content_manager_add_script(
          content_, options_.isolated ? backend_.isolated_bridge() : backend_.bridge());
      webkit_user_content_manager_register_script_message_handler_with_reply(
          content_, kHandlerName, nullptr);
      g_signal_connect(content_, "script-message-with-reply-received::brisklet",
                       G_CALLBACK(on_message), this);
    }

    GObject* view = nullptr;
    accelerated_ = wants_acceleration(gdk_screen_is_composited(gdk_screen_get_default()),
                                      options_.visible);
    WebKitSettings* settings = backend_.settings(accelerated_);
    if (options_.isolated) {
      own_context_ = backend_.new_isolated_context(options_.memory_limit_mb);
      view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", own_context_, "settings",
                                   settings, "user-content-manager", content_,
                                   nullptr));
    } else if (WebKitWebView* related = backend_.related_view()) {
      view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                   settings, "user-content-manager", content_,
                                   nullptr));
    } else {
      view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                   backend_.shared_context(), "settings", settings,
                                   "user-content-manager", content_, nullptr));
    }
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    if (!options_.isolated) backend_.add_shared_view(view_);
    g_object_set_data_full(G_OBJECT(view_), kLabelKey, g_strdup(options_.label.c_str()), g_free);
    allowed_ = backend_.allowed_schemes(options_.isolated);

    if (!options_.transparent && options_.background) {
      GdkRGBA colour = to_gdk(*options_.background);
      webkit_web_view_set_background_color(view_, &colour);
    }
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  }

  void build_window() {
    window_ = new_toplevel(options_.offscreen);
    g_object_ref(window_);  // kept until the framework forgets the window
    GtkWindow* win = GTK_WINDOW(window_);
    // The window manager draws the title bar here; a hidden title still names the window
    // in the taskbar and the window list.
    gtk_window_set_title(win, options_.title.c_str());
    int width = std::max(1, static_cast<int>(options_.size.width));
    int height = std::max(1, static_cast<int>(options_.size.height));
    gtk_window_set_default_size(win, width, height);
    if (!options_.resizable) {
      gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
      hold_size(width, height);
    }
    // The isolated stage keeps a window the window manager may not resize: a resizable one
    // there let a press beside its card reach the page through the input shape.
    gtk_window_set_resizable(win, options_.resizable || !options_.isolated);
    if (options_.min_size) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(options_.min_size->width);
      geometry.min_height = static_cast<int>(options_.min_size->height);
      gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (options_.position)
      gtk_window_move(win, static_cast<int>(options_.position->x),
                      static_cast<int>(options_.position->y));
    else if (options_.center)
      gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(win, options_.decorations);
    gtk_window_set_keep_above(win, options_.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, options_.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, options_.skip_taskbar);
    gtk_window_set_focus_on_map(win, options_.focus);
    if (!options_.focusable) {
      gtk_window_set_accept_focus(win, FALSE);
      gtk_widget_set_can_focus(GTK_WIDGET(view_), FALSE);
    }
    if (options_.dark_theme) prefer_dark_theme_when_idle();
    if (options_.transparent) gtk_widget_set_app_paintable(window_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    sync_visual(options_.visible);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
    if (options_.close_on_escape)
      g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  }

  // A window the user cannot resize is held at its frame by the size hints, not by GTK's
  // own fixed size: that one follows the natural size of the web view, which is the size of
  // its page's document, and a page that fills its window is as tall as the window was, so
  // the window would never get shorter again.
  void hold_size(int width, int height) {
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }

  // A hidden window gets its X window (and its view's) now rather than at its first show,
  // which then only maps it: the first show is as quick as every later one.
  void realize_hidden() {
    sync_visual(false);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_realize(window_);
    gtk_widget_realize(GTK_WIDGET(view_));
  }

  void map() {
    // Asked for before each map, the window reaches the window manager as on every desktop
    // (_NET_WM_DESKTOP 0xFFFFFFFF). Once is not enough: on unmap GTK keeps the sticky wish
    // only when GDK reports the window sticky, which it does not under a window manager
    // without a sticky state (openbox), so the next map would put it on one desktop only.
    if (options_.visible_on_all_workspaces && !gtk_widget_get_mapped(window_))
      gtk_window_stick(GTK_WINDOW(window_));
    sync_visual(true);
    gtk_widget_show_all(window_);
  }

  // A transparent window is see-through only where a compositor blends it: then it takes
  // the screen's visual with alpha and a clear page background. Without a compositor the
  // alpha would be shown as it is, an opaque black sheet, so it takes the plain visual and
  // an opaque background (its own colour, else white), and its page is told through the
  // app that nothing shows through. Asked before every map, so that a compositor that came
  // or went since the last show is followed; a shown window keeps what it has.
  void sync_visual(bool showing) {
    if (!options_.transparent || gtk_widget_get_mapped(window_)) return;
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    GdkVisual* wanted = rgba ? rgba : gdk_screen_get_system_visual(screen);
    if (visual_ != wanted) {
      // A realized window keeps the visual it was made with: made again at the next map.
      if (gtk_widget_get_realized(window_)) gtk_widget_unrealize(window_);
      gtk_widget_set_visual(window_, wanted);
      visual_ = wanted;
    }
    see_through_ = rgba != nullptr;
    use_acceleration(wants_acceleration(see_through_, showing));
    GdkRGBA colour = rgba ? GdkRGBA{0, 0, 0, 0}
                          : to_gdk(options_.background.value_or(Rgba{255, 255, 255, 255}));
    webkit_web_view_set_background_color(view_, &colour);
  }

  // Only a page that shows what lies under it on the screen needs accelerated compositing
  // to leave nothing of an earlier state behind: an opaque page paints over all it showed,
  // and an off-screen one is only pictured, which WebKit paints afresh. Composing costs the
  // web process memory for every view that has it, so a view has it only while its window
  // is on the screen: switched on before each show (the page is composed anew then, so
  // nothing of what it showed before its hide comes back), off again after each hide. An
  // isolated view has its process to itself and keeps it while it lives (its page may hold
  // a WebGL context that a change of drawing would lose).
  bool wants_acceleration(bool composited, bool showing) const {
    return options_.transparent && !options_.offscreen && !options_.plain_drawing &&
           composited && (showing || options_.isolated);
  }
  static gboolean on_plain_later(gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->plain_later_ = 0;
    if (!self->destroyed_ && !gtk_widget_get_mapped(self->window_)) self->use_acceleration(false);
    return G_SOURCE_REMOVE;
  }
  // WebKit paints each update of a plainly drawn view over what its copy of the page held,
  // and keeps that copy for seconds after a hide: shown again, a see-through page that
  // turned clear where it showed something (a stroke, a box) would show the old pixels
  // there. The copy is made anew, painted from the page as it is then, whenever the view's
  // size changes: so the hidden view is given another size, and its next show, which gives
  // it its own again, starts from a clear one. The size goes to the web process here, off
  // the show's way.
  void drop_plain_drawing() {
    GtkWidget* view = GTK_WIDGET(view_);
    // GTK takes an allocation only after the widget was asked for its size.
    GtkRequisition minimum{}, natural{};
    gtk_widget_get_preferred_size(view, &minimum, &natural);
    GtkAllocation speck{0, 0, 1, 1};
    gtk_widget_size_allocate(view, &speck);
    // The next show lays the view out at the window's size again.
    gtk_widget_queue_resize(view);
  }
  void use_acceleration(bool on) {
    if (on == accelerated_) return;
    accelerated_ = on;
    webkit_web_view_set_settings(view_, backend_.settings(on));
  }

  void emit(WindowEventKind kind) {
    WindowEvent event(kind);
    host_.on_window_event(options_.label, event);
  }

  // A window with a web process of its own takes it along, even when its page no longer
  // answers (a script that never ends).
  void end_own_process() {
    if (own_context_) webkit_web_view_terminate_web_process(view_);
  }

  void forget_view() {
    if (!options_.isolated) backend_.remove_shared_view(view_);
  }

  void apply_input_shape() {
    if (destroyed_) return;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return;  // applied when realized
    if (ignore_mouse_) {
      cairo_region_t* nothing = cairo_region_create();
      gdk_window_input_shape_combine_region(gdk, nothing, 0, 0);
      cairo_region_destroy(nothing);
    } else if (input_region_) {
      // Whole points, rounded outwards: the edges belong to the region.
      const auto& r = *input_region_;
      const int x = static_cast<int>(std::floor(r.x)), y = static_cast<int>(std::floor(r.y));
      const bool empty = r.width <= 0 || r.height <= 0;
      const cairo_rectangle_int_t rect{x, y, empty ? 0 : static_cast<int>(std::ceil(r.x + r.width)) - x + 1,
                                       empty ? 0 : static_cast<int>(std::ceil(r.y + r.height)) - y + 1};
      cairo_region_t* region = cairo_region_create_rectangle(&rect);
      gdk_window_input_shape_combine_region(gdk, region, 0, 0);
      cairo_region_destroy(region);
    } else {
      gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
  }

  // ---- signals ----

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    std::string text;
    // Anything but text is not a message of ours; the host answers "" with a failure.
    if (jsc_value_is_string(value)) {
      char* chars = jsc_value_to_string(value);
      text = chars ? chars : "";
      g_free(chars);
    }
    auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    const char* uri = webkit_web_view_get_uri(self->view_);
    self->host_.on_page_message(self->options_.label, uri ? uri : "", std::move(text),
                                [answer](std::string reply_json) {
                                  answer->send(std::move(reply_json));
                                });
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->host_.on_page_load_started(self->options_.label);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    auto refuse = [&](std::string_view kind, const char* uri) {
      webkit_policy_decision_ignore(decision);
      if (self->options_.on_refused) self->options_.on_refused(kind, uri ? uri : "");
      return TRUE;
    };
    auto requested = [&] {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    };
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Pages never open windows of their own; links outside go through the opener.
      return refuse("window", requested());
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    const char* uri = requested();
    if (!self->options_.navigation_allowed.empty()) {
      std::string_view address = uri ? uri : "";
      address = address.substr(0, address.find_first_of("?#"));
      const auto& allowed = self->options_.navigation_allowed;
      if (std::find(allowed.begin(), allowed.end(), address) != allowed.end()) return FALSE;
      return refuse("navigation", uri);
    }
    // A page stays on our schemes; only an address we were asked to load may be elsewhere
    // (never in an isolated window).
    if (scheme_allowed(uri, self->allowed_)) return FALSE;
    if (!self->options_.isolated && uri && self->requested_url_ == uri) return FALSE;
    return refuse("navigation", uri);
  }

  // Our pages are applications, not documents: the view's own menu keeps only what edits
  // and copies text (so a text field still cuts, copies and pastes), never Back, Forward,
  // Stop, Reload or the openers of links and pictures. With nothing left, no menu shows.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    keep_editing_items(menu);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const std::string_view why =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash";
    log::warn(kTarget, "framework: the page of {} ended unexpectedly ({})", self->options_.label,
              why);
    // A copy: the callback may end the window, and the options with it.
    if (auto gone = self->options_.on_page_gone) gone(why);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    WindowEvent event(WindowEventKind::CloseRequested);
    self->host_.on_window_event(self->options_.label, event);
    return event.close_prevented() ? TRUE : FALSE;
  }

  // Runs before the page sees the key, so a page that never loaded still lets go.
  static gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
    if (key->keyval != GDK_KEY_Escape) return FALSE;
    auto* self = static_cast<GtkWindowImpl*>(data);
    WindowEvent event(WindowEventKind::CloseRequested);
    self->host_.on_window_event(self->options_.label, event);
    if (!event.close_prevented()) self->destroy();
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (self->destroyed_) return;
    self->destroyed_ = true;
    self->forget_view();
    self->emit(WindowEventKind::Destroyed);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (!self->focused_) {
      self->focused_ = true;
      self->emit(WindowEventKind::Focused);
    }
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (self->focused_) {
      self->focused_ = false;
      self->emit(WindowEventKind::Unfocused);
    }
    return FALSE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    bool moved = !self->last_position_ || *self->last_position_ != std::pair{x, y};
    bool resized = !self->last_size_ || *self->last_size_ != std::pair{event->width, event->height};
    self->last_position_ = std::pair{x, y};
    self->last_size_ = std::pair{event->width, event->height};
    if (moved) self->emit(WindowEventKind::Moved);
    if (resized) self->emit(WindowEventKind::Resized);
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
  }

  static void on_realize(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (self->options_.unmanaged)
      if (GdkWindow* gdk = gtk_widget_get_window(self->window_))
        gdk_window_set_override_redirect(gdk, TRUE);
    self->apply_input_shape();
  }

  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkWindowImpl*>(data)->emit(WindowEventKind::ScaleFactorChanged);
  }

  static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
      job->done(std::unexpected(take_error(error, "the page could not be pictured")));
      return;
    }
    std::string png;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_png, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      job->done(std::unexpected(std::string("the picture could not be encoded (") +
                                cairo_status_to_string(status) + ")"));
      return;
    }
    job->done(std::move(png));
  }

  static void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    job->error = error && error->message ? error->message : "printing failed";
  }

  static void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
    g_signal_handlers_disconnect_by_data(operation, data);
    g_object_unref(operation);
    if (job->error)
      job->done(std::unexpected(*job->error));
    else
      job->done({});
  }

  GtkBackend& backend_;
  BackendHost& host_;
  WindowOptions options_;
  std::vector<std::string> allowed_;
  std::string requested_url_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebContext* own_context_ = nullptr;
  GdkVisual* visual_ = nullptr;  // what sync_visual last chose
  bool see_through_ = false;      // transparent, with a compositor to blend it
  bool accelerated_ = false;      // the view has the accelerated settings
  guint plain_later_ = 0;         // the switch to the plain drawing after a hide
  bool destroyed_ = false;
  bool focused_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool ignore_mouse_ = false;
  std::optional<Rect> input_region_;
  std::optional<std::pair<int, int>> last_position_;
  std::optional<std::pair<int, int>> last_size_;
};

std::unique_ptr<BackendWindow> make_window(GtkBackend& backend, const WindowOptions& options) {
  return std::make_unique<GtkWindowImpl>(backend, options);
}

}  // namespace framework::gtk::detail
