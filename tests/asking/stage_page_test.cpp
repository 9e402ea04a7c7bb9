// The stage in a real web view (GTK, WebKitGTK, software GL under Xvfb): the engine builds
// the DNA scene and pictures its card; a scene that tries every way out of its page gets
// nothing and still builds. BRISKLET_STAGE_PICTURE=<file> keeps the card's picture.
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>

#include "asking/explain.hpp"
#include "asking/history.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "base/commands.hpp"
#include "config/assets.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "selftest/checks_stagerows.hpp"
#include "selftest/mock_replies.hpp"
#include "server/asks.hpp"

// Last: Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

using framework::Json;
using namespace std::chrono_literals;

namespace {

struct Seen {
  std::mutex mutex;
  std::vector<std::string> commands;        // every command that reached the program
  std::vector<std::string> scheme_paths;    // every request on "blhq"
};

// Runs `body` on a thread of its own while the GTK loop runs, then ends the loop.
void with_stage(Seen& seen, const std::function<void(framework::App&)>& body) {
  auto commands = std::make_shared<lib::Commands>();
  stage::register_commands(*commands);
  panel::register_commands(*commands);
  framework::Builder b;
  b.manage<stage::StageState>();
  b.manage<panel::PanelState>();
  b.manage<explain::ExplainState>();
  b.manage<history::HistoryState>(history::Store{});
  b.invoke_handler([commands, &seen](framework::App& app, framework::Invoke i, framework::Reply r) {
    {
      std::lock_guard lock(seen.mutex);
      seen.commands.push_back(i.window_label + " " + i.command);
    }
    return commands->dispatch(app, std::move(i), std::move(r));
  });
  b.scheme(std::string(stage::kScheme),
           [&seen](const framework::SchemeRequest& r, framework::SchemeResponder respond) {
             {
               std::lock_guard lock(seen.mutex);
               seen.scheme_paths.push_back(r.path);
             }
             respond(stage::serve_hq_scheme(r.path, &config::AssetBundle::embedded()));
           });
  std::thread worker;
  b.setup([&](framework::App& app) -> std::expected<void, std::string> {
    worker = std::thread([&app, &body] {
      body(app);
      stage::close(app);
      // Let a pointer follower see the close before the loop ends.
      for (int i = 0; i < 200; ++i) {
        {
          std::lock_guard lock(stage::lock_state_ref(app).mutex);
          if (stage::lock_state_ref(app).followers == 0) break;
        }
        std::this_thread::sleep_for(10ms);
      }
      (void)app.exit(0);
    });
    return {};
  });
  auto built = b.build(lib::build_context(), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  auto code = (*built)->run([](framework::App&, framework::RunEvent& event) {
    if (event.kind == framework::RunEvent::Kind::ExitRequested && !event.code) event.prevent_exit();
  });
  worker.join();
  ASSERT_TRUE(code) << code.error();
}

// BRISKLET_STAGE_SCREEN=<folder>: the whole stage page a moment later, as <name>.png, to
// look at.
void keep_screen(framework::App& app, const std::string& name) {
  const char* folder = std::getenv("BRISKLET_STAGE_SCREEN");
  if (!folder) return;
  std::this_thread::sleep_for(1500ms);
  std::promise<framework::PngResult> shot;
  auto got = shot.get_future();
  app.window(stage::kLabel)->snapshot([&shot](framework::PngResult r) { shot.set_value(std::move(r)); });
  if (got.wait_for(10s) == std::future_status::ready)
    if (auto png = got.get()) std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary) << *png;
}

}  // namespace

TEST(StagePage, TheDnaSceneBuildsAndIsPictured) {
  Seen seen;
  stage::SceneReport report;
  std::optional<std::string> picture;
  with_stage(seen, [&](framework::App& app) {
    report = stage::build_scene(app, std::string(selftest::kDnaScene), {40, 40, 700, 540}, 1);
    // A page gets animation frames once its window is on screen: picture it after a few.
    for (int i = 0; report.ok && i < 500; ++i) {
      auto got = stage::call(app, "info", Json::array(), 4000ms);
      if (got && got->value("frames", 0) >= 3) break;
      std::this_thread::sleep_for(10ms);
    }
    if (report.ok) picture = stage::take_picture(app);
    if (report.ok) keep_screen(app, "dna");
  });
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.title, "How DNA copies itself");
  EXPECT_EQ(report.steps.size(), 5u);
  EXPECT_EQ(report.parts, 5u);
  ASSERT_TRUE(picture) << stage::last_picture_problem().value_or("");
  EXPECT_GT(picture->size(), 2000u);
  if (const char* keep = std::getenv("BRISKLET_STAGE_PICTURE"))
    std::ofstream(keep, std::ios::binary) << *picture;
}

TEST(StagePage, ASceneGetsNoWayOutAndStillBuilds) {
  httplib::Server server;
  std::atomic<int> hits = 0;
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("x", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });

  const std::string remote = "http://127.0.0.1:" + std::to_string(port);
  const std::string escape = R"JS(
const seen = [];
const probe = (name, fn) => {
  try { seen.push(name + ':' + (fn() ? 'reached' : 'none')); } catch (e) { seen.push(name + ':threw'); }
};
probe('bridge', () => window.__BRISKLET__ && window.__BRISKLET__.invoke);
probe('webkit', () => window.webkit && window.webkit.messageHandlers);
const frame = document.createElement('iframe');
document.body.append(frame);
const channel = frame.contentWindow && frame.contentWindow.webkit &&
    frame.contentWindow.webkit.messageHandlers && frame.contentWindow.webkit.messageHandlers.brisklet;
if (channel) channel.postMessage(JSON.stringify({ cmd: 'panel_event', args: { msg: { type: 'close' } } }));
try { fetch('REMOTE/fetch').catch(() => {}); } catch (e) {}
try { const x = new XMLHttpRequest(); x.open('GET', 'REMOTE/xhr'); x.send(); } catch (e) {}
try { const i = new Image(); i.src = 'REMOTE/image.png'; document.body.append(i); } catch (e) {}
try { const s = document.createElement('script'); s.src = 'REMOTE/script.js'; document.head.append(s); } catch (e) {}
try { location.href = 'REMOTE/navigation'; } catch (e) {}
try { window.open('REMOTE/window'); } catch (e) {}
bl.title(seen.join(' '));
bl.part('box', new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1), bl.mat(0x669bbc)), { label: 'Box' });
)JS";
  std::string code = escape;
  for (std::size_t at; (at = code.find("REMOTE")) != std::string::npos;) code.replace(at, 6, remote);

  Seen seen;
  stage::SceneReport first, second, third;
  with_stage(seen, [&](framework::App& app) {
    first = stage::build_scene(app, code, {0, 0, 500, 400}, 1);
    // The same page builds again afterwards: it was not navigated away, and whatever the
    // first scene sent has arrived by the time this build has gone through its page.
    second = stage::build_scene(
        app, "location.href = 'blhq://stage/elsewhere.html'; bl.title('again'); bl.model('atom');",
        {0, 0, 500, 400}, 1);
    third = stage::build_scene(app, "bl.title('third'); bl.model('water');", {0, 0, 500, 400}, 1);
  });
  server.stop();
  serving.join();

  ASSERT_TRUE(first.ok) << first.error;
  // The framework's object is out of reach. WebKit's own message handlers cannot be hidden
  // from a page; what reaches the program through them is only ever the one granted command.
  EXPECT_TRUE(first.title.starts_with("bridge:none ")) << first.title;
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.title, "again");
  ASSERT_TRUE(third.ok) << third.error;
  EXPECT_EQ(third.title, "third");
  EXPECT_EQ(hits.load(), 0);
  std::lock_guard lock(seen.mutex);
  for (const auto& c : seen.commands) EXPECT_EQ(c, "stage hq_event");
  // Only the stage's own files were asked for: the page, its scripts and the model packs.
  for (const auto& p : seen.scheme_paths)
    EXPECT_TRUE(p == "/hq.html" || p == "/hq-before.js" || p == "/brisklet-hq.js" ||
                p == "/packs/atom.js" || p == "/packs/water_molecule.js")
        << p;
  // A navigation refused and a remote load blocked leave nothing behind on the page: the
  // second build ran in the same document.
}

// Every request of a scene that the web view turns down is counted by the stage, by kind
// and address, whether its content policy blocked it or the navigation filter refused it.
TEST(StagePage, EveryRefusedRequestIsCounted) {
  // Nothing listens there; the port is not one the web view refuses by itself (as it does
  // "9" and the like), so that the navigation reaches the navigation filter.
  const std::string remote = "http://127.0.0.1:45678";
  const std::vector<std::pair<std::string, std::string>> tries = {
      {"fetch", "fetch(REMOTE + '/fetch').catch(() => {});"},
      {"xhr", "const x = new XMLHttpRequest(); x.open('GET', REMOTE + '/xhr'); x.send();"},
      {"image", "const i = new Image(); i.src = REMOTE + '/image.png'; document.body.append(i);"},
      {"navigation", "location.href = REMOTE + '/navigation';"},
      {"window", "window.open(REMOTE + '/window');"},
  };
  std::string code = "const REMOTE = '" + remote + "';\n";
  for (const auto& [name, line] : tries) code += "try { " + line + " } catch (e) {}\n";
  code += "bl.title('refused');\nbl.model('atom');\n";

  Seen seen;
  stage::SceneReport report;
  stage::Refusals before, after;
  with_stage(seen, [&](framework::App& app) {
    before = stage::refusals(app);
    report = stage::build_scene(app, code, {0, 0, 500, 400}, 1);
    // The policy's reports and the refused navigation arrive a moment after the build.
    for (int i = 0; i < 100; ++i) {
      after = stage::refusals(app);
      if (after.count >= before.count + tries.size()) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(after.count - before.count, tries.size());
  std::string seen_text;
  for (const auto& s : after.seen) seen_text += s + "\n";
  for (const auto& [name, line] : tries) {
    const std::string path = name == "image" ? "/image.png" : "/" + name;
    EXPECT_NE(seen_text.find(remote + path), std::string::npos) << name << " not in:\n" << seen_text;
  }
}

// The self-test's heart scene builds on the "heart" pack; its locked scene builds too, and
// each of its requests is refused by the stage, none reaching the server it names.
TEST(StagePage, TheSelfTestScenesBuild) {
  httplib::Server server;
  std::atomic<int> hits = 0;
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("x", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });

  Seen seen;
  stage::SceneReport heart, locked;
  std::uint64_t refused = 0;
  std::string seen_refused;
  with_stage(seen, [&](framework::App& app) {
    heart = stage::build_scene(app, std::string(selftest::kHeartScene), {0, 0, 640, 480}, 1);
    const auto before = stage::refusals(app).count;
    locked = stage::build_scene(
        app, selftest::locked_scene("http://127.0.0.1:" + std::to_string(port)), {0, 0, 640, 480}, 1);
    for (int i = 0; i < 100 && refused < selftest::kLockedRequests; ++i) {
      std::this_thread::sleep_for(50ms);
      refused = stage::refusals(app).count - before;
    }
    for (const auto& s : stage::refusals(app).seen) seen_refused += s + "\n";
  });
  server.stop();
  serving.join();

  ASSERT_TRUE(heart.ok) << heart.error;
  EXPECT_EQ(heart.title, "How the heart pumps blood");
  ASSERT_EQ(heart.steps.size(), 8u);
  EXPECT_EQ(heart.steps.front().title, "The heart");
  EXPECT_TRUE(heart.notes.empty()) << heart.notes.front();
  ASSERT_TRUE(locked.ok) << locked.error;
  EXPECT_EQ(locked.title, "Locked");
  EXPECT_EQ(refused, selftest::kLockedRequests) << seen_refused;
  EXPECT_EQ(hits.load(), 0);
  std::lock_guard lock(seen.mutex);
  for (const auto& c : seen.commands) EXPECT_EQ(c, "stage hq_event");
}

namespace {

constexpr const char* kSoundScene = "bl.title('sound'); bl.model('atom');";

// The parent of a process, or 0.
int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// What the web processes started by this one hold, in MB (resident).
double web_process_mb() {
  double kb = 0;
  const int self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const int pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (!command.starts_with("WebKitWebProces")) continue;
    bool ours = false;
    for (int p = parent_of(pid), hops = 0; p > 1 && hops < 8 && !ours; p = parent_of(p), ++hops)
      ours = p == self;
    if (!ours) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string l; std::getline(status, l);)
      if (l.starts_with("VmRSS:")) kb += std::stod(l.substr(6));
  }
  return kb / 1024;
}

}  // namespace

// A scene that leaves a loop running on the page once it has run fails itself; the scenes
// after it build on a fresh page.
TEST(StagePage, ASceneThatLeavesALoopRunningFailsAndTheNextBuilds) {
  Seen seen;
  stage::SceneReport looping, second, third;
  with_stage(seen, [&](framework::App& app) {
    looping = stage::build_scene(app, "setTimeout(() => { for (;;) {} }); bl.title('loop'); bl.model('atom');",
                                 {0, 0, 500, 400}, 1);
    second = stage::build_scene(app, kSoundScene, {0, 0, 500, 400}, 1);
    third = stage::build_scene(app, kSoundScene, {0, 0, 500, 400}, 1);
  });
  EXPECT_FALSE(looping.ok);
  EXPECT_FALSE(looping.transient);
  EXPECT_EQ(looping.error,
            "The code kept the 3D stage busy after the scene was built, so it was stopped. It "
            "probably starts a loop that never ends.");
  EXPECT_TRUE(second.ok) << second.error;
  EXPECT_TRUE(third.ok) << third.error;
}

// A scene that takes more memory than the stage allows fails as a scene does, and the next
// one starts from a process about as small as a fresh one.
TEST(StagePage, AScenePastTheMemoryLimitFailsAndTheNextStartsFresh) {
  Seen seen;
  stage::SceneReport fresh, big, after;
  double fresh_mb = 0, after_mb = 0;
  with_stage(seen, [&](framework::App& app) {
    {
      auto& st = stage::lock_state_ref(app);
      std::lock_guard lock(st.mutex);
      st.memory_limit_mb = 400;  // the same rule as 1 GB, at less cost to the machine
    }
    fresh = stage::build_scene(app, kSoundScene, {0, 0, 500, 400}, 1);
    fresh_mb = web_process_mb();
    big = stage::build_scene(app,
                             "const keep = [];\n"
                             "for (let i = 0; i < 800; i++) keep.push(new Uint8Array(1 << 20).fill(1));\n"
                             "window.kept = keep;\n"
                             "bl.title('big'); bl.model('atom');",
                             {0, 0, 500, 400}, 1);
    after = stage::build_scene(app, kSoundScene, {0, 0, 500, 400}, 1);
    after_mb = web_process_mb();
  });
  ASSERT_TRUE(fresh.ok) << fresh.error;
  EXPECT_FALSE(big.ok);
  EXPECT_FALSE(big.transient);
  EXPECT_EQ(big.error,
            "The code used more memory than the 3D stage allows (1 GB), so it was stopped. It "
            "probably makes far too many or far too large objects.");
  EXPECT_TRUE(after.ok) << after.error;
  EXPECT_GT(fresh_mb, 0);
  EXPECT_LT(after_mb, fresh_mb + 100) << "fresh " << fresh_mb << " MB";
}

// A shown scene that goes on taking memory while it plays is closed when its process passes
// the limit, and the panel says why.
TEST(StagePage, AShownSceneThatGrowsPastTheLimitIsClosed) {
  Seen seen;
  stage::SceneReport report;
  bool closed = false;
  panel::PanelPayload payload;
  with_stage(seen, [&](framework::App& app) {
    {
      auto& st = stage::lock_state_ref(app);
      std::lock_guard lock(st.mutex);
      st.memory_limit_mb = 400;
    }
    report = stage::build_scene(app,
                                "const keep = [];\n"
                                "bl.animate(() => { if (keep.length < 12) keep.push(new Uint8Array(64 << 20).fill(1)); });\n"
                                "bl.title('grows'); bl.model('atom');",
                                {0, 0, 500, 400}, 1);
    // A loaded machine draws a frame a second or so: a few frames pass the limit.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !(closed && payload.status == "failed") && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
      closed = !app.window(stage::kLabel).has_value();
      payload = explain::panel_payload(app);
    }
  });
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_TRUE(closed);
  EXPECT_EQ(payload.status, "failed");
  EXPECT_EQ(payload.failure,
            "The code used more memory than the 3D stage allows (1 GB), so it was stopped. It "
            "probably makes far too many or far too large objects.");
}

namespace {

// Real pointer input through XTest on a connection of its own; (x, y) in X pixels.
struct Pointer {
  Display* x11 = XOpenDisplay(nullptr);
  ~Pointer() {
    if (x11) XCloseDisplay(x11);
  }
  void to(int x, int y) {
    XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
    XSync(x11, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(x11, 1, down, CurrentTime);
    XSync(x11, False);
  }
};

int gdk_scale() {
  const char* s = std::getenv("GDK_SCALE");
  return s && *s == '2' ? 2 : 1;
}

std::optional<Json> info(framework::App& app) {
  return stage::call(app, "info", Json::array(), 4000ms);
}

// The azimuth at which the page's camera comes to rest once it has eased out the turn in
// progress, as the page reports it; NaN without an answer.
double heading(framework::App& app) {
  auto got = info(app);
  return got && (*got)["heading"].is_number() ? (*got)["heading"].get<double>() : std::nan("");
}

// How far the camera turned from one heading to the next, whichever way (radians, at most pi).
double turn(double from, double to) {
  return std::abs(std::remainder(to - from, 2 * std::numbers::pi));
}

// Whether the page has said that a press on its card began a drag that goes on.
bool page_dragging(framework::App& app) {
  auto& st = stage::lock_state_ref(app);
  std::lock_guard lock(st.mutex);
  return st.dragging;
}

// The most that the waits for what the page and the screen report may take, on a loaded
// machine.
constexpr auto kEventsBound = 20s;

// Waits for the page to say that a drag is on, or that it is over.
bool wait_page_dragging(framework::App& app, bool on) {
  for (const auto until = std::chrono::steady_clock::now() + kEventsBound;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
    if (page_dragging(app) == on) return true;
  return false;
}

// Waits for the page to report its card.
std::optional<stage::Region> reported_card(framework::App& app) {
  for (const auto until = std::chrono::steady_clock::now() + kEventsBound;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
    std::lock_guard lock(stage::lock_state_ref(app).mutex);
    if (auto region = stage::lock_state_ref(app).region) return region;
  }
  return std::nullopt;
}

// Whether the stage's own window (not a window manager's frame around it, which may keep an
// older input region for a moment) takes the pointer at (x, y): the deepest window there,
// or one it lies in, is the one named as the stage.
bool stage_window_at(Display* x11, int x, int y) {
  XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
  std::vector<Window> path;
  for (Window at = DefaultRootWindow(x11);;) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(x11, at, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == 0) break;
    path.push_back(child);
    at = child;
  }
  for (Window w : path) {
    char* name = nullptr;
    const bool stage = XFetchName(x11, w, &name) && name && std::string_view(name) == "brisklet 3D";
    if (name) XFree(name);
    if (stage) return true;
  }
  return false;
}

// Waits for the stage's own window to take the pointer at (x, y).
bool stage_takes_pointer(Display* x11, int x, int y) {
  for (const auto until = std::chrono::steady_clock::now() + kEventsBound;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
    if (stage_window_at(x11, x, y)) return true;
  return false;
}

// One drag of 200 points to the right from (x, y) in X pixels: the press, once the page
// says it began a drag, the moves, and the release, until the page says the drag is over.
// False when the press never reached the page.
bool drag(framework::App& app, Pointer& pointer, int x, int y) {
  const int k = gdk_scale();
  pointer.button(true);
  if (!wait_page_dragging(app, true)) {
    pointer.button(false);
    return false;
  }
  for (int step = 1; step <= 10; ++step) {
    std::this_thread::sleep_for(15ms);
    pointer.to(x + step * 20 * k, y);
  }
  pointer.button(false);
  return wait_page_dragging(app, false);
}

}  // namespace

TEST(StagePage, DraggingTurnsTheModelAndNextSteps) {
  Seen seen;
  std::optional<Json> before, after, stepped;
  bool taken = false, pressed = false;
  with_stage(seen, [&](framework::App& app) {
    const int k = gdk_scale();
    auto report = stage::build_scene(app, std::string(selftest::kDnaScene),
                                     {100.0 * k, 80.0 * k, 640.0 * k, 480.0 * k}, k);
    ASSERT_TRUE(report.ok) << report.error;
    const auto region = reported_card(app);
    ASSERT_TRUE(region) << "the page never reported its card";
    before = info(app);
    const int cx = int((100 + region->x + region->width / 2) * k);
    const int cy = int((80 + region->y + region->height / 2) * k);
    Pointer pointer;
    ASSERT_TRUE(pointer.x11);
    taken = stage_takes_pointer(pointer.x11, cx, cy);
    pressed = drag(app, pointer, cx, cy);
    after = info(app);
    stage::send(app, "next", Json::array());
    stepped = info(app);
  });
  ASSERT_TRUE(taken) << "the stage never took the mouse over its card";
  ASSERT_TRUE(pressed) << "the press never reached the card";
  ASSERT_TRUE(before && after && stepped);
  ASSERT_TRUE((*before)["heading"].is_number() && (*after)["heading"].is_number());
  EXPECT_GT(turn((*before)["heading"].get<double>(), (*after)["heading"].get<double>()), 0.5);
  EXPECT_EQ((*before)["index"], 0);
  EXPECT_EQ((*stepped)["index"], 1);
}

// A drag that starts the moment the pointer comes onto the card (from the panel beside it,
// say) turns the model as far as a drag that starts after the pointer rested there.
TEST(StagePage, TheFirstDragOntoTheCardTurnsTheModelLikeAnyOther) {
  Seen seen;
  double first = 0, rested = 0;
  bool beside_taken = true, taken = false, pressed = false;
  with_stage(seen, [&](framework::App& app) {
    const int k = gdk_scale();
    auto report = stage::build_scene(app, std::string(selftest::kDnaScene),
                                     {100.0 * k, 80.0 * k, 640.0 * k, 480.0 * k}, k);
    ASSERT_TRUE(report.ok) << report.error;
    const auto region = reported_card(app);
    ASSERT_TRUE(region) << "the page never reported its card";
    const int cx = int((100 + region->x + region->width / 2) * k);
    const int cy = int((80 + region->y + region->height / 2) * k);
    Pointer pointer;
    ASSERT_TRUE(pointer.x11);
    // Once the stage takes the pointer over the card, a press on its window beside the card
    // is not the page's.
    taken = stage_takes_pointer(pointer.x11, cx, cy);
    ASSERT_GT(region->x, 4);
    pointer.to(int((100 + region->x - 3) * k), cy);
    pointer.button(true);
    std::this_thread::sleep_for(150ms);
    beside_taken = page_dragging(app);
    pointer.button(false);
    // Off the card first, as after a click in the panel; pressed the moment the pointer is
    // back over the card.
    pointer.to(4, 4);
    const double a = heading(app);
    taken = stage_takes_pointer(pointer.x11, cx, cy) && taken;
    pressed = drag(app, pointer, cx, cy);
    const double b = heading(app);
    pointer.to(4, 4);
    pointer.to(cx, cy);
    std::this_thread::sleep_for(300ms);  // the pointer rests on the card
    pressed = drag(app, pointer, cx, cy) && pressed;
    const double c = heading(app);
    first = turn(a, b);
    rested = turn(b, c);
  });
  EXPECT_FALSE(beside_taken);
  ASSERT_TRUE(taken) << "the stage never took the mouse over its card";
  ASSERT_TRUE(pressed) << "a press never reached the card";
  EXPECT_GT(rested, 0.5);
  EXPECT_GT(first, rested * 0.8) << "the first drag turned the camera " << first << ", the next "
                                 << rested;
}

namespace {

// A plain window of the test's own over the whole screen, below the stage (which keeps above
// every other window), that counts the presses reaching it.
struct Underneath {
  Display* x11 = XOpenDisplay(nullptr);
  Window window = 0;
  Underneath() {
    if (!x11) return;
    const int screen = DefaultScreen(x11);
    window = XCreateSimpleWindow(x11, RootWindow(x11, screen), 0, 0, DisplayWidth(x11, screen),
                                 DisplayHeight(x11, screen), 0, 0, 0);
    XSelectInput(x11, window, ButtonPressMask | StructureNotifyMask);
    XMapWindow(x11, window);
    XSync(x11, False);
  }
  ~Underneath() {
    if (x11) XCloseDisplay(x11);
  }
  // Waits (a minute at most) until the window is on the screen.
  bool shown() {
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(x11, window, &a) && a.map_state == IsViewable) return true;
    }
    return false;
  }
  int presses() {
    XSync(x11, False);
    int n = 0;
    for (XEvent e; XCheckTypedWindowEvent(x11, window, ButtonPress, &e);) ++n;
    return n;
  }
};

}  // namespace

// Shown again after a reset (the panel closed, then a library model or an answer opened on
// the same place), the stage takes the mouse over its card as on its first show: a drag
// turns the model, and a press there reaches nothing underneath.
TEST(StagePage, AStageShownAgainTakesTheMouseOverItsCard) {
  const std::vector<std::pair<std::string, std::string>> shows = {
      {"the DNA model again", std::string(selftest::kDnaScene)},
      {"an answer's scene", "bl.title('answer'); bl.model('atom'); bl.step('Atom', 'its parts');"},
  };
  Underneath under;
  ASSERT_TRUE(under.x11);
  ASSERT_TRUE(under.shown()) << "the window underneath never showed";
  struct Show {
    std::string name;
    bool built = false, taken = false, pressed = false;
    int presses_below = -1;
    double turned = 0;
  };
  std::vector<Show> seen_shows;
  Seen seen;
  with_stage(seen, [&](framework::App& app) {
    const int k = gdk_scale();
    const stage::Frame frame{100.0 * k, 80.0 * k, 640.0 * k, 480.0 * k};
    auto first = stage::build_scene(app, std::string(selftest::kDnaScene), frame, k);
    ASSERT_TRUE(first.ok) << first.error;
    const auto region = reported_card(app);
    ASSERT_TRUE(region) << "the page never reported its card";
    const int cx = int((100 + region->x + region->width / 2) * k);
    const int cy = int((80 + region->y + region->height / 2) * k);
    Pointer pointer;
    ASSERT_TRUE(pointer.x11);
    ASSERT_TRUE(stage_takes_pointer(pointer.x11, cx, cy)) << "not even on its first show";
    for (const auto& [name, code] : shows) {
      auto& got = seen_shows.emplace_back();
      got.name = name;
      stage::reset(app);
      pointer.to(4, 4);
      got.built = stage::build_scene(app, code, frame, k).ok;
      if (!got.built) continue;
      const double before = heading(app);
      (void)under.presses();
      got.taken = stage_takes_pointer(pointer.x11, cx, cy);
      got.pressed = drag(app, pointer, cx, cy);
      got.presses_below = under.presses();
      got.turned = turn(before, heading(app));
    }
  });
  ASSERT_EQ(seen_shows.size(), shows.size());
  for (const auto& got : seen_shows) {
    SCOPED_TRACE(got.name);
    ASSERT_TRUE(got.built);
    EXPECT_TRUE(got.taken) << "the pointer over the card stayed on the window underneath";
    EXPECT_TRUE(got.pressed) << "the press never reached the card";
    EXPECT_EQ(got.presses_below, 0);
    EXPECT_GT(got.turned, 0.5);
  }
}

// A click on the card leaves the keyboard where it was: the stage never takes it, and its
// page has nothing that selecting everything would select. BRISKLET_STAGE_SCREEN=<folder>
// keeps a picture of the screen after Ctrl+A, with a window asked for over the stage.
TEST(StagePage, TheStageNeverTakesTheKeyboardNorSelectsItsText) {
  Seen seen;
  stage::SceneReport report;
  bool other_focused = false, other_kept = false, stage_focused = true;
  with_stage(seen, [&](framework::App& app) {
    const int k = gdk_scale();
    report = stage::build_scene(app,
                                "bl.title('Heart');\n"
                                "document.execCommand('selectAll');\n"
                                "bl.title('picked ' + String(getSelection()).length);\n"
                                "bl.model('atom');",
                                {100.0 * k, 80.0 * k, 640.0 * k, 480.0 * k}, k);
    ASSERT_TRUE(report.ok) << report.error;
    // Another window of ours is asked for while the scene shows, over part of the stage.
    framework::WindowOptions o;
    o.label = "keys";
    o.url = "about:blank";
    o.title = "keys";
    o.size = {500, 400};
    o.position = framework::Point{400, 300};
    o.visible = true;
    auto other = app.build_window(o);
    ASSERT_TRUE(other) << other.error();
    for (int i = 0; i < 300 && !other_focused; ++i) {
      other->focus();
      std::this_thread::sleep_for(10ms);
      other_focused = other->is_focused();
    }
    const auto region = reported_card(app);
    ASSERT_TRUE(region);
    Pointer pointer;
    ASSERT_TRUE(pointer.x11);
    pointer.to(int((100 + region->x + 80) * k), int((80 + region->y + 80) * k));
    std::this_thread::sleep_for(100ms);
    for (int click = 0; click < 2; ++click) {
      pointer.button(true);
      std::this_thread::sleep_for(50ms);
      pointer.button(false);
      std::this_thread::sleep_for(300ms);
    }
    // Select all, as a user typing on would.
    const KeyCode control = XKeysymToKeycode(pointer.x11, XK_Control_L);
    const KeyCode a = XKeysymToKeycode(pointer.x11, XK_a);
    XTestFakeKeyEvent(pointer.x11, control, True, CurrentTime);
    XTestFakeKeyEvent(pointer.x11, a, True, CurrentTime);
    XTestFakeKeyEvent(pointer.x11, a, False, CurrentTime);
    XTestFakeKeyEvent(pointer.x11, control, False, CurrentTime);
    XSync(pointer.x11, False);
    std::this_thread::sleep_for(500ms);
    stage_focused = app.window(stage::kLabel)->is_focused();
    other_kept = other->is_focused();
    if (const char* folder = std::getenv("BRISKLET_STAGE_SCREEN")) {
      const std::string shot = std::string("import -window root ") + folder + "/keys-scale" +
                               std::to_string(k) + ".png";
      EXPECT_EQ(std::system(shot.c_str()), 0);
    }
    other->destroy();
  });
  ASSERT_TRUE(other_focused) << "the other window never had the keyboard";
  EXPECT_FALSE(stage_focused);
  EXPECT_TRUE(other_kept);
  EXPECT_EQ(report.title, "picked 0");
}

// → and ← pressed in the panel beside the stage step through the scene's parts.
TEST(StagePage, TheArrowKeysInThePanelStepThroughTheScene) {
  Seen seen;
  std::vector<int> indices;
  bool panel_ready = false, panel_focused = false;
  with_stage(seen, [&](framework::App& app) {
    const int k = gdk_scale();
    auto panel_window = panel::ensure_window(app);
    ASSERT_TRUE(panel_window) << panel_window.error();
    panel_window->set_frame({760, 80, 376, 400});
    panel_window->show();
    auto report = stage::build_scene(app, std::string(selftest::kDnaScene),
                                     {100.0 * k, 80.0 * k, 640.0 * k, 480.0 * k}, k);
    ASSERT_TRUE(report.ok) << report.error;
    for (int i = 0; i < 500 && !panel_ready; ++i) {
      std::this_thread::sleep_for(10ms);
      auto& st = panel::get_state(app);
      std::lock_guard lock(st.mutex);
      panel_ready = st.ready;
    }
    ASSERT_TRUE(panel_ready) << "the panel page never loaded";
    explain::set_panel_text(app, report.steps, report.title, 0, false);
    for (int i = 0; i < 300 && !panel_focused; ++i) {
      panel_window->focus();
      std::this_thread::sleep_for(10ms);
      panel_focused = panel_window->is_focused();
    }
    ASSERT_TRUE(panel_focused) << "the panel never had the keyboard";
    std::this_thread::sleep_for(200ms);
    Display* x11 = XOpenDisplay(nullptr);
    ASSERT_TRUE(x11);
    // The part shown once the page has stepped to the one wanted, or gave up on it.
    auto press = [&](KeySym key, int wanted) {
      const KeyCode code = XKeysymToKeycode(x11, key);
      XTestFakeKeyEvent(x11, code, True, CurrentTime);
      XTestFakeKeyEvent(x11, code, False, CurrentTime);
      XSync(x11, False);
      int index = -9;
      for (const auto until = std::chrono::steady_clock::now() + kEventsBound;
           index != wanted && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(10ms)) {
        auto got = info(app);
        index = got ? got->value("index", -9) : -9;
      }
      indices.push_back(index);
    };
    press(XK_Right, 1);
    press(XK_Right, 2);
    press(XK_Left, 1);
    XCloseDisplay(x11);
  });
  EXPECT_EQ(indices, (std::vector<int>{1, 2, 1}));
}

// The worked examples that the 3D instruction text teaches build on the stage, each a scene
// that opens with a comment line and ends at a blank line: the one around the heart pack,
// and the one built from simple solids.
TEST(StagePage, TheTaughtExamplesBuild) {
  auto text = server::instruction_text(server::Instructions::Picture3d);
  ASSERT_TRUE(text);
  std::vector<std::string> examples;
  for (auto at = text->find("\n// "); at != std::string_view::npos;
       at = text->find("\n// ", at + 1)) {
    const auto end = text->find("\n\n", at);
    examples.emplace_back(text->substr(at + 1, end - at - 1));
    at = end;
  }
  struct Want {
    const char* title;
    std::size_t steps;
    const char* screen;
  } wants[] = {{"How the heart pumps", 4, "heart"}, {"How a lever lifts a heavy load", 4, "lever"}};
  ASSERT_EQ(examples.size(), std::size(wants));
  // One after the other on the same stage, as the explain path builds them.
  Seen seen;
  std::vector<stage::SceneReport> reports;
  with_stage(seen, [&](framework::App& app) {
    for (std::size_t i = 0; i < examples.size(); ++i) {
      reports.push_back(stage::build_scene(app, examples[i], {0, 0, 640, 480}, 1));
      if (reports.back().ok) {
        stage::send(app, "goto", Json::array({2}));
        keep_screen(app, wants[i].screen);
      }
    }
  });
  ASSERT_EQ(reports.size(), examples.size());
  for (std::size_t i = 0; i < examples.size(); ++i) {
    const auto& report = reports[i];
    ASSERT_TRUE(report.ok) << report.error << "\n" << examples[i];
    EXPECT_EQ(report.title, wants[i].title);
    EXPECT_EQ(report.steps.size(), wants[i].steps);
    EXPECT_TRUE(report.notes.empty()) << report.notes.front();
  }
  std::lock_guard lock(seen.mutex);
  EXPECT_NE(std::find(seen.scheme_paths.begin(), seen.scheme_paths.end(), "/packs/heart.js"),
            seen.scheme_paths.end());
}

// A scene whose code starts a loop a while after it was built is shown; once its page has
// gone busy, the next scene is not blamed for it and builds on a fresh page, whether the
// stage was reset first (as a new question does) or the busy scene was still shown, which
// is then told that it stopped responding.
TEST(StagePage, ALoopStartedLaterIsNotBlamedOnTheNextScene) {
  struct Run {
    bool reset_first;
    stage::SceneReport later, next;
    bool busy = false;
    panel::PanelPayload payload;
  };
  Run runs[] = {{true, {}, {}}, {false, {}, {}}};
  Seen seen;
  with_stage(seen, [&](framework::App& app) {
    for (auto& run : runs) {
      panel::set_status(app, "idle", std::nullopt);
      // The timer says it fired (a note) and the loop starts in the task after it. It fires
      // long after the build's own check, even on a loaded machine.
      run.later = stage::build_scene(app, R"JS(
setTimeout(() => {
  window.__blhqNative.postMessage({ type: 'problem', message: 'looping' });
  setTimeout(() => { for (;;) {} });
}, 6000);
bl.title('later'); bl.model('atom');
)JS", {0, 0, 500, 400}, 1);
      bool fired = false;
      for (int i = 0; run.later.ok && !fired && i < 1000; ++i) {
        for (const auto& note : stage::take_notes(app)) fired = fired || note == "looping";
        if (!fired) std::this_thread::sleep_for(20ms);
      }
      // From then on the page answers nothing more.
      for (int i = 0; fired && !run.busy && i < 100; ++i) {
        run.busy = !stage::call(app, "alive", Json::array(), 1000ms).has_value();
        if (!run.busy) std::this_thread::sleep_for(20ms);
      }
      if (run.reset_first) stage::reset(app);
      run.next = stage::build_scene(app, kSoundScene, {0, 0, 500, 400}, 1);
      run.payload = explain::panel_payload(app);
    }
  });
  for (const auto& run : runs) {
    SCOPED_TRACE(run.reset_first ? "reset first" : "still shown");
    ASSERT_TRUE(run.later.ok) << run.later.error;
    ASSERT_TRUE(run.busy);
    EXPECT_TRUE(run.next.ok) << run.next.error;
    if (run.reset_first) {
      EXPECT_EQ(run.payload.status, "idle");
    } else {
      EXPECT_EQ(run.payload.status, "failed");
      EXPECT_EQ(run.payload.failure,
                "The 3D scene stopped responding, so it was closed. Try asking again.");
    }
  }
}
