// The export task on the headless backend: the test plays the export page (it listens for
// "export-call" as the "export" window and answers with export_reply) and the camera that
// pictures it, and reads what the card heard and what landed in the folder.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "asking/card.hpp"
#include "base/commands.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "library/export.hpp"
#include "support/headless_app.hpp"
#include "tools.hpp"

using framework::Json;
using framework::headless::Driver;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// What the played page answers.
struct PageScript {
  // The PNG test turns this 300 by 200 page into a 600 by 400 file, so pictures hold two pixels
  // for each page unit.
  Json load = {{"width", 300}, {"height", 200}, {"steps", 3}};
  // Looked up by step index with at(), so a script needs an entry for each step that is asked to
  // play.
  std::vector<double> durations = {1000, 1000, 1000};
  // "seek" answers true from this time on (ms).
  double still_from = 0;
  // The page still listens for calls but holds back the reply with id 0 that announces it.
  bool never_ready = false;
  std::string fail_fn;       // answer this call with ok false
  Json fail_value = "no such step";
  std::string silent_fn;     // never answer this call
};

// Builds a one-page PDF in memory. The text goes into a PDF string in parentheses as it is, so it
// must not hold unbalanced parentheses or backslashes.
std::string one_page_pdf(const std::string& text) {
  QPDF q;
  q.emptyPDF();
  auto font = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  auto page = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 200] >>"));
  auto fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, "BT /F1 20 Tf 20 20 Td (" + text + ") Tj ET"));
  QPDFPageDocumentHelper(q).addPage(page, false);
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  // The buffer exists only after write(), and its bytes are copied into the string before the
  // writer goes away.
  auto b = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// Runs an app with a played export page and a played camera around it. The page thread answers
// calls and notes the current step and seek time; the camera callbacks read both to make a picture
// or PDF page that shows where the export stands. mutex_ guards that shared state. The callbacks
// and the thread hold this object's address, so it must stay in place while the driver lives.
class Fixture {
 public:
  explicit Fixture(PageScript script = {}) : script_(std::move(script)) {
    // The process id and test name keep tests that run side by side out of each other's folder.
    dir = fs::temp_directory_path() / ("export-task-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run left. The folder is not made again here, so a test may find it
    // missing until an export needs it.
    fs::remove_all(dir);
    auto commands = std::make_shared<lib::Commands>();
    card::register_commands(*commands);
    export_::register_commands(*commands);
    framework::Builder b;
    b.manage<card::CardState>();
    b.manage<export_::ExportState>();
    test_support::dispatch_to(b, commands);
    test_support::build_at_setup(b, {card::ensure_window});
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
    EXPECT_TRUE(d->listen("card", "nb"));
    EXPECT_TRUE(d->invoke("card", "card_event", {{"msg", {{"type", "ready"}}}}));
    auto& st = export_::get_state(d->app());
    // Short limits let the silent cases end after about 1.5 s each, well inside the 30 s that
    // download() waits.
    st.limits.ready = 1500ms;
    st.limits.call = 1500ms;
    st.limits.picture = 1500ms;
    st.limits.resize_settle = 1ms;
    st.limits.frame_retry = 1ms;
    st.camera.snapshot = [this](framework::App&, double w, double h, double scale, std::function<void(export_::PictureResult)> done) {
      std::lock_guard lock(mutex_);
      // Counted before the two failure switches, so a picture that throws or never comes is
      // counted too.
      ++snapshots;
      if (camera_throws) throw std::runtime_error("the camera broke");
      // Returning without calling done leaves the export waiting until limits.picture runs out.
      if (camera_silent) return;
      // A picture that differs by step and drawing time, of the size asked for.
      export_::Picture p{std::uint32_t(w * scale), std::uint32_t(h * scale), {}};
      // Red follows x, green follows y, and blue tells the moment: step index 2 at 400 ms gives 2
      // * 60 + 400 / 10 = 160.
      for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
          p.rgba.insert(p.rgba.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(step_ * 60 + seek_ / 10), 0xFF});
      done(std::move(p));
    };
    st.camera.create_pdf = [this](framework::App&, double, double, std::function<void(export_::PdfResult)> done) {
      std::lock_guard lock(mutex_);
      // Compared with the zero-based step, while the text on the page counts from one.
      if (pdf_silent_page && *pdf_silent_page == step_) return;
      done(one_page_pdf("Step " + std::to_string(step_ + 1)));
    };
    export_::set_destination(d->app(), dir);
    // Started last, because the thread uses the driver from its first pass on.
    page_ = std::thread([this] { play_page(); });
  }
  ~Fixture() {
    // The order matters: the page thread uses the driver, so it is stopped and joined first. The
    // driver goes next, while the mutex and script its camera callbacks use still exist, and the
    // folder goes when no export can write to it.
    stop_ = true;
    if (page_.joinable()) page_.join();
    d.reset();
    fs::remove_all(dir);
  }

  framework::App& app() { return d->app(); }

  // Runs one download and waits for its outcome (and for the window to be gone).
  std::optional<export_::ExportOutcome> download(const std::string& format, std::uint64_t index,
                                                 export_::ExportRequest request = {"{\"scene\":1}", "How do leaves work?", "Leaves"}) {
    export_::download_answer(app(), format, index, std::move(request));
    auto outcome = wait_outcome(30s);
    // The outcome can be there before the window is gone, so the closing gets its own 10 s.
    // Waiting for it also keeps the next download from meeting the old window.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (d->window("export") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(d->window("export")) << "the export window was not closed";
    return outcome;
  }

  // Polls every 10 ms. Taking a result uses it up, so each outcome is seen by one caller only. The
  // result is looked for before the clock, so even a limit of zero gets one look.
  std::optional<export_::ExportOutcome> wait_outcome(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto o = export_::take_result(app())) return o;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no export outcome within " << limit.count() << " s";
        return std::nullopt;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  // Gives the argument lists of the calls the card got under one name, which is how tests read
  // progress ("exporting") and the final word ("exported").
  std::vector<Json> card_args(const std::string& fn) {
    std::vector<Json> out;
    for (const auto& c : test_support::card_calls(*d))
      if (c.fn == fn) out.push_back(c.args);
    return out;
  }

  // Returns copies of the whole payloads (id, fn and args), taken under the lock because the page
  // thread may be adding to the list.
  std::vector<Json> calls_of(const std::string& fn) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& c : calls)
      if (c.at("fn") == fn) out.push_back(c);
    return out;
  }

  std::unique_ptr<Driver> d;
  fs::path dir;
  std::mutex mutex_;
  std::vector<Json> calls;
  int snapshots = 0;
  bool camera_throws = false;
  bool camera_silent = false;
  // Zero-based step whose PDF page is never delivered; empty means that all of them are.
  std::optional<int> pdf_silent_page;

 private:
  // Works out the page's normal answer and moves step_ and seek_ along. The caller must already
  // hold mutex_; locking it again here would hang, as it is not recursive.
  Json answer(const std::string& fn, const Json& args, bool& ok) {
    ok = true;
    if (fn == "load") return script_.load;
    if (fn == "frame") return true;
    if (fn == "step") {
      step_ = args.at(0).get<int>();
      // A new step starts at time zero, so a picture taken before any seek does not carry the
      // previous step's time.
      seek_ = 0;
      // The second argument asks for the step to be played. Only then does the answer carry a
      // duration; a still picture sends false and gets 0.
      if (args.at(1) == true) return {{"duration", script_.durations.at(std::size_t(step_))}, {"drawn", true}, {"loops", false}};
      return {{"duration", 0}, {"drawn", false}, {"loops", false}};
    }
    if (fn == "seek") {
      seek_ = args.at(0).get<double>();
      // True means the drawing is complete from this time on, which lets a video stop seeking and
      // reuse its last picture.
      return seek_ >= script_.still_from;
    }
    ok = false;
    return "no export call " + fn;
  }

  // Plays the page by polling the driver. Each pass finds the export window, listens once per
  // window, and then answers the events that came since the last pass; handled is the index of the
  // next unread event.
  void play_page() {
    bool listening = false;
    std::size_t handled = 0;
    while (!stop_) {
      auto window = d->window("export");
      // A missing window, or one with fewer events than were already handled, means the old page
      // is gone, so the next one is listened to and read from its start.
      if (!window || window->events.size() < handled) {
        listening = false;
        handled = 0;
      }
      if (window && !listening) {
        listening = d->listen("export", "export-call").has_value();
        // Listening comes before the ready message, since events reach only pages that listen and
        // the first call may follow at once. Id 0 is kept for this message; real calls count from
        // 1.
        if (listening && !script_.never_ready) (void)d->invoke("export", "export_reply", {{"id", 0}, {"ok", true}, {"value", "ready"}});
        // The window was looked up before listening began, so it is fetched again before its
        // events are read.
        continue;
      }
      if (window) {
        for (; handled < window->events.size(); ++handled) {
          const auto& e = window->events[handled];
          if (e.name != "export-call") continue;
          const auto fn = e.payload.at("fn").get<std::string>();
          bool ok = true;
          Json value;
          {
            // The lock covers only the bookkeeping. It is released before the reply is sent, so a
            // camera callback that needs it is not held up by the invoke.
            std::lock_guard lock(mutex_);
            calls.push_back(e.payload);
            // The call is already recorded and counts as handled, so tests can still see it
            // although no reply follows.
            if (fn == script_.silent_fn) continue;
            value = answer(fn, e.payload.at("args"), ok);
            // The failure replaces the answer after it was worked out, so a failing "step" has
            // still moved step_.
            if (fn == script_.fail_fn) ok = false, value = script_.fail_value;
          }
          (void)d->invoke("export", "export_reply", {{"id", e.payload.at("id")}, {"ok", ok}, {"value", value}});
        }
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  PageScript script_;
  int step_ = 0;
  double seek_ = 0;
  // Set by the test's thread and read by the page thread without the mutex, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread page_;
};

TEST(ExportTask, APictureOfTheAskedStepLandsUnderTheTitleWithItsStepNumber) {
  Fixture f;
  // Index 7 lies past the last of three steps and is brought down to index 2, which the file name
  // shows as step 3. The colon and slash of the title do not reach the file name.
  auto outcome = f.download("png", 7, {"{\"scene\":1}", "How do leaves work?", "Leaves: part 1/2"});
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "none");
  EXPECT_EQ(outcome->path, f.dir / "Leaves part 1 2 - step 3.png");
  auto decoded = export_test::decode_png_file(outcome->path);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 600u);
  EXPECT_EQ(decoded->height, 400u);
  // Blue is the same all over this picture (2 * 60 = 120), so the variety has to come from the red
  // and green ramps. A blank or flat picture would fail here.
  EXPECT_GE(export_test::colour_keys(*decoded), 12u);
  auto steps = f.calls_of("step");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].at("args"), Json::array({2, false}));
  auto loads = f.calls_of("load");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].at("args"), Json::array({"{\"scene\":1}", "How do leaves work?", true}));
  auto exported = f.card_args("exported");
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0], Json::array({true, "Saved to " + f.dir.string() + " \u00b7 Leaves part 1 2 - step 3.png"}));
  EXPECT_EQ(export_::last_file(f.app()), outcome->path);
}

TEST(ExportTask, PageSizesAreClampedAndRounded) {
  struct Case {
    Json width, height;
    std::uint32_t px_w, px_h;
  };
  // Sizes in the file are twice the page's. 100 is raised to 200 and 2400.6 cut to 2400; a width
  // or height that is no number becomes 600 or 560; 250.5 rounds to 251, giving 502 pixels; -3 is
  // raised to 200.
  const std::vector<Case> cases = {
      {100, 2400.6, 400, 4800},
      {"wide", Json(nullptr), 1200, 1120},
      {250.5, -3, 502, 400},
  };
  for (const auto& c : cases) {
    PageScript s;
    s.load = {{"width", c.width}, {"height", c.height}, {"steps", 1}};
    // Each case gets its own app but the same folder name, so the destructor's cleanup is what
    // keeps one case's file from the next.
    Fixture f(s);
    auto outcome = f.download("png", 0);
    ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "none");
    EXPECT_EQ(outcome->path.filename(), "Leaves.png");  // one step: no suffix
    auto decoded = export_test::decode_png_file(outcome->path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.px_w) << c.width.dump();
    EXPECT_EQ(decoded->height, c.px_h) << c.height.dump();
  }
}

TEST(ExportTask, APdfHasOnePagePerStepAndProgress) {
  Fixture f;
  auto outcome = f.download("pdf", 0, {"{\"scene\":1}", "How do leaves work?", "   "});
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "none");
  EXPECT_EQ(outcome->path.filename(), "How do leaves work.pdf");  // a blank title takes the question
  EXPECT_EQ(export_test::pdfinfo_field(outcome->path, "Pages"), "3");
  // The document title keeps the question mark that the file name had to drop.
  EXPECT_EQ(export_test::pdfinfo_field(outcome->path, "Title"), "How do leaves work?");
  EXPECT_NE(export_test::pdf_page_text(outcome->path, 1).find("Step 1"), std::string::npos);
  EXPECT_NE(export_test::pdf_page_text(outcome->path, 3).find("Step 3"), std::string::npos);
  auto progress = f.card_args("exporting");
  ASSERT_EQ(progress.size(), 3u);
  // One report per finished page: 1/3, 2/3, then 1.
  EXPECT_EQ(progress[0], Json::array({1.0 / 3, "Making the PDF\u2026"}));
  EXPECT_EQ(progress[2], Json::array({1.0, "Making the PDF\u2026"}));
}

TEST(ExportTask, APdfPageThatNeverComesNamesItsNumber) {
  Fixture f;
  // Zero-based, so this is the page that the message calls number 2.
  f.pdf_silent_page = 1;
  auto outcome = f.download("pdf", 0);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->message, "Page 2 of the PDF could not be made: the web view did not finish the PDF page");
  EXPECT_EQ(f.card_args("exported").back(),
            Json::array({false, "Could not make the PDF. Page 2 of the PDF could not be made: the web view did not finish the PDF page"}));
  // Page 1 was already made, yet no partial file may stay. is_empty throws on a missing folder, so
  // this also needs the folder to exist by now.
  EXPECT_TRUE(fs::is_empty(f.dir));
}

TEST(ExportTask, AVideoTakesOnePictureWhileTheDrawingStandsStillAndCountsItsFrames) {
  PageScript s;
  s.load = {{"width", 200}, {"height", 200}, {"steps", 2}};
  s.durations = {1000, 10};  // 30 frames, then 800 ms: 24 frames
  s.still_from = 0;          // complete at once: one picture per step
  // The video is made in the temporary folder first; this one is the test's own.
  const auto temp = fs::temp_directory_path() / ("export-task-tmp-" + std::to_string(::getpid()));
  // Made before TMPDIR points to it, because temp_directory_path() fails on a folder that does not
  // exist.
  fs::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  // Built after TMPDIR is set, so the fixture's own folder lies inside temp as well.
  Fixture f(s);
  auto outcome = f.download("mp4", 0);
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "none");
  EXPECT_EQ(outcome->path.filename(), "Leaves.mp4");
  EXPECT_EQ(f.calls_of("seek").size(), 2u);
  EXPECT_EQ(f.snapshots, 2);
  EXPECT_EQ(export_test::probe(outcome->path, "stream=codec_name"), "h264");
  EXPECT_EQ(export_test::probe(outcome->path, "stream=width"), "400");
  EXPECT_EQ(export_test::probe(outcome->path, "stream=r_frame_rate"), "30/1");
  // 1000 ms at 30 frames a second is 30 frames, the 10 ms step is stretched to 800 ms or 24
  // frames, and 18 more hold the end: 72 in all, or 2.4 s.
  EXPECT_EQ(export_test::probe(outcome->path, "stream=nb_read_frames"), std::to_string(30 + 24 + 18));
  EXPECT_NEAR(std::stod(export_test::probe(outcome->path, "format=duration")), 72.0 / 30, 0.01);
  // Progress on every sixth frame of 54 (the 18 end frames count in the total only), then 1.
  auto progress = f.card_args("exporting");
  // The 54 step frames give 54 / 6 = 9 reports, and the finished file adds the tenth.
  ASSERT_EQ(progress.size(), 10u);
  // The ninth report is 54 / 72 * 0.97 = 0.7275, so the bar jumps to 1 only when the video is
  // done.
  for (int k = 1; k <= 9; ++k)
    EXPECT_NEAR(progress[std::size_t(k - 1)][0].get<double>(), 6.0 * k / 72 * 0.97, 1e-9);
  EXPECT_EQ(progress.back(), Json::array({1.0, "Making the video\u2026"}));
  // No temporary video is left behind.
  for (const auto& e : fs::directory_iterator(temp))
    EXPECT_FALSE(e.path().filename().string().starts_with("brisklet-")) << e.path();
}

TEST(ExportTask, AVideoSeeksEveryFrameUntilTheDrawingIsComplete) {
  PageScript s;
  s.load = {{"width", 200}, {"height", 100}, {"steps", 1}};
  s.durations = {1000};
  s.still_from = 400;  // frames 0..12 seek (12 × 33.3 ms = 400 ms)
  Fixture f(s);
  auto outcome = f.download("mp4", 0);
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "none");
  auto seeks = f.calls_of("seek");
  // Frame 11 falls at 366.7 ms and is still incomplete; frame 12 falls at 400 ms and answers true,
  // which ends the seeking after 13 calls.
  ASSERT_EQ(seeks.size(), 13u);
  EXPECT_NEAR(seeks[1].at("args")[0].get<double>(), 1000.0 / 30, 1e-9);
  // All 30 frames are still written although only 13 were sought; the other 17 repeat the complete
  // drawing.
  EXPECT_EQ(export_test::probe(outcome->path, "stream=nb_read_frames"), std::to_string(30 + 18));
}

TEST(ExportTask, TheLongerSideOfAVideoIsCappedForPlayers) {
  PageScript s;
  s.load = {{"width", 2400}, {"height", 1200}, {"steps", 1}};
  s.durations = {800};
  Fixture f(s);
  auto outcome = f.download("mp4", 0);
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->message : "none");
  // Doubling would give 4800 by 2400. The longer side is cut to 3840, a factor of 0.8, and the
  // height follows to 1920.
  EXPECT_EQ(export_test::probe(outcome->path, "stream=width"), "3840");
  EXPECT_EQ(export_test::probe(outcome->path, "stream=height"), "1920");
}

TEST(ExportTask, BlankScenesAndUnknownFormatsAreRefusedAtOnce) {
  Fixture f;
  for (const std::string format : {"png", "PNG", "jpg"}) {
    // Only "png" gets a blank scene, made of a space, a no-break space and a newline. The other
    // two have a good scene, so it is their format that is refused; "PNG" shows that case counts.
    const std::string scene = format == "png" ? " \u00a0\n" : "{\"scene\":1}";
    export_::download_answer(f.app(), format, 0, {scene, "q", "t"});
    // Taken without waiting: a refusal must have its outcome ready when download_answer returns.
    auto outcome = export_::take_result(f.app());
    ASSERT_TRUE(outcome) << format;
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->message, "Wait for the answer to finish, then download it.");
    EXPECT_EQ(export_::fmt_option_debug(outcome), "Some(Err(\"Wait for the answer to finish, then download it.\"))");
  }
  EXPECT_EQ(f.card_args("exported").size(), 3u);
  EXPECT_EQ(f.card_args("exported").back(), Json::array({false, "Wait for the answer to finish, then download it."}));
  EXPECT_FALSE(export_::get_state(f.app()).busy);
  EXPECT_EQ(export_::fmt_option_debug(std::nullopt), "None");
}

TEST(ExportTask, ADownloadWhileOneRunsIsDropped) {
  Fixture f;
  f.camera_silent = true;  // holds the first export at its picture until the time limit
  export_::download_answer(f.app(), "png", 0, {"{\"scene\":1}", "q", "First"});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Reads the counter under the lock, as the camera callback changes it from another thread.
  auto pictured = [&] {
    std::lock_guard lock(f.mutex_);
    return f.snapshots > 0;
  };
  while (!pictured() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Only now is the first export known to be under way. The second request must follow within the
  // 1500 ms picture limit, or it would start an export of its own.
  ASSERT_TRUE(pictured());
  export_::download_answer(f.app(), "pdf", 0, {"{\"scene\":1}", "q", "Second"});
  // A dropped request leaves no outcome at all, unlike a refused one, which reports a failure.
  EXPECT_FALSE(export_::take_result(f.app()));
  auto outcome = f.wait_outcome(30s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->message, "the web view did not finish the picture");
  EXPECT_EQ(f.card_args("exported").back(),
            Json::array({false, "Could not make the picture. the web view did not finish the picture"}));
  // A single load shows that the second request never reached a page.
  EXPECT_EQ(f.calls_of("load").size(), 1u);
  EXPECT_FALSE(export_::take_result(f.app()));
}

TEST(ExportTask, APageThatNeverSaysReadyFailsAndTheWindowCloses) {
  PageScript s;
  s.never_ready = true;
  Fixture f(s);
  auto outcome = f.download("png", 0);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->message, "The card's copy did not open.");
  // The card hears the outcome's message with a sentence in front that names the format's product;
  // the outcome itself holds the bare message.
  EXPECT_EQ(f.card_args("exported").back(), Json::array({false, "Could not make the picture. The card's copy did not open."}));
  EXPECT_FALSE(export_::get_state(f.app()).busy);
}

TEST(ExportTask, PageFailuresAndSilenceEndTheExportWithTheirTexts) {
  struct Case {
    std::string fail_fn, silent_fn;
    Json value;
    std::string message;
  };
  // A failure value that is text becomes the message as it stands, and any other value, such as
  // 42, gives the general text. A silent call runs into limits.call, and its value here is not
  // used.
  const std::vector<Case> cases = {
      {"step", "", "no such step", "no such step"},
      {"step", "", 42, "the card could not do it"},
      {"", "step", nullptr, "The card's copy stopped answering."},
      {"load", "", "x", "x"},
      {"", "frame", nullptr, "The card's copy stopped answering."},
  };
  for (const auto& c : cases) {
    PageScript s;
    s.fail_fn = c.fail_fn;
    s.silent_fn = c.silent_fn;
    s.fail_value = c.value;
    Fixture f(s);
    auto outcome = f.download("png", 0);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->message, c.message);
    // Some failures come before the folder is needed, so a missing folder is as good as an empty
    // one.
    EXPECT_TRUE(!fs::exists(f.dir) || fs::is_empty(f.dir));
  }
}

TEST(ExportTask, LoadRepliesWithoutStepsAreRefused) {
  // Only a whole number above zero counts as steps: the text "3" and the fraction 1.5 are refused
  // like 0 and null.
  for (const Json& steps : {Json(0), Json(-1), Json(1.5), Json("3"), Json(nullptr)}) {
    PageScript s;
    s.load = {{"width", 300}, {"height", 200}, {"steps", steps}};
    Fixture f(s);
    auto outcome = f.download("pdf", 0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->message, "This answer has no steps to save.") << steps.dump();
  }
}

TEST(ExportTask, AnExportThatThrowsStillLetsTheNextOneRun) {
  Fixture f;
  f.camera_throws = true;
  auto outcome = f.download("png", 0);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->message, "the export stopped (the camera broke)");
  // The exception must clear the busy flag too, or later downloads in this app would be dropped as
  // if one were still running.
  EXPECT_FALSE(export_::get_state(f.app()).busy);
  f.camera_throws = false;
  auto next = f.download("png", 0);
  ASSERT_TRUE(next && next->ok) << (next ? next->message : "none");
}

TEST(ExportTask, AnUnwritableFolderEndsWithTheSaveTextAndNoFile) {
  Fixture f;
  fs::create_directories(f.dir.parent_path());
  // A plain file beside the fixture's folder. Using it as a parent folder makes the system answer
  // "Not a directory", whatever rights the user running the test has.
  auto blocker = f.dir.string() + "-file";
  std::ofstream(blocker) << "x";
  export_::set_destination(f.app(), fs::path(blocker) / "inside");
  auto outcome = f.download("png", 0);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->message, "It could not be saved in " + blocker + "/inside (Not a directory).");
  // The file lies outside f.dir, so the fixture's cleanup would leave it behind.
  fs::remove(blocker);
  EXPECT_FALSE(export_::last_file(f.app()));
}

TEST(ExportTask, CallIdsRunOnAcrossExportsAndStrayRepliesChangeNothing) {
  Fixture f;
  ASSERT_TRUE(f.download("png", 0));
  std::uint64_t first_last = 0;
  {
    std::lock_guard lock(f.mutex_);
    first_last = f.calls.back().at("id").get<std::uint64_t>();
    // The first real call has id 1, because 0 belongs to the page's ready message.
    EXPECT_EQ(f.calls.front().at("id"), 1);
  }
  ASSERT_TRUE(f.download("png", 0));
  {
    std::lock_guard lock(f.mutex_);
    // A PNG export makes three calls (load, step, frame), so index 3 is the second export's first
    // call. Its id goes on from the first export's last one, so a late reply to the old page
    // cannot match a new call.
    EXPECT_EQ(f.calls[3].at("id").get<std::uint64_t>(), first_last + 1);
  }
  // No call 99 and no window opening: the replies are answered with null and dropped.
  EXPECT_EQ(export_::answer_reply(f.app(), "export", 99, true, 1), Json(nullptr));
  EXPECT_EQ(export_::answer_reply(f.app(), "export", 0, true, "ready"), Json(nullptr));
  EXPECT_TRUE(export_::get_state(f.app()).pending.empty());
  // Only the export page may answer: another page is refused by the gate and the command.
  auto other = f.d->invoke("card", "export_reply", {{"id", 1}, {"ok", true}, {"value", 1}});
  EXPECT_FALSE(other);
  // Calling the command's function directly passes by the bridge's grants, so this error comes
  // from its own check of the window label.
  auto direct = export_::answer_reply(f.app(), "card", 1, true, 1);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), "Command export_reply not allowed from card");
  // Ill-typed arguments are refused before the body runs.
  EXPECT_FALSE(f.d->invoke("export", "export_reply", {{"id", -1}, {"ok", true}, {"value", 1}}));
  EXPECT_FALSE(f.d->invoke("export", "export_reply", {{"id", 1.5}, {"ok", true}, {"value", 1}}));
  EXPECT_FALSE(f.d->invoke("export", "export_reply", {{"id", 1}, {"ok", "yes"}, {"value", 1}}));
}

}  // namespace
