// Loading the notes store at start: notes::load over 10,000 note folders (listing, reading
// and parsing each note.json, checking content.html, folders.json) beside reading the same
// files' bytes alone, so the cost of parsing and checking shows against the file system's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "notes/text.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10'000;

// A notes root with kNotes notes, every third one with formatted text, made once.
struct Corpus {
  fs::path root;
  std::vector<fs::path> files;

  Corpus() {
    std::string pattern = (fs::temp_directory_path() / "notes-load-bench-XXXXXX").string();
    root = fs::path(::mkdtemp(pattern.data())) / "Notes";
    fs::create_directories(root);
    for (int i = 0; i < kNotes; ++i) {
      notes::Note n = notes::new_note_record(std::nullopt);
      n.title = "Note " + std::to_string(i);
      n.body = std::string(400, 'x') + " " + std::to_string(i);
      n.has_rich_text = i % 3 == 0;
      n.attachment_names = {"picture.png"};
      const fs::path folder = root / n.id;
      fs::create_directory(folder);
      std::ofstream(folder / "note.json", std::ios::binary) << notes::note_file_text(n);
      files.push_back(folder / "note.json");
      if (n.has_rich_text) std::ofstream(folder / "content.html", std::ios::binary) << "<p>x</p>";
    }
    std::ofstream(root / "folders.json", std::ios::binary) << "[]";
    files.push_back(root / "folders.json");
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(root.parent_path(), ec);
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

void BM_NotesLoad(benchmark::State& state) {
  const auto& c = corpus();
  // The load's one summary line per round would drown the results.
  (void)framework::log::init({.level = framework::log::Level::Warn, .to_stderr = false});
  for (auto _ : state) {
    notes::Store s = notes::load(c.root);
    if (s.notes.size() != kNotes) state.SkipWithError("not every note loaded");
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_NotesLoad)->Unit(benchmark::kMillisecond);

void BM_ReadSameFilesBytes(benchmark::State& state) {
  const auto& c = corpus();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& file : c.files) {
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      total += bytes.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ReadSameFilesBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
