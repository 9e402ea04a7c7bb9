#pragma once
// The records of a folder of store files, each file read whole without exceptions.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/log.hpp"
#include "store/read_file.hpp"
#include "store/text.hpp"

namespace notes {

using sync_::read_whole_file;

enum class OtherNames { Skip, Warn };

// The records of a folder of "<UUID>.json" files, in listing order. A record is kept only
// when its id is the very name it was found under, since that id names its file on every
// later write and removal; others are skipped with "<word>: skipping unreadable <path>".
// Files whose name is not a UUID are passed over, or warned about like unreadable ones.
template <class Record, class Reader>
std::vector<Record> read_record_files(const std::filesystem::path& folder, Reader read,
                                      OtherNames other_names, std::string_view target,
                                      std::string_view word) {
  std::vector<Record> list;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return list;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".json") continue;
    const std::string stem = path.stem().string();
    std::optional<Record> usable;
    if (text::is_uuid(stem)) {
      if (auto bytes = read_whole_file(path))
        if (auto record = read(*bytes); record && text::iequals_ascii(record->id, stem))
          usable = std::move(*record);
    } else if (other_names == OtherNames::Skip) {
      continue;
    }
    if (!usable) {
      framework::log::warn(target, "{}: skipping unreadable {}", word, path.string());
      continue;
    }
    list.push_back(std::move(*usable));
  }
  return list;
}

}  // namespace notes
