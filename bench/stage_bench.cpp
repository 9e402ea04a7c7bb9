// The 3D stage in a real web view: from no stage window to the first scene drawn, and one
// build of the DNA scene on a stage that is already there. Needs a display (under Xvfb,
// software GL): scripts/with-display build/bench/stage_bench
//
// Beside ours, the floor: a plain WebKitGTK view with a bare page that imports three.js and
// draws the same scene text (a few lines stand in for the scene language's calls). Its web
// process is its own and is kept between rounds, as ours is: each round builds a new
// window and view in it. After the timed benchmarks, both are run in turns and the
// medians and their ratio are printed.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/assets.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "selftest/mock_replies.hpp"

using namespace std::chrono_literals;

namespace {

framework::App* g_app = nullptr;

bool wait_for_no_window() {
  for (int i = 0; i < 500; ++i) {
    if (!g_app->window(stage::kLabel)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void BM_StageWindowToFirstScene(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    stage::close(*g_app);
    if (!wait_for_no_window()) state.SkipWithError("the stage window did not go away");
    state.ResumeTiming();
    auto r = stage::build_scene(*g_app, "bl.title('first'); bl.model('dna');", {0, 0, 640, 480}, 1);
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
}
BENCHMARK(BM_StageWindowToFirstScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BuildDnaScene(benchmark::State& state) {
  for (auto _ : state) {
    auto r = stage::build_scene(*g_app, std::string(selftest::kDnaScene), {0, 0, 640, 480}, 1);
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
}
BENCHMARK(BM_BuildDnaScene)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---- The floor: a bare page of three.js in a plain WebKitGTK view ---------------------------

constexpr std::string_view kBarePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;height:100%;background:#161618;overflow:hidden}</style></head>
<body><script type="module">
import * as THREE from './three.module.js';
const renderer = new THREE.WebGLRenderer({ antialias: true });
renderer.setPixelRatio(devicePixelRatio);
renderer.setSize(innerWidth, innerHeight);
document.body.append(renderer.domElement);
const camera = new THREE.PerspectiveCamera(40, innerWidth / innerHeight, 0.1, 200);
camera.position.set(6, 3, 9);
camera.lookAt(0, 0, 0);
function build(code) {
  const scene = new THREE.Scene();
  scene.add(new THREE.HemisphereLight(0xffffff, 0x444444, 1.2));
  const sun = new THREE.DirectionalLight(0xffffff, 1.5);
  sun.position.set(3, 6, 4);
  scene.add(sun);
  const steps = [], animations = [];
  const bl = {
    title() {},
    mat: (c) => new THREE.MeshStandardMaterial({ color: new THREE.Color(c), roughness: 0.5, metalness: 0.05 }),
    part: (name, o) => { scene.add(o); return o; },
    step: (title, ...rest) => { steps.push(rest.find((r) => typeof r === 'function')); },
    animate: (fn) => { animations.push(fn); },
    lerp: (a, b, t) => a + (b - a) * Math.min(1, Math.max(0, t)),
  };
  new Function('THREE', 'bl', code)(THREE, bl);
  if (steps[0]) steps[0](1);
  for (const fn of animations) fn(0.016, 0);
  renderer.render(scene, camera);
}
window.bareBuild = (code) => new Promise((done) => {
  build(code);
  requestAnimationFrame(() => done(true));
});
window.webkit.messageHandlers.bare.postMessage('ready');
</script></body></html>
)HTML";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void serve_bare(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string body, type = "text/javascript";
  if (path == "/index.html") {
    body = kBarePage;
    type = "text/html";
  } else if (path == "/three.module.js" || path == "/three.core.js") {
    body = read_file(std::string(BRISKLET_THREE_DIR) + path);
  }
  if (body.empty()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Runs `fn` on the GTK main thread (the framework's loop runs the default context).
void on_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One bare window in a context and web process of its own, which are kept from round to
// round as ours keeps its web process: a hidden view that stays loaded holds the process,
// and each round's view is built as a view related to it. Used from the bench's thread.
class BareView {
 public:
  // Builds the window and loads the page; true once the page said it is ready.
  bool open() {
    ready_ = std::promise<void>();
    auto ready = ready_.get_future();
    on_main([this] {
      if (!context_) {
        context_ = webkit_web_context_new_ephemeral();
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
        webkit_web_context_register_uri_scheme(context_, "bare", serve_bare, nullptr, nullptr);
        content_ = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(content_, "bare");
        g_signal_connect(content_, "script-message-received::bare", G_CALLBACK(on_message), this);
        keeper_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr)));
        webkit_web_view_load_html(keeper_, "<!doctype html><title>keeper</title>", "bare://page/");
      }
      view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", keeper_,
                                           "user-content-manager", content_, nullptr));
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
      gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
      gtk_widget_show_all(window_);
      webkit_web_view_load_uri(view_, "bare://page/index.html");
    });
    return ready.wait_for(30s) == std::future_status::ready;
  }
  // Runs the scene on the page and waits for the frame after it was drawn, with the checks
  // the stage makes around a run: one round trip to see that the page is ready for the
  // scene, and after the run the same pause and then a round trip to see it still answers.
  bool build(const std::string& code) {
    if (!page_call("return true;", {}) || !page_call("return await window.bareBuild(code);", code))
      return false;
    std::this_thread::sleep_for(stage::kSettle);
    return page_call("return true;", {});
  }
  // Runs `body` as an async function of `code` on the page; true when it answered a value.
  bool page_call(const char* body, const std::string& code) {
    auto done = std::make_shared<std::promise<bool>>();
    auto got = done->get_future();
    on_main([this, body, code, done] {
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "code", "s", code.c_str());
      webkit_web_view_call_async_javascript_function(
          view_, body, -1, g_variant_dict_end(&args), nullptr,
          nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* promise = static_cast<std::shared_ptr<std::promise<bool>>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
              std::fprintf(stderr, "bare page: %s\n", error->message);
              g_error_free(error);
            }
            (*promise)->set_value(value != nullptr);
            if (value) g_object_unref(value);
            delete promise;
          },
          new std::shared_ptr<std::promise<bool>>(done));
    });
    return got.wait_for(30s) == std::future_status::ready && got.get();
  }
  // Takes the window and its view away; the context, the web process and its keeper stay.
  void close() {
    std::promise<void> closed;
    auto done = closed.get_future();
    on_main([this, &closed] {
      if (window_) gtk_widget_destroy(window_);
      window_ = nullptr;
      view_ = nullptr;
      closed.set_value();
    });
    done.wait_for(10s);
  }

 private:
  static void on_message(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto* self = static_cast<BareView*>(data);
    try {
      self->ready_.set_value();
    } catch (const std::future_error&) {  // a second "ready" of the same page
    }
  }
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* keeper_ = nullptr;
  std::promise<void> ready_;
};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_pair(const char* what, const std::vector<double>& ours, const std::vector<double>& bare) {
  const double o = median(ours), b = median(bare);
  std::printf("%-40s ours %8.1f ms   bare WebKitGTK + three.js %8.1f ms   ratio %.2fx  (%zu pairs)\n",
              what, o, b, b > 0 ? o / b : 0.0, ours.size());
}

// Ours and the floor in turns, so that the machine's load falls on both alike.
void paired_runs(int rounds) {
  std::vector<double> ours_first, bare_first, ours_build, bare_build;
  BareView bare;
  for (int i = 0; i < rounds; ++i) {
    stage::close(*g_app);
    if (!wait_for_no_window()) return (void)std::puts("the stage window did not go away");
    auto t0 = std::chrono::steady_clock::now();
    auto r = stage::build_scene(*g_app, std::string(selftest::kDnaScene), {0, 0, 640, 480}, 1);
    if (!r.ok) return (void)std::printf("ours: %s\n", r.error.c_str());
    ours_first.push_back(ms_since(t0));

    t0 = std::chrono::steady_clock::now();
    if (!bare.open() || !bare.build(std::string(selftest::kDnaScene)))
      return (void)std::puts("the bare page did not draw");
    bare_first.push_back(ms_since(t0));

    for (int k = 0; k < 3; ++k) {
      t0 = std::chrono::steady_clock::now();
      r = stage::build_scene(*g_app, std::string(selftest::kDnaScene), {0, 0, 640, 480}, 1);
      if (!r.ok) return (void)std::printf("ours: %s\n", r.error.c_str());
      ours_build.push_back(ms_since(t0));
      t0 = std::chrono::steady_clock::now();
      if (!bare.build(std::string(selftest::kDnaScene))) return (void)std::puts("bare build failed");
      bare_build.push_back(ms_since(t0));
    }
    bare.close();
  }
  std::puts("");
  print_pair("stage window built -> first scene drawn", ours_first, bare_first);
  print_pair("build_scene of the DNA scene", ours_build, bare_build);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto commands = std::make_shared<lib::Commands>();
  stage::register_commands(*commands);
  panel::register_commands(*commands);
  framework::Builder b;
  b.manage<stage::StageState>();
  b.manage<panel::PanelState>();
  b.manage<explain::ExplainState>();
  b.manage<history::HistoryState>(history::Store{});
  b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  b.scheme(std::string(stage::kScheme),
           [](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
             respond(stage::serve_hq_scheme(r.path, &config::AssetBundle::embedded()));
           });
  std::thread worker;
  b.setup([&](framework::App& app) -> std::expected<void, std::string> {
    g_app = &app;
    worker = std::thread([&app] {
      benchmark::RunSpecifiedBenchmarks();
      paired_runs(7);
      stage::close(app);
      std::this_thread::sleep_for(200ms);  // a pointer follower sees the close
      (void)app.exit(0);
    });
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  if (!built) return 1;
  auto code = (*built)->run([](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
  });
  worker.join();
  benchmark::Shutdown();
  return code ? *code : 1;
}
