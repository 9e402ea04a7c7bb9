// The built-in sample answers: played on the card like a streamed answer, from scripts
// linked into the program (asking/samples.cmake), with no model request and no history.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "asking/card.hpp"
#include "config/linked_text.hpp"
#include "framework/log.hpp"

// Each name here yields the start and end symbols used in kLinked, so a new built-in sample needs
// both a line here and a row there.
BRISKLET_LINKED_TEXT(brisklet_sample, f35)
BRISKLET_LINKED_TEXT(brisklet_sample, deltoid)
BRISKLET_LINKED_TEXT(brisklet_sample, tensors)
BRISKLET_LINKED_TEXT(brisklet_sample, inflation)

namespace card {
namespace {

using framework::Json;
using namespace std::chrono_literals;

struct Linked {
  std::string_view name;
  std::string_view question;
  const char* start;
  const char* end;
};

const Linked kLinked[] = {
    {"f35", "How does the F-35B hover?", brisklet_sample_f35_start, brisklet_sample_f35_end},
    {"deltoid", "Which muscles move the shoulder?", brisklet_sample_deltoid_start,
     brisklet_sample_deltoid_end},
    {"tensors", "What are tensors and targets?", brisklet_sample_tensors_start,
     brisklet_sample_tensors_end},
    {"inflation", "inflation kya hota hai, simple me batao", brisklet_sample_inflation_start,
     brisklet_sample_inflation_end},
};

struct Owned {
  std::string name, question, script;
};
std::mutex extra_mutex;
// Guarded by extra_mutex. Entries are only ever appended, never changed or removed.
std::deque<Owned> extra;  // a deque keeps every element where it is

}  // namespace

// Names are not checked for duplicates: find_sample() returns the first match, so a linked sample
// that has its text, or an earlier entry, hides a later one.
void add_sample(std::string name, std::string question, std::string script) {
  std::lock_guard lock(extra_mutex);
  extra.push_back({std::move(name), std::move(question), std::move(script)});
}

// A linked sample whose text cannot be had does not end the search; an added one of the same name
// can still answer.
std::optional<Sample> find_sample(std::string_view name) {
  for (const auto& s : kLinked)
    if (s.name == name)
      if (auto text = config::linked_text(s.start, s.end)) return Sample{s.name, s.question, *text};
  std::lock_guard lock(extra_mutex);
  for (const auto& s : extra)
    if (s.name == name) return Sample{s.name, s.question, s.script};
  return std::nullopt;
}

// The pieces are views into `script`, which must outlive them. Size 2 cuts "abcde" into "ab", "cd"
// and "e"; an empty script gives none.
std::vector<std::string_view> pieces(std::string_view script, std::size_t size) {
  std::vector<std::string_view> out;
  // A size of 0 would match once, before the first character, and never again: an empty piece,
  // then the whole script.
  if (size == 0) size = 1;
  std::size_t begin = 0, chars = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    // A UTF-8 continuation byte never starts a character.
    if ((static_cast<unsigned char>(script[i]) & 0xC0) == 0x80) continue;
    // The cut waits for the next character, so a script that divides evenly leaves no empty piece
    // at the end.
    if (chars == size) {
      out.push_back(script.substr(begin, i - begin));
      begin = i;
      chars = 0;
    }
    ++chars;
  }
  if (begin < script.size()) out.push_back(script.substr(begin));
  return out;
}

// Blocks its thread until the sample has played: 350 ms, then 16 ms for each piece, so 100 pieces
// take about two seconds.
std::expected<void, std::string> play_demo_script(framework::App& app, std::string_view name) {
  auto sample = find_sample(name);
  if (!sample) return std::unexpected(fmt::format("no saved answer called {}", name));
  auto window = ensure_window(app);
  if (!window) return std::unexpected(window.error());

  std::uint64_t generation = 0;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Gives this play its own number, kept for the is_current_ask() tests below.
    generation = ++st.generation;
    st.sample = std::string(sample->name);
    st.region.reset();
    st.snapshot.reset();
  }
  send(app, "reset");
  send(app, "setFollowup", Json::array({false}));
  send(app, "start", Json::array({sample->question}));
  send(app, "level", Json::array({nullptr, Json::array(), false}));
  window->show();
  window->focus();
  framework::log::info(kLogTarget, "card: playing the sample {}", sample->name);

  std::this_thread::sleep_for(350ms);
  for (auto piece : pieces(sample->script)) {
    // When another ask has taken over, this play stops quietly: no "end" is sent and it counts as
    // success.
    if (!is_current_ask(app, generation)) return {};
    send(app, "feed", Json::array({piece}));
    std::this_thread::sleep_for(16ms);
  }
  // Tested once more, as the ask may have changed during the last sleep.
  if (is_current_ask(app, generation)) send(app, "end");
  return {};
}

void play_sample_after_start(framework::App& app, std::string name) {
  if (!app.runtime().pause(1500ms)) return;
  if (auto played = play_demo_script(app, name); !played) {
    std::string line = fmt::format("--play-sample: {}\n", played.error());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

void sample_replay(framework::App& app, std::string name) {
  try {
    // The job holds `app` by reference, so the app must outlive it. The result is dropped: an
    // unknown name does nothing visible.
    app.runtime().post_blocking([&app, name = std::move(name)] { (void)play_demo_script(app, name); });
  } catch (const std::system_error& e) {
    framework::log::error(kLogTarget, "card: no thread for the sample: {}", e.what());
    framework::log::flush();
    std::abort();
  }
}

}  // namespace card
