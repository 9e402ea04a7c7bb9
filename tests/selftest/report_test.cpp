// The report files, the folder argument, page events, the log verdict, the run's steps and
// the small check tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/headless/driver.hpp"
#include "selftest/checks.hpp"
#include "selftest/report.hpp"
#include "selftest/run.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"

namespace {

using namespace selftest;

// Reads the bytes as they are, without newline translation. A file that cannot be opened gives an
// empty string, not an error.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id and the object's own address keep folders of parallel runs and of live objects
// apart. The folder is only named here, not created: a test makes it itself or leaves that to
// write_report.
struct TempFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("selftest-" + std::to_string(::getpid()) + "-" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// One passing and one warning row. The first has a pipe in its name and a pipe and a newline in
// its detail, which the JSON must keep and the Markdown table must treat differently.
SelftestReport sample_report() {
  SelftestReport r;
  // Keys added out of order: the writer must sort them.
  r.info = {{"webview", "2.44"}, {"version", "1.2.3"}, {"os", "Linux"}, {"arch", "x86_64"},
            {"monitors", nlohmann::json::array({{{"size", {1920, 1080}}, {"scale", 1.0}, {"position", {0, 0}}}})}};
  r.checks.push_back({12, "pass", "A | B", "first | line\nsecond"});
  r.checks.push_back({0, "warn", "Picture", "no card window"});
  return r;
}

TEST(Report, TheEnvironmentNamesTheWebViewEngine) {
  auto backend = std::make_unique<framework::headless::HeadlessBackend>();
  // The engine version has to be set before the backend is moved into the driver below; afterwards
  // this pointer is empty.
  backend->engine = "2.44.3";
  class NoAssets final : public framework::AssetProvider {
   public:
    std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
    std::vector<std::string> script_hashes_for(std::string_view) const override { return {}; }
  };
  framework::AppContext ctx;
  ctx.config.identifier = "app.brisklet.test";
  ctx.assets = std::make_shared<NoAssets>();
  framework::headless::Driver d(framework::Builder{}, std::move(ctx), {}, std::move(backend));
  // Stops the test when the build failed, since the code below needs a built app.
  ASSERT_TRUE(d.built()) << d.build_error();
  const auto info = environment_info(d.app());
  EXPECT_EQ(info["webview"], "2.44.3");
  EXPECT_EQ(info["os"], "Linux");
}

TEST(Report, JsonSortsKeysEverywhereAndKeepsDetails) {
  auto r = sample_report();
  // The report's own start is passed as the second argument, so the text does not depend on when
  // the test runs.
  const auto text = report_json_text(r, r.start);
  EXPECT_FALSE(text.ends_with('\n'));
  // Finds the first occurrence of a quoted key. The row keys are compared with each other and the
  // info keys with each other, so the order inside each object is checked as well as the top
  // level.
  auto pos = [&](std::string_view key) { return text.find(key); };
  EXPECT_LT(pos("\"checks\""), pos("\"info\""));
  EXPECT_LT(pos("\"info\""), pos("\"ok\""));
  EXPECT_LT(pos("\"ok\""), pos("\"seconds\""));
  EXPECT_LT(pos("\"detail\""), pos("\"ms\""));
  EXPECT_LT(pos("\"ms\""), pos("\"name\""));
  EXPECT_LT(pos("\"name\""), pos("\"status\""));
  EXPECT_LT(pos("\"arch\""), pos("\"monitors\""));
  EXPECT_LT(pos("\"position\""), pos("\"scale\""));
  EXPECT_LT(pos("\"scale\""), pos("\"size\""));
  EXPECT_LT(pos("\"version\""), pos("\"webview\""));
  EXPECT_NE(text.find("\n  \"checks\": ["), std::string::npos);  // two-space indent
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["checks"][0]["detail"], "first | line\nsecond");
  EXPECT_EQ(doc["ok"], true);  // "warn" does not fail
}

TEST(Report, MarkdownEscapesDetailsOnly) {
  auto r = sample_report();
  // In the detail the pipe becomes a slash and the newline a space, so "first | line\nsecond"
  // reads "first / line second". The name keeps its pipe as it is. The second line is put together
  // from os, arch, version and webview of the info.
  EXPECT_EQ(report_markdown_text(r),
            "# brisklet self-test\n\n"
            "Linux x86_64 \u00B7 app 1.2.3 \u00B7 webview 2.44\n\n"
            "| | Check | Detail | ms |\n|---|---|---|---|\n"
            "| \u2705 | A | B | first / line second | 12 |\n"
            "| \u26A0\uFE0F | Picture | no card window | 0 |\n");
  // The capitalised status still gets the cross in the table, though any_failed does not count it
  // as a failure.
  r.checks.push_back({1, "FAIL", "x", "y"});
  EXPECT_TRUE(report_markdown_text(r).ends_with("| \u274C | x | y | 1 |\n"));
}

TEST(Report, OnlyExactFailFailsTheRun) {
  std::vector<CheckRow> rows{{0, "pass", "a", ""}, {0, "warn", "b", ""}, {0, "FAIL", "c", ""}};
  EXPECT_FALSE(any_failed(rows));
  rows.push_back({0, "fail", "d", ""});
  EXPECT_TRUE(any_failed(rows));
  // A start one second in the future gives 0. An unsigned difference would otherwise wrap to a
  // huge number.
  EXPECT_EQ(elapsed_ms(Clock::now() + std::chrono::seconds(1), Clock::now()), 0u);
}

TEST(Report, FilesExistBeforeTheFirstRowAndFollowEveryRow) {
  TempFolder tmp;
  SelftestReport r;
  // Neither this folder nor its parent exists yet, so write_report has to create both levels.
  r.folder = tmp.path / "deeper";
  r.info = {{"os", "Linux"}};
  ASSERT_TRUE(write_report(r));
  auto doc = nlohmann::json::parse(read(r.folder / "report.json"));
  EXPECT_TRUE(doc["checks"].empty());
  EXPECT_EQ(doc["ok"], true);
  EXPECT_TRUE(read(r.folder / "report.md").ends_with("|---|---|---|---|\n"));
  // record adds the row and writes both files again by itself; the test reads them back without
  // another write_report.
  record(r, "Broken", Clock::now(), fail_with("it broke"));
  doc = nlohmann::json::parse(read(r.folder / "report.json"));
  ASSERT_EQ(doc["checks"].size(), 1u);
  EXPECT_EQ(doc["checks"][0]["status"], "fail");
  EXPECT_EQ(doc["ok"], false);
}

// Each report file is replaced whole: a reader that opened the previous one keeps reading
// it as it was (here a second name of it), and no temporary file stays behind.
TEST(Report, FilesAreReplacedWholeNeverRewrittenInPlace) {
  TempFolder tmp;
  SelftestReport r;
  r.folder = tmp.path;
  ASSERT_TRUE(write_report(r));
  for (const char* name : {"report.json", "report.md"})
    std::filesystem::create_hard_link(tmp.path / name, tmp.path / (std::string(name) + ".seen"));
  // Each report and its ".seen" link are two names of one file on disk. Writing in place would
  // change the text under both names; putting a new file under the first name leaves the old text
  // reachable through the second.
  const auto json_before = read(tmp.path / "report.json");
  const auto md_before = read(tmp.path / "report.md");
  record(r, "Broken", Clock::now(), fail_with("it broke"));
  EXPECT_EQ(read(tmp.path / "report.json.seen"), json_before);
  EXPECT_EQ(read(tmp.path / "report.md.seen"), md_before);
  EXPECT_NE(read(tmp.path / "report.json"), json_before);
  EXPECT_NE(read(tmp.path / "report.md").find("it broke"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report.json", "report.json.seen", "report.md",
                                             "report.md.seen"}));
}

TEST(Report, AReportThatCannotBeWrittenFailsTheRun) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp.path);
  // A regular file standing where the folder should be makes the write fail for every user, even
  // one whom permission bits would not stop.
  std::ofstream(tmp.path / "file") << "x";
  SelftestReport r;
  r.folder = tmp.path / "file";  // a file, not a folder
  record(r, "Fine", Clock::now(), std::string("ok"));
  // The check itself passed. The failed write is kept apart in write_error, and run_failed takes
  // both into account.
  EXPECT_FALSE(any_failed(r.checks));
  ASSERT_TRUE(r.write_error.has_value());
  EXPECT_TRUE(run_failed(r));
}

TEST(FolderArgument, Table) {
  // An empty optional means no self-test was asked for. The flag without a folder gives the
  // default, and a following "--" option is not taken as the folder, though a lone "-" is. With
  // the flag given twice, the first one counts.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> folder;
  } cases[] = {
      {{"brisklet"}, std::nullopt},
      {{"brisklet", "--selftest"}, "selftest-out"},
      {{"brisklet", "--selftest", "--verbose"}, "selftest-out"},
      {{"brisklet", "--selftest", "-"}, "-"},
      {{"brisklet", "--selftest", "out/a", "--selftest", "b"}, "out/a"},
      // Would put "notes" and "sync" beside the user's own files.
      {{"brisklet", "--selftest", ""}, "selftest-out"},
      {{"brisklet", "--selftest", "."}, "selftest-out"},
      {{"brisklet", "--selftest", "./"}, "selftest-out"},
      {{"brisklet", "--selftest", std::filesystem::current_path().string()}, "selftest-out"},
  };
  for (const auto& c : cases) {
    auto got = output_dir_arg(c.args);
    // Stops on a mismatch, so that below, when there is a result, the expected folder is known to
    // be there too.
    ASSERT_EQ(got.has_value(), c.folder.has_value()) << c.args.size();
    if (got) {
      EXPECT_EQ(got->string(), *c.folder);
    }
  }
}

TEST(PageEvents, WaitsTakeOneEntryEachAndOnlyTheirName) {
  // The mode and the list of events are shared by the whole process, so the empty list expected at
  // the end also relies on no other test leaving events behind.
  set_output_dir("selftest-out");  // events are recorded only in self-test mode
  record_event("marked");
  record_event("text");
  record_event("marked");
  EXPECT_TRUE(wait_event("marked", std::chrono::milliseconds(0)));
  EXPECT_TRUE(wait_event("marked", std::chrono::milliseconds(0)));
  // Both "marked" entries are used up by the two waits above, so this one runs out its 150 ms. The
  // "text" entry between them was neither matched nor dropped, and take_event still finds it.
  EXPECT_FALSE(wait_event("marked", std::chrono::milliseconds(150)));
  EXPECT_TRUE(take_event("text"));
  EXPECT_TRUE(lock_events()->names.empty());
}

TEST(LogFile, Verdicts) {
  // "client-" is only a beginning: secrets are looked for as parts of the text, so "token
  // client-3" below is caught by it.
  const std::vector<std::string> secrets{"probe-bearer-x", "client-", "How does", "eyJ.tok.sig"};
  EXPECT_TRUE(judge_log_text("/l/b.log", "brisklet starting\nask: answered\n", secrets, true));
  // With true as the last argument an ask line is required besides the start; with false, as in
  // the next check, the start is enough.
  EXPECT_EQ(judge_log_text("/l/b.log", "brisklet starting\n", secrets, true).error(),
            "/l/b.log lacks the start or the ask lines");
  EXPECT_EQ(*judge_log_text("/l/b.log", "a starting\nb\n", secrets, false),
            "/l/b.log (2 lines, no token or question in it)");
  // Each text has its start line, so the leak alone can fail it. The leak sits on a last line
  // without a newline, which must be searched too. The error names the file but does not repeat
  // what was found.
  for (std::string_view leak : {"Bearer probe-bearer-x", "token client-3", "How does it fly", "jwt eyJ.tok.sig"})
    EXPECT_EQ(judge_log_text("/l/b.log", std::string("starting\n") + std::string(leak), secrets, false)
                  .error(),
              "/l/b.log holds a token or a question")
        << leak;
}

TEST(Steps, WaitingStepsStayOutAndQuickModeJumpsToTheLogCheck) {
  auto noop = [](CheckContext&) { return Flow::Next; };
  // The second field says what a step waits for, and a filled one keeps "b" out of both runs. The
  // flag on "c" marks where quick mode jumps: "a" and "c" run, "d" is skipped, and the log check
  // still follows.
  std::vector<CheckStep> steps{{"a", "", noop},           {"b", "the ask", noop},
                               {"c", "", noop, true},     {"d", "", noop},
                               {"Log file", "", noop}};
  auto names = [](const std::vector<const CheckStep*>& in) {
    std::string out;
    for (auto* s : in) out += std::string(s->name) + ",";
    return out;
  };
  EXPECT_EQ(names(steps_in_run(steps, false)), "a,c,d,Log file,");
  EXPECT_EQ(names(steps_in_run(steps, true)), "a,c,Log file,");
  // The shipped table ends with the log check, and no waiting step is in the run.
  auto shipped = steps_in_run(main_steps(), true);
  // back() on an empty vector is undefined, so the test must stop here if no step is left.
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(shipped.back()->name, "Log file");
  for (auto* s : shipped) EXPECT_TRUE(s->waits_for.empty()) << s->name;
}

TEST(Tools, CardDrawnNeedsStepsAndAFinishedStream) {
  using nlohmann::json;
  // Four refusals: no state at all, still streaming, no streaming key, and no steps. A missing key
  // counts as unfinished.
  EXPECT_FALSE(card_drawn_in(std::nullopt));
  EXPECT_FALSE(card_drawn_in(json{{"steps", {1}}, {"streaming", true}}));
  EXPECT_FALSE(card_drawn_in(json{{"steps", {1}}}));
  EXPECT_FALSE(card_drawn_in(json{{"steps", json::array()}, {"streaming", false}}));
  // A title that is not a string becomes an empty one and does not spoil the result.
  auto drawn = card_drawn_in(json{{"steps", {1, 2}}, {"streaming", false}, {"title", 7}});
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->steps, 2u);
  EXPECT_EQ(drawn->title, "");
  EXPECT_EQ(debug_json(std::nullopt), "None");
  // The text follows the form of Rust's Debug output, type names included, and quotes inside a
  // string are escaped.
  EXPECT_EQ(debug_json(json{{"a", {true, "x\"y"}}}), "Some(Object {\"a\": Array [Bool(true), String(\"x\\\"y\")]})");
}

TEST(Tools, BluePixelsAndTheStroke) {
  // Four whole RGBA pixels and three bytes of a fifth. Only the pure blue one counts. The cut-off
  // pixel also begins 0, 0, 255, so counting it would give 2 and would mean reading past the end.
  std::vector<std::uint8_t> px{0, 0, 255, 255,  0, 0, 120, 255,  180, 100, 220, 255,
                               200, 240, 255, 255,  0, 0, 255};
  EXPECT_EQ(blue_pixels(px), 1u);
  // The arguments are centre and radius across, then centre and radius down, for a 1512 by 982
  // screen. Neither cap applies: 0.12 * 1512 = 181.44 is below 190 and 0.09 * 982 = 88.38 is below
  // 100.
  auto stroke = mark_stroke(0.34 * 1512, std::min(0.12 * 1512, 190.0), 0.42 * 982, std::min(0.09 * 982, 100.0));
  ASSERT_EQ(stroke.size(), 45u);
  EXPECT_NEAR(0.34 * 1512, 514.08, 1e-9);
  EXPECT_NEAR(stroke[0].x, 514.08 + 181.44 * std::cos(-0.5), 1e-9);
  // The stroke runs 1.08 turns from the angle -0.5, so its end passes its beginning, and the last
  // point is also shifted 2 to the right, where the first has no shift.
  EXPECT_NEAR(stroke[44].x, 514.08 + 181.44 * std::cos(2 * 3.141592653589793 * 1.08 - 0.5) + 2, 1e-9);
}

TEST(Tools, TextsAndRoles) {
  // Counts characters, not bytes: these three letters take six bytes in UTF-8. Cutting after two
  // must not split a letter.
  EXPECT_EQ(char_count("\u00e9\u00e8\u00ea"), 3u);
  EXPECT_EQ(cut_chars("\u00e9\u00e8\u00ea", 2), "\u00e9\u00e8");
  // A carriage return with its newline makes one separator, not two.
  EXPECT_EQ(flatten_lines("a\nb\r\nc"), "a / b / c");
  EXPECT_TRUE(follow_up_roles("user", "assistant", "user"));
  EXPECT_FALSE(follow_up_roles("user", "user", "assistant"));
  EXPECT_FALSE(follow_up_roles("User", "assistant", "user"));
  // The entry whose role is a number is passed over and the others keep their order. A "messages"
  // value that is no array gives an empty list.
  nlohmann::json body = {{"messages", {{{"role", "user"}}, {{"role", 3}}, {{"role", "assistant"}}}}};
  EXPECT_EQ(message_roles(body), (std::vector<std::string>{"user", "assistant"}));
  EXPECT_TRUE(message_roles(nlohmann::json{{"messages", "x"}}).empty());
}

TEST(Tools, WindowAreaIsCutToTheScreen) {
  platform::ScreenArea screen{0, 0, 1920, 1080};
  // The frame is scaled first and cut afterwards: 400x300 at scale 2 is 800x600.
  auto whole = window_area({0, 0, 400, 300}, 2.0, screen);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (platform::ScreenArea{0, 0, 800, 600}));
  // Right edge 1800 + 400 = 2200 is cut to 1920, leaving 120; bottom edge 1000 + 300 = 1300 is cut
  // to 1080, leaving 80.
  auto part = window_area({1800, 1000, 400, 300}, 1.0, screen);
  ASSERT_TRUE(part);
  EXPECT_EQ(*part, (platform::ScreenArea{1800, 1000, 120, 80}));
  // Starts right of the screen's edge at 1920, so nothing is left and the result is empty rather
  // than an area of size zero.
  EXPECT_FALSE(window_area({3000, 0, 100, 100}, 1.0, screen));
}

// Monitor frames come from the framework in the screen's own pixels; window frames are
// logical. Two monitors side by side at scale 2: 3840 × 2160 pixels each, 1920 × 1080 points.
TEST(Units, MonitorFramesArePhysicalAndWindowFramesLogical) {
  const std::vector<framework::MonitorInfo> monitors = {
      {{0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 2.0, true},
      {{3840, 0, 3840, 2160}, {3840, 0, 3840, 2160}, 2.0, false},
  };
  EXPECT_EQ(monitor_info(monitors[1]),
            nlohmann::json::parse(R"({"position":[3840,0],"scale":2.0,"size":[3840,2160]})"));
  // The frame goes over unscaled, since both sides already count physical pixels.
  EXPECT_EQ(capture_frame(monitors[1].frame), (capture::Frame{3840, 0, 3840, 2160}));

  // Window and monitor must be compared in the same units: at scale 2 the second monitor begins at
  // 3840 / 2 = 1920 points, so a window at x 2000 lies on it. A scale of 0 and an empty monitor
  // list both fall back to 1.
  struct Case {
    std::vector<framework::MonitorInfo> monitors;
    framework::Rect window;  // logical
    double scale;
  } cases[] = {
      {monitors, {100, 100, 400, 300}, 2.0},
      {monitors, {2000, 100, 400, 300}, 2.0},  // on the second monitor
      {{{{0, 0, 1920, 1080}, {}, 1.0, true}, {{1920, 0, 1920, 1080}, {}, 1.0, false}},
       {2000, 100, 400, 300}, 1.0},
      {monitors, {5000, 5000, 10, 10}, 2.0},  // on none: the primary one's
      {{{{0, 0, 1920, 1080}, {}, 0.0, true}}, {100, 100, 40, 30}, 1.0},  // no scale: 1
      {{}, {0, 0, 10, 10}, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scale_at_frame(c.monitors, c.window), c.scale) << c.window.x;
  // The position is scaled along with the size, so x 2000 becomes 4000.
  EXPECT_EQ(physical_frame({2000, 100, 400, 300}, 2.0), (framework::Rect{4000, 200, 800, 600}));
}

TEST(Tools, HalvedAndRuledPictures) {
  // Four grey pixels in a 2 by 2 square become their mean: (0 + 100 + 200 + 100) / 4 = 100, with
  // alpha still 255.
  platform::Picture p{2, 2, {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 100, 100, 100, 255}};
  auto half = halve(p);
  ASSERT_EQ(half.width, 1u);
  EXPECT_EQ(half.rgba, (std::vector<std::uint8_t>{100, 100, 100, 255}));
  auto ruled = ruled_screen(1440, 900);
  int lines = 0;
  // y * 1440 * 4 is the offset of the first byte of row y, at four bytes a pixel. The comparison
  // adds 1 for each row whose first pixel has 210 there, so this counts the horizontal lines.
  for (std::uint32_t y = 0; y < 900; ++y) lines += ruled.rgba[y * 1440 * 4] == 210;
  EXPECT_EQ(lines, 19);
}

}  // namespace
