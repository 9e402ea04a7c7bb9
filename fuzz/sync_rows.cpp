// Rows pulled from the sync server: the reply's JSON text of one row, becoming a record of
// its kind in a store of this process's own (notes, reminders, folders or snippets), with or
// without the note's formatted text. The stores are emptied after every row.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/headless/driver.hpp"
#include "framework/json.hpp"
#include "framework/log.hpp"
#include "notes/notes_store.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "support.hpp"
#include "sync/pull.hpp"
#include "sync/rows.hpp"

namespace {

namespace fs = std::filesystem;

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

struct World {
  fs::path root;
  std::unique_ptr<framework::headless::Driver> driver;
};

World& world() {
  // Built on the first call and handed out by each later one, so all rows share one app and one
  // notes folder; that is why empty_stores has to run between them.
  static World w = [] {
    World made;
    made.root = fuzz::scratch() / "notes";
    fs::create_directories(made.root);
    framework::Builder b;
    b.setup([root = made.root](framework::App& app) -> std::expected<void, std::string> {
      app.manage<notes::NotesState>(notes::load(root));
      snippets::load(app, root);
      reminders::load(app, root);
      return {};
    });
    framework::AppContext ctx;
    ctx.config.identifier = "app.brisklet.fuzz";
    ctx.assets = std::make_shared<NoAssets>();
    made.driver = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    if (!made.driver->built()) fuzz::broken("sync rows: the headless app did not build");
    return made;
  }();
  return w;
}

void empty_stores(World& w) {
  framework::App& app = w.driver->app();
  {
    // The inner block lets go of the notes store before the other two are locked, so no two of
    // these locks are held together.
    auto store = notes::get_state(app).lock();
    store->notes.clear();
    store->folders.clear();
  }
  snippets::get_state(app).lock()->list.clear();
  reminders::get_state(app).lock()->list.clear();
  std::error_code ec;
  // Clears what is inside the folder but keeps the folder itself. The two subfolders go as well,
  // so they are made again below.
  for (const auto& entry : fs::directory_iterator(w.root, ec)) fs::remove_all(entry.path(), ec);
  fs::create_directories(snippets::snippets_folder(w.root), ec);
  fs::create_directories(reminders::reminders_folder(w.root), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)framework::log::init({.to_stderr = false});
  (void)world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kKinds[] = {"notes", "reminders", "folders", "snippets"};
  FuzzedDataProvider in(data, size);
  // FuzzedDataProvider takes numbers and flags from the end of the input and strings from its
  // front. A seed without html is therefore a row's JSON, then a byte for the flag, then one for
  // the kind: ending in 0x00 0x02 it gives no html and index 2, "folders". The 3 is the last index
  // of kKinds and has to change with it.
  const auto kind = kKinds[in.ConsumeIntegralInRange<std::size_t>(0, 3)];
  std::optional<std::string> html;
  if (in.ConsumeBool()) html = in.ConsumeRandomLengthString(256);
  auto row = framework::json::parse<sync_::Row>(in.ConsumeRemainingBytesAsString());
  // Nothing has been applied yet, so this return can skip empty_stores; one after apply_pulled_row
  // could not.
  if (!row) return 0;

  // The readers the pass uses on a row before it is applied.
  (void)sync_::json_as_uuid(sync_::member(*row, "id"));
  (void)sync_::json_date_ms(sync_::member(*row, "updated_at"));
  (void)sync_::i64_or_zero(sync_::member(*row, "revision"));
  (void)sync_::row_print(*row);

  World& w = world();
  auto applied = sync_::apply_pulled_row(w.driver->app(), kind, "person-A", *row, html);
  // Two tests: the call succeeded, and it gave back a row. `seen` is built from that returned row,
  // not from the input, so comparing it with its own date and print must report no change.
  if (applied && *applied) {
    const sync_::Seen seen{sync_::i64_or_zero(sync_::member(**applied, "updated_at")),
                           sync_::row_print(**applied)};
    if (sync_::changed_since_seen(**applied, &seen))
      fuzz::broken("sync rows: a row differs from its own print");
  }
  empty_stores(w);
  return 0;
}
