#include "platform/classic_defaults.hpp"

#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>
#include <fstream>
#include <memory>
#include <sstream>

#include "framework/utf8.hpp"
#include "platform/paths.hpp"

namespace platform::classic_macos {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A defaults file larger than this is not a preferences file.
constexpr std::uintmax_t kMaxFileBytes = 8u * 1024 * 1024;
// Dates in a property list count from 2001-01-01 UTC.
constexpr double kSeconds1970To2001 = 978307200.0;

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

std::string node_text(plist_t node) {
  std::uint64_t length = 0;
  const char* p = plist_get_string_ptr(node, &length);
  return p ? std::string(p, length) : std::string();
}

// Signed as the binary form stores them: libplist hands out the 64 bits unsigned.
std::int64_t node_integer(plist_t node) {
  std::uint64_t v = 0;
  plist_get_uint_val(node, &v);
  return static_cast<std::int64_t>(v);
}

double node_real(plist_t node) {
  double v = 0;
  plist_get_real_val(node, &v);
  return v;
}

bool node_bool(plist_t node) {
  std::uint8_t v = 0;
  plist_get_bool_val(node, &v);
  return v != 0;
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A text as the defaults read one for a number or a switch: "YES"/"true"/a number.
std::optional<double> text_number(const std::string& text) {
  if (text == "YES" || text == "yes" || text == "true") return 1.0;
  if (text == "NO" || text == "no" || text == "false") return 0.0;
  std::istringstream in(text);
  double v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

// libplist builds and frees its trees by recursion, one call per level: a file nested a few
// hundred thousand levels deep runs the thread out of stack. Before libplist sees a file,
// these scanners measure its nesting without recursing and refuse anything deeper than
// kMaxDepth; the binary form's references are followed too, and a file whose shared objects
// would expand to more than kMaxNodes nodes is refused as well.
constexpr std::size_t kMaxDepth = 512;
constexpr std::uint64_t kMaxNodes = 1u << 20;

enum class Scan { Fine, TooDeep, Malformed };

bool starts(std::string_view text, std::size_t at, std::string_view with) {
  return text.substr(at, with.size()) == with;
}

// The XML form: the elements' nesting, counted over every element (dict, array and the
// leaves alike), with comments, CDATA, processing instructions and the document type
// skipped as the XML rules have them. End tags must match.
Scan scan_xml(std::string_view text) {
  std::vector<std::string_view> open;
  std::size_t at = 0;
  for (;;) {
    at = text.find('<', at);
    if (at == std::string_view::npos) return open.empty() ? Scan::Fine : Scan::Malformed;
    auto skip_to = [&](std::string_view end) {
      const std::size_t found = text.find(end, at);
      if (found == std::string_view::npos) return false;
      at = found + end.size();
      return true;
    };
    if (starts(text, at, "<!--")) {
      if (!skip_to("-->")) return Scan::Malformed;
      continue;
    }
    if (starts(text, at, "<![CDATA[")) {
      if (!skip_to("]]>")) return Scan::Malformed;
      continue;
    }
    if (starts(text, at, "<?")) {
      if (!skip_to("?>")) return Scan::Malformed;
      continue;
    }
    if (starts(text, at, "<!")) {  // <!DOCTYPE …>, with an internal subset in brackets
      int brackets = 0;
      char quote = 0;
      std::size_t i = at + 2;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>' && brackets <= 0) {
          break;
        }
      }
      if (i >= text.size()) return Scan::Malformed;
      at = i + 1;
      continue;
    }
    // A tag: its end is the first '>' outside quoted attribute values.
    std::size_t i = at + 1;
    char quote = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (i >= text.size()) return Scan::Malformed;
    const bool closing = text[at + 1] == '/';
    const bool empty = text[i - 1] == '/' && !closing;
    std::size_t name_from = at + (closing ? 2 : 1), name_to = name_from;
    auto name_char = [](char c) {
      return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>';
    };
    while (name_to < i && name_char(text[name_to])) ++name_to;
    const std::string_view name = text.substr(name_from, name_to - name_from);
    at = i + 1;
    if (name.empty()) return Scan::Malformed;
    if (closing) {
      if (open.empty() || open.back() != name) return Scan::Malformed;
      open.pop_back();
    } else if (!empty) {
      if (open.size() >= kMaxDepth) return Scan::TooDeep;
      open.push_back(name);
    }
  }
}

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < size; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

// The binary form: the trailer, the offset table and each container's references, read
// with the bounds checked; then the depth and the expanded size of the tree from the top
// object, by a walk with a stack of its own. A reference cycle is malformed.
Scan scan_binary(std::string_view b) {
  constexpr std::size_t kHeader = 8, kTrailer = 32;
  if (b.size() < kHeader + kTrailer) return Scan::Malformed;
  const std::size_t t = b.size() - kTrailer;
  const std::size_t offset_size = static_cast<unsigned char>(b[t + 6]);
  const std::size_t ref_size = static_cast<unsigned char>(b[t + 7]);
  const std::uint64_t count = big_endian(b, t + 8, 8);
  const std::uint64_t top = big_endian(b, t + 16, 8);
  const std::uint64_t table = big_endian(b, t + 24, 8);
  if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8) return Scan::Malformed;
  if (count == 0 || top >= count || table < kHeader || table > t) return Scan::Malformed;
  if (count > (t - table) / offset_size) return Scan::Malformed;

  auto offset_of = [&](std::uint64_t object) -> std::optional<std::size_t> {
    const std::uint64_t at = big_endian(b, static_cast<std::size_t>(table + object * offset_size), offset_size);
    if (at < kHeader || at >= table) return std::nullopt;
    return static_cast<std::size_t>(at);
  };
  // A container's references: where they start, and how many (0 for anything else).
  struct Refs {
    std::size_t at = 0;
    std::uint64_t count = 0;
  };
  auto refs_of = [&](std::uint64_t object) -> std::optional<Refs> {
    auto at = offset_of(object);
    if (!at) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[*at]);
    const unsigned kind = marker >> 4;
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return Refs{};
    std::uint64_t n = marker & 0x0F;
    std::size_t from = *at + 1;
    if (n == 0x0F) {  // the count follows as an integer object
      if (from >= table) return std::nullopt;
      const auto int_marker = static_cast<unsigned char>(b[from]);
      if ((int_marker >> 4) != 0x1 || (int_marker & 0x0F) > 3) return std::nullopt;
      const std::size_t int_size = std::size_t{1} << (int_marker & 0x0F);
      if (from + 1 + int_size > table) return std::nullopt;
      n = big_endian(b, from + 1, int_size);
      from += 1 + int_size;
    }
    if (kind == 0xD) {
      if (n > std::numeric_limits<std::uint64_t>::max() / 2) return std::nullopt;
      n *= 2;  // the keys' references, then the values'
    }
    if (n > (table - from) / ref_size) return std::nullopt;
    return Refs{from, n};
  };

  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> state(static_cast<std::size_t>(count), kUnseen);
  std::vector<std::uint32_t> height(static_cast<std::size_t>(count), 0);
  std::vector<std::uint64_t> nodes(static_cast<std::size_t>(count), 0);
  struct Frame {
    std::uint64_t object;
    Refs refs;
    std::uint64_t next = 0;
  };
  std::vector<Frame> path;
  auto enter = [&](std::uint64_t object) -> Scan {
    if (object >= count) return Scan::Malformed;
    if (state[object] == kOnPath) return Scan::Malformed;
    if (state[object] == kDone) return Scan::Fine;
    if (path.size() >= kMaxDepth) return Scan::TooDeep;
    auto refs = refs_of(object);
    if (!refs) return Scan::Malformed;
    state[object] = kOnPath;
    path.push_back({object, *refs});
    return Scan::Fine;
  };
  if (auto first = enter(top); first != Scan::Fine) return first;
  while (!path.empty()) {
    Frame& f = path.back();
    if (f.next < f.refs.count) {
      const std::uint64_t child =
          big_endian(b, f.refs.at + static_cast<std::size_t>(f.next) * ref_size, ref_size);
      ++f.next;
      if (auto entered = enter(child); entered != Scan::Fine) return entered;
      continue;
    }
    // Every child is done: this object's height and size are known.
    std::uint32_t h = 0;
    std::uint64_t n = 1;
    for (std::uint64_t k = 0; k < f.refs.count; ++k) {
      const std::uint64_t child =
          big_endian(b, f.refs.at + static_cast<std::size_t>(k) * ref_size, ref_size);
      h = std::max(h, height[child]);
      n = std::min(kMaxNodes + 1, n + nodes[child]);
    }
    if (h + 1u > kMaxDepth) return Scan::TooDeep;
    if (n > kMaxNodes) return Scan::TooDeep;
    height[f.object] = h + 1;
    nodes[f.object] = n;
    state[f.object] = kDone;
    path.pop_back();
  }
  return Scan::Fine;
}

Scan scan_plist(std::string_view bytes) {
  if (bytes.starts_with("bplist00")) return scan_binary(bytes);
  return scan_xml(bytes);
}

std::optional<json> read_value(plist_t node, PrefKind kind) {
  const plist_type type = plist_get_node_type(node);
  switch (kind) {
    case PrefKind::Bool:
      if (type == PLIST_BOOLEAN) return json(node_bool(node));
      if (type == PLIST_UINT) return json(node_integer(node) != 0);
      if (type == PLIST_REAL) return json(node_real(node) != 0);
      if (type == PLIST_STRING)
        if (auto v = text_number(node_text(node))) return json(*v != 0);
      return std::nullopt;
    case PrefKind::Integer:
      if (type == PLIST_UINT) return json(node_integer(node));
      if (type == PLIST_BOOLEAN) return json(std::int64_t{node_bool(node) ? 1 : 0});
      if (type == PLIST_REAL) {
        const double v = node_real(node);
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18) return std::nullopt;
        return json(static_cast<std::int64_t>(v));
      }
      if (type == PLIST_STRING)
        if (auto v = text_number(node_text(node)); v && std::fabs(*v) < 9.2e18)
          return json(static_cast<std::int64_t>(*v));
      return std::nullopt;
    case PrefKind::Double:
      if (type == PLIST_REAL) return finite_or_null(node_real(node));
      if (type == PLIST_UINT) return json(static_cast<double>(node_integer(node)));
      if (type == PLIST_BOOLEAN) return json(node_bool(node) ? 1.0 : 0.0);
      if (type == PLIST_STRING)
        if (auto v = text_number(node_text(node))) return finite_or_null(*v);
      return std::nullopt;
    case PrefKind::Text:
      if (type == PLIST_STRING) return json(framework::utf8::repair_whole(node_text(node)));
      return std::nullopt;
    case PrefKind::Data:
      if (type == PLIST_DATA) {
        std::uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        return json(framework::utf8::repair_whole(p ? std::string(p, length) : std::string()));
      }
      if (type == PLIST_STRING) return json(framework::utf8::repair_whole(node_text(node)));
      return std::nullopt;
    case PrefKind::Date:
      if (type == PLIST_DATE) {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return json(kSeconds1970To2001 + sec + usec / 1e6);
      }
      if (type == PLIST_REAL) return finite_or_null(node_real(node));
      if (type == PLIST_UINT) return json(static_cast<double>(node_integer(node)));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

fs::path classic_defaults_file() {
  return platform::paths::home_dir() / "Library" / "Preferences" / "app.brisklet.mac.plist";
}

ClassicDefaults read_defaults_file(const fs::path& file, const std::vector<PrefRow>& table) {
  ClassicDefaults out;
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0) return out;  // not there: nothing to carry over
  const std::string name = file.filename().string();
  if (S_ISLNK(st.st_mode)) {
    out.problem = "preferences: " + name + " is a link and was not followed";
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.problem = "preferences: " + name + " is not a file";
    return out;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) {
    out.problem = "preferences: " + name + " is too large";
    return out;
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    out.problem = "preferences: " + name + " could not be read";
    return out;
  }
  return read_defaults_bytes(bytes, name, table);
}

ClassicDefaults read_defaults_bytes(std::string_view bytes, std::string_view name,
                                    const std::vector<PrefRow>& table) {
  ClassicDefaults out;
  const std::string file(name);
  if (bytes.empty() || bytes.size() > kMaxFileBytes) {
    out.problem = "preferences: " + file + (bytes.empty() ? " is not a property list" : " is too large");
    return out;
  }
  switch (scan_plist(bytes)) {
    case Scan::Fine: break;
    case Scan::TooDeep:
      out.problem = "preferences: " + file + " is nested too deeply";
      return out;
    case Scan::Malformed:
      out.problem = "preferences: " + file + " is not a property list";
      return out;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, PlistFree> owned(root);
  if (!root) {
    out.problem = "preferences: " + file + " is not a property list";
    return out;
  }
  if (plist_get_node_type(root) != PLIST_DICT) {
    out.problem = "preferences: " + file + " does not hold a dictionary";
    return out;
  }
  for (const auto& row : table) {
    const std::string key(row.key);
    plist_t node = plist_dict_get_item(root, key.c_str());
    if (!node) continue;
    if (auto value = read_value(node, row.kind)) out.values[key] = std::move(*value);
  }
  return out;
}

ClassicDefaults read_classic_defaults(const std::vector<PrefRow>& table) {
  return read_defaults_file(classic_defaults_file(), table);
}

}  // namespace platform::classic_macos
