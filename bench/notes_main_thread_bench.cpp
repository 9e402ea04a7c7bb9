// The main thread's share of two things a large notes store asks of it, at 1,000, 10,000
// and 100,000 notes, each beside its floor, with the medians and their ratio printed:
// - the tray's rebuild (the minute ticker's work: every store the menu shows read, the menu
//   built and compared, the badge drawn), as main-thread time, beside a bare pick of the
//   same notes: pointers to the live ones, a partial sort taking the first 15, their ids
//   and titles copied;
// - note_save of a 5 MB note as the page sends it (formatted and plain text, brief reply):
//   the time the call holds the main thread, and the time until its reply, beside writing
//   and flushing the same two files (content.html, note.json) alone.
// A headless app runs the real commands and tray; nothing is drawn on a screen.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/commands.hpp"
#include "framework/headless/driver.hpp"
#include "framework/log.hpp"
#include "integration/tray.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "services/settings.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace {

namespace fs = std::filesystem;
using framework::Json;

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// `n` notes in memory as a store holds them after its load: bodies of a few hundred bytes,
// one in fifty pinned, one in twenty archived, one in thirty in the Trash, times spread out.
std::vector<notes::Note> many_notes(std::size_t n) {
  std::vector<notes::Note> out;
  out.reserve(n);
  const auto base = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    notes::Note note = notes::new_note_record(std::nullopt);
    note.title = "Note " + std::to_string(i);
    note.body = "\u2610 milk\n" + std::string(400, 'x') + " " + std::to_string(i);
    note.is_pinned = i % 50 == 7;
    note.updated_at = base - std::chrono::seconds((i * 7919) % 1'000'003);
    if (i % 20 == 3) note.archived_at = note.updated_at;
    if (i % 30 == 5) note.deleted_at = note.updated_at;
    out.push_back(std::move(note));
  }
  return out;
}

struct World {
  fs::path base;
  std::shared_ptr<lib::Commands> commands = std::make_shared<lib::Commands>();
  std::unique_ptr<framework::headless::Driver> driver;
  std::string saved_id;  // the note the save writes, with a folder of its own

  explicit World(std::size_t count) {
    std::string pattern = (fs::temp_directory_path() / "notes-main-bench-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    settings::reset_cache();
    const fs::path root = base / "Notes";
    fs::create_directories(root);
    notes::register_commands(*commands);
    settings::register_commands(*commands);
    framework::Builder b;
    tray::Hooks hooks;
    hooks.is_granted = [](bool) { return true; };
    hooks.is_installed = [] { return false; };
    b.manage<tray::Hooks>(std::move(hooks));
    settings::Effects fx;
    fx.show_menu_bar_icon = tray::show_menu_bar_icon;
    fx.request_menu_rebuild = tray::request_rebuild;
    fx.schedule_dock_policy = [](framework::App&) {};
    b.manage<settings::Effects>(std::move(fx));
    b.invoke_handler([c = commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return c->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([root, count, this](framework::App& app) -> std::expected<void, std::string> {
      notes::Store store = notes::load(root);
      auto made = notes::create_note(store, std::nullopt, "The large one");
      if (!made) return std::unexpected(made.error());
      saved_id = made->id;
      auto rest = many_notes(count - 1);
      store.notes.insert(store.notes.end(), std::make_move_iterator(rest.begin()),
                         std::make_move_iterator(rest.end()));
      app.manage<notes::NotesState>(std::move(store));
      snippets::load(app, root);
      reminders::load(app, root);
      tray::install(app, false);
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.bench";
    ctx.assets = std::make_shared<NoAssets>();
    ctx.default_window_icon.assign(32 * 32 * 4, 255);
    driver = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    if (!driver->built()) {
      std::fprintf(stderr, "the app did not build: %s\n", driver->build_error().c_str());
      std::exit(1);
    }
  }
  ~World() {
    driver.reset();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  framework::App& app() { return driver->app(); }
};

// The floor of the rebuild: the menu's notes picked over the same list and nothing else.
std::size_t bare_pick(const std::vector<notes::Note>& all) {
  std::vector<const notes::Note*> live;
  live.reserve(all.size());
  for (const auto& n : all)
    if (!n.deleted_at && !n.archived_at) live.push_back(&n);
  const std::size_t k = std::min<std::size_t>(15, live.size());
  std::partial_sort(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(k), live.end(),
                    [](const notes::Note* a, const notes::Note* b) {
                      if (a->is_pinned != b->is_pinned) return a->is_pinned;
                      return a->updated_at > b->updated_at;
                    });
  std::vector<std::pair<std::string, std::string>> picked;
  for (std::size_t i = 0; i < k; ++i) picked.emplace_back(live[i]->id, live[i]->title);
  return picked.size() + live.size();
}

void tray_rounds(World& w, std::size_t count) {
  const int rounds = count >= 100'000 ? 9 : 21;
  std::vector<double> wall, cpu, floor;
  for (int i = 0; i < rounds; ++i) {
    w.driver->on_main([&] {
      const double c0 = thread_cpu_ms(), t0 = now_ms();
      tray::rebuild_now(w.app());
      wall.push_back(now_ms() - t0);
      cpu.push_back(thread_cpu_ms() - c0);
    });
    auto store = notes::get_state(w.app()).read();
    const double t0 = now_ms();
    volatile std::size_t sink = bare_pick(store->notes);
    (void)sink;
    floor.push_back(now_ms() - t0);
  }
  const double m = median(wall), f = median(floor);
  std::printf("%7zu notes: tray rebuild on the main thread %8.3f ms (cpu %8.3f ms)   floor (bare pick of 15) %8.3f ms   "
              "ratio %.2fx  (%d rounds)\n",
              count, m, median(cpu), f, f > 0 ? m / f : 0.0, rounds);
}

bool write_two_files(const fs::path& folder, const std::string& html, const std::string& record) {
  return sync_::write_atomically(folder / "content.html", html) && sync_::write_atomically(folder / "note.json", record);
}

void save_rounds(World& w, std::size_t count) {
  constexpr std::size_t kHtmlBytes = 5 * 1024 * 1024;
  const int rounds = 9;
  std::vector<double> held, answered, floor;
  const fs::path scratch = w.base / "floor";
  fs::create_directories(scratch);
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    // Each round's text differs from the last, so that every save writes it.
    const std::string html = "<p>" + std::string(kHtmlBytes, static_cast<char>('a' + i % 2)) + "</p>";
    const std::string text(kHtmlBytes / 8, static_cast<char>('a' + i % 2));
    Json args = {{"id", w.saved_id}, {"title", "The large one"}, {"html", html}, {"text", text}, {"brief", true}};
    auto done = std::make_shared<std::promise<double>>();
    auto replied = done->get_future();
    double t0 = 0;
    w.driver->on_main([&] {
      t0 = now_ms();
      framework::Invoke call{"note_save", std::move(args), "main", true};
      w.commands->dispatch(w.app(), std::move(call), framework::Reply([done, &ok](const framework::CommandResult& r) {
                             if (!r) ok = false;
                             done->set_value(now_ms());
                           }));
      held.push_back(now_ms() - t0);
    });
    answered.push_back(replied.get() - t0);
    const std::string record = notes::note_file_text(notes::get_state(w.app()).read()->notes[0]);
    const double f0 = now_ms();
    ok = write_two_files(scratch, html, record) && ok;
    floor.push_back(now_ms() - f0);
  }
  const double h = median(held), a = median(answered), f = median(floor);
  std::printf("%7zu notes: note_save of 5 MB holds the main thread %8.3f ms, answered after %8.2f ms   "
              "floor (the two files written and flushed) %8.2f ms   ratio main/floor %.3fx, answer/floor %.2fx%s\n",
              count, h, a, f, f > 0 ? h / f : 0.0, f > 0 ? a / f : 0.0, ok ? "" : "   (a save failed)");
}

}  // namespace

int main() {
  (void)framework::log::init({.level = framework::log::Level::Warn, .to_stderr = false});
  for (std::size_t count : {1'000, 10'000, 100'000}) {
    World w(count);
    tray_rounds(w, count);
    save_rounds(w, count);
  }
  return 0;
}
