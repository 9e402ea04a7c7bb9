// The packed diagram (the "answers" file a diagram travels in, with its scene and the fields
// its server row does not carry) and storing a diagram that sync pulled.
#include <set>

#include "framework/utf8.hpp"
#include "library/diagrams.hpp"

namespace diagrams {
namespace {

using framework::Json;

// Broken JSON and a repeated key both end as none, so read_packed reports them with the same
// message.
std::optional<Json> parse_no_duplicates(std::string_view text) {
  auto value = framework::json::parse_unique_keys(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

// Takes two shapes: an object with named keys, or a list of exactly seven values in the order of
// kKeys. Both are reduced to `v`, where v[i] belongs to kKeys[i], so the checks below serve either
// shape. Unknown keys of an object are ignored.
std::expected<Packed, std::string> read_packed(std::string_view text) {
  auto parsed = parse_no_duplicates(text);
  if (!parsed) return std::unexpected(std::string("not a JSON document"));
  static constexpr std::string_view kKeys[] = {"brisklet", "version", "code", "steps",
                                               "from_screen", "flat", "imported_from"};
  // Stands in for a key the object lacks, so no pointer in `v` is null and a missing key stays
  // distinct from a JSON null. A null "version", for example, is present and fails its number
  // check.
  static const Json absent = Json::value_t::discarded;
  std::array<const Json*, 7> v{};
  if (parsed->is_array()) {
    if (parsed->size() != 7) return std::unexpected(std::string("not seven values"));
    for (std::size_t i = 0; i < 7; ++i) v[i] = &(*parsed)[i];
  } else if (parsed->is_object()) {
    for (std::size_t i = 0; i < 7; ++i) {
      auto it = parsed->find(kKeys[i]);
      v[i] = it == parsed->end() ? &absent : &*it;
    }
  } else {
    return std::unexpected(std::string("not an object"));
  }
  auto missing = [](const Json* j) { return j->is_discarded(); };
  if (missing(v[0]) || !v[0]->is_string()) return std::unexpected(std::string("no \"brisklet\" text"));
  if (v[0]->get_ref<const std::string&>() != "diagram3d")
    return std::unexpected(std::string("not a packed 3D diagram"));
  if (missing(v[2]) || !v[2]->is_string()) return std::unexpected(std::string("no \"code\" text"));
  Packed p;
  p.code = v[2]->get<std::string>();
  if (!missing(v[1])) {
    // Whole numbers from 0 up pass, whether the library holds them as signed or unsigned; -1 and
    // 2.0 are refused.
    if (!v[1]->is_number_unsigned() && !(v[1]->is_number_integer() && v[1]->get<std::int64_t>() >= 0))
      return std::unexpected(std::string("\"version\" is not a whole number"));
    p.version = v[1]->get<std::uint64_t>();
  }
  if (!missing(v[3])) {
    if (!v[3]->is_array()) return std::unexpected(std::string("\"steps\" is not a list"));
    for (const auto& s : *v[3]) {
      if (!s.is_string()) return std::unexpected(std::string("a step is not a text"));
      p.steps.push_back(s.get<std::string>());
    }
  }
  // A missing flag leaves the default of Packed in place, while a null one is an error.
  for (auto [value, flag] : {std::pair{v[4], &p.from_screen}, std::pair{v[5], &p.flat}}) {
    if (missing(value)) continue;
    if (!value->is_boolean()) return std::unexpected(std::string("a flag is not true or false"));
    *flag = value->get<bool>();
  }
  // The one field where null means the same as missing.
  if (!missing(v[6]) && !v[6]->is_null()) {
    if (!v[6]->is_string()) return std::unexpected(std::string("\"imported_from\" is not a text"));
    p.imported_from = v[6]->get<std::string>();
  }
  return p;
}

// Writes the object shape that read_packed accepts. An unset imported_from is left out, and bytes
// that are not valid UTF-8 are replaced, where the default handler would throw.
std::string packed_text(const Diagram& record, std::string_view scene) {
  Json o = Json::object();
  o["brisklet"] = "diagram3d";
  o["version"] = 1;
  o["code"] = std::string(scene);
  o["steps"] = record.steps;
  o["from_screen"] = record.from_screen;
  o["flat"] = record.flat;
  if (record.imported_from) o["imported_from"] = *record.imported_from;
  return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Stores one pulled diagram, files first and list second, so a failed write returns false with the
// list unchanged. A bad id or a blank scene is refused before anything is touched.
bool apply_pulled(framework::App& app, Diagram record, std::string_view scene) {
  if (!is_valid_id(record.id) || framework::utf8::trim(scene).empty()) return false;
  auto locked = get_state(app).lock();
  // The diagram may be here under the same id in other letter case: its files keep their
  // name, or the old ones would bring it back next to the new one at the next start.
  if (const Diagram* here = find_by_id(locked->list, record.id)) record.id = here->id;
  if (!save_scene_and_record(locked->folder, record, scene)) return false;
  // The old picture shows the scene just replaced. It goes only after the new files are written,
  // so a failed save keeps it.
  remove_picture(locked->folder, record.id);
  // Matches exactly because the id was set to the local spelling above. It must run before the
  // move below, since the test reads record.id.
  std::erase_if(locked->list, [&](const Diagram& d) { return d.id == record.id; });
  locked->list.push_back(std::move(record));
  sort_list(locked->list);
  return true;
}

}  // namespace diagrams
