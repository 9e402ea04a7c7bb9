/*
 * Takes the app's saved answer through History, the notes and the main window, and turns what it
 * sees into report rows. The History check and the Save to Notes check both work on the first
 * entry of the History list, so a finished answer must be there before either runs. A check
 * returns a summary text or a failure text, which the row functions pass on with a start time. The
 * judging helpers work on plain values and need no app. Main window pages are switched by emitting
 * "selftest-page", and fixed pauses let the window follow before it is pictured.
 */
#include "selftest/checks_saved.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "asking/ask.hpp"
#include "asking/card.hpp"
#include "asking/history.hpp"
#include "library/explanations.hpp"
#include "notes/links.hpp"
#include "notes/notes_store.hpp"
#include "selftest/checks_levels.hpp"
#include "selftest/selftest.hpp"
#include "selftest/tools.hpp"
#include "services/main_window.hpp"

namespace selftest {
namespace {

using namespace std::chrono_literals;
using framework::Json;

// Read before and after an action: an unchanged count is the evidence that no model request was
// sent.
std::size_t request_count(CheckContext& c) { return model_requests(*c.mock.requests).size(); }

// Gives 0 while there is no notes state, so a poll can call it without a test of its own.
std::size_t note_count(framework::App& app) {
  auto* st = notes::try_get_state(app);
  if (!st) return 0;
  return st->lock()->notes.size();
}

// A non-object item, a missing key and a value that is not a string all read as empty, so the
// result can go straight into a message.
std::string text_member(const Json& item, std::string_view key) {
  if (!item.is_object()) return {};
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

CheckResult history_lists_and_opens(CheckContext& c) {
  Json list = history::list(c.app, std::nullopt);
  // A reply that is not a list is turned into null, so the judge's failure text stays short.
  if (!list.is_array()) list = nullptr;
  // Passing this means that exactly one object is listed, which is what makes list[0] valid below.
  if (auto judged = judge_history_list(list, kMarkQuestion); !judged) return fail_with(judged.error());
  const Json& item = list[0];
  const std::string id = text_member(item, "id");
  auto thumbnail = history::thumbnail(c.app, id);
  if (!thumbnail) return fail_with("no small picture of the mark");
  // Counted after the listing and the picture, so only the opening and the drawing are measured.
  const auto before = request_count(c);
  if (auto opened = history::open(c.app, id); !opened) return fail_with(opened.error());
  if (!drawn_within(c.app, 10))
    return fail_with(fmt::format("the card did not draw it: {}", debug_card_state(c.app)));
  // Compared once the card has drawn, so a request sent during the drawing counts as well.
  if (request_count(c) != before) return fail_with("opening it asked the server");
  const auto drawn = card_drawn(c.app);
  // The picture's length is taken as base64 text, where four characters carry three bytes: 40,960
  // characters print as 30 KB.
  return fmt::format("\"{}\", {} steps, \"{}\" opened again with nothing sent; picture {} KB",
                     text_member(item, "title"), drawn ? drawn->steps : 0,
                     drawn ? drawn->title : std::string(), thumbnail->size() * 3 / 4096);
}

struct Sample {
  std::string scene;
  std::string title;
};

// The sample entry's saved answer and title, as History keeps them.
Sample sample_answer(framework::App& app) {
  // Stays empty when History lists nothing; an answer that cannot be read leaves just the scene
  // empty.
  Sample s;
  const Json list = history::list(app, std::nullopt);
  if (!list.is_array() || list.empty()) return s;
  const std::string id = text_member(list[0], "id");
  s.title = text_member(list[0], "title");
  auto locked = history::state(app).lock();
  s.scene = ask::read_answer(locked->folder, id).value_or(std::string());
  return s;
}

// Builds the event that card::handle_event receives for a save. The question is the fixed one,
// while scene and title come from the History entry.
Json save_event(const Sample& s) {
  Json e = Json::object();
  e["type"] = "save";
  e["index"] = 0;
  e["scene"] = s.scene;
  e["question"] = kMarkQuestion;
  e["title"] = s.title;
  return e;
}

// Three stages on one note: save it, save the same event again, then follow its link. The later
// stages use the id and the link found in the first.
CheckResult save_to_notes(CheckContext& c) {
  const Sample sample = sample_answer(c.app);
  const auto before = note_count(c.app);
  card::handle_event(c.app, save_event(sample));
  // Waits for both signs: the count shows that a note was added, and the id is needed to find it.
  // An id alone could be left from an earlier save.
  const bool saved = poll_until(40s, [&] {
    return note_count(c.app) > before && explanations::last_saved_note_id(c.app).has_value();
  });
  if (!saved) return fail_with(fmt::format("no note after 40 s ({} notes)", note_count(c.app)));
  const auto id = explanations::last_saved_note_id(c.app);
  if (!id) return fail_with("no note");
  std::string title, body, html;
  {
    // find_note points into the locked list, so the texts are copied out here. The block then ends
    // the lock before the card and the link are used.
    auto locked = notes::get_state(c.app).lock();
    const auto* note = notes::find_note(locked->notes, *id);
    if (!note) return fail_with("the note is not there");
    title = note->title;
    body = note->body;
    html = notes::read_note_content(*locked, note->id).value_or(std::string());
  }
  auto link = play_link_in(html);
  if (!link) return fail_with("no Play link in the note");
  if (body.find("1. ") == std::string::npos || body.find("Asked:") == std::string::npos)
    return fail_with(fmt::format("the note's text is {}", debug_quoted(cut_chars(body, 200))));
  if (html.find("<img src=\"data:image/png;base64,") == std::string::npos)
    return fail_with("no picture of the card in the note");

  // The same event must change nothing: with 3 notes at the start, 4 must be there after both
  // saves, and the last saved id must be the same.
  card::handle_event(c.app, save_event(sample));
  // A fixed wait, because the wanted outcome is that nothing happens and there is no change to
  // poll for.
  std::this_thread::sleep_for(400ms);
  if (note_count(c.app) != before + 1 || explanations::last_saved_note_id(c.app) != id)
    return fail_with("saving the same card again made another note");

  // The card is reset first, so that the drawing waited for next is the link's and not the one
  // left from before.
  card::reset(c.app);
  if (auto opened = notes::open_note_link(c.app, *link); !opened) return fail_with(opened.error());
  if (!drawn_within(c.app, 10)) return fail_with("the Play link did not draw it on the card");
  return fmt::format(
      "note \"{}\" with the Play link, {} steps{}; saved again: same note; the link played it", title,
      count_numbered_lines(body), fmt::format(", a picture ({} KB)", html.size() / 1024));
}

// Ties the page name sent to the main window to the picture's file name and to the title of its
// report row.
struct MainPage {
  std::string_view name;
  std::string_view file;
  std::string_view row;
};
constexpr MainPage kPages[] = {
    {"history", "main-history.png", "History page picture"},
    {"models", "main-models.png", "3D models page picture"},
    {"settings", "main-settings.png", "Settings page picture"},
};

}  // namespace

// Two entries fail even if both are right, so an answer stored twice shows up here. Zero steps or
// a picture flag that is not true fail too.
std::expected<void, std::string> judge_history_list(const Json& list, std::string_view question) {
  if (!list.is_array() || list.size() != 1) return std::unexpected(fmt::format("History has {}", list.dump()));
  const Json& item = list[0];
  bool good = item.is_object();
  if (good) {
    auto q = item.find("question");
    auto steps = item.find("stepCount");
    auto picture = item.find("hasPicture");
    // Each type test stands before its read, since reading a JSON value as the wrong type throws.
    good = q != item.end() && q->is_string() && q->get_ref<const std::string&>() == question &&
           steps != item.end() && steps->is_number_integer() && steps->get<std::int64_t>() > 0 &&
           picture != item.end() && picture->is_boolean() && picture->get<bool>();
  }
  if (!good) return std::unexpected(fmt::format("History lists {}", item.dump()));
  return {};
}

std::size_t count_numbered_lines(std::string_view text) {
  std::size_t count = 0, pos = 0;
  // Running up to and including the size is harmless: there the line is empty, so the length test
  // stops text[pos] from being read. "1. a\n\n2. b\nend" gives 2.
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos && text[pos] >= '0' && text[pos] <= '9') ++count;
    pos = end + 1;
  }
  return count;
}

std::optional<std::string> play_link_in(std::string_view html) {
  const auto start = html.find(explanations::kLinkPrefix);
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = html.find('"', start);
  // Without a closing quote the rest of the text is taken as the link.
  return std::string(html.substr(start, end == std::string_view::npos ? html.npos : end - start));
}

void history_rows(CheckContext& c) {
  auto start = Clock::now();
  record(c.report, "History lists the answer and opens it again", start, history_lists_and_opens(c));
  std::this_thread::sleep_for(600ms);
  // Taken again after the pause, so the picture's row does not include the wait.
  start = Clock::now();
  record_soft(c.report, "Card picture (opened from History)", start,
              window_picture(c.report.folder, c.app, "card", "card-history.png"));
}

// The requests that reached the mock with exactly this path, from the `from`-th on.
std::vector<MockRequest> requests_to(CheckContext& c, std::size_t from, std::string_view path) {
  // The matches are copied under the lock, so callers can read them while the mock goes on adding
  // requests.
  std::lock_guard lock(c.mock.requests->mutex);
  std::vector<MockRequest> out;
  for (std::size_t i = from; i < c.mock.requests->requests.size(); ++i)
    if (c.mock.requests->requests[i].path == path) out.push_back(c.mock.requests->requests[i]);
  return out;
}

std::string header_of(const MockRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

// Shows the invite page and looks at the first request that it causes, checking the sign-in token
// and the device hash it carries.
CheckResult invite_asks_the_server(CheckContext& c) {
  constexpr std::string_view kPath = "/v1/referrals/me";
  std::size_t n = 0;
  {
    // Counts requests of every kind, because requests_to uses this number as an index into the
    // full list. The block ends the lock before polling, which takes the same mutex.
    std::lock_guard lock(c.mock.requests->mutex);
    n = c.mock.requests->requests.size();
  }
  lib::emit_str_to(c.app, "main", "selftest-page", "invite");
  const bool seen = poll_until(6s, [&] { return !requests_to(c, n, kPath).empty(); });
  std::this_thread::sleep_for(900ms);
  auto asked = requests_to(c, n, kPath);
  if (asked.empty()) return fail_with(seen ? "no request" : "the page did not ask the server");
  // The comparison is with the fixed test token, so that token has to be the one in force when
  // this runs.
  if (header_of(asked.front(), "authorization") != fmt::format("Bearer {}", kTestToken))
    return fail_with("no sign-in token");
  const std::string hash = header_of(asked.front(), "x-device-hash");
  // Only the length is tested; a missing header reads as empty and fails here too.
  if (hash.size() != 64) return fail_with(fmt::format("no computer hash: {}", debug_quoted(hash)));
  return std::string("asked with the sign-in and the computer's hash");
}

void main_page_pictures(CheckContext& c) {
  for (const auto& page : kPages) {
    const auto start = Clock::now();
    lib::emit_str_to(c.app, "main", "selftest-page", page.name);
    std::this_thread::sleep_for(700ms);
    record_soft(c.report, page.row, start, window_picture(c.report.folder, c.app, "main", page.file));
  }
}

// The order matters: the card is put away before the main window is shown, and the invite picture
// relies on the page opened by the check just before it. A failed check is recorded and the
// sequence goes on.
Flow saved_rows(CheckContext& c) {
  auto start = Clock::now();
  // The check runs while the arguments are evaluated, so start must be read on a line before this
  // call.
  record(c.report, "Save to Notes from the card", start, save_to_notes(c));

  if (auto card = c.app.window("card")) {
    card::reset(c.app);
    card->hide();
  }
  lib::show_main_window(c.app);
  main_page_pictures(c);
  start = Clock::now();
  record(c.report, "Invite friends asks the server", start, invite_asks_the_server(c));
  start = Clock::now();
  record_soft(c.report, "Invite friends page picture (claim open)", start,
              window_picture(c.report.folder, c.app, "main", "main-invite.png"));
  lib::emit_str_to(c.app, "main", "selftest-page", "home");
  return Flow::Next;
}

}  // namespace selftest
