// One sync pass over 10,000 notes that have not changed since the last pass, beside one
// over 10,000 that all changed: requests made, files written and the time, against the
// in-process fake of the sync API on 127.0.0.1. BRISKLET_BENCH_NOTES sets another count, to
// see how a pass grows with the store.
// The unchanged pass is the steady one: the store goes up once and the echo of that upload
// comes back once before it is measured, so every measured pass finds nothing new on either
// side. The stand-in server answers uncompressed (a remote server compresses on its own
// machine, and the floor's plain handle asks for no compression either) and reads a feed's
// page through an index by revision, so that its own work, which runs in this process, grows
// with what it sends and not with the store. It keeps connections open between requests, as a
// remote server does: one connection per request (20,000 at 20,000 notes, against a range of
// about 28,000 local ports with the closed ones waiting a minute) made the cost of a request
// grow with the store's size for the pass and the floor alike. "main_thread_ms" is the CPU time of the thread
// that runs the pass (the uploads and downloads run on threads of their own).
// Each pass is followed by its floor, the same work by the plainest means: the requests the
// pass made (as the fake recorded them) sent again one after the other with one plain
// libcurl handle, and the files the pass wrote written again, the same bytes, with plain
// stream writes into a scratch folder. The ratio of each pair is printed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/commands.hpp"
#include "framework/headless/driver.hpp"
#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "ratio_main.hpp"
#include "server/account.hpp"
#include "server/server.hpp"
#include "store/changes.hpp"
#include "sync/fake_sync_server.hpp"
#include "sync/loop.hpp"
#include "sync/signout.hpp"
#include "sync/state.hpp"

namespace {

namespace fs = std::filesystem;
int note_count() {
  const char* set = std::getenv("BRISKLET_BENCH_NOTES");
  const int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : 10'000;
}

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

// The time files written from now on carry: the kernel stamps a write with its coarse clock,
// so a short pass could write a file within the tick it began in, a time before a fine
// reading of the clock. Waits for the next tick, so that nothing written before this call
// carries its time.
fs::file_time_type next_write_time() {
  auto coarse = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
  };
  const timespec began = coarse();
  timespec now = began;
  while (now.tv_sec == began.tv_sec && now.tv_nsec == began.tv_nsec) {
    ::usleep(500);
    now = coarse();
  }
  const auto since_epoch = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return fs::file_time_type::clock::from_sys(
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
}

// Files under `folder` modified at or after `since`.
std::vector<fs::path> files_written_since(const fs::path& folder, fs::file_time_type since) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->last_write_time(ec) >= since) out.push_back(it->path());
  return out;
}

// What a pass did, for its floor to do again.
struct PassWork {
  std::vector<fake_sync::Request> requests;
  std::vector<std::pair<fs::path, std::string>> files;  // relative path, bytes
};

struct World {
  fs::path base;
  fake_sync::Server server{fake_sync::Server::Options{.keep_alive = true}};
  std::unique_ptr<framework::headless::Driver> driver;

  World() {
    std::string pattern = (fs::temp_directory_path() / "sync-bench-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    (void)framework::log::init({.level = framework::log::Level::Warn, .to_stderr = false});
    sync_::create_shared(base / "Sync");
    server::set_base_url_override(server.url());
    account::set_token_override("bench-token");
    const fs::path root = base / "Notes";
    fs::create_directories(root);
    framework::Builder b;
    auto commands = std::make_shared<lib::Commands>();
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([root](framework::App& app) -> std::expected<void, std::string> {
      app.manage<notes::NotesState>(notes::load(root));
      snippets::load(app, root);
      reminders::load(app, root);
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.bench";
    ctx.assets = std::make_shared<NoAssets>();
    driver = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    {
      auto store = notes::get_state(app()).lock();
      for (int i = 0, n = note_count(); i < n; ++i)
        (void)notes::create_note_with_content(*store, "Note " + std::to_string(i), "",
                                              std::string(300, 'x'), {});
    }
    server.set_compression(false);
    sync_::on_account_changed(app(), "bench-person");
    (void)sync_::run_pass(app());  // everything goes up once
    (void)sync_::run_pass(app());  // and its echo comes back once
  }
  ~World() {
    driver.reset();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  framework::App& app() { return driver->app(); }
  PassWork unchanged_work, changed_work;

  void touch_all() {
    auto store = notes::get_state(app()).lock();
    for (auto& n : store->notes) {
      n.title += "!";
      n.updated_at += std::chrono::seconds(2);
      (void)notes::write_note_json(store->root, n);
    }
  }
};

World& world() {
  static const std::unique_ptr<World> w = [] {
    const auto began = std::chrono::steady_clock::now();
    auto made = std::make_unique<World>();
    std::fprintf(stderr, "store of %d notes set up and synced in %.1f s; passes follow\n", note_count(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return made;
  }();
  return *w;
}

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void run(benchmark::State& state, bool changed) {
  World& w = world();
  std::size_t requests = 0, files = 0;
  double main_thread_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (changed) w.touch_all();
    w.server.clear_requests();
    const auto since = next_write_time();
    state.ResumeTiming();
    const double cpu_before = thread_cpu_ms();
    auto outcome = sync_::run_pass(w.app());
    main_thread_ms += thread_cpu_ms() - cpu_before;
    state.PauseTiming();
    if (!outcome) state.SkipWithError(outcome.error().c_str());
    PassWork& work = changed ? w.changed_work : w.unchanged_work;
    work.requests = w.server.requests();
    work.files.clear();
    for (const auto& file : files_written_since(w.base, since)) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      work.files.emplace_back(fs::relative(file, w.base), bytes.str());
    }
    requests = work.requests.size();
    files = work.files.size();
    state.ResumeTiming();
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["files_written"] = static_cast<double>(files);
  state.counters["main_thread_ms"] = main_thread_ms / static_cast<double>(state.iterations());
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// The floor of a pass: its requests again through one plain libcurl handle, one after the
// other, and its files written again into a scratch folder.
void floor(benchmark::State& state, bool changed) {
  World& w = world();
  const PassWork& work = changed ? w.changed_work : w.unchanged_work;
  const fs::path scratch = w.base / "floor";
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  for (auto _ : state) {
    for (const auto& r : work.requests) {
      const std::string url = w.server.url() + r.path + (r.query.empty() ? "" : "?" + r.query);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      if (r.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
      } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      }
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("a plain request failed");
    }
    for (const auto& [relative, bytes] : work.files) {
      const fs::path target = scratch / relative;
      fs::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                      static_cast<std::streamsize>(bytes.size()));
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.counters["requests"] = static_cast<double>(work.requests.size());
  state.counters["files_written"] = static_cast<double>(work.files.size());
}

void BM_PassUnchanged(benchmark::State& state) { run(state, false); }
void BM_FloorUnchanged(benchmark::State& state) { floor(state, false); }
void BM_PassAllChanged(benchmark::State& state) { run(state, true); }
void BM_FloorAllChanged(benchmark::State& state) { floor(state, true); }

}  // namespace

BENCHMARK(BM_PassUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FloorUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PassAllChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloorAllChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  std::printf("notes: %d; the stand-in server answers uncompressed and pages its feeds by an index\n",
              note_count());
  return bench_ratio::run(argc, argv, {{"BM_PassUnchanged", "BM_FloorUnchanged"},
                                       {"BM_PassAllChanged", "BM_FloorAllChanged"}});
}
