#include "platform/accessibility.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

namespace platform {
namespace {

// Answers nothing: the desktop of a process that installed no access (tests, headless).
class NoDesktop final : public DesktopAccess {
 public:
  bool screen_capture_allowed() override { return false; }
  bool accessibility_enabled() override { return false; }
  std::expected<void, std::string> enable_accessibility() override {
    return std::unexpected("this desktop has no accessibility service");
  }
  std::vector<DesktopWindow> windows() override { return {}; }
  std::optional<Picture> window_picture(std::uint64_t) override { return std::nullopt; }
  std::optional<std::uint32_t> active_window_pid() override { return std::nullopt; }
  std::optional<SettingsWindow> settings_window() override { return std::nullopt; }
  void with_application(std::uint32_t, std::chrono::milliseconds,
                        std::function<void(AxApplication*)> job) override {
    job(nullptr);
  }
};

std::mutex installed_mutex;
std::shared_ptr<DesktopAccess> installed;

}  // namespace

void install_desktop_access(std::shared_ptr<DesktopAccess> access) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(access);
}

std::shared_ptr<DesktopAccess> desktop_access() {
  std::lock_guard lock(installed_mutex);
  if (!installed) installed = std::make_shared<NoDesktop>();
  return installed;
}

namespace accessibility {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kTextLimit = 14000;

// One reply handed from a worker to a waiting caller; a reply after the caller stopped
// waiting is kept by nobody and goes away with the last reference.
template <class T>
class Channel {
 public:
  void send(T value) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(value);
    cv_.notify_all();
  }
  std::optional<T> receive_until(AxClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [&] { return value_.has_value(); });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool ends_with_line_feed(const std::string& s) { return !s.empty() && s.back() == '\n'; }

bool skipped_role(AxRole r) {
  return r == AxRole::MenuBar || r == AxRole::Menu || r == AxRole::Toolbar ||
         r == AxRole::ScrollBar || r == AxRole::TabGroup;
}

bool inline_role(AxRole r) {
  return r == AxRole::Link || r == AxRole::StaticText || r == AxRole::Button ||
         r == AxRole::Cell || r == AxRole::MenuButton || r == AxRole::PopUpButton ||
         r == AxRole::Image;
}

bool line_before_role(AxRole r) {
  return r == AxRole::Heading || r == AxRole::Row || r == AxRole::List;
}

std::unique_ptr<AxElement> breadth_first(AxElement& from, AxClock::time_point deadline,
                                         std::size_t budget,
                                         const std::function<bool(AxElement&)>& wanted) {
  std::deque<std::unique_ptr<AxElement>> queue;
  queue.push_back(from.clone());
  std::size_t examined = 0;
  while (!queue.empty() && examined < budget && AxClock::now() < deadline) {
    auto element = std::move(queue.front());
    queue.pop_front();
    ++examined;
    if (!element) continue;
    if (wanted(*element)) return element;
    for (auto& child : element->children()) queue.push_back(std::move(child));
  }
  return nullptr;
}

// The UTF-8 sequence length at `i`, or 0 when the bytes there do not start a valid one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + 1 >= s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (i + k >= s.size() || b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// Bytes as text, each maximal invalid piece replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = utf8_sequence(s, i)) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    out += "\xEF\xBF\xBD";
    // Skip the lead byte and the continuation bytes that still fit the sequence it began.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    ++i;
    for (std::size_t k = 1; k < want && i < s.size(); ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i]);
      if (d < 0x80 || d > 0xBF) break;
      // A second byte outside the lead's narrower range ends the piece before it.
      if (k == 1 && ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) ||
                     (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)))
        break;
      ++i;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Chromium-family browsers build their page tree only when asked for the enhanced one.
constexpr std::string_view kEnhancedBundles[] = {
    "com.google.Chrome",     "com.google.Chrome.beta",     "com.google.Chrome.canary",
    "com.brave.Browser",     "com.microsoft.edgemac",      "company.thebrowser.Browser",
    "com.vivaldi.Vivaldi",   "com.operasoftware.Opera",    "org.chromium.Chromium",
};

constexpr std::string_view kSkippedOwners[] = {
    "window server", "dock", "control center", "control centre", "notification center",
    "notification centre", "systemuiserver", "spotlight", "textinputhost",
    "windows input experience", "shellexperiencehost", "searchhost",
    "startmenuexperiencehost", "brisklet", "brisklet-desktop",
};

constexpr std::pair<std::string_view, std::string_view> kDisplayNames[] = {
    {"olk", "Outlook"},          {"code", "Visual Studio Code"}, {"excel", "Microsoft Excel"},
    {"brave", "Brave"},          {"slack", "Slack"},             {"chrome", "Google Chrome"},
    {"msedge", "Microsoft Edge"}, {"firefox", "Firefox"},        {"winword", "Microsoft Word"},
    {"outlook", "Outlook"},      {"notepad", "Notepad"},         {"explorer", "File Explorer"},
    {"whatsapp", "WhatsApp"},
};

std::string label_of(AxElement& e) {
  auto label = e.description();
  return label.empty() ? e.title() : label;
}

// Waits for a job on the accessibility thread; empty when it did not answer in time.
template <class T>
std::optional<T> run_on_tree(DesktopAccess& access, std::uint32_t pid,
                             std::chrono::milliseconds timeout, AxClock::time_point wait_until,
                             std::function<T(AxApplication*)> job) {
  auto channel = std::make_shared<Channel<T>>();
  access.with_application(pid, timeout,
                          [channel, job = std::move(job)](AxApplication* app) {
                            channel->send(job(app));
                          });
  return channel->receive_until(wait_until);
}

}  // namespace

// ---- Text helpers -------------------------------------------------------------------------

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      int hi = hex_value(bytes[i + 1]), lo = hex_value(bytes[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += bytes[i];
  }
  return lossy_utf8(out);
}

std::string document_path(std::string_view document) {
  if (document.size() < 7 || document.substr(0, 7) != "file://") return "";
  return percent_decode(document.substr(7));
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

std::string clean_text(std::string_view text) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::string joined;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      if (j > i) {
        if (!joined.empty()) joined += ' ';
        joined.append(line.substr(i, j - i));
      }
      i = j;
    }
    if (!joined.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(joined);
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return first_chars(out, kTextLimit);
}

// ---- Tree walks ---------------------------------------------------------------------------

std::unique_ptr<AxElement> find_web_area(AxElement& from, AxClock::time_point deadline) {
  return breadth_first(from, deadline, 2500,
                       [](AxElement& e) { return e.role() == AxRole::WebArea; });
}

std::unique_ptr<AxElement> find_main_landmark(AxElement& from, AxClock::time_point deadline) {
  return breadth_first(from, deadline, 1500, [](AxElement& e) { return e.is_main_landmark(); });
}

std::string gather_ax_text(AxElement& from, AxClock::time_point deadline) {
  struct Item {
    std::unique_ptr<AxElement> element;  // null: a line mark
  };
  std::vector<Item> stack;
  stack.push_back({from.clone()});
  std::string text;
  std::size_t chars = 0, examined = 0;
  auto append = [&](std::string_view piece) {
    text.append(piece);
    chars += char_count(piece);
  };
  while (!stack.empty() && chars < kTextLimit && examined < 7000 && AxClock::now() < deadline) {
    auto item = std::move(stack.back());
    stack.pop_back();
    if (!item.element) {
      if (!text.empty() && !ends_with_line_feed(text)) append("\n");
      continue;
    }
    auto& e = *item.element;
    const AxRole role = e.role();
    ++examined;
    if (skipped_role(role)) continue;
    if (role == AxRole::StaticText) {
      auto value = trim(e.value());
      if (value.empty()) continue;
      if (!text.empty() && !ends_with_line_feed(text)) append(" ");
      append(value);
      continue;
    }
    if (role == AxRole::TextField || role == AxRole::TextArea) {
      auto value = first_chars(trim(e.value()), 3000);
      if (value.empty()) continue;
      if (!text.empty() && !ends_with_line_feed(text)) append("\n");
      append(value);
      append("\n");
      continue;
    }
    auto children = e.children();
    if (children.empty()) continue;
    if (!inline_role(role)) stack.push_back({nullptr});
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({std::move(*it)});
    if (line_before_role(role)) stack.push_back({nullptr});
  }
  return clean_text(text);
}

// ---- Reads for a marking -------------------------------------------------------------------

AxWindowReply read_front_window(AxApplication* app) {
  AxWindowReply reply;
  if (!app) return reply;
  if (auto window = app->focused_window()) {
    reply.title = window->title();
    reply.document_path = document_path(window->document());
  }
  if (auto element = app->focused_element()) {
    const std::string selected = element->selected_text();
    std::string_view sel = selected;
    while (!sel.empty() && sel.front() == '\n') sel.remove_prefix(1);
    while (!sel.empty() && sel.back() == '\n') sel.remove_suffix(1);
    reply.selected_text = std::string(sel);
  }
  return reply;
}

AxWindowReply read_front_window_ax(std::uint32_t pid, std::chrono::milliseconds wait) {
  auto access = desktop_access();
  if (!access->accessibility_enabled()) return {};
  const auto until = AxClock::now() + wait;
  return run_on_tree<AxWindowReply>(*access, pid, 250ms, until, read_front_window)
      .value_or(AxWindowReply{});
}

// ---- Front-window context ---------------------------------------------------------------

std::optional<DesktopWindow> choose_front_window(const std::vector<DesktopWindow>& windows) {
  // Our own windows are known by our process id: the name the system gives the process is
  // that of its main thread, which need not be the program's name.
  const auto own = static_cast<std::uint32_t>(::getpid());
  for (const auto& w : windows) {
    if (w.system || w.minimized) continue;
    if (w.pid == own) continue;
    if (static_cast<long long>(w.width) < 200 || static_cast<long long>(w.height) < 150) continue;
    const auto owner = lower(w.owner);
    if (std::find(std::begin(kSkippedOwners), std::end(kSkippedOwners), owner) !=
        std::end(kSkippedOwners))
      continue;
    return w;
  }
  return std::nullopt;
}

std::string app_display_name(std::string_view owner) {
  while (owner.ends_with(".exe")) owner.remove_suffix(4);
  while (owner.ends_with(".EXE")) owner.remove_suffix(4);
  const auto key = lower(owner);
  for (const auto& [name, shown] : kDisplayNames)
    if (name == key) return std::string(shown);
  return std::string(owner);
}

std::optional<AxTextReply> read_window_text(AxApplication* app, AxClock::time_point deadline) {
  if (!app) return std::nullopt;
  const std::string bundle = app->bundle_id();
  auto window = app->focused_window();
  if (!window) window = app->main_window();
  if (!window) return std::nullopt;

  AxTextReply reply;
  reply.title = window->title();
  auto focused = app->focused_element();
  if (focused) reply.selected_text = trim(focused->selected_text());

  bool enhanced = false;
  auto web = find_web_area(*window, deadline);
  if (!web && std::find(std::begin(kEnhancedBundles), std::end(kEnhancedBundles), bundle) !=
                  std::end(kEnhancedBundles)) {
    enhanced = app->set_enhanced(true);
    std::this_thread::sleep_for(350ms);
    web = find_web_area(*window, deadline);
  }
  if (web) {
    reply.url = web->url();
    if (auto landmark = find_main_landmark(*web, deadline)) {
      reply.window_text = gather_ax_text(*landmark, deadline);
      if (char_count(reply.window_text) <= 399)
        reply.window_text = gather_ax_text(*web, deadline + 400ms);
    } else {
      reply.window_text = gather_ax_text(*web, deadline);
    }
  } else {
    std::string value = focused ? focused->value() : std::string();
    if (char_count(value) > 40)
      reply.window_text = first_chars(value, kTextLimit);
    else
      reply.window_text = gather_ax_text(*window, deadline);
  }
  if (enhanced) app->set_enhanced(false);
  if (reply.url.empty()) {
    const std::string doc = window->document();
    if (doc.size() >= 7 && doc.starts_with("file://"))
      reply.url = percent_decode(std::string_view(doc).substr(7));
    else if (doc.find("://") != std::string::npos)
      reply.url = doc;
  }
  return reply;
}

FrontWindowContext front_window_context(const RecognizeText& recognize, const RunAside& aside) {
  FrontWindowContext ctx;
  auto access = desktop_access();
  auto chosen = choose_front_window(access->windows());
  if (!chosen) return ctx;
  ctx.app = app_display_name(chosen->owner);
  ctx.title = chosen->title;

  if (chosen->pid) {
    ctx.pid = chosen->pid;
    if (access->accessibility_enabled()) {
      const auto until = AxClock::now() + 2s;
      auto reply = run_on_tree<std::optional<AxTextReply>>(
          *access, *chosen->pid, 300ms, until, [](AxApplication* app) {
            return read_window_text(app, AxClock::now() + 500ms);
          });
      if (reply && *reply) {
        auto& r = **reply;
        if (!r.title.empty()) ctx.title = r.title;
        ctx.url = r.url;
        ctx.selected_text = r.selected_text;
        ctx.window_text = first_chars(r.window_text, kTextLimit);
        ctx.source = "accessibility";
      }
    }
  }
  if (ctx.source == "accessibility" && char_count(ctx.window_text) >= 300) return ctx;

  if (recognize && access->screen_capture_allowed()) {
    auto channel = std::make_shared<Channel<std::optional<std::string>>>();
    const auto until = AxClock::now() + 2500ms;
    // The job owns what it uses; a reply after the wait is dropped with the channel.
    auto job = [channel, access, recognize, id = chosen->id] {
      std::optional<std::string> text;
      if (auto picture = access->window_picture(id))
        if (auto read = recognize(*picture)) text = std::move(*read);
      channel->send(std::move(text));
    };
    if (!aside || !aside(job)) job();
    if (auto got = channel->receive_until(until); got && *got) {
      if (char_count(**got) > char_count(ctx.window_text)) {
        ctx.window_text = first_chars(**got, kTextLimit);
        ctx.source = "screen";
      }
    }
  }
  return ctx;
}

// ---- Element search and press -------------------------------------------------------------

bool focused_is_message_body(AxApplication* app) {
  if (!app) return false;
  auto element = app->focused_element();
  if (!element) return false;
  const AxRole role = element->role();
  if (role == AxRole::TextArea) return true;
  return role == AxRole::TextField &&
         lower(label_of(*element)).find("message body") != std::string::npos;
}

bool press_button(AxApplication* app, std::string_view label_a, std::string_view label_b) {
  if (!app) return false;
  auto start = app->focused_window();
  if (!start) start = app->main_window();
  if (!start) return false;
  const auto a = lower(label_a), b = lower(label_b);
  const auto deadline = AxClock::now() + 500ms;
  std::vector<std::unique_ptr<AxElement>> stack;
  stack.push_back(std::move(start));
  std::unique_ptr<AxElement> candidate;
  std::size_t examined = 0;
  while (!stack.empty() && examined < 8000 && AxClock::now() < deadline) {
    auto e = std::move(stack.back());
    stack.pop_back();
    ++examined;
    const AxRole role = e->role();
    if (role == AxRole::StaticText) continue;
    if (role == AxRole::Button) {
      const auto label = lower(trim(label_of(*e)));
      if (label == a || label == b) candidate = e->clone();
    }
    auto children = e->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return candidate && candidate->press();
}

bool focused_is_message_body(std::uint32_t pid) {
  auto access = desktop_access();
  if (!access->accessibility_enabled()) return false;
  return run_on_tree<bool>(*access, pid, 300ms, AxClock::now() + 3s,
                           [](AxApplication* app) { return focused_is_message_body(app); })
      .value_or(false);
}

bool press_button(std::uint32_t pid, std::string_view label_a, std::string_view label_b) {
  auto access = desktop_access();
  if (!access->accessibility_enabled()) return false;
  return run_on_tree<bool>(*access, pid, 300ms, AxClock::now() + 3s,
                           [a = std::string(label_a), b = std::string(label_b)](AxApplication* app) {
                             return press_button(app, a, b);
                           })
      .value_or(false);
}

}  // namespace accessibility
}  // namespace platform
