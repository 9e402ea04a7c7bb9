// The Notes page of the real main window with a large store: the whole program is set up
// as at start (every window, the stores read from a generated notes folder), then the
// page's "Notes" button is clicked and the bench waits for the first screen of rows.
// Needs a display: scripts/with-display build/bench/notes_page_bench COUNT [PICTURE.png
// [SCROLL]], SCROLL (0 to 1) scrolling the list that far and opening a note for the picture.
//
// Printed, one line per run:
//   first_screen_ms   click to the list's first screen of rows drawn (in the page's clock)
//   empty_shown_ms    when the page said "No notes here." while loading (-1: never)
//   max_block_ms      the main loop's longest block from the click until 1.5 s after the
//                     first screen (a 10 ms timeout's lateness)
//   pss_*_mb          PSS of the process and its web processes: before the click, 1.5 s after
//                     the first screen, and the peak in between
// bench/notes_page.sh runs it for 1,000 / 10,000 / 100,000 notes and prints the ratios.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "notes/notes_store.hpp"
#include "platform/paths.hpp"
#include "shell/lib.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Titles in several scripts (and one left empty: the list shows the first line then).
const char* const kTitles[] = {
    "Einkaufsliste für Sonntag", "会議のメモ — 第三四半期", "Заметки к поездке",
    "قائمة المهام", "Recette: crème brûlée", "", "Ideas 💡 for the garden",
    "Ελληνικά σημειώσεις", "Plain ASCII note"};

// Writes `count` notes (every 97th pinned, every 53rd archived, every 71st in the Trash)
// into `root`, once: a folder that already holds them is kept.
void make_store(const fs::path& root, std::size_t count) {
  const fs::path done = root / ".bench-count";
  if (std::ifstream in(done); in) {
    std::size_t had = 0;
    if (in >> had && had == count) return;
  }
  fs::remove_all(root);
  fs::create_directories(root);
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  for (std::size_t i = 0; i < count; ++i) {
    notes::Note note = notes::new_note_record(std::nullopt);
    note.title = std::string(kTitles[i % std::size(kTitles)]);
    if (!note.title.empty()) note.title += " " + std::to_string(i);
    note.body = "Første linje " + std::to_string(i) + " — ";
    for (int k = 0; k < 8; ++k) note.body += "some words of the note's text, ünïcödé and 日本語. ";
    note.updated_at = now - std::chrono::seconds(i * 7);
    note.created_at = note.updated_at;
    note.is_pinned = i % 97 == 0;
    if (i % 53 == 0) note.archived_at = note.updated_at;
    if (i % 71 == 0) note.deleted_at = note.updated_at;
    const fs::path folder = root / note.id;
    fs::create_directory(folder);
    std::ofstream(folder / "note.json", std::ios::binary) << notes::note_file_text(note);
  }
  std::ofstream(root / "folders.json", std::ios::binary) << "[]";
  std::ofstream(done) << count;
}

// PSS of this process and every process below it, in kB.
long tree_pss_kb() {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
      children[ppid].push_back(std::stoi(name));
  }
  long total = 0;
  std::vector<int> todo{::getpid()};
  while (!todo.empty()) {
    int pid = todo.back();
    todo.pop_back();
    for (int c : children[pid]) todo.push_back(c);
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
      if (line.starts_with("Pss:")) total += std::atol(line.c_str() + 4);
  }
  return total;
}

struct Run {
  std::mutex mutex;
  bool page_called = false;
  std::optional<framework::Json> result;
  // Main-loop lateness.
  std::atomic<bool> sampling{false};
  Clock::time_point expected;
  double max_block_ms = 0;
  std::atomic<long> peak_kb{0};
};
Run g_run;

gboolean tick(gpointer) {
  const auto now = Clock::now();
  if (!g_run.sampling) return G_SOURCE_CONTINUE;
  const double late = std::chrono::duration<double, std::milli>(now - g_run.expected).count();
  g_run.max_block_ms = std::max(g_run.max_block_ms, late);
  g_run.expected = now + 10ms;
  return G_SOURCE_CONTINUE;
}

// Clicks "Notes" and reports, through the bench's own command, when the list's visible
// area is covered by rows (or every row of the view is shown), after the frame that draws
// them.
const char* kProbe = R"JS(
(() => {
  const bridge = window.__BRISKLET__;
  const nav = [...document.querySelectorAll(".sidebar .nav-item")].find((b) => b.textContent.trim() === "Notes");
  if (!nav) { bridge.invoke("bench_probe", { error: "no Notes button" }); return; }
  let emptyAt = -1;
  const t0 = performance.now();
  nav.click();
  const check = () => {
    const now = performance.now() - t0;
    const list = document.querySelector(".notes-list");
    if (list) {
      for (const p of list.querySelectorAll(".view-empty"))
        if (emptyAt < 0 && p.textContent.includes("No notes here.")) emptyAt = now;
      const box = list.getBoundingClientRect();
      const bottom = Math.min(box.bottom, window.innerHeight);
      const rows = [...list.querySelectorAll(".note-item")].filter((r) => {
        const b = r.getBoundingClientRect();
        return b.height > 0 && b.bottom > box.top && b.top < bottom;
      });
      const last = rows[rows.length - 1];
      if (last) {
        const lb = last.getBoundingClientRect();
        if (lb.bottom + lb.height >= bottom) {
          const titles = rows.slice(0, 3).map((r) => r.querySelector(".note-item-title")?.textContent ?? "");
          requestAnimationFrame(() => requestAnimationFrame(() =>
            bridge.invoke("bench_probe", { firstScreenMs: performance.now() - t0, emptyAt, rows: rows.length, titles })));
          return;
        }
      }
    }
    if (now > 170000) { bridge.invoke("bench_probe", { error: "no rows", emptyAt }); return; }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
})();
)JS";

// For the picture: scrolls the list to a fraction of its length, opens the first row
// shown there, and reports once it has had time to draw.
const char* kScrollAndOpen = R"JS(
(() => {
  const list = document.querySelector(".notes-list");
  list.scrollTop = list.scrollHeight * FRACTION;
  setTimeout(() => {
    const top = list.getBoundingClientRect().top;
    const row = [...list.querySelectorAll(".note-item")].find((r) => r.getBoundingClientRect().top > top + 40);
    row?.click();
    setTimeout(() => window.__BRISKLET__.invoke("bench_probe", {
      opened: row ? row.textContent : "",
      scrollTop: list.scrollTop,
      scrollHeight: list.scrollHeight,
      rows: list.querySelectorAll(".note-item").length,
      waiting: list.querySelectorAll(".note-row-waiting").length,
    }), 1500);
  }, 1000);
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1000;
  const std::string picture = argc > 2 ? argv[2] : "";
  // With a picture: where to scroll the list to before it is taken (0 to 1), -1 for not.
  const double scroll_to = argc > 3 ? std::stod(argv[3]) : -1;
  // A home of its own, kept between runs of the same count (making 100,000 note folders
  // takes a while); bench/notes_page.sh removes it at the end.
  const char* base_env = std::getenv("NOTES_PAGE_BENCH_DIR");
  const fs::path base = fs::path(base_env ? base_env : "/tmp/notes-page-bench") / std::to_string(count);
  for (const char* sub : {"state", "config", "cache"}) fs::remove_all(base / sub);
  fs::create_directories(base / "home");
  fs::create_directories(base / "run");
  fs::permissions(base / "run", fs::perms::owner_all);
  ::setenv("HOME", (base / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
  ::setenv("BRISKLET_SYNC", "off", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  const fs::path data = platform::paths::data_dir(config::kIdentifier);
  // Only the notes stay from run to run: everything else starts as on a first start.
  if (fs::exists(data))
    for (const auto& entry : fs::directory_iterator(data))
      if (entry.path().filename() != "Notes") fs::remove_all(entry.path());
  const auto made0 = Clock::now();
  make_store(data / "Notes", count);
  std::fprintf(stderr, "store of %zu notes ready (%.1f s)\n", count,
               std::chrono::duration<double>(Clock::now() - made0).count());

  lib::BuildOptions options;
  options.single_instance = false;
  options.background_threads = false;
  options.clipboard = framework::gtk::make_clipboard;
  options.invoke_first = [](framework::App&, const framework::Invoke& call, const framework::Reply& reply) {
    std::lock_guard lock(g_run.mutex);
    if (call.window_label == "main") g_run.page_called = true;
    if (call.command != "bench_probe") return false;
    g_run.result = call.args;
    reply.ok(nullptr);
    return true;
  };
  auto b = lib::builder(options);
  auto context = lib::build_context();
  context.grants["bench_probe"].push_back({{"main"}, {}});
  auto built = b.build(std::move(context), framework::gtk::make_backend());
  if (!built) {
    std::fprintf(stderr, "could not start: %s\n", built.error().c_str());
    return 1;
  }
  framework::App& app = **built;

  std::thread driver([&app, count, picture, scroll_to] {
    auto wait_for = [](auto ready, std::chrono::seconds limit) {
      const auto end = Clock::now() + limit;
      while (Clock::now() < end) {
        {
          std::lock_guard lock(g_run.mutex);
          if (ready()) return true;
        }
        std::this_thread::sleep_for(5ms);
      }
      return false;
    };
    int code = 0;
    auto finish = [&] {
      app.post([&app, c = code] { lib::exit_app(app, c); });
    };
    if (!wait_for([] { return g_run.page_called; }, 120s)) {
      std::fprintf(stderr, "the main page never called\n");
      code = 1;
      return finish();
    }
    app.post([] { g_timeout_add(10, tick, nullptr); });
    std::this_thread::sleep_for(4s);  // the home page settles
    auto main_window = app.window("main");
    if (!main_window) {
      code = 1;
      return finish();
    }
    main_window->set_frame({80, 40, 1000, 720});
    std::this_thread::sleep_for(500ms);
    const long before = tree_pss_kb();
    g_run.peak_kb = before;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
      while (watching) {
        g_run.peak_kb = std::max(g_run.peak_kb.load(), tree_pss_kb());
        std::this_thread::sleep_for(200ms);
      }
    });
    app.post([] {
      g_run.expected = Clock::now() + 10ms;
      g_run.max_block_ms = 0;
      g_run.sampling = true;
    });
    main_window->evaluate_script(kProbe);
    const bool got = wait_for([] { return g_run.result.has_value(); }, 200s);
    std::this_thread::sleep_for(1500ms);
    app.post([] { g_run.sampling = false; });
    std::this_thread::sleep_for(50ms);
    const long after = tree_pss_kb();
    watching = false;
    watcher.join();
    framework::Json r;
    {
      std::lock_guard lock(g_run.mutex);
      if (g_run.result) r = *g_run.result;
    }
    if (!got || r.contains("error")) {
      std::fprintf(stderr, "no first screen: %s\n", got ? r.dump().c_str() : "no answer");
      code = 1;
    } else {
      std::printf(
          "notes=%zu first_screen_ms=%.0f empty_shown_ms=%.0f rows=%d max_block_ms=%.1f "
          "pss_before_mb=%.0f pss_after_mb=%.0f pss_peak_mb=%.0f titles=%s\n",
          count, r.value("firstScreenMs", -1.0), r.value("emptyAt", -1.0), r.value("rows", 0),
          g_run.max_block_ms, before / 1024.0, after / 1024.0, g_run.peak_kb.load() / 1024.0,
          r.value("titles", framework::Json::array()).dump().c_str());
      std::fflush(stdout);
    }
    if (!picture.empty() && scroll_to >= 0 && got) {
      {
        std::lock_guard lock(g_run.mutex);
        g_run.result.reset();
      }
      std::string script = kScrollAndOpen;
      script.replace(script.find("FRACTION"), 8, std::to_string(scroll_to));
      main_window->evaluate_script(script);
      if (wait_for([] { return g_run.result.has_value(); }, 30s))
        std::fprintf(stderr, "opened: %s\n", g_run.result->dump().c_str());
    }
    if (!picture.empty()) {
      std::promise<void> shot;
      auto taken = shot.get_future();
      main_window->snapshot([&shot, picture](framework::PngResult png) {
        if (png) std::ofstream(picture, std::ios::binary) << *png;
        else std::fprintf(stderr, "picture: %s\n", png.error().c_str());
        shot.set_value();
      });
      taken.wait_for(20s);
    }
    finish();
  });
  auto result = app.run(lib::on_run_event);
  driver.join();
  if (!result) {
    std::fprintf(stderr, "setup failed: %s\n", result.error().c_str());
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(*result);
}
