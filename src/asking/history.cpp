#include "asking/history.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "asking/level.hpp"
#include "asking/script.hpp"
#include "framework/json.hpp"
#include "framework/log.hpp"
#include "notes/read_file.hpp"
#include "store/changes.hpp"
#include "store/files.hpp"
#include "store/text.hpp"

namespace history {
namespace {

constexpr std::string_view kTarget = "brisklet_desktop_lib::history";
constexpr double kEpoch2001 = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds
constexpr Level kLevels[] = {Level::Kid, Level::Normal, Level::Expert};

// The byte length of the Unicode white-space character at `at`, 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t k) {
    return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u;
  };
  const unsigned c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 ||
                                    b(2) == 0xA9 || b(2) == 0xAF))
    return 3;  // U+2000–200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the trailing character that a key drops, 0 when it keeps it.
std::size_t trailing_cut(std::string_view s) {
  if (s.empty()) return 0;
  const char last = s.back();
  if (last == '?' || last == '.' || last == '!' || last == ' ') return 1;
  for (std::string_view tail : {"\u3002", "\uFF1F", "\uFF01"})
    if (s.ends_with(tail)) return tail.size();
  return 0;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::filesystem::path file_of(const std::filesystem::path& folder, std::string_view id,
                              std::string_view suffix) {
  std::string name(id);
  name += suffix;
  return folder / name;
}

std::optional<std::uint32_t> read_u32(const framework::Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()})
      return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_time(const framework::Json& v) {
  if (!v.is_number()) return std::nullopt;
  return from_index_time(v.get<double>());
}

constexpr std::string_view kKeys[] = {"id",      "question",  "key",        "highQuality",
                                      "hasPicture", "title",  "stepCount",  "created",
                                      "lastShown", "timesShown", "notebook", "level"};
constexpr std::size_t kRequired = 10;

// One entry from its values in key order (absent optional values as null).
std::optional<SavedAnswer> entry_from_values(const framework::Json* const (&v)[12]) {
  for (std::size_t i = 0; i < kRequired; ++i)
    if (!v[i]) return std::nullopt;
  SavedAnswer e;
  if (!v[0]->is_string() || !v[1]->is_string() || !v[2]->is_string() || !v[5]->is_string())
    return std::nullopt;
  if (!v[3]->is_boolean() || !v[4]->is_boolean()) return std::nullopt;
  e.id = v[0]->get<std::string>();
  e.question = v[1]->get<std::string>();
  e.key = v[2]->get<std::string>();
  e.high_quality = v[3]->get<bool>();
  e.has_picture = v[4]->get<bool>();
  e.title = v[5]->get<std::string>();
  auto steps = read_u32(*v[6]);
  auto created = read_time(*v[7]);
  auto shown = read_time(*v[8]);
  auto times = read_u32(*v[9]);
  if (!steps || !created || !shown || !times) return std::nullopt;
  e.step_count = *steps;
  e.created = *created;
  e.last_shown = *shown;
  e.times_shown = *times;
  if (v[10] && !v[10]->is_null()) {
    if (!v[10]->is_boolean()) return std::nullopt;
    e.notebook = v[10]->get<bool>();
  }
  if (v[11] && !v[11]->is_null()) {
    if (!v[11]->is_string()) return std::nullopt;
    e.level = v[11]->get<std::string>();
  }
  return e;
}

std::optional<SavedAnswer> entry_from_json(const framework::Json& j) {
  const framework::Json* values[12] = {};
  if (j.is_array()) {
    if (j.size() < kRequired || j.size() > std::size(kKeys)) return std::nullopt;
    for (std::size_t i = 0; i < j.size(); ++i) values[i] = &j[i];
  } else if (j.is_object()) {
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
      if (auto it = j.find(std::string(kKeys[i])); it != j.end()) values[i] = &*it;
  } else {
    return std::nullopt;
  }
  return entry_from_values(values);
}

framework::Json entry_json(const SavedAnswer& e) {
  framework::Json j = framework::Json::object();
  j["id"] = e.id;
  j["question"] = e.question;
  j["key"] = e.key;
  j["highQuality"] = e.high_quality;
  j["hasPicture"] = e.has_picture;
  j["title"] = e.title;
  j["stepCount"] = e.step_count;
  j["created"] = to_index_time(e.created);
  j["lastShown"] = to_index_time(e.last_shown);
  j["timesShown"] = e.times_shown;
  if (e.notebook) j["notebook"] = *e.notebook;
  if (e.level) j["level"] = *e.level;
  return j;
}

void remove_with_id(Store& store, std::string_view id) {
  std::erase_if(store.entries, [&](const SavedAnswer& e) { return e.id == id; });
  uncache_signature(store, id);
  remove_entry_files(store.folder, id);
}

void put_u32(std::string& out, std::uint64_t value) {
  const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

// The entry's signature: the cached one, else its ".sig" file (cached once read). None
// when the file is missing or malformed; nothing is cached then.
std::shared_ptr<const PictureSignature> signature_of(Store& store, const std::string& id) {
  if (auto it = store.signatures.find(id); it != store.signatures.end()) return it->second;
  if (!is_valid_id(id)) return nullptr;
  auto bytes = notes::read_whole_file(file_of(store.folder, id, ".sig"));
  if (!bytes) return nullptr;
  auto sig = decode_signature(*bytes);
  if (!sig) return nullptr;
  auto shared = std::make_shared<const PictureSignature>(std::move(*sig));
  store.signatures.insert_or_assign(id, shared);
  return shared;
}

}  // namespace

// The stored text is kept as it was read and interpreted like every other level name: an
// entry written by another version as " Expert" or "KID" keeps its level.
Level SavedAnswer::main_level() const {
  if (!level) return Level::Normal;
  return level::parse(*level).value_or(Level::Normal);
}

// ---- Names, keys and times ----------------------------------------------------------------

bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string normalise_key(std::string_view question) {
  const std::string lowered = notes::text::lower(question);
  const std::string_view s = lowered;
  std::string key;
  key.reserve(s.size());
  std::size_t at = 0;
  while (at < s.size()) {
    while (at < s.size())  // a run of white space
      if (auto n = space_at(s, at)) at += n; else break;
    if (at >= s.size()) break;
    std::size_t end = at;
    while (end < s.size() && space_at(s, end) == 0) ++end;
    if (!key.empty()) key += ' ';
    key.append(s.substr(at, end - at));
    at = end;
  }
  while (auto n = trailing_cut(key)) key.resize(key.size() - n);
  return key;
}

double to_index_time(std::int64_t ms) {
  return static_cast<double>(ms) / 1000.0 - kEpoch2001;
}

std::int64_t from_index_time(double seconds) {
  const double ms = std::round((seconds + kEpoch2001) * 1000.0);
  if (std::isnan(ms)) return 0;
  // 2^63 is exactly representable; everything at or beyond it saturates.
  constexpr double kTop = 9223372036854775808.0;
  if (ms >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::filesystem::path answer_path(const std::filesystem::path& folder, std::string_view id) {
  return file_of(folder, id, ".answer");
}

std::filesystem::path level_answer_path(const std::filesystem::path& folder, std::string_view id,
                                        Level level) {
  std::string suffix = ".";
  suffix += settings::explain_level_key(level);
  suffix += ".answer";
  return file_of(folder, id, suffix);
}

std::optional<std::string> read_answer(const std::filesystem::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  return notes::read_whole_file(answer_path(folder, id));
}

std::optional<Bytes> read_picture(const std::filesystem::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return std::nullopt;
  auto text = notes::read_whole_file(file_of(folder, id, ".png"));
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

// ---- The index -----------------------------------------------------------------------------

std::string index_text(const std::vector<SavedAnswer>& entries) {
  framework::Json list = framework::Json::array();
  for (const auto& e : entries) list.push_back(entry_json(e));
  return list.dump(2);
}

IndexRead parse_index(std::string_view text) {
  IndexRead out;
  // A key given twice in one entry makes that entry unreadable; the parser itself would
  // keep one of the two silently. Entries are the values at depth 1 of the top array.
  std::vector<bool> twice;      // per entry
  std::vector<std::vector<std::string>> seen;  // keys of the objects being read
  std::size_t element = 0;
  bool in_top = false;
  auto note = [&](int depth, nlohmann::json::parse_event_t event, framework::Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (depth == 0 && event == E::array_start) in_top = true;
    if (event == E::object_start) seen.emplace_back();
    if (event == E::key && !seen.empty()) {
      auto& keys = seen.back();
      const auto name = parsed.get<std::string>();
      if (std::find(keys.begin(), keys.end(), name) != keys.end() && in_top && depth == 2) {
        if (twice.size() <= element) twice.resize(element + 1, false);
        twice[element] = true;
      }
      keys.push_back(name);
    }
    if (event == E::object_end && !seen.empty()) seen.pop_back();
    if (in_top && depth == 1 && (event == E::value || event == E::object_end ||
                                 event == E::array_end))
      ++element;
    return true;
  };
  framework::Json top = framework::json::parse(text, note).value_or(framework::Json::value_t::discarded);
  if (top.is_discarded() || !top.is_array()) {
    out.whole_file_bad = true;
    return out;
  }
  twice.resize(top.size(), false);
  for (std::size_t i = 0; i < top.size(); ++i) {
    auto entry = twice[i] ? std::nullopt : entry_from_json(top[i]);
    if (entry) out.entries.push_back(std::move(*entry));
    else ++out.bad;
  }
  return out;
}

Store load(const std::filesystem::path& folder) {
  Store store;
  store.folder = folder;
  const auto index = folder / "index.json";
  if (auto bytes = notes::read_whole_file(index)) {
    IndexRead read = parse_index(*bytes);
    if (read.whole_file_bad || read.bad > 0) {
      // The next index write would replace the file with only what read here; the file
      // goes aside first so that nothing the user saved is lost for good.
      std::string aside = "index.json.bad-";
      aside += std::to_string(now_ms() / 1000);
      std::error_code ec;
      std::filesystem::rename(index, folder / aside, ec);
      if (read.whole_file_bad)
        framework::log::warn(kTarget, "history: index.json could not be read; starting with none");
      else
        framework::log::warn(kTarget, "history: {} entries of index.json could not be read; kept {}",
                             read.bad, read.entries.size());
      if (ec)
        framework::log::warn(kTarget, "history: could not keep index.json aside ({})", ec.message());
      else
        framework::log::warn(kTarget, "history: the unreadable index is kept as {}", aside);
    }
    for (auto& e : read.entries) {
      if (!is_valid_id(e.id)) continue;
      std::error_code ec;
      if (!std::filesystem::exists(answer_path(folder, e.id), ec)) continue;
      store.entries.push_back(std::move(e));
    }
  }
  framework::log::info(kTarget, "history: {} saved answers", store.entries.size());
  return store;
}

void write_index(const Store& store) {
  std::error_code ec;
  std::filesystem::create_directories(store.folder, ec);
  if (auto ok = sync_::write_atomically(store.folder / "index.json", index_text(store.entries));
      !ok)
    framework::log::warn(kTarget, "history: could not write index.json ({})", ok.error());
}

// ---- Store operations ----------------------------------------------------------------------

std::optional<SavedAnswer> save_answer(Store& store, const NewAnswer& answer, std::int64_t now) {
  const std::string_view text = notes::text::trim(answer.answer);
  if (text.empty() || answer.step_count == 0) return std::nullopt;
  if (notes::text::first_chars(answer.question, kMaxQuestionChars).size() != answer.question.size())
    return std::nullopt;
  if (answer.has_picture && !answer.signature) return std::nullopt;

  const WordsWish form = ask::is_words_answer(text) ? WordsWish::Words : WordsWish::Drawing;
  const auto replaced =
      find_match(store, answer.question, answer.high_quality, answer.has_picture,
                 answer.signature ? &*answer.signature : nullptr, answer.notebook, form);

  SavedAnswer entry;
  entry.id = ascii_lower(notes::text::new_uuid());
  entry.question = std::string(notes::text::trim(answer.question));
  entry.key = normalise_key(entry.question);
  entry.high_quality = answer.high_quality;
  entry.has_picture = answer.has_picture;
  entry.title = std::string(notes::text::trim(answer.title));
  entry.step_count = answer.step_count;
  entry.created = entry.last_shown = now;
  entry.times_shown = 0;
  if (answer.notebook) entry.notebook = true;
  if (answer.level != Level::Normal) entry.level = std::string(settings::explain_level_key(answer.level));

  std::expected<void, std::string> written;
  std::error_code ec;
  std::filesystem::create_directories(store.folder, ec);
  if (ec) written = std::unexpected(ec.message());
  if (written) written = sync_::write_atomically(answer_path(store.folder, entry.id), text);
  if (written && answer.signature)
    written = sync_::write_atomically(file_of(store.folder, entry.id, ".sig"),
                                      encode_signature(*answer.signature));
  if (!written) {
    framework::log::warn(kTarget, "history: could not save an answer ({})", written.error());
    remove_entry_files(store.folder, entry.id);
    return std::nullopt;
  }
  if (answer.thumbnail) {
    const std::string_view png(reinterpret_cast<const char*>(answer.thumbnail->data()),
                               answer.thumbnail->size());
    (void)sync_::write_atomically(file_of(store.folder, entry.id, ".png"), png);
  }

  if (replaced) remove_with_id(store, replaced->id);
  store.entries.insert(store.entries.begin(), entry);
  if (answer.signature) cache_signature(store, entry.id, *answer.signature);

  // The answer just saved is never the one pruned: with a clock set back (or many saves in
  // one millisecond) it would otherwise go at once while the caller holds it as saved.
  while (store.entries.size() > store.limit && store.entries.size() > 1) {
    auto oldest = std::min_element(
        store.entries.begin() + 1, store.entries.end(),
        [](const SavedAnswer& a, const SavedAnswer& b) { return a.last_shown < b.last_shown; });
    const std::string id = oldest->id;
    remove_with_id(store, id);
  }
  write_index(store);
  return entry;
}

std::expected<void, std::string> write_level_answer(const Store& store, std::string_view id,
                                                    Level level, std::string_view text) {
  if (!is_valid_id(id)) return std::unexpected(std::string("no such explanation"));
  std::error_code ec;
  std::filesystem::create_directories(store.folder, ec);
  return sync_::write_atomically(level_answer_path(store.folder, id, level), text);
}

void forget_id(Store& store, std::string_view id) {
  remove_with_id(store, id);
  write_index(store);
}

void remove_entry_files(const std::filesystem::path& folder, std::string_view id) {
  if (!is_valid_id(id)) return;
  std::error_code ec;
  for (std::string_view suffix : {".answer", ".sig", ".png"})
    std::filesystem::remove(file_of(folder, id, suffix), ec);
  for (Level level : kLevels) std::filesystem::remove(level_answer_path(folder, id, level), ec);
}

std::optional<SavedAnswer> find_entry(const Store& store, std::string_view id) {
  for (const auto& e : store.entries)
    if (e.id == id) return e;
  return std::nullopt;
}

void mark_shown(Store& store, std::string_view id, std::int64_t now) {
  for (auto& e : store.entries)
    if (e.id == id) {
      e.last_shown = now;
      if (e.times_shown < std::numeric_limits<std::uint32_t>::max()) ++e.times_shown;
      break;
    }
  write_index(store);
}

// ---- Picture signature and reuse ------------------------------------------------------------

std::optional<PictureSignature> make_signature(const platform::Picture& cut_out, double scale) {
  if (cut_out.empty() || cut_out.rgba.size() < std::size_t{cut_out.width} * cut_out.height * 4)
    return std::nullopt;
  return capture::signature(cut_out, scale);
}

std::string encode_signature(const PictureSignature& s) {
  std::string out = "BLS1";
  put_u32(out, s.columns);
  put_u32(out, s.rows);
  put_u32(out, s.width);
  put_u32(out, s.height);
  out.append(reinterpret_cast<const char*>(s.cells.data()), s.cells.size());
  return out;
}

std::optional<PictureSignature> decode_signature(std::string_view bytes) {
  if (bytes.size() < 20 || !bytes.starts_with("BLS1")) return std::nullopt;
  PictureSignature s;
  s.columns = get_u32(bytes, 4);
  s.rows = get_u32(bytes, 8);
  s.width = get_u32(bytes, 12);
  s.height = get_u32(bytes, 16);
  if (s.columns == 0 || s.rows == 0) return std::nullopt;
  if (bytes.size() - 20 != std::uint64_t{s.columns} * s.rows) return std::nullopt;
  s.cells.assign(bytes.begin() + 20, bytes.end());
  return s;
}

void cache_signature(Store& store, std::string_view id, PictureSignature signature) {
  store.signatures.insert_or_assign(std::string(id), std::make_shared<const PictureSignature>(std::move(signature)));
}

void uncache_signature(Store& store, std::string_view id) {
  if (auto it = store.signatures.find(id); it != store.signatures.end()) store.signatures.erase(it);
}

namespace {

// Sums of a grid's cells and of their squares over any rectangle, from two summed-area
// tables of (columns + 1) × (rows + 1) entries. Refilled in place, so that comparing one
// picture with many reuses the same memory.
struct AreaSums {
  std::int64_t columns = 0;
  std::vector<std::uint64_t> sum, squares;

  AreaSums() = default;
  explicit AreaSums(const PictureSignature& s) { fill(s); }

  void fill(const PictureSignature& s) {
    columns = s.columns;
    const std::size_t stride = std::size_t(s.columns) + 1;
    const std::size_t size = stride * (std::size_t(s.rows) + 1);
    sum.resize(size);
    squares.resize(size);
    std::fill_n(sum.begin(), stride, 0);
    std::fill_n(squares.begin(), stride, 0);
    for (std::size_t y = 0; y < s.rows; ++y) {
      sum[(y + 1) * stride] = squares[(y + 1) * stride] = 0;
      std::uint64_t row = 0, row2 = 0;
      for (std::size_t x = 0; x < s.columns; ++x) {
        const std::uint64_t v = s.cells[y * s.columns + x];
        row += v;
        row2 += v * v;
        sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1] + row;
        squares[(y + 1) * stride + x + 1] = squares[y * stride + x + 1] + row2;
      }
    }
  }
  static std::uint64_t area(const std::vector<std::uint64_t>& t, std::int64_t stride,
                            std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return t[y1 * stride + x1] - t[y0 * stride + x1] - t[y1 * stride + x0] + t[y0 * stride + x0];
  }
  std::uint64_t of(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    return area(sum, columns + 1, x0, y0, x1, y1);
  }
  std::uint64_t of_squares(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    return area(squares, columns + 1, x0, y0, x1, y1);
  }
};

}  // namespace

namespace {

// The dot product of two rows of grid bytes. Built twice on x86-64, for AVX2 and for the
// baseline, and picked at load time: the reuse decision spends nearly all its time here.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif
std::uint32_t row_dot(const std::uint8_t* a, const std::uint8_t* b, std::int64_t n) {
  std::uint32_t sum = 0;  // at most 200 × 255², well within 32 bits
  for (std::int64_t x = 0; x < n; ++x) sum += std::uint32_t(a[x]) * std::uint32_t(b[x]);
  return sum;
}

// How many rows of a shift are summed between two looks at whether the shift can still
// reach the score it needs.
constexpr std::int64_t kRowsPerLook = 4;
// Room left for rounding when a shift is given up on its bound: the bound is computed in
// doubles from exact integer sums, far more precisely than this.
constexpr double kBoundSlack = 1e-9;
// Comparing many pictures is spread over at most this many threads, each taking at least
// this many candidates.
constexpr std::size_t kMatchThreads = 4;
constexpr std::size_t kCandidatesPerThread = 16;

// The comparison, with the asked picture's area sums made once for all candidates and the
// candidate's made into `bs`.
double score_from(const PictureSignature& S, const AreaSums& as, const PictureSignature& C,
                  AreaSums& bs, double floor) {
  const double rw = double(S.width) / double(std::max<std::uint32_t>(C.width, 1));
  const double rh = double(S.height) / double(std::max<std::uint32_t>(C.height, 1));
  if (rw < 0.8 || rw > 1.25 || rh < 0.8 || rh > 1.25) return -1;
  const std::int64_t sw = S.columns, sh = S.rows, cw = C.columns, ch = C.rows;
  if (S.cells.size() != std::size_t(sw * sh) || C.cells.size() != std::size_t(cw * ch)) return -1;
  const double min_overlap = 0.7 * double(std::min(sw * sh, cw * ch));
  bs.fill(C);
  const std::uint8_t* a = S.cells.data();
  const std::uint8_t* b = C.cells.data();

  double best = -1;
  for (std::int64_t dy = -6; dy <= 6; ++dy) {
    const std::int64_t y0 = std::max<std::int64_t>(-dy, 0), y1 = std::min(sh, ch - dy);
    for (std::int64_t dx = -6; dx <= 6; ++dx) {
      const std::int64_t x0 = std::max<std::int64_t>(-dx, 0), x1 = std::min(sw, cw - dx);
      const std::int64_t rows = y1 - y0, cols = x1 - x0;
      if (rows <= 0 || cols <= 0) continue;
      const double v = double(rows * cols);
      if (v < min_overlap) continue;
      // The grids are bytes, so every sum is exact in 64-bit integers (at most 200 × 200
      // cells of 255²) and equal to the same sum taken in doubles. Only the cross products
      // need the cells; the rest come from the area tables.
      const double Sa = double(as.of(x0, y0, x1, y1));
      const double Sb = double(bs.of(x0 + dx, y0 + dy, x1 + dx, y1 + dy));
      const double Qa = double(as.of_squares(x0, y0, x1, y1));
      const double Qb = double(bs.of_squares(x0 + dx, y0 + dy, x1 + dx, y1 + dy));
      const double sxx = Qa - Sa * Sa / v;
      const double syy = Qb - Sb * Sb / v;
      double score;
      if (sxx < 1) {
        score = (syy < 1 && std::fabs(Sa / v - Sb / v) < 8) ? 1.0 : 0.0;
      } else if (syy < 1) {
        score = 0;
      } else {
        // A shift only matters when it can beat what the comparison already has (or the
        // floor the caller needs). After each few rows, the rest of the overlap can add at
        // most the product of its two centred lengths (Cauchy–Schwarz) to the covariance;
        // when even that leaves the correlation short, the shift is given up.
        const double need = std::max(floor, best) - kBoundSlack;
        const double ma = Sa / v, mb = Sb / v, norm = std::sqrt(sxx * syy);
        std::uint64_t sab = 0;
        bool given_up = false;
        for (std::int64_t y = y0; y < y1;) {
          const std::int64_t stop = std::min(y1, y + kRowsPerLook);
          for (; y < stop; ++y) sab += row_dot(a + y * sw + x0, b + (y + dy) * cw + x0 + dx, cols);
          if (y == y1) break;
          const double n_done = double((y - y0) * cols), n_left = v - n_done;
          const double sa_done = double(as.of(x0, y0, x1, y)), sb_done = double(bs.of(x0 + dx, y0 + dy, x1 + dx, y + dy));
          const double cov_done = double(sab) - mb * sa_done - ma * sb_done + n_done * ma * mb;
          const double sa_left = Sa - sa_done, sb_left = Sb - sb_done;
          const double qa_left = double(as.of_squares(x0, y, x1, y1)) - 2 * ma * sa_left + n_left * ma * ma;
          const double qb_left = double(bs.of_squares(x0 + dx, y + dy, x1 + dx, y1 + dy)) - 2 * mb * sb_left + n_left * mb * mb;
          const double bound = (cov_done + std::sqrt(std::max(qa_left, 0.0) * std::max(qb_left, 0.0))) / norm;
          if (bound < need) {
            given_up = true;
            break;
          }
        }
        if (given_up) continue;
        score = (double(sab) - Sa * Sb / v) / norm;
      }
      if (!std::isnan(score) && score > best) best = score;
    }
  }
  return best;
}

}  // namespace

double match_score(const PictureSignature& S, const PictureSignature& C) {
  return match_score_from(S, C, -std::numeric_limits<double>::infinity());
}

double match_score_from(const PictureSignature& S, const PictureSignature& C, double floor) {
  const AreaSums as(S);
  AreaSums bs;
  return score_from(S, as, C, bs, floor);
}

MatchCandidates match_candidates(Store& store, std::string_view question, bool high_quality,
                                 bool has_picture, bool notebook, WordsWish words) {
  const std::string key = normalise_key(question);
  MatchCandidates out;
  out.has_picture = has_picture;
  for (const auto& e : store.entries) {
    if (e.key != key || e.high_quality != high_quality || e.has_picture != has_picture ||
        e.is_notebook() != notebook)
      continue;
    if (words != WordsWish::Either) {
      auto text = read_answer(store.folder, e.id);
      if (!text) continue;
      const bool in_words = ask::is_words_answer(*text);
      if (in_words != (words == WordsWish::Words)) continue;
    }
    out.entries.push_back(e);
  }
  // Without a picture the front-most candidate is the answer: no signature is read.
  if (has_picture) {
    out.signatures.reserve(out.entries.size());
    for (const auto& e : out.entries) out.signatures.push_back(signature_of(store, e.id));
  }
  return out;
}

std::optional<SavedAnswer> pick_match(const MatchCandidates& candidates, const PictureSignature* signature) {
  if (!candidates.has_picture) {
    if (candidates.entries.empty()) return std::nullopt;
    return candidates.entries.front();
  }
  if (!signature) return std::nullopt;

  // The chosen entry is the one with the highest score of at least the threshold, the
  // front-most among equals. Runs of candidates are compared on a few threads at once; each
  // run gives up on candidates that cannot beat its own best, which can never be the
  // overall best either.
  const std::size_t n = candidates.entries.size();
  const AreaSums asked(*signature);
  struct Best {
    std::optional<std::size_t> index;
    double score = 0;
  };
  auto compare_run = [&](std::size_t from, std::size_t to) {
    Best best;
    AreaSums scratch;
    for (std::size_t i = from; i < to; ++i) {
      const PictureSignature* saved = candidates.signatures[i].get();
      if (!saved) continue;
      const double floor = best.index ? std::max(best.score, kMatchThreshold) : kMatchThreshold;
      const double score = score_from(*signature, asked, *saved, scratch, floor);
      if (score >= kMatchThreshold && (!best.index || score > best.score)) best = {i, score};
    }
    return best;
  };
  const std::size_t runs = std::min<std::size_t>({kMatchThreads, std::max<std::size_t>(n / kCandidatesPerThread, 1)});
  std::vector<Best> found(runs);
  std::vector<std::thread> threads;
  for (std::size_t r = 1; r < runs; ++r)
    threads.emplace_back([&, r] { found[r] = compare_run(n * r / runs, n * (r + 1) / runs); });
  found[0] = compare_run(0, n / runs);
  for (auto& t : threads) t.join();

  Best chosen;
  for (const auto& b : found)  // runs in list order: a later run wins only with a higher score
    if (b.index && (!chosen.index || b.score > chosen.score)) chosen = b;
  if (!chosen.index) return std::nullopt;
  return candidates.entries[*chosen.index];
}

std::optional<SavedAnswer> find_match(Store& store, std::string_view question, bool high_quality,
                                      bool has_picture, const PictureSignature* signature,
                                      bool notebook, WordsWish words) {
  // Without a signature a marked question matches nothing, and no ".sig" is read for it.
  if (has_picture && !signature) return std::nullopt;
  return pick_match(match_candidates(store, question, high_quality, has_picture, notebook, words), signature);
}

// ---- Application level ------------------------------------------------------------------

HistoryState& state(framework::App& app) { return app.state<HistoryState>(); }

void notify_changed(framework::App& app) {
  sync_::emit_to(app, "main", "history-changed");
  if (auto* hooks = app.try_state<Hooks>(); hooks && hooks->request_menu_rebuild)
    hooks->request_menu_rebuild(app);
}

framework::Json list_json(const std::vector<SavedAnswer>& entries,
                          std::optional<std::uint64_t> limit) {
  std::vector<const SavedAnswer*> order;
  order.reserve(entries.size());
  for (const auto& e : entries) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const SavedAnswer* a, const SavedAnswer* b) {
    return a->last_shown > b->last_shown;
  });
  const std::uint64_t keep = std::min<std::uint64_t>(limit.value_or(500), order.size());
  framework::Json out = framework::Json::array();
  for (std::uint64_t i = 0; i < keep; ++i) {
    const SavedAnswer& e = *order[i];
    framework::Json j = framework::Json::object();
    j["id"] = e.id;
    j["question"] = e.question;
    j["title"] = e.title;
    j["stepCount"] = e.step_count;
    j["hasPicture"] = e.has_picture;
    j["highQuality"] = e.high_quality;
    j["notebook"] = e.is_notebook();
    j["created"] = e.created;
    j["lastShown"] = e.last_shown;
    j["timesShown"] = e.times_shown;
    out.push_back(std::move(j));
  }
  return out;
}

framework::Json list(framework::App& app, std::optional<std::uint64_t> limit) {
  std::vector<SavedAnswer> entries;
  {
    auto locked = state(app).lock();
    entries = locked->entries;
  }
  return list_json(entries, limit);
}

}  // namespace history
