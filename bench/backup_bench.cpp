// A backup of a 10,000-note folder beside `zip -r -6` of the same folder: the time of each
// and the size of what it makes ("archive_bytes"). BRISKLET_BENCH_NOTES sets another count
// (100000 makes a store past the classic zip format's 65,535 entries).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "notes/backup.hpp"

// Both benchmarks archive the same generated folder, which data_folder builds on first use.
// BM_backup works in process through backup::make_backup, while BM_zip_cli starts the zip program
// and waits for it to exit. Each reads its archive's size with the clock paused and reports the
// last one as a counter. main deletes the folder once the benchmarks have run, so its path must
// not be used after that.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Unset, non-numeric, zero and negative values all fall back to 10,000, because atoi yields 0 for
// text without a leading number.
int note_count() {
  const char* set = std::getenv("BRISKLET_BENCH_NOTES");
  const int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : 10'000;
}

// Note-like text: words from a small vocabulary, so that it compresses like prose does.
std::string prose(std::mt19937& gen, std::size_t words) {
  static const char* kWords[] = {"the", "cell", "divides", "into", "two", "daughter", "cells", "during",
                                 "mitosis", "energy", "light", "water", "carbon", "notes", "review",
                                 "chapter", "exam", "formula", "derivative", "integral"};
  // Both bounds are inclusive, so with 20 words the picks run from 0 to 19.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[pick(gen)];
  }
  return out;
}

// "<tmp>/brisklet-backup-bench/Notes" with the note folders, made once.
const fs::path& data_folder() {
  static const fs::path data = [] {
    fs::path d = fs::temp_directory_path() / "brisklet-backup-bench";
    // Notes left by an interrupted run with a larger count would otherwise be archived too.
    fs::remove_all(d);
    // The fixed seed gives the same texts on every run, which keeps archive sizes comparable.
    std::mt19937 gen(42);
    std::uniform_int_distribution<std::size_t> length(40, 400);
    for (int i = 0, n = note_count(); i < n; ++i) {
      // The index fills both ends, so ids are unique: 255 gives
      // 000000FF-0000-4000-8000-0000000000FF.
      const std::string id = fmt::format("{:08X}-0000-4000-8000-{:012X}", i, i);
      const fs::path folder = d / "Notes" / id;
      fs::create_directories(folder);
      const std::string body = prose(gen, length(gen));
      // The temporary stream closes at the end of the statement, so the note is flushed before
      // anything archives it.
      std::ofstream(folder / "note.json", std::ios::binary)
          << fmt::format(R"({{"id":"{}","title":"Note {}","body":"{}","color":"yellow"}})", id, i, body);
      std::ofstream(folder / "content.html", std::ios::binary) << "<p>" << body << "</p>";
    }
    std::ofstream(d / "Notes" / "folders.json", std::ios::binary) << "[]";
    return d;
  }();
  return data;
}

void BM_backup(benchmark::State& state) {
  const fs::path& data = data_folder();
  std::uintmax_t size = 0;
  for (auto _ : state) {
    auto made = backup::make_backup(data, backup::kManualPrefix);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return;
    }
    state.PauseTiming();
    size = fs::file_size(*made);
    fs::remove(*made);
    state.ResumeTiming();
  }
  state.counters["archive_bytes"] = static_cast<double>(size);
}

void BM_zip_cli(benchmark::State& state) {
  const fs::path& data = data_folder();
  const fs::path out = data / "cli.zip";
  std::uintmax_t size = 0;
  for (auto _ : state) {
    // zip updates an archive that already exists, so a leftover one would change the work being
    // measured.
    fs::remove(out);
    std::vector<std::string> args = {"/usr/bin/zip", "-r", "-q", "-6", out.string(), "Notes"};
    std::vector<char*> argv;
    // These pointers refer into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes directory; there the relative "Notes" resolves, and entry names start
    // with it.
    posix_spawn_file_actions_addchdir_np(&actions, data.c_str());
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: waitpid runs only if the spawn gave a pid, and status is read only after
    // a successful wait.
    if (spawned != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zip failed (is /usr/bin/zip installed?)");
      return;
    }
    state.PauseTiming();
    size = fs::file_size(out);
    state.ResumeTiming();
  }
  fs::remove(out);
  state.counters["archive_bytes"] = static_cast<double>(size);
}

}  // namespace

BENCHMARK(BM_backup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zip_cli)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / "brisklet-backup-bench", ec);
  return 0;
}
