// The stores as they start: files on disk, as a crash, a sync or another program left them,
// read by the loaders of the notes (folders.json and one note's folder), snippets,
// reminders and history (index.json), which keep what reads and set the rest aside.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/log.hpp"
#include "asking/history.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "0F8E2A44-6D6C-4A7B-9A55-3C2D1E0F9A11";
constexpr std::string_view kAnswerId = "3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b";

void put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)framework::log::init({.to_stderr = false});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto which = in.ConsumeIntegralInRange<int>(0, 3);
  const fs::path root = fuzz::scratch() / "stores";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);

  switch (which) {
    case 0: {
      const std::string folders = in.ConsumeRandomLengthString(4096);
      const std::string html = in.ConsumeRandomLengthString(1024);
      put(root / "folders.json", folders);
      put(root / kId / "content.html", html);
      put(root / kId / "note.json", in.ConsumeRemainingBytesAsString());
      (void)notes::load(root);
      break;
    }
    case 1: {
      const auto folder = snippets::snippets_folder(root);
      put(snippets::snippet_file_path(folder, kId), in.ConsumeRemainingBytesAsString());
      (void)snippets::load_list(folder);
      break;
    }
    case 2: {
      const auto folder = reminders::reminders_folder(root);
      put(reminders::reminder_file_path(folder, kId), in.ConsumeRemainingBytesAsString());
      (void)reminders::load_list(folder);
      break;
    }
    default: {
      put(history::answer_path(root, kAnswerId), "{\"t\":\"words\"}");
      put(root / "index.json", in.ConsumeRemainingBytesAsString());
      (void)history::load(root);
    }
  }
  return 0;
}
