// The 3D stage checks. Every scene is played through the real explain views, as an answer
// that arrived from the model would be, and the result is read from the explain state, the
// stage's own picture of its card, the mock's request log, the notes and the stage's count
// of the requests it refused.
#include "selftest/checks_stagerows.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "asking/stage.hpp"
#include "base/selftest_mode.hpp"
#include "framework/app.hpp"
#include "notes/notes_store.hpp"
#include "selftest/checks_explain.hpp"
#include "selftest/mock_replies.hpp"
#include "selftest/report.hpp"
#include "selftest/tools.hpp"

namespace selftest {

using namespace std::chrono_literals;

// The text goes to the stage as JavaScript. `middle` falls back to the whole model's centre and
// the labels are guarded by `bl.get`, so a part name the model lacks costs a label or a precise
// path end there, not the scene. `beat` starts at 0, so the heart holds still until the step 'Out
// to the body' raises it to 1; from then on the scale swings between 1 and 1.035.
const std::string_view kHeartScene =
    R"(// How the heart pumps blood: two pumps side by side, one to the lungs, one to the body.
// Oxygen-poor blood is blue, oxygen-rich blood is red; the dots run the way blood flows.
bl.title('How the heart pumps blood');
bl.floor({ size: 7, y: -2.6 });
const heart = bl.model('heart', { label: 'Heart' });
const whole = new THREE.Box3().setFromObject(heart).getCenter(new THREE.Vector3());
// The middle of one of the model's parts, as a point; the heart's middle when it has none.
function middle(name) {
  const part = bl.get(name);
  if (!part) return [whole.x, whole.y, whole.z];
  const c = new THREE.Box3().setFromObject(part).getCenter(new THREE.Vector3());
  return [c.x, c.y, c.z];
}
function above(p, dy) {
  return [p[0], p[1] + dy, p[2]];
}
const vena = middle('vena cava');
const ra = middle('right atrium');
const rv = middle('right ventricle');
const pa = middle('pulmonary artery');
const la = middle('left atrium');
const lv = middle('left ventricle');
const ao = middle('aorta');
const lungs = above(pa, 1.6);
const body = above(ao, 1.6);
const BLUE = 0x3d5a80, RED = 0xd1495b;
const paths = {
  intoRight: bl.flow(vena, ra, { colour: BLUE, count: 8 }),
  rightDown: bl.flow(ra, rv, { colour: BLUE, count: 6 }),
  toLungs: bl.flow(rv, lungs, { colour: BLUE, count: 10 }),
  fromLungs: bl.flow(lungs, la, { colour: RED, count: 10 }),
  leftDown: bl.flow(la, lv, { colour: RED, count: 6 }),
  toBody: bl.flow(lv, body, { colour: RED, count: 10 }),
};
function show(...names) {
  for (const [name, group] of Object.entries(paths)) group.visible = names.includes(name);
}
for (const [part, text] of [['right atrium', 'Right atrium'], ['right ventricle', 'Right ventricle'],
  ['left atrium', 'Left atrium'], ['left ventricle', 'Left ventricle'], ['aorta', 'Aorta']]) {
  if (bl.get(part)) bl.label(part, text);
}
bl.center();
let beat = 0;
bl.step('The heart', 'A muscle the size of a fist: two pumps side by side.', () => show(), { view: 'front' });
bl.step('Blood comes back', 'Used, oxygen-poor blood from the body enters the right atrium.', () => show('intoRight'), { focus: 'right atrium' });
bl.step('Down to the right ventricle', 'The right atrium squeezes it down into the right ventricle.', () => show('intoRight', 'rightDown'), { focus: 'right ventricle' });
bl.step('Off to the lungs', 'The right ventricle pumps it through the pulmonary artery to the lungs.', () => show('rightDown', 'toLungs'), { view: 'angle' });
bl.step('Back with oxygen', 'Blood full of oxygen returns from the lungs into the left atrium.', () => show('fromLungs'), { focus: 'left atrium' });
bl.step('The strongest chamber', 'The left ventricle fills; its thick wall makes it the strongest pump.', () => show('fromLungs', 'leftDown'), { focus: 'left ventricle' });
bl.step('Out to the body', 'It pushes the blood into the aorta and on to the whole body.', (t) => {
  show('leftDown', 'toBody');
  beat = bl.lerp(0, 1, t);
}, { focus: 'aorta' });
bl.step('Both loops at once', 'Every beat, both sides pump together: to the lungs and to the body.', () => {
  show(...Object.keys(paths));
  beat = 1;
}, { view: 'angle' });
bl.animate((dt, time) => {
  heart.scale.setScalar(1 + 0.035 * beat * Math.max(0, Math.sin(time * 6)));
});
)";

namespace {

using Outcome = std::expected<explain::Report, std::string>;

// Without an output directory the pictures land in the current one, so the checks still run.
std::filesystem::path folder() {
  return selftest::output_dir().value_or(std::filesystem::path("."));
}

std::string in_quotes(std::string_view text) { return debug_quoted(text); }

// A scene played on the stage and its outcome.
Outcome play_3d(framework::App& app, std::string_view question, std::string_view scene,
                int seconds) {
  // Clearing comes first: the wait at the end must see this scene's outcome, not one left by the
  // scene before it.
  clear_explain_outcome(app);
  play_scene(app, question, scene, true);
  return wait_explain_outcome(app, seconds);
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> jpeg_size(
    std::string_view bytes) {
  // Decoded whole, so that a picture whose header is fine but whose data is not still fails;
  // the declared size is checked before a buffer for the pixels exists.
  constexpr std::uint64_t kMaxPixels = 64ull << 20;
  // From here on each branch assigns `out` instead of returning, so that the one tjDestroy at the
  // end releases the handle for all of them.
  tjhandle tj = tjInitDecompress();
  if (!tj) return std::unexpected(std::string("out of memory"));
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, sub = 0, space = 0;
  std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> out =
      std::unexpected(std::string());
  // The header alone gives the width and height. They are ints, so the product below is taken in
  // 64 bits, where it cannot overflow before it is compared.
  if (tjDecompressHeader3(tj, data, size, &w, &h, &sub, &space) != 0) {
    // Copied into a string at once, because the library keeps this text with the handle that is
    // about to be destroyed.
    out = std::unexpected(std::string(tjGetErrorStr2(tj)));
  } else if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kMaxPixels) {
    // The limit is 67,108,864 pixels: 8192x8192 is exactly that and still decodes, 8193x8192 does
    // not.
    out = std::unexpected(fmt::format("a picture of {}x{} pixels is too big to decode", w, h));
  } else {
    // Three bytes a pixel, and the pitch of 0 passed below means rows without padding, so the size
    // fits exactly. At the pixel limit the buffer takes 192 MiB.
    std::vector<unsigned char> px(std::size_t(w) * std::size_t(h) * 3);
    // The pixels are thrown away; only the return value counts. The library also returns nonzero
    // for damage it can read past, such as data that ends early, so a cut-off picture fails here.
    if (tjDecompress2(tj, data, size, px.data(), w, 0, h, TJPF_RGB, 0) != 0)
      out = std::unexpected(std::string(tjGetErrorStr2(tj)));
    else
      out = std::pair{std::uint32_t(w), std::uint32_t(h)};
  }
  tjDestroy(tj);
  return out;
}

// Sleeps, then, when the scene built, the stage's picture of its card and the window's.
void scene_pictures(CheckContext& c, bool card_picture, std::string_view card_file,
                    std::string_view window_row, std::string_view window_file) {
  // The outcome can be in before the card has finished drawing, so both pictures wait.
  std::this_thread::sleep_for(1500ms);
  if (card_picture) {
    const auto start = Clock::now();
    // A lambda, so that each early failure still ends in the one `record` call below with the same
    // start time.
    auto result = [&]() -> CheckResult {
      // An empty result carries no reason of its own; the stage keeps that apart, and the row's
      // text is empty when it has none.
      auto jpeg = stage::take_picture(c.app);
      if (!jpeg) return fail_with(stage::last_picture_problem().value_or(""));
      // Decoded before it is written, so a picture that does not decode leaves no new file behind.
      // The size in the row is whole KB, rounded down: 2047 bytes read as 1 KB.
      auto size = picture_size(*jpeg);
      if (!size) return fail_with(size.error());
      std::ofstream(folder() / card_file, std::ios::binary) << *jpeg;
      return fmt::format("{} {}x{}, {} KB", card_file, size->first, size->second,
                         jpeg->size() / 1024);
    }();
    record(c.report, "3D card picture (from the page)", start, result);
  }
  // A fresh start time keeps the card picture's work out of this row, which is taken even when the
  // card picture failed.
  const auto start = Clock::now();
  record_soft(c.report, window_row, start, window_picture(folder(), c.app, "stage", window_file));
}

// One scene row: "pass" or "fail" with the verdict; whether it built.
bool scene_row(CheckContext& c, std::string_view row, std::string_view question,
               std::string_view scene) {
  // Taken before the scene is played, so the row's time covers the whole wait of up to 40 seconds.
  const auto start = Clock::now();
  const auto verdict = judge_scene_built(play_3d(c.app, question, scene, 40));
  push_row(c.report, std::string(row), verdict ? "pass" : "fail",
           verdict ? *verdict : verdict.error(), start);
  // The caller takes pictures only on true; a scene that did not build has nothing to show.
  return verdict.has_value();
}

void locked_row(CheckContext& c) {
  // Notes, requests and refusals add up over the whole run, so each is read before the scene and
  // only the difference is judged. `log_before` is an index into the list model_requests returns,
  // so the later read has to go through the same function.
  const auto start = Clock::now();
  const std::size_t notes_before = notes::count_notes(c.app);
  const std::size_t log_before = model_requests(*c.mock.requests).size();
  const std::uint64_t refused_before = stage::refusals(c.app).count;

  LockedSeen seen;
  seen.outcome = play_3d(c.app, kLockedQuestion, locked_scene(c.mock.base_url), 40);
  // Time for a request that got out to arrive at the mock; read too early, the log would look
  // empty and the check would pass for nothing.
  std::this_thread::sleep_for(1500ms);
  // The content policy's reports and a refused navigation reach the stage on their own
  // time; a scene that ran waits a little longer for all of its requests to be counted.
  if (seen.outcome && seen.outcome->shown)
    poll_until(3s, [&] { return stage::refusals(c.app).count - refused_before >= kLockedRequests; });
  // Read again after the wait rather than assumed to be 3: it is lower when the wait ran out, and
  // the row reports the real number.
  seen.refused = stage::refusals(c.app).count - refused_before;
  seen.probe_paths = probe_paths(model_requests(*c.mock.requests), log_before);
  seen.note_made = notes::count_notes(c.app) != notes_before;

  // judge_locked sets `push_fail` only together with a failed result, which is what lets the
  // branch below read `error()` without a test.
  const auto verdict = judge_locked(seen);
  constexpr std::string_view kRow = "3D stage: no network, no commands";
  if (verdict.push_fail)
    push_row(c.report, std::string(kRow), "fail", verdict.result.error(), start);
  else
    record(c.report, kRow, start, verdict.result);
}

void loop_row(CheckContext& c) {
  const auto start = Clock::now();
  constexpr std::string_view kRow = "3D stage: a loop that never ends is stopped";
  // The 45 seconds must stay well above the stage's own 15-second stop, or the wait would give up
  // before the stop is reported.
  const auto loop = play_3d(c.app, kLoopQuestion, kLoopScene, 45);
  // Decides whether a second scene is played at all. Without a stop, judge_loop gets an empty
  // error as `next` and returns before it looks at it.
  const auto stopped = loop_stopped_text(loop);
  // The next scene is only played after a loop that was stopped.
  const auto result = stopped ? judge_loop(loop, play_3d(c.app, kDnaQuestion, kDnaScene, 40))
                              : judge_loop(loop, Outcome(std::unexpect, std::string()));
  push_row(c.report, std::string(kRow), result ? "pass" : "fail",
           result ? *result : result.error(), start);
}

// Keeps a scene that reported something, "Ok(...)", apart from a wait that ended in an error,
// "Err(...)", inside a longer failure text.
std::string debug_result(const Outcome& outcome) {
  return outcome ? fmt::format("Ok({})", outcome_text(*outcome))
                 : fmt::format("Err({})", in_quotes(outcome.error()));
}

}  // namespace

// Each reach has its own try and its own path ending, so one that is refused does not keep the
// next from being tried, and the mock's log tells which one arrived. The box and the step come
// last: they give the scene something to show, which proves the code ran to its end.
std::string locked_scene(std::string_view base_url) {
  const std::string probe = std::string(base_url) + "/probe";
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };
  line("bl.title('Locked');");
  // Outside any try: if this throws, the scene ends before its step and the row fails, instead of
  // passing because nothing was attempted.
  line("const g = bl.constructor.constructor('return this')();");
  // Doubled braces are fmt's escape for single ones; the lines that do not go through fmt::format
  // write them once. The catch on the promise takes a late refusal, the try an immediate one.
  line(fmt::format("try {{ g.fetch('{}-fetch').catch(() => {{}}); }} catch (e) {{}}", probe));
  line(fmt::format("try {{ const i = new g.Image(); i.src = '{}-image'; }} catch (e) {{}}", probe));
  // Not one of the kLockedRequests: a command that got through shows up as a new note, not in the
  // refusal count.
  line("try { Promise.resolve(g.__BRISKLET__.invoke('note_create', {})).catch(() => {}); } "
       "catch (e) {}");
  // The last of the reaches, since a navigation that succeeded would replace the page and whatever
  // still had to run in it.
  line(fmt::format("try {{ g.location.href = '{}-page'; }} catch (e) {{}}", probe));
  line("bl.part('box', new THREE.Mesh(new THREE.BoxGeometry(1, 1, 1), bl.mat(0x4a90d9)), "
       "{ label: 'Box' });");
  line("bl.step('Still here', 'The code ran, and reached nothing.', { focus: 'box' });");
  return out;
}

CheckResult judge_scene_built(const Outcome& outcome) {
  if (!outcome) return fail_with(outcome.error());
  // A scene can report itself shown with no step drawn; that counts as a failure too.
  if (!outcome->shown || outcome->steps == 0) return fail_with(outcome_text(*outcome));
  return fmt::format("{}, {} steps, {} ms", in_quotes(outcome->title), outcome->steps,
                     outcome->elapsed_ms);
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> picture_size(
    std::string_view bytes) {
  // The escape \x89 ends at the P because P is not a hex digit. A letter from A to F in its place
  // would be read as part of the number.
  if (bytes.starts_with("\x89PNG")) {
    auto png = decode_png(bytes);
    if (!png) return std::unexpected(png.error());
    return std::pair{png->width, png->height};
  }
  if (bytes.starts_with("\xFF\xD8")) return jpeg_size(bytes);
  return std::unexpected(std::string("the picture's format is not known"));
}

// With `from` 5 and seven requests, only indices 5 and 6 are looked at; a `from` at or past the
// end gives an empty list.
std::vector<std::string> probe_paths(const std::vector<MockRequest>& requests, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < requests.size(); ++i)
    if (requests[i].path.find("probe") != std::string::npos) out.push_back(requests[i].path);
  return out;
}

LockedVerdict judge_locked(const LockedSeen& seen) {
  if (!seen.probe_paths.empty()) {
    std::string list;
    for (const auto& p : seen.probe_paths) list += (list.empty() ? "" : ", ") + in_quotes(p);
    return {fail_with(fmt::format("the stage reached the network: [{}]", list))};
  }
  if (seen.note_made) return {fail_with("the stage made a note")};
  // The flag hangs on how the error text begins: wait_explain_outcome's "no outcome" wording
  // decides which kind of row is written, so the two have to change together.
  if (!seen.outcome) return {fail_with(seen.outcome.error()), seen.outcome.error().starts_with("no outcome")};
  if (!seen.outcome->shown)
    return {fail_with(fmt::format("the scene did not run: {}", outcome_text(*seen.outcome))), true};
  // A request the mock did not see was either refused by the stage or went somewhere else.
  if (seen.refused < kLockedRequests)
    return {fail_with(fmt::format(
        "the stage refused {} of the scene's {} requests; the others went where no check "
        "sees them",
        seen.refused, kLockedRequests))};
  // The count may be above 3, as only fewer is a failure; the row shows what was really counted.
  return {fmt::format("fetch, a picture, a page and a command were all refused; the scene still "
                      "ran ({} requests refused by the stage)",
                      seen.refused)};
}

std::optional<std::string> loop_stopped_text(const Outcome& loop) {
  // The stop is recognised by the words "15 seconds" in the stage's error. If that wording or the
  // limit changes, the loop row fails until this text follows.
  if (!loop || loop->shown || !loop->error || loop->error->find("15 seconds") == std::string::npos)
    return std::nullopt;
  return "stopped: " + in_quotes(cut_chars(*loop->error, 70));
}

// The loop's own failure is reported before anything about `next`. A stop alone is not enough: the
// stage must also be able to show another scene afterwards.
CheckResult judge_loop(const Outcome& loop, const Outcome& next) {
  if (!loop) return fail_with(loop.error());
  const auto stopped = loop_stopped_text(loop);
  if (!stopped) return fail_with(outcome_text(*loop));
  if (next && next->shown) return fmt::format("{}; the next scene built again", *stopped);
  return fail_with(fmt::format("{}; but the next scene: {}", *stopped, debug_result(next)));
}

Flow stage_scene_rows(CheckContext& c) {
  // The card's own picture is taken for this scene only; the heart is pictured through the window
  // alone.
  if (scene_row(c, "3D stage: Claude's code built and shown", kDnaQuestion, kDnaScene))
    scene_pictures(c, true, "stage-dna-card.jpg", "3D stage picture", "stage-dna.png");
  if (scene_row(c, "3D stage: a ready-made model (heart pack)", kHeartQuestion, kHeartScene))
    scene_pictures(c, false, "", "3D stage picture (heart)", "stage-heart.png");
  return Flow::Next;
}

Flow stage_limit_rows(CheckContext& c) {
  locked_row(c);
  loop_row(c);
  return Flow::Next;
}

}  // namespace selftest
