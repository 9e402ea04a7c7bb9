#pragma once
// A headless app with the snippets, reminders and backup commands over a notes root of the
// test's own, a recording clipboard, the windows "main" and "pill", and a log file to read.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/commands.hpp"
#include "framework/clipboard.hpp"
#include "framework/headless/driver.hpp"
#include "framework/log.hpp"
#include "notes/backup.hpp"
#include "notes/reminders_store.hpp"
#include "notes/snippets_store.hpp"
#include "platform/paths.hpp"
#include "services/settings.hpp"
#include "store/changes.hpp"
#include "support/headless_app.hpp"

namespace notes_test {

namespace fs = std::filesystem;
using framework::Json;

inline constexpr const char* kIdentifier = "app.brisklet.test";

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The process-wide sync record, made once, so that requests for a pass can be seen.
inline sync_::Shared& sync_record() {
  static sync_::Shared& record = sync_::create_shared(platform::paths::home_dir() / "sync-folder");
  return record;
}
// Whether a pass was asked for since the last call.
inline bool took_sync_request() { return sync_record().take_requested().has_value(); }

// Log records go to a file of the test's own; lines() reads what came so far.
class LogCapture {
 public:
  LogCapture() : file_(platform::paths::home_dir() / "test.log") {
    fs::remove(file_);
    (void)framework::log::init({.level = framework::log::Level::Info, .file = file_, .to_stderr = false});
  }
  ~LogCapture() { (void)framework::log::init({.to_stderr = false}); }
  std::string text() {
    framework::log::flush();
    return slurp(file_);
  }
  bool has(std::string_view needle) { return text().find(needle) != std::string::npos; }

 private:
  fs::path file_;
};

class NoAssets final : public framework::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
};

inline framework::AppContext context() {
  framework::AppContext ctx;
  ctx.config.identifier = kIdentifier;
  ctx.assets = std::make_shared<NoAssets>();
  for (const auto& entry : lib::command_specs())
    ctx.grants[std::string(entry.name)].push_back({{"main", "pill"}, {}});
  ctx.grants["plugin:event|listen"].push_back({{"main", "pill"}, {}});
  return ctx;
}

struct Clip {
  std::mutex mutex;
  std::vector<std::string> texts;
  std::optional<std::string> refuse;  // the error to give instead of writing
};

struct Options {
  std::function<void(framework::Builder&)> build;  // plug-ins, extra state
};

struct Harness {
  fs::path root;
  std::shared_ptr<Clip> clip = std::make_shared<Clip>();
  std::unique_ptr<framework::headless::Driver> driver;

  explicit Harness(fs::path notes_root, Options options = {}) : root(std::move(notes_root)) {
    sync_record();
    auto commands = std::make_shared<lib::Commands>();
    snippets::register_commands(*commands);
    reminders::register_commands(*commands);
    backup::register_commands(*commands);
    settings::register_commands(*commands);
    framework::Builder b;
    b.manage<framework::Clipboard>(framework::Clipboard{[clip = clip](std::string_view text)
                                                            -> std::expected<void, std::string> {
      std::lock_guard lock(clip->mutex);
      if (clip->refuse) return std::unexpected(*clip->refuse);
      clip->texts.emplace_back(text);
      return {};
    }});
    if (options.build) options.build(b);
    b.invoke_handler([commands](framework::App& app, framework::Invoke inv, framework::Reply r) {
      return commands->dispatch(app, std::move(inv), std::move(r));
    });
    b.setup([root = root](framework::App& app) -> std::expected<void, std::string> {
      if (auto built = test_support::build_page_windows(app, {"main", "pill"}); !built) return built;
      snippets::load(app, root);
      reminders::load(app, root);
      return {};
    });
    driver = std::make_unique<framework::headless::Driver>(std::move(b), context());
    for (const char* label : {"main", "pill"}) {
      (void)driver->listen(label, "reminders-changed");
      (void)driver->listen(label, "show-reminder");
    }
    took_sync_request();  // start from no request
  }

  framework::App& app() { return driver->app(); }
  framework::CommandResult call(const std::string& cmd, Json args = Json::object()) {
    return driver->invoke("main", cmd, std::move(args));
  }
  // Names of the events a window got since the last call.
  std::vector<std::string> take_events(const std::string& label) {
    driver->wait_idle();
    auto all = driver->events(label);
    std::vector<std::string> names;
    for (std::size_t i = seen_[label]; i < all.size(); ++i) names.push_back(all[i].name);
    seen_[label] = all.size();
    return names;
  }

 private:
  std::map<std::string, std::size_t> seen_;
};

// A fresh notes root under the test's home folder.
inline fs::path fresh_root(const std::string& name) {
  fs::path root = platform::paths::home_dir() / "roots" / name;
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

}  // namespace notes_test
