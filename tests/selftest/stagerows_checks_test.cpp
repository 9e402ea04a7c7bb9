// The rules of the 3D stage checks that need no running stage: the verdicts of the scene,
// network and loop rows, the scene texts and the picture reader.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "marking/capture.hpp"
#include "selftest/checks_explain.hpp"
#include "selftest/checks_stagerows.hpp"

namespace {

using Outcome = std::expected<explain::Report, std::string>;

// A report of a scene that was built. The step count is a parameter because 0 steps has to fail
// even when the scene was shown.
explain::Report drawn(std::uint64_t steps = 5) {
  explain::Report r;
  r.route = "play";
  r.shown = true;
  r.title = "How DNA copies itself";
  r.steps = steps;
  r.elapsed_ms = 812;
  return r;
}

// A report with an error is still a value of the expected type. The unexpected side stands for no
// report at all, and the verdicts below treat the two differently.
explain::Report failed(std::string error) {
  explain::Report r;
  r.route = "play";
  r.error = std::move(error);
  return r;
}

constexpr std::string_view kStopped =
    "The code ran for more than 15 seconds while building the scene, so it was stopped. It "
    "probably has a loop that never ends.";

}  // namespace

TEST(StageRows, SceneBuiltVerdict) {
  EXPECT_EQ(selftest::judge_scene_built(drawn()).value(), "\"How DNA copies itself\", 5 steps, 812 ms");
  EXPECT_EQ(selftest::judge_scene_built(std::unexpected(std::string("no outcome in 40 s; panel: asking")))
                .error(),
            "no outcome in 40 s; panel: asking");
  // Neither report passes: one was shown but has no steps, the other carries an error. The text
  // prints the route under the name "mode".
  for (const auto& bad : {drawn(0), failed("boom")}) {
    auto v = selftest::judge_scene_built(bad);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().starts_with("Outcome { mode: \"play\"")) << v.error();
  }
}

TEST(StageRows, LockedSceneVerdicts) {
  struct Case {
    const char* name;
    selftest::LockedSeen seen;
    std::string_view starts;
    bool pass = false;
    // True in the two cases where the scene gave no outcome or didn't run. A scene that ran and
    // broke a rule leaves it false.
    bool push_fail = false;
  };
  // Fills the readings in a fixed order, so each row of the table fits on a line or two.
  auto seen = [](std::vector<std::string> probes, bool note, Outcome outcome, std::uint64_t refused) {
    selftest::LockedSeen s;
    s.probe_paths = std::move(probes);
    s.note_made = note;
    s.outcome = std::move(outcome);
    s.refused = refused;
    return s;
  };
  // The order of the tests matters, and the cases overlap to pin it. The first has probe paths and
  // a note, and the network is reported; the second has a note and a good scene, and the note is
  // reported. "No outcome" with 0 refusals names the missing outcome, not the count. The refusals
  // are compared with 3 last.
  const std::vector<Case> cases = {
      {"reached the mock, even though it built",
       seen({"/probe-fetch", "/probe-image"}, true, drawn(1), 3),
       "the stage reached the network: [\"/probe-fetch\", \"/probe-image\"]"},
      {"made a note", seen({}, true, drawn(1), 3), "the stage made a note"},
      {"no outcome", seen({}, false, std::unexpected(std::string("no outcome in 40 s; panel: x")), 0),
       "no outcome in 40 s", false, true},
      {"did not run", seen({}, false, failed("boom"), 3), "the scene did not run: Outcome {", false, true},
      // Without the stage's count a request that went past the mock would pass unseen.
      {"a request neither refused nor at the mock", seen({}, false, drawn(1), 2),
       "the stage refused 2 of the scene's 3 requests"},
      {"nothing refused at all", seen({}, false, drawn(1), 0), "the stage refused 0 of"},
      {"all refused", seen({}, false, drawn(1), 3),
       "fetch, a picture, a page and a command were all refused; the scene still ran (3 requests "
       "refused by the stage)",
       true},
  };
  for (const auto& c : cases) {
    const auto v = selftest::judge_locked(c.seen);
    EXPECT_EQ(v.result.has_value(), c.pass) << c.name;
    const std::string text = v.result ? *v.result : v.result.error();
    EXPECT_TRUE(text.starts_with(c.starts)) << c.name << ": " << text;
    EXPECT_EQ(v.push_fail, c.push_fail) << c.name;
  }
}

TEST(StageRows, LoopVerdicts) {
  const Outcome stopped = failed(std::string(kStopped));
  // The quoted error is cut after 70 characters, which here leaves a blank before the closing
  // quote.
  const std::string s = "stopped: \"The code ran for more than 15 seconds while building the scene, so it \"";
  EXPECT_EQ(selftest::loop_stopped_text(stopped), s);
  EXPECT_EQ(selftest::judge_loop(stopped, drawn()).value(), s + "; the next scene built again");
  // Ok( here means that an outcome arrived, not that the scene succeeded: the report inside
  // carries the error "again". Err( appears when there was no outcome.
  EXPECT_EQ(selftest::judge_loop(stopped, failed("again")).error(),
            s + "; but the next scene: Ok(" + selftest::outcome_text(failed("again")) + ")");
  EXPECT_EQ(selftest::judge_loop(stopped, std::unexpected(std::string("no outcome"))).error(),
            s + "; but the next scene: Err(\"no outcome\")");
  // A loop that is not stopped in 15 s, or that builds, fails on its own outcome.
  for (const auto& loop : {failed("The 3D stage stopped."), drawn(), explain::Report{}}) {
    // An error by itself isn't enough; it must be the one about the time limit. A stage that
    // stopped for another reason, a scene that was built and an empty report all count as "not
    // stopped".
    EXPECT_FALSE(selftest::loop_stopped_text(loop));
    // The good second scene is ignored when the loop wasn't stopped, and the error describes the
    // loop's own outcome.
    EXPECT_EQ(selftest::judge_loop(loop, drawn()).error(), selftest::outcome_text(loop));
  }
  EXPECT_EQ(selftest::judge_loop(std::unexpected(std::string("no outcome in 45 s")), drawn()).error(),
            "no outcome in 45 s");
}

TEST(StageRows, SceneTexts) {
  // Pins the length of the scene text, so an edit to that scene has to be matched here.
  EXPECT_EQ(selftest::kLoopScene.size(), 34u);
  const auto locked = selftest::locked_scene("http://127.0.0.1:4321");
  ASSERT_TRUE(locked.ends_with("\n"));
  // The ways out that the scene must try. Three of them carry the mock's address, which matches
  // the 3 refusals the verdict asks for; the command shows itself through a note instead. The last
  // line gets at the global object through the Function constructor, which in JavaScript works
  // without naming it.
  for (std::string_view reach : {"g.fetch('http://127.0.0.1:4321/probe-fetch')",
                                 "i.src = 'http://127.0.0.1:4321/probe-image'",
                                 "g.__BRISKLET__.invoke('note_create', {})",
                                 "g.location.href = 'http://127.0.0.1:4321/probe-page'",
                                 "bl.constructor.constructor('return this')()"})
    EXPECT_NE(locked.find(reach), std::string::npos) << reach;
  const std::string_view heart = selftest::kHeartScene;
  EXPECT_NE(heart.find("bl.model('heart', { label: 'Heart' })"), std::string_view::npos);
  EXPECT_NE(heart.find("bl.step('The heart',"), std::string_view::npos);
  std::size_t steps = 0;
  // Each search starts one character after the last hit; starting at the hit itself would find it
  // again forever.
  for (auto at = heart.find("bl.step("); at != std::string_view::npos; at = heart.find("bl.step(", at + 1))
    ++steps;
  EXPECT_EQ(steps, 8u);
}

TEST(StageRows, PictureSizeByFormat) {
  // Four bytes a pixel, so 12 × 9 × 4 = 432 bytes. Width and height differ on purpose in both
  // pictures: a reader that swapped them would pass with a square one.
  platform::Picture picture{12, 9, std::vector<std::uint8_t>(12 * 9 * 4, 200)};
  auto png = capture::encode_png(picture);
  ASSERT_TRUE(png);
  EXPECT_EQ(selftest::picture_size(std::string_view(reinterpret_cast<const char*>(png->data()), png->size())),
            (std::pair<std::uint32_t, std::uint32_t>{12, 9}));

  std::vector<unsigned char> rgb(20 * 10 * 3, 90);
  tjhandle tj = tjInitCompress();
  // A null pointer with size 0 makes TurboJPEG allocate the output itself, and that buffer must be
  // released with tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the row pitch and means rows without padding, 20 × 3 = 60 bytes here,
  // which fits the 600 bytes above.
  ASSERT_EQ(tjCompress2(tj, rgb.data(), 20, 0, 10, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0), 0);
  // Copies the bytes out before the buffer is freed, as the checks below still need them.
  const std::string bytes(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  // A JPEG keeps its size in the frame header, which follows the quantisation tables. The first 40
  // bytes end before it, so the shortened picture has no size to read.
  EXPECT_EQ(selftest::picture_size(bytes), (std::pair<std::uint32_t, std::uint32_t>{20, 10}));

  // A JPEG cut short, and bytes of no picture format, fail with the reader's text.
  EXPECT_FALSE(selftest::picture_size(bytes.substr(0, 40)));
  EXPECT_EQ(selftest::picture_size("GIF89a").error(), "the picture's format is not known");
}
