#include "config/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/assets.hpp"
#include "config/manifests.hpp"

extern "C" {
extern const unsigned char brisklet_window_icon_start[];
extern const unsigned char brisklet_window_icon_end[];
}

namespace config {
namespace {

[[noreturn]] void fixed_text_failed(const char* what) {
  std::fprintf(stderr, "configuration: %s does not parse\n", what);
  std::abort();
}

}  // namespace

framework::AppConfig app_config() {
  framework::AppConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;

  framework::WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = "brisklet";
  main.size = {1000, 680};
  main.min_size = framework::Size{640, 520};
  main.center = true;
  main.visible = false;
  main.hidden_title = true;
  main.dark_theme = true;
  main.background = framework::Rgba{11, 11, 12, 255};
  c.windows.push_back(main);

  c.security.csp = {
      {"base-uri", "'none'"},
      {"connect-src", "ipc: http://ipc.localhost"},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"img-src", "'self' data: blob:"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
  c.security.exempt = {"style-src"};

  c.dev_url = "http://localhost:1420/";
  if (!c.dev_url.starts_with("http://")) fixed_text_failed("the development address");
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};

  c.plugins = framework::Json::object();
  c.plugins["deep-link"] = {{"desktop", {{"schemes", {kDeepLinkScheme}}}}};
  c.plugins["updater"] = {
      {"endpoints", {BRISKLET_UPDATE_HOST "/windows/latest.json"}},
      {"pubkey", BRISKLET_UPDATE_PUBKEY},
      {"windows", {{"installMode", "passive"}}},
  };
  return c;
}

framework::PackageInfo package_info() {
  framework::PackageInfo p;
  p.name = kProductName;
  auto version = framework::SemVer::parse(kVersion);
  if (!version) fixed_text_failed("the version");
  p.version = *version;
  p.authors = "brisklet";
  p.description = "brisklet: answers about whatever is on your screen, for macOS and Windows";
  p.crate_name = "brisklet-desktop";
  return p;
}

}  // namespace config

namespace lib {

framework::AppContext build_context() {
  framework::AppContext ctx;
  ctx.config = config::app_config();
  ctx.package_info = config::package_info();
  ctx.manifests = config::manifests();
  ctx.grants = config::grant_table(ctx.manifests);
  // The bundle outlives every window: it is a view over the table linked into the program.
  ctx.assets = std::shared_ptr<const framework::AssetProvider>(
      &config::AssetBundle::embedded(), [](const framework::AssetProvider*) {});
  ctx.default_window_icon.assign(brisklet_window_icon_start, brisklet_window_icon_end);
  return ctx;
}

}  // namespace lib
