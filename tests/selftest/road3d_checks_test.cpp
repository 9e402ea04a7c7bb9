// The rules of the 3D road's checks that need no running application: request kinds, the
// count of ready-made models, and each row's verdict on what it saw.
#include <gtest/gtest.h>

#include "selftest/checks_road3d.hpp"

using nlohmann::json;

namespace {

// A report that passes the hand-over as it stands. Tests choose another route or change one field
// to reach the other verdicts.
explain::Report drawn(std::string route = "hq") {
  explain::Report r;
  r.route = std::move(route);
  r.shown = true;
  r.title = "How DNA copies itself";
  r.steps = 5;
  return r;
}

selftest::MockRequest request(std::string path) { return {std::move(path), {}, json()}; }

// Bullets stand before, in and after the model list. Counting them all would give 6; only the 3
// between its heading and the next one are models.
const std::string kSystem =
    "You turn something…\n\n# Rules\n- keep it short\n- no fences\n\n# Ready-made models\n\n"
    "bl.model(name) builds one of these.\n- dna (DNA): a helix\n- heart (Heart): a heart\n"
    "- atom (Atom): an atom\n\n# Flat diagrams\n- not a model\n";

// The defaults make a request that passes. The prompt sits in the text of the first block of a
// system array, not in a plain string.
json hq_body(int max_tokens = 32000, const std::string& system = kSystem) {
  return {{"max_tokens", max_tokens}, {"system", json::array({{{"type", "text"}, {"text", system}}})}};
}

}  // namespace

TEST(Road3dChecks, RequestKindsAndModelRequests) {
  EXPECT_EQ(selftest::path_kind("/v1/claude/messages?kind=hq_3d"), "hq_3d");
  EXPECT_EQ(selftest::path_kind("/v1/claude/messages?kind=hq_3d_repair"), "hq_3d_repair");
  EXPECT_EQ(selftest::path_kind("/v1/claude/messages"), "");
  // The value runs from the first "kind=" up to the next one, and the "&" between them stays in
  // it. It is not split as a query string would be.
  EXPECT_EQ(selftest::path_kind("/x?kind=a&kind=b"), "a&");
  const std::vector<selftest::MockRequest> log{request("/v1/claude/messages?kind=notebook"),
                                               request("/v1/me"),
                                               request("/v1/claude/messages?kind=hq_3d")};
  // The request without a kind is left out, and the rest keep the order in which they came.
  EXPECT_EQ(selftest::model_kinds(log), (std::vector<std::string>{"notebook", "hq_3d"}));
  EXPECT_EQ(selftest::kinds_text({"notebook", "hq_3d"}), "[\"notebook\", \"hq_3d\"]");
}

// The hand-over's detail counts the entries of the list, not every line of the text.
TEST(Road3dChecks, ReadyMadeModelsAreTheLinesOfTheirList) {
  EXPECT_EQ(selftest::ready_made_count(kSystem), 3u);
  EXPECT_EQ(selftest::ready_made_count("no list here\n- a\n"), 0u);
  // The last entry counts even though no newline ends it.
  EXPECT_EQ(selftest::ready_made_count("x\n# Ready-made models\n- a: b"), 1u);
  EXPECT_TRUE(selftest::lists_model(kSystem, "heart"));
  EXPECT_TRUE(selftest::lists_model("\n# Ready-made models\n- heart: Heart.\n", "heart"));
  // The name must match as a whole, followed by a bracket or a colon as above, so "hearts" does
  // not stand for "heart". In the next check the entry is right but under another heading.
  EXPECT_FALSE(selftest::lists_model("\n# Ready-made models\n- hearts: Hearts.\n", "heart"));
  EXPECT_FALSE(selftest::lists_model("\n# Rules\n- heart (Heart): no\n", "heart"));
}

TEST(Road3dChecks, HandoverVerdicts) {
  // The hand-over that passes: the notebook request comes first, then hq_3d, and the card is no
  // longer visible. The cases below each change one thing in a copy of it.
  selftest::Handover good;
  good.kinds = {"notebook", "hq_3d"};
  good.hq_body = hq_body();
  good.card_visible = 0;
  auto passed = selftest::judge_handover(drawn(), good);
  ASSERT_TRUE(passed) << passed.error();
  EXPECT_EQ(*passed,
            "card, then hq_3d with the 3D instructions and 3 models; \"How DNA copies itself\", 5 steps");

  struct Case {
    const char* name;
    std::function<void(selftest::Handover&, explain::Report&)> change;
    std::string failure_start;
  };
  // Only the beginning of each failure is compared, as the rest depends on details such as the
  // prompt's length. The case that sets card_never_asked leaves the visible count at 0, which
  // shows that a closed card is not enough when it was never asked for.
  const std::vector<Case> cases = {
      {"words first", [](auto& h, auto&) { h.kinds = {"other", "hq_3d"}; },
       "requests: [\"other\", \"hq_3d\"]"},
      {"no 3D ask", [](auto& h, auto&) { h.kinds = {"notebook"}; }, "requests: [\"notebook\"]"},
      {"16000 tokens", [](auto& h, auto&) { h.hq_body = hq_body(16000); },
       "the 3D request: max_tokens 16000, prompt "},
      {"no model list", [](auto& h, auto&) { h.hq_body = hq_body(32000, "short"); },
       "the 3D request: max_tokens 32000, prompt 5 chars"},
      {"card still shown", [](auto& h, auto&) { h.card_visible = 1; }, "the card stayed open"},
      {"card never asked", [](auto& h, auto&) { h.card_never_asked = true; }, "the card stayed open"},
      {"not drawn", [](auto&, auto& r) { r.shown = false; }, "Outcome { mode: \"hq\", ok: false"},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, so a change cannot reach the next one.
    auto h = good;
    auto r = drawn();
    c.change(h, r);
    const auto judged = selftest::judge_handover(r, h);
    ASSERT_FALSE(judged) << c.name;
    EXPECT_TRUE(judged.error().starts_with(c.failure_start)) << c.name << ": " << judged.error();
  }
  // ended_undrawn picks out the failures in which the drawing was not shown. A card left open is a
  // failure of another sort and must give false.
  EXPECT_TRUE(selftest::ended_undrawn(selftest::judge_handover(
                                          [] { auto r = drawn(); r.shown = false; return r; }(), good),
                                      true));
  EXPECT_FALSE(selftest::ended_undrawn(std::unexpected(std::string("the card stayed open")), true));
}

TEST(Road3dChecks, RepairVerdicts) {
  // The two repairs differ in effort and length. After a cut-off answer the question is asked
  // again at low effort with one message; after a build error three messages go out at medium
  // effort, since the code and the error are sent along.
  const json low = {{"output_config", {{"effort", "low"}}}, {"messages", json::array({1})}};
  const json medium = {{"output_config", {{"effort", "medium"}}}, {"messages", json::array({1, 2, 3})}};
  EXPECT_EQ(*selftest::judge_cut(drawn(), low), "max_tokens, asked again at effort low, built");
  EXPECT_EQ(selftest::judge_cut(drawn(), medium).error(), "asked again at effort medium");
  EXPECT_EQ(selftest::judge_cut(drawn(), std::nullopt).error(), "no second request");

  auto broken = drawn();
  broken.first_build_error = "TypeError: bl.noSuchThing is not a function";
  EXPECT_EQ(*selftest::judge_broken(broken, medium),
            "\"TypeError: bl.noSuchThing is not a function\" sent back with the code, fixed and built");
  // The build error is there, but one message cannot carry the code back, so the row fails. The
  // next check is the reverse: three messages but no first error.
  EXPECT_EQ(selftest::judge_broken(broken, low).error(),
            "1 messages, first error Some(\"TypeError: bl.noSuchThing is not a function\")");
  EXPECT_EQ(selftest::judge_broken(drawn(), medium).error(), "3 messages, first error None");
  // With the drawing not shown, the verdict is an undrawn ending even though the repair request
  // was right.
  broken.shown = false;
  EXPECT_TRUE(selftest::ended_undrawn(selftest::judge_broken(broken, medium), false));
}

TEST(Road3dChecks, FallBackFlatAndSavedVerdicts) {
  const std::string notice(explain::kDailyLimitNotice);
  auto scene = drawn("scene");
  // Three things must hold together: the route "scene", exactly these two requests in this order,
  // and the daily limit notice.
  EXPECT_EQ(*selftest::judge_daily_limit(scene, {"hq_3d", "explain"}, notice),
            "the quick drawing, 5 steps, with \"You've used today's 3D ask. It resets at…\"");
  // A repeated request, a missing one and one with an empty kind each fail, and the message must
  // list the kinds as they were seen.
  for (const auto& kinds : std::vector<std::vector<std::string>>{
           {"hq_3d", "explain", "explain"}, {"hq_3d"}, {"hq_3d", "", "explain"}}) {
    const auto judged = selftest::judge_daily_limit(scene, kinds, notice);
    ASSERT_FALSE(judged);
    EXPECT_NE(judged.error().find("; requests " + selftest::kinds_text(kinds)), std::string::npos);
  }
  EXPECT_FALSE(selftest::judge_daily_limit(scene, {"hq_3d", "explain"}, "another notice"));
  EXPECT_FALSE(selftest::judge_daily_limit(drawn("hq"), {"hq_3d", "explain"}, notice));

  EXPECT_EQ(*selftest::judge_flat(drawn("hq-flat")), "\"How DNA copies itself\", 5 steps");
  EXPECT_FALSE(selftest::judge_flat(drawn("scene")));

  // Opening a saved drawing passes only with no model request and with the saved line seen. One
  // request, or a missing line, fails and is reported with both values.
  EXPECT_TRUE(selftest::judge_saved_again(drawn("saved"), 0, true));
  EXPECT_TRUE(selftest::judge_saved_again(drawn("saved"), 1, true).error().ends_with("; 1 requests; saved line true"));
  EXPECT_TRUE(selftest::judge_saved_again(drawn("saved"), 0, false).error().ends_with("; 0 requests; saved line false"));

  // This verdict takes the report alone, so it says nothing about requests made on the way.
  EXPECT_EQ(*selftest::judge_history_open(drawn("saved")), "\"How DNA copies itself\", 5 steps, drawn again");
}
