// Loading the notes store at start: notes::load over 1,000, 10,000 and 100,000 note folders
// (listing, reading and parsing each note.json, looking for content.html, folders.json)
// beside its floor: listing the same folders and reading the same files' bytes, with
// nothing parsed or checked. After the timed benchmarks, load and floor run in turns for
// each size and the medians and their ratio are printed.
// Then the store's side of a first sync on another computer: 1,000, 10,000 and 20,000 notes
// new here stored one after the other as a pull stores them (the note looked up, stored
// with notes::store_synced_note, looked up again), beside its floor: the same note.json
// bytes written as the store writes them (a folder, a temporary file synced and renamed,
// the folder synced), with no lookup.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "store/text.hpp"

namespace {

namespace fs = std::filesystem;

// A notes root with `count` notes, every third one with formatted text, made once.
struct Corpus {
  fs::path root;
  std::size_t count = 0;

  explicit Corpus(std::size_t n) : count(n) {
    std::string pattern = (fs::temp_directory_path() / "notes-load-bench-XXXXXX").string();
    root = fs::path(::mkdtemp(pattern.data())) / "Notes";
    fs::create_directories(root);
    for (std::size_t i = 0; i < n; ++i) {
      notes::Note note = notes::new_note_record(std::nullopt);
      note.title = "Note " + std::to_string(i);
      note.body = std::string(400, 'x') + " " + std::to_string(i);
      note.has_rich_text = i % 3 == 0;
      note.attachment_names = {"picture.png"};
      const fs::path folder = root / note.id;
      fs::create_directory(folder);
      std::ofstream(folder / "note.json", std::ios::binary) << notes::note_file_text(note);
      if (note.has_rich_text) std::ofstream(folder / "content.html", std::ios::binary) << "<p>x</p>";
    }
    std::ofstream(root / "folders.json", std::ios::binary) << "[]";
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(root.parent_path(), ec);
  }
};

const Corpus& corpus(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Corpus>> made;
  auto& c = made[n];
  if (!c) c = std::make_unique<Corpus>(n);
  return *c;
}

std::size_t read_bytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string out;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(got));
  ::close(fd);
  return out.size();
}

template <class Fn>
void each_name(const std::string& folder, Fn fn) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") fn(name);
  }
  ::closedir(dir);
}

// The floor: every folder the load lists, listed, and every file it reads, read.
std::size_t floor_pass(const Corpus& c) {
  std::size_t total = 0;
  const std::string root = c.root.string();
  each_name(root, [&](std::string_view name) {
    const std::string folder = root + "/" + std::string(name);
    each_name(folder, [&](std::string_view) { ++total; });
    total += read_bytes(folder + "/note.json");
  });
  return total + read_bytes(root + "/folders.json");
}

bool load_pass(const Corpus& c) { return notes::load(c.root).notes.size() == c.count; }

void quiet() {
  // The load's one summary line per round would drown the results.
  (void)framework::log::init({.level = framework::log::Level::Warn, .to_stderr = false});
}

void BM_NotesLoad(benchmark::State& state) {
  const auto& c = corpus(std::size_t(state.range(0)));
  quiet();
  for (auto _ : state)
    if (!load_pass(c)) state.SkipWithError("not every note loaded");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NotesLoad)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Floor_ListAndReadSameFiles(benchmark::State& state) {
  const auto& c = corpus(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass(c));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Floor_ListAndReadSameFiles)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class Fn>
double ms_of(Fn fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The load and its floor in turns, so that the machine's load falls on both alike.
void paired_runs() {
  quiet();
  std::puts("");
  for (std::size_t n : {1'000, 10'000, 100'000}) {
    const auto& c = corpus(n);
    std::vector<double> load, floor;
    const int rounds = n >= 100'000 ? 5 : 15;
    for (int i = 0; i < rounds; ++i) {
      load.push_back(ms_of([&] { benchmark::DoNotOptimize(load_pass(c)); }));
      floor.push_back(ms_of([&] { benchmark::DoNotOptimize(floor_pass(c)); }));
    }
    const double l = median(load), f = median(floor);
    std::printf("%7zu notes: load %8.2f ms   floor (list + read) %8.2f ms   ratio %.2fx  (%d pairs)\n",
                n, l, f, f > 0 ? l / f : 0.0, rounds);
  }
}

// Notes that came from the server, not yet here.
std::vector<notes::Note> incoming_notes(std::size_t n) {
  std::vector<notes::Note> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    notes::Note note = notes::new_note_record(std::nullopt);
    note.title = "Note " + std::to_string(i);
    note.body = "Words of note " + std::to_string(i);
    out.push_back(std::move(note));
  }
  return out;
}

fs::path fresh_root() {
  std::string pattern = (fs::temp_directory_path() / "notes-store-bench-XXXXXX").string();
  return fs::path(::mkdtemp(pattern.data())) / "Notes";
}

bool store_pass(const std::vector<notes::Note>& incoming, const fs::path& root) {
  notes::Store store = notes::load(root);
  for (const auto& note : incoming) {
    if (notes::find_note(store, note.id)) return false;
    if (!notes::store_synced_note(store, note, std::nullopt)) return false;
    if (!notes::find_note(store, note.id)) return false;
  }
  return store.notes.size() == incoming.size();
}

bool write_synced(const fs::path& folder, const std::string& bytes) {
  const fs::path target = folder / "note.json", temp = folder / ".note.json.tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) return false;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool store_floor_pass(const std::vector<std::pair<std::string, std::string>>& files, const fs::path& root) {
  fs::create_directories(root);
  for (const auto& [id, bytes] : files) {
    const fs::path folder = root / id;
    if (::mkdir(folder.c_str(), 0755) != 0 || !write_synced(folder, bytes)) return false;
  }
  return true;
}

// The store step of a first sync and its floor in turns, each into a root of its own.
void paired_store_runs() {
  quiet();
  std::puts("");
  for (std::size_t n : {1'000, 10'000, 20'000}) {
    const auto incoming = incoming_notes(n);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& note : incoming) files.emplace_back(notes::text::upper(note.id), notes::note_file_text(note));
    std::vector<double> store, floor;
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
      const fs::path a = fresh_root(), b = fresh_root();
      store.push_back(ms_of([&] { ok = store_pass(incoming, a) && ok; }));
      floor.push_back(ms_of([&] { ok = store_floor_pass(files, b) && ok; }));
      std::error_code ec;
      fs::remove_all(a.parent_path(), ec);
      fs::remove_all(b.parent_path(), ec);
    }
    const double s = median(store), f = median(floor);
    std::printf("%7zu notes new here: stored %8.2f ms   floor (the same files written) %8.2f ms   ratio %.2fx%s\n",
                n, s, f, f > 0 ? s / f : 0.0, ok ? "" : "   (a note was not stored as it should be)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  paired_runs();
  paired_store_runs();
  benchmark::Shutdown();
  return 0;
}
