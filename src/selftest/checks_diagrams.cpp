/*
 * Checks 3D diagrams in two separate runs. The sync run commits two diagrams here and takes them
 * through the mock account: both go up, one is deleted by another computer while a new one comes
 * down, and the other is deleted here. The page run works on what earlier asks kept: it reopens
 * one, makes one from a prompt, finds it again, deletes and restores one, and closes the windows.
 * The store mutex and the diagrams' state lock are held in short blocks, so no sync pass runs
 * under either.
 */
#include "selftest/checks_diagrams.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "asking/explain.hpp"
#include "asking/panel.hpp"
#include "asking/stage.hpp"
#include "framework/app.hpp"
#include "library/diagrams.hpp"
#include "selftest/checks_explain.hpp"
#include "selftest/checks_stagerows.hpp"
#include "selftest/mock_replies.hpp"
#include "selftest/tools.hpp"
#include "services/main_window.hpp"
#include "store/text.hpp"
#include "sync/loop.hpp"
#include "sync/rows.hpp"

namespace selftest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string compact(const std::optional<json>& value) {
  // The replace handler swaps invalid UTF-8 for a replacement character. The default one throws,
  // and this text is often wanted just when the data is wrong.
  return value ? value->dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
}

// The sense is turned round for callers that need no counts: a value means the pass failed, none
// means it went through.
std::optional<std::string> pass_error(framework::App& app) {
  auto pass = sync_::run_pass(app);
  if (!pass) return pass.error();
  return std::nullopt;
}

// Used on deleted_at, where a whole number marks a deleted row and null a live one.
bool is_whole(const json& value) { return sync_::json_as_i64(value).has_value(); }

std::string version_name(const diagrams::Diagram& d) {
  // Id and change time together, so each changed version gets files of its own: id "ab" changed at
  // 5000 ms is "ab-5000".
  return fmt::format("{}-{}", d.id, diagrams::to_millis(d.updated_at));
}

// ---- Sync ------------------------------------------------------------------------------------

CheckResult judge_went_up(MockStore& store, const diagrams::Diagram& d, bool picture_here) {
  // Held to the end, so that the row and its files are judged as of one moment.
  std::lock_guard lock(store.mutex);
  auto row = store.get("explanations", d.id);
  if (!row) return fail_with("its row is missing");
  const std::string name = version_name(d);
  const json& r = *row;
  // The row must match the diagram field by field and not be marked deleted. Its answer key has to
  // name this very version, which ties it to the scene file read below.
  if (sync_::member(r, "format") != "diagram3d" || sync_::member(r, "mode") != "hq" ||
      sync_::json_as_i64(sync_::member(r, "updated_at")) != diagrams::to_millis(d.updated_at) ||
      is_whole(sync_::member(r, "deleted_at")) ||
      sync_::member(r, "answer_r2_key") != json(fmt::format("u/{}/answers/{}", kMockUserId, name)) ||
      sync_::member(r, "question") != json(d.question) || sync_::member(r, "title") != json(d.title) ||
      sync_::json_as_i64(sync_::member(r, "step_count")) != std::int64_t(d.steps.size()))
    return fail_with(fmt::format("the row went up as {}", compact(row)));
  if (!store.file("answers/" + name)) return fail_with("no scene file of this version");
  auto packed = store.file_json("answers/" + name);
  const json doc = packed.value_or(json());
  const json brisklet = sync_::member(doc, "brisklet"), version = sync_::member(doc, "version");
  const json steps = sync_::member(doc, "steps"), screen = sync_::member(doc, "from_screen");
  if (brisklet != "diagram3d" || version != 1 || sync_::member(doc, "code") != json(std::string(kDnaScene)) ||
      steps != json(d.steps) || screen != json(d.from_screen) || sync_::member(doc, "flat") != json(false))
    return fail_with(fmt::format("the scene file has brisklet {} version {} steps {} from_screen {}", brisklet.dump(),
                                 version.dump(), steps.dump(), screen.dump()));
  auto thumb = store.file("thumbs/" + name);
  // FF D8 are the two bytes a JPEG starts with.
  const bool there = thumb && thumb->size() >= 2 && thumb->starts_with("\xFF\xD8");
  const json& key = sync_::member(r, "thumb_r2_key");
  // File and key must both be there or both be missing. For a diagram without a picture, a stray
  // file or a key that leads nowhere fails the check.
  if (there != picture_here || key.is_string() != picture_here)
    return fail_with(fmt::format("picture here {}, in the account {}, thumb_r2_key {}", picture_here, there, key.dump()));
  // Empty means nothing to object to; diagrams_go_up writes the row's text.
  return std::string();
}

CheckResult diagrams_go_up(framework::App& app, MockStore& store, const diagrams::Diagram& a,
                           const diagrams::Diagram& b) {
  auto first = sync_::run_pass(app);
  if (!first) return fail_with(first.error());
  // The flag says whether a picture was saved for that diagram: none for a, one for b.
  for (auto [d, picture] : {std::pair{&a, false}, std::pair{&b, true}})
    if (auto judged = judge_went_up(store, *d, picture); !judged) return judged;
  // With nothing changed since, a second pass must count no diagrams; anything else means the
  // first one's work wasn't remembered.
  auto second = sync_::run_pass(app);
  if (!second) return fail_with(second.error());
  if (second->diagrams != 0)
    return fail_with(fmt::format("the next sync did {} 3D diagram things again", second->diagrams));
  return fmt::format(
      "{} sent: rows format diagram3d with the scene (answers/<id>-<ms>) and the picture (thumbs/<id>-<ms>); the next "
      "sync sends nothing",
      first->diagrams);
}

CheckResult diagrams_come_down(framework::App& app, MockStore& store, const diagrams::Diagram& a,
                               const std::string& mac, std::int64_t t) {
  // The same id-and-time form as version_name, built by hand because this diagram doesn't exist
  // here yet.
  const std::string name = fmt::format("{}-{}", mac, t);
  {
    // Row and files are written straight into the account, as another computer would leave them.
    // The block ends the lock before the pass below.
    std::lock_guard lock(store.mutex);
    json packed = {{"brisklet", "diagram3d"}, {"version", 1},     {"code", std::string(kDnaScene)},
                   {"steps", {"The heart", "Its valves"}}, {"from_screen", false}, {"flat", false}};
    store.put_file("answers/" + name, packed.dump());
    store.put_file("thumbs/" + name, solid_jpeg(200));
    store.save("explanations", json{{"id", mac},
                                    {"question", "Self-test sync: how the heart pumps"},
                                    {"mode", "hq"},
                                    {"format", "diagram3d"},
                                    {"answer_r2_key", fmt::format("u/{}/answers/{}", kMockUserId, name)},
                                    {"thumb_r2_key", fmt::format("u/{}/thumbs/{}", kMockUserId, name)},
                                    {"title", "The heart"},
                                    {"step_count", 2},
                                    {"saved_at", t},
                                    {"created_at", t},
                                    {"updated_at", t},
                                    {"deleted_at", nullptr}});
    // Two seconds newer than the copy kept here, so the delete is the later change: a copy from
    // 10000 ms is deleted at 12000 ms.
    const std::int64_t gone = diagrams::to_millis(a.updated_at) + 2000;
    store.save("explanations", json{{"id", a.id}, {"question", ""}, {"mode", "hq"}, {"format", "diagram3d"},
                                    {"created_at", gone}, {"updated_at", gone}, {"deleted_at", gone}});
  }
  auto pass = sync_::run_pass(app);
  if (!pass) return fail_with(pass.error());
  std::optional<diagrams::Diagram> came;
  bool scene = false, picture = false, a_here = false;
  {
    auto locked = diagrams::get_state(app).lock();
    if (const auto* d = diagrams::find_by_id(locked->list, mac)) {
      // Copied out, since the found pointer leads into the list and mustn't be used once the lock
      // is gone.
      came = *d;
      // Compared as optionals, so a scene that can't be read counts as a different one.
      scene = diagrams::read_scene(locked->folder, d->id) == std::optional<std::string>(std::string(kDnaScene));
      picture = diagrams::has_picture(locked->folder, d->id);
    }
    a_here = diagrams::find_by_id(locked->list, a.id) != nullptr;
  }
  if (!came) return fail_with("the Mac's 3D diagram did not come");
  if (came->title == "The heart" && came->steps == std::vector<std::string>{"The heart", "Its valves"} &&
      diagrams::to_millis(came->updated_at) == t && scene && picture) {
    // Looked at once the arrival is right, so a bad arrival is reported first.
    if (a_here) return fail_with("the 3D diagram deleted on the Mac is still here");
    std::lock_guard lock(store.mutex);
    auto row = store.get("explanations", mac);
    // Two things are expected, one diagram in and one deleted; sending the new one back would make
    // a third. The account's row must also keep its title and time, as a rewrite would change
    // them.
    if (pass->diagrams == 2 && row && sync_::member(*row, "title") == "The heart" &&
        sync_::json_as_i64(sync_::member(*row, "updated_at")) == t)
      return std::string("a 3D diagram from the Mac (scene, steps, picture), not sent back; one deleted on the Mac left "
                         "this computer");
    return fail_with(fmt::format("{} 3D diagram things done; the Mac's row is now {}", pass->diagrams, compact(row)));
  }
  std::string steps;
  for (std::size_t i = 0; i < came->steps.size(); ++i) steps += (i ? ", " : "") + debug_quoted(came->steps[i]);
  // The first 19 characters hold the date and the time to the second; the "T" at position 10
  // becomes a space.
  return fail_with(fmt::format("it came as \"{}\" [{}] at {} UTC (scene {}, picture {})", came->title, steps,
                               sync_::to_rfc3339(came->updated_at).substr(0, 19).replace(10, 1, " "), scene, picture));
}

CheckResult deleted_here(framework::App& app, MockStore& store, const diagrams::Diagram& b) {
  {
    auto locked = diagrams::get_state(app).lock();
    // Takes it out of the list but keeps it for Undo, the state in which the delete must not go up
    // yet.
    if (!diagrams::take_for_undo(*locked, b.id)) return fail_with("it could not be deleted");
  }
  if (auto error = pass_error(app)) return fail_with(*error);
  {
    std::lock_guard lock(store.mutex);
    auto row = store.get("explanations", b.id);
    // The account must still hold a live row after this pass.
    if (!row || is_whole(sync_::member(*row, "deleted_at")))
      return fail_with("the delete went up while Undo still showed");
  }
  // Ends the Undo by hand instead of waiting for it. The lock is a temporary that lasts for this
  // statement only, so it is free again before the next pass.
  diagrams::get_state(app).lock()->undo.reset();
  if (auto error = pass_error(app)) return fail_with(*error);
  std::lock_guard lock(store.mutex);
  auto row = store.get("explanations", b.id);
  if (!row) return fail_with("its row is gone");
  auto updated = sync_::json_as_i64(sync_::member(*row, "updated_at"));
  // The delete must be strictly newer than the copy it replaces, or another computer could not
  // tell which of the two is later.
  if (!is_whole(sync_::member(*row, "deleted_at")) || sync_::member(*row, "format") != "diagram3d" || !updated ||
      *updated <= diagrams::to_millis(b.updated_at))
    return fail_with(fmt::format("the account has {}", compact(row)));
  // Named after b as it was before the delete, because its files were stored under that time.
  const std::string name = version_name(b);
  if (has_file(store, "answers/" + name) || has_file(store, "thumbs/" + name))
    return fail_with("its scene or picture file is still in the account");
  return std::string("nothing sent while Undo showed; then a delete row, newer than the copy, and its two files removed");
}

// ---- The 3D run's diagrams ---------------------------------------------------------------------

std::size_t requests_now(const MockHandle& mock) { return model_requests(*mock.requests).size(); }

bool ok_false(const CheckResult& result) {
  // Looks for the words an outcome's text holds when the ask itself failed. record_or_push writes
  // such a result as a plain "fail" row and hands the others to record.
  return !result && result.error().find("ok: false") != std::string::npos;
}

void record_or_push(SelftestReport& report, std::string_view row, Clock::time_point start, const CheckResult& result) {
  if (ok_false(result))
    push_row(report, std::string(row), "fail", result.error(), start);
  else
    record(report, row, start, result);
}

std::optional<diagrams::Diagram> first_where(framework::App& app, const std::function<bool(const diagrams::Diagram&)>& take) {
  // Holds no lock of its own while `take` runs, and returns a copy the caller can keep.
  for (const auto& d : diagrams::clone_list(app))
    if (take(d)) return d;
  return std::nullopt;
}

bool panel_has_saved_line(framework::App& app) { return explain::panel_payload(app).saved_at.has_value(); }

CheckResult opens_again(CheckContext& c) {
  const std::size_t before = requests_now(c.mock);
  // Without this, the wait below could be met by the outcome of an earlier ask.
  clear_explain_outcome(c.app);
  auto d = first_where(c.app, [](const diagrams::Diagram& x) { return !x.flat; });
  if (!d) return fail_with("none to open");
  if (auto opened = diagrams::open(c.app, d->id); !opened) return fail_with(opened.error());
  auto outcome = wait_explain_outcome(c.app, 40);
  if (!outcome) return fail_with(outcome.error());
  const std::size_t n = requests_now(c.mock) - before;
  const bool saved = panel_has_saved_line(c.app);
  // Reopening passes only if it took the saved route, the panel has a saved time, nothing went to
  // the model and the drawing was shown.
  if (outcome->route == "diagram" && saved && n == 0 && outcome->shown)
    return fmt::format("\"{}\", {} steps, drawn again, nothing sent", outcome->title, outcome->steps);
  return fail_with(fmt::format("{}; {} requests; saved line {}", outcome_text(*outcome), n, saved));
}

CheckResult tile_picture(CheckContext& c) {
  // The result is dropped on purpose: the search below looks once more, and both finds the diagram
  // and words the failure.
  poll_until(8s, [&] { return first_where(c.app, [&](const diagrams::Diagram& x) {
                                return diagrams::has_picture_locked(c.app, x.id);
                              }).has_value(); });
  auto d = first_where(c.app, [&](const diagrams::Diagram& x) { return diagrams::has_picture_locked(c.app, x.id); });
  // diagram_rows looks for the opening words "no picture" to choose how the row is recorded, so
  // the two have to be changed together.
  if (!d) return fail_with(fmt::format("no picture of the 3D card was taken ({})",
                                       stage::last_picture_problem().value_or("none was tried")));
  std::optional<std::string> bytes;
  {
    auto locked = diagrams::get_state(c.app).lock();
    bytes = diagrams::read_picture(locked->folder, d->id);
  }
  if (!bytes) return fail_with("unreadable");
  auto size = picture_size(*bytes);
  if (!size) return fail_with(size.error());
  const auto [w, h] = *size;
  // Only the width is bounded, from 100 to 640 inclusive.
  if (w < 100 || w > 640) return fail_with(fmt::format("{}×{}", w, h));
  std::ofstream(c.report.folder / "diagram-tile.jpg", std::ios::binary) << *bytes;
  // Whole kilobytes, rounded down: 2047 bytes are shown as 1 KB.
  return fmt::format("{}×{} JPEG, {} KB", w, h, bytes->size() / 1024);
}

CheckResult prompt_makes_it(CheckContext& c) {
  const std::size_t before = requests_now(c.mock);
  clear_explain_outcome(c.app);
  if (auto made = diagrams::make_checked(c.app, kGearboxQuestion); !made) return fail_with(made.error());
  auto outcome = wait_explain_outcome(c.app, 60);
  if (!outcome) return fail_with(outcome.error());
  auto all = model_requests(*c.mock.requests);
  std::optional<json> body;
  // Starts at the count taken before the prompt, so older requests can't match. New ones on other
  // paths are passed over.
  for (std::size_t i = before; i < all.size(); ++i)
    if (all[i].path.find("hq_3d") != std::string::npos) {
      body = all[i].body;
      break;
    }
  if (!body) return fail_with("no 3D request");
  const std::string messages = compact(sync_::member(*body, "messages"));
  // The search runs on dumped JSON, where a quote inside a text is written with a backslash before
  // it. That is why the pattern holds backslashes as well as quotes.
  if (messages.find("\\\"3D diagrams\\\" page") == std::string::npos)
    return fail_with("the page's words did not go along");
  if (!outcome->shown) return fail_with(outcome_text(*outcome));
  // The diagram may be kept a little after the outcome is reported, hence up to 3 s. It is looked
  // up by the words typed, not by the title from the reply.
  const bool kept = poll_until(3s, [&] {
    auto locked = diagrams::get_state(c.app).lock();
    return diagrams::find_by_question(locked->list, kGearboxQuestion) != nullptr;
  });
  if (!kept) return fail_with("not kept under the words typed");
  return fmt::format("hq_3d with the page's words, \"{}\" kept", outcome->title);
}

CheckResult same_words_open_it(CheckContext& c) {
  const std::size_t before = requests_now(c.mock);
  clear_explain_outcome(c.app);
  // Leading spaces, capitals and a question mark are added, so "abc" would become "  ABC?". The
  // match must see past all three, and it relies on prompt_makes_it having kept the diagram.
  const std::string words = "  " + notes::text::upper(kGearboxQuestion) + "?";
  if (auto made = diagrams::make_checked(c.app, words); !made) return fail_with(made.error());
  auto outcome = wait_explain_outcome(c.app, 40);
  if (!outcome) return fail_with(outcome.error());
  const std::size_t n = requests_now(c.mock) - before;
  if (outcome->route == "diagram" && n == 0) return std::string("the saved one opened, nothing sent");
  return fail_with(fmt::format("{}; {} requests", outcome_text(*outcome), n));
}

CheckResult delete_and_undo(framework::App& app) {
  auto list = diagrams::clone_list(app);
  if (list.empty()) return fail_with("nothing to delete");
  // A copy, because its id is still needed after the delete.
  const diagrams::Diagram first = list.front();
  const std::size_t count = list.size();
  diagrams::delete_(app, first.id);
  bool deleted = false, back = false;
  {
    auto locked = diagrams::get_state(app).lock();
    // One entry fewer and an Undo on offer, both at once. Adding to the left side avoids an
    // unsigned wrap when the count is 0.
    deleted = locked->list.size() + 1 == count && locked->undo.has_value();
  }
  (void)diagrams::undo(app);
  {
    auto locked = diagrams::get_state(app).lock();
    // The list entry alone isn't enough: the scene file must be readable again too.
    back = diagrams::find_by_id(locked->list, first.id) && diagrams::read_scene(locked->folder, first.id);
  }
  if (deleted && back) return std::string("gone, then back with Undo");
  return fail_with(fmt::format("deleted {}, back {}", deleted, back));
}

CheckResult closing(framework::App& app) {
  panel::close(app);
  // Gives the windows time to hide before they are looked at once.
  std::this_thread::sleep_for(400ms);
  std::string up;
  // Collects every label still up instead of stopping at the first, so the failure names them all.
  for (const char* label : {"overlay", "panel", "stage"})
    if (diagrams::window_is_shown(app, label)) up += (up.empty() ? "" : ", ") + fmt::format("\"{}\"", label);
  if (up.empty()) return std::string("all hidden");
  return fail_with(fmt::format("still up: [{}]", up));
}

}  // namespace

// One flat colour at 64 by 40; the red value lets callers make pictures that differ. An empty
// string means it could not be made.
std::string solid_jpeg(unsigned red) {
  constexpr int w = 64, h = 40;
  std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = static_cast<unsigned char>(red);
    rgb[i + 1] = 120;
    rgb[i + 2] = 200;
  }
  tjhandle tj = tjInitCompress();
  if (!tj) return {};
  // Starting from null lets the library allocate the output itself, which is why it has to be
  // released with tjFree.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::string bytes;
  // The 0 after the width is the row pitch and means rows without padding. The bytes are copied
  // out before the buffer is freed.
  if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 80, 0) == 0)
    bytes.assign(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// Takes no lock; deleted_here calls it with the store's mutex held.
bool has_file(const MockStore& store, std::string_view key) { return store.file(key).has_value(); }

std::optional<std::string> check_diagram_sync(framework::App& app, SelftestReport& report, MockStore& store) {
  auto start = Clock::now();
  // One starting time for both commits, and the base for the time of the Mac's diagram below.
  const diagrams::Time began = diagrams::now_utc();
  std::optional<diagrams::Diagram> a, b;
  bool picture = false;
  {
    auto locked = diagrams::get_state(app).lock();
    a = diagrams::commit(*locked, {"Self-test sync: how DNA unzips", "DNA unzipping", {"Unzip", "Copy"},
                                   std::string(kDnaScene), false, false, std::nullopt, began});
    b = diagrams::commit(*locked, {"Self-test sync: a lever", "A lever", {"Push"}, std::string(kDnaScene), true, false,
                                   std::nullopt, began});
    // Only b gets a picture, which lets the upload check cover a diagram with one and a diagram
    // without.
    picture = b && diagrams::save_picture(*locked, b->id, solid_jpeg(40));
  }
  // The three sync checks all need these two, so one failed row stands for them and no id is
  // returned.
  if (!a || !b || !picture) {
    push_row_text(report, "Sync: 3D diagrams go up", "fail", "two 3D diagrams could not be kept here", start);
    return std::nullopt;
  }
  record(report, "Sync: 3D diagrams go up, as the Classic app sends them", start, diagrams_go_up(app, store, *a, *b));

  start = Clock::now();
  const std::string mac = notes::text::new_uuid();
  // Seven seconds after the start: a start of 10000 ms gives 17000 ms.
  const std::int64_t t = diagrams::to_millis(began) + 7000;
  record(report, "Sync: 3D diagrams from a Mac come down", start, diagrams_come_down(app, store, *a, mac, t));

  start = Clock::now();
  // Uses b, since a was deleted through the account in the check before.
  record(report, "Sync: a 3D diagram deleted here goes as a delete", start, deleted_here(app, store, *b));
  // Returned whatever the verdicts were; it is the id of the diagram that was put into the
  // account.
  return mac;
}

Flow diagram_rows(CheckContext& c) {
  auto start = Clock::now();
  {
    constexpr std::string_view kRow = "3D diagrams: every 3D that draws is kept";
    auto list = diagrams::clone_list(c.app);
    // Looks for a diagram from one of two marked asks. It must have been kept with its steps and
    // not count as coming from the screen.
    auto found = std::find_if(list.begin(), list.end(), [](const diagrams::Diagram& d) {
      return d.question.find("[broken]") != std::string::npos || d.question.find("[cut]") != std::string::npos;
    });
    CheckResult result = found == list.end()
                             ? fail_with(fmt::format("the 3D asks were not kept ({} here)", list.size()))
                         : !found->from_screen && !found->steps.empty()
                             ? CheckResult(fmt::format("{} kept, e.g. \"{}\" with {} steps", list.size(),
                                                       diagrams::display_title(*found), found->steps.size()))
                             : fail_with(fmt::format("kept without its steps: {}", diagrams::debug_text(*found)));
    if (!list.empty()) {
      record(c.report, kRow, start, result);
    } else {
      // An empty list can only have given a failure above, so error() may be read. A diagram is
      // then committed so that the later rows have one to open and delete.
      push_row(c.report, std::string(kRow), "fail", result.error(), start);
      auto locked = diagrams::get_state(c.app).lock();
      (void)diagrams::commit(*locked, {"Self-test: a kept 3D diagram", "DNA", {"Unzip"}, std::string(kDnaScene), false,
                                       false, std::nullopt, diagrams::now_utc()});
    }
  }
  start = Clock::now();
  // The order from here on matters: this puts a saved diagram on the stage, the tile check looks
  // for a picture of the card, and the prompt's diagram is the one the same words must find.
  record_or_push(c.report, "3D diagrams: a saved one opens again, free", start, opens_again(c));
  start = Clock::now();
  {
    auto result = tile_picture(c);
    if (!result && result.error().starts_with("no picture"))
      push_row(c.report, "3D diagrams: a picture of the card for the tile", "fail", result.error(), start);
    else
      record(c.report, "3D diagrams: a picture of the card for the tile", start, result);
  }
  start = Clock::now();
  record_or_push(c.report, "3D diagrams: the prompt makes it in 3D", start, prompt_makes_it(c));
  start = Clock::now();
  record_or_push(c.report, "3D diagrams: the same words open the saved one", start, same_words_open_it(c));
  panel::close(c.app);
  start = Clock::now();
  record(c.report, "3D diagrams: delete and undo", start, delete_and_undo(c.app));

  start = Clock::now();
  lib::show_main_window(c.app);
  lib::emit_str_to(c.app, "main", "selftest-page", "models");
  // Time for the page to draw before it is pictured.
  std::this_thread::sleep_for(900ms);
  record_soft(c.report, "3D diagrams page picture", start,
              window_picture(c.report.folder, c.app, "main", "main-diagrams.png"));
  lib::emit_str_to(c.app, "main", "selftest-page", "home");
  // Hidden again so that the main window isn't left over the steps that follow.
  if (auto main = c.app.window("main")) main->hide();

  start = Clock::now();
  record(c.report, "Closing takes the drawing, the 3D scene and the panel away", start, closing(c.app));
  return Flow::Next;
}

}  // namespace selftest
