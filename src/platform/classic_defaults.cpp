#include "platform/classic_defaults.hpp"

#include <plist/plist.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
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
  plist_t root = nullptr;
  if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, PlistFree> owned(root);
  if (!root) {
    out.problem = "preferences: " + name + " is not a property list";
    return out;
  }
  if (plist_get_node_type(root) != PLIST_DICT) {
    out.problem = "preferences: " + name + " does not hold a dictionary";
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
