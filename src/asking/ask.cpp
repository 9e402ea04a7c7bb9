// The ask state, the routing of a question (drawn or in words), the context block, the
// small copies other modules take out of the ask, and the ask-mode commands.
#include "asking/ask.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/commands.hpp"
#include "framework/log.hpp"
#include "services/main_window.hpp"
#include "store/text.hpp"

namespace ask {
namespace {

using framework::Json;

// The phrases that ask for a drawing, tried first, in this order.
constexpr std::string_view kDrawingPhrases[] = {
    "draw",     "drawing bana", "diagram",  "visual",   "visually", "picture",   "sketch",
    "dikhao",   "dikha do",     "dikhaao",  "dikhana",  "show me",  "chitra",    "3d",
    "flowchart", "flow chart",  "graph",    "chart",    "map out"};

// The phrases that ask for words, tried only when no drawing phrase matched.
constexpr std::string_view kWordsPhrases[] = {
    "simple words", "plain words", "in words", "plain english", "simple english", "layman",
    "lay man", "laymen", "without drawing", "no drawing", "without a drawing", "just text",
    "only text", "text me", "text mein", "text main", "bina drawing", "drawing nahi",
    "drawing mat", "likh ke", "likhkar", "likh kar", "words me", "words mein", "simple me",
    "simple mein", "simple main", "simply", "simple bhasha", "aasan", "asaan", "aasaan", "saral",
    "seedhe shabd", "seedhi bhasha", "ek line", "one line", "in short", "short me", "short mein",
    "briefly", "in brief", "tl;dr", "tldr", "summary", "summarize", "summarise", "saransh",
    "meaning", "matlab", "does this mean", "does that mean", "does it mean", "word mean",
    "define", "definition", "paribhasha", "full form", "translate", "translation", "anuvad",
    "in hindi", "hindi me", "hindi mein", "in english", "english me", "english mein", "write",
    "rewrite", "draft", "email", "e-mail", "mail likh", "letter", "reply", "caption",
    "message likh", "likho", "likhna", "likhun", "likhu", "likh do", "likh de", "likhen", "likhe",
    "grammar", "correct this", "proofread", "tips", "advice", "suggest", "suggestion", "sujhav",
    "salah", "should i", "kya karun", "kya karu", "kya kru", "pros and cons", "fayde nuksan",
    "fayde aur nuksan", "ideas for", "list of", "names for"};
// The count is pinned, so adding or dropping a phrase stops the build until the number here is
// changed too.
static_assert(std::size(kDrawingPhrases) == 19);
static_assert(std::size(kWordsPhrases) == 104);

// The length of the UTF-8 sequence at `at` when it encodes a Unicode White_Space character;
// 0 otherwise.
std::size_t space_at(std::string_view s, std::size_t at) {
  // Reads without a bounds check, so each use of b(1) or b(2) has to come after a test of `left`;
  // b(0) relies on the caller passing `at` below s.size().
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const std::size_t left = s.size() - at;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // The two-byte spaces, U+0085 and U+00A0. They are tested before the early return below, since
  // they may be the last two bytes of the text.
  if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (left < 3) return 0;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && b(1) == 0x80) {
    const unsigned char d = b(2);
    // These are U+2000 to U+200A, U+2028, U+2029 and U+202F.
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
  }
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Lower-cased, the six marks made spaces, words joined by one space, one space each side.
std::string normalise_question(std::string_view question) {
  std::string lowered = notes::text::lower(question);
  // Replacing single bytes is sound in UTF-8, because these ASCII values do not occur inside a
  // longer sequence. Hyphens and semicolons are kept, which lets "e-mail" and "tl;dr" match as
  // phrases.
  for (char& c : lowered)
    if (c == '?' || c == '!' || c == ',' || c == '.' || c == '"' || c == '\'') c = ' ';
  // The leading space and the one after each word let a phrase be sought with spaces around it,
  // even at either end. "Draw, please!" becomes " draw please "; an empty question becomes a
  // single space.
  std::string out = " ";
  const std::string_view s = lowered;
  std::size_t at = 0;
  while (at < s.size()) {
    if (auto n = space_at(s, at)) {
      at += n;
      continue;
    }
    std::size_t end = at;
    while (end < s.size() && space_at(s, end) == 0) ++end;
    out.append(s.substr(at, end - at));
    out += ' ';
    at = end;
  }
  return out;
}

// A single word has to match whole: "chart" is not found in "charts". A phrase with a space in it
// is also sought as a plain substring, so "flow chart" is found in "flow charts".
bool holds_phrase(const std::string& normalised, std::string_view phrase) {
  if (normalised.find(fmt::format(" {} ", phrase)) != std::string::npos) return true;
  return phrase.find(' ') != std::string_view::npos &&
         normalised.find(phrase) != std::string::npos;
}

// The caller holds st.mutex. The question and in_words stay as they were; start() writes both for
// the next ask.
void forget_conversation(AskState& st) {
  st.turns.clear();
  st.answer.clear();
  st.context_text.clear();
  st.history_id.reset();
  st.pending_level.reset();
  st.kept.clear();
}

}  // namespace

// Hands out the state unlocked; whoever reads or changes its fields takes st.mutex first.
AskState& get_state(framework::App& app) { return app.state<AskState>(); }

// Constructing the state is what connects the marking to the ask. The installed function captures
// nothing and looks the state up through `app` on each call, so it holds no pointer to this
// object.
AskState::AskState() {
  mark::install_question_road([](framework::App& app, const std::string& question,
                                 const std::optional<std::string>& named, bool marked)
                                  -> std::expected<void, std::string> {
    if (!app.try_state<AskState>())
      return std::unexpected(std::string("Asking is not available in this version yet."));
    // The task hook has first refusal: when it takes the request, the ask state is left untouched
    // and success is returned.
    if (auto* hook = app.try_state<TaskHook>(); hook && hook->take && hook->take(app, question))
      return {};
    // A mode name that parse() does not know is treated like no name at all, and the current mode
    // decides.
    std::optional<askmode::AskMode> mode;
    if (named) mode = askmode::parse(*named);
    if (!mode) mode = askmode::current(app);
    if (marked) start(app, question, *mode);
    else start_without_mark(app, question, *mode);
    return {};
  });
}

// True means an answer in words, false a drawing. In the remaining mode drawing phrases win, so
// "draw a summary" is drawn, and a question matching neither list is drawn as well. The drawing
// list has no bare "drawing" on purpose of this order: with it, "explain without drawing" would
// stop there and not reach the words list.
bool wants_words(AskMode mode, std::string_view question) {
  if (mode == AskMode::Visual) return false;
  if (mode == AskMode::Text) return true;
  const std::string normalised = normalise_question(question);
  for (auto phrase : kDrawingPhrases)
    if (holds_phrase(normalised, phrase)) return false;
  for (auto phrase : kWordsPhrases)
    if (holds_phrase(normalised, phrase)) return true;
  return false;
}

// Begins a new conversation on the marking already in place: earlier turns go, but context_text
// and answer are not cleared here, which reset_for_mark does. The inner block releases the mutex
// before run() is called, so run() can lock it itself.
void start(framework::App& app, const std::string& question, AskMode mode) {
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    st.turns.clear();
    st.question = std::string(notes::text::trim(question));
    st.in_words = wants_words(mode, st.question);
    st.kept.clear();
    st.history_id.reset();
    st.pending_level.reset();
  }
  run(app, false);
}

// The reset and the empty context have to come before start(), which runs the ask at once;
// otherwise the question would go out with the previous marking's material.
void start_without_mark(framework::App& app, const std::string& question, AskMode mode) {
  reset_for_mark(app, std::nullopt, std::nullopt);
  // The empty braces give a shared_future without a shared state, so its valid() is false.
  ask::set_context(app, MarkContext{}, {});
  start(app, question, mode);
}

void set_context(framework::App& app, MarkContext context,
                 std::shared_future<MarkContext> project_task) {
  mark::set_context(app, std::move(context), std::move(project_task));
}

// The ask's own state is cleared under its mutex, which is released before the marking's state is
// reset, so this function does not hold the ask lock during that call.
void reset_for_mark(framework::App& app, std::optional<mark::MarkPicture> picture,
                    std::optional<framework::Rect> region) {
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    forget_conversation(st);
  }
  mark::reset_for_mark(app, std::move(picture), region);
}

// ---- Copies for other modules ------------------------------------------------------------

std::optional<framework::Rect> marked_region(framework::App& app) {
  // No registered Handoff is an ordinary case here and gives nullopt. The region is copied under
  // the lock, so the caller needs no lock to use it.
  auto* h = app.try_state<mark::Handoff>();
  if (!h) return std::nullopt;
  std::lock_guard lock(h->mutex);
  return h->region;
}

std::optional<PictureInfo> picture_info(framework::App& app) {
  auto* h = app.try_state<mark::Handoff>();
  if (!h) return std::nullopt;
  std::lock_guard lock(h->mutex);
  if (!h->picture) return std::nullopt;
  // Hands on the frame and the size without the image data.
  return PictureInfo{h->picture->frame, h->picture->width, h->picture->height};
}

// Unlike the two copies above, this goes through get_state and so expects the ask state to be
// registered.
std::optional<AskOutcome> current_answer(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.outcome;
}

std::int64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before 1970 would give a negative count; it becomes 0.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes and counts
// as 1. The text is not checked for being valid UTF-8.
std::uint64_t char_count(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

// ---- Failures --------------------------------------------------------------------------

std::string failure_message(const server::ServerError& error) {
  // This builds the text and opens nothing. The wording says the window is open, so a caller
  // showing it also has to call ask_for_sign_in.
  if (error.code == "invalid_token") return error.message + " The brisklet window is open for it.";
  if (error.code == "signed_out")
    return "Sign in to ask: the brisklet window is open for it. Then press Try again.";
  return error.message;
}

bool needs_sign_in(const server::ServerError& error) {
  return error.code == "signed_out" || error.code == "invalid_token" ||
         error.code == "sign_in_required";
}

void ask_for_sign_in(framework::App& app) {
  lib::show_main_window(app);
  app.emit_to("main", "account-needed", Json(nullptr));
}

// ---- The card ----------------------------------------------------------------------------

void feed_and_end(framework::App& app, std::uint64_t generation, const std::string& text) {
  // Drops the text of an ask that has since been replaced, so it does not land in the newer ask's
  // card.
  if (!card::is_current_ask(app, generation)) return;
  card::send(app, "feed", Json::array({text}));
  card::send(app, "end");
}

std::optional<PageDone> finished_page(const Json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  auto steps = snapshot.find("steps");
  if (steps == snapshot.end() || !steps->is_array() || steps->empty()) return std::nullopt;
  // A missing or non-boolean "streaming" counts as finished; only an explicit true holds the page
  // back.
  if (auto streaming = snapshot.find("streaming");
      streaming != snapshot.end() && streaming->is_boolean() && streaming->get<bool>())
    return std::nullopt;
  PageDone done;
  if (auto title = snapshot.find("title"); title != snapshot.end() && title->is_string())
    done.title = title->get<std::string>();
  done.steps = steps->size();
  return done;
}

// Blocks the calling thread, for about four seconds at most besides the time the checks take (40
// rounds of 100 ms). nullopt means either that the ask was replaced or that no finished page
// appeared in time.
std::optional<PageDone> wait_for_card_page(framework::App& app, std::uint64_t generation) {
  using namespace std::chrono_literals;
  for (int check = 0; check < 40; ++check) {
    // Tested again in each round, so a replaced ask ends the wait early and its successor's page
    // is not taken for its own.
    if (!card::is_current_ask(app, generation)) return std::nullopt;
    if (auto snapshot = card::page_state(app))
      if (auto done = finished_page(*snapshot)) return done;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// ---- Context block -----------------------------------------------------------------------

std::string cut_text(std::string_view text, std::size_t limit) {
  // The limit counts characters, not bytes. The mark added to a cut text comes on top of it.
  if (char_count(text) <= limit) return std::string(text);
  // Stops at the first byte of the character after the limit, so no character is split. For "añb"
  // with limit 2, `seen` reaches 2 after "ñ", the loop breaks at byte 3, and "añ" is kept.
  std::size_t seen = 0, at = 0;
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 && seen++ == limit) break;
  return std::string(text.substr(0, at)) + "\n…";
}

// Each filled field becomes one part, in this fixed order, and empty fields leave no heading
// behind. The selection and the screen text are cut here; the file excerpt, definitions and
// project text go in at the length they arrive.
std::string build_context_text(const MarkContext& c) {
  std::vector<std::string> parts;
  if (!c.app.empty()) parts.push_back("App: " + c.app);
  if (!c.title.empty()) parts.push_back("Window: " + c.title);
  if (!c.document.empty()) parts.push_back("File: " + c.document);
  if (!c.selection.empty())
    parts.push_back(fmt::format("Selected text:\n```\n{}\n```", cut_text(c.selection, 4000)));
  if (!c.file_excerpt.empty())
    parts.push_back(fmt::format("The file around it:\n```\n{}\n```", c.file_excerpt));
  for (const auto& d : c.definitions)
    parts.push_back(fmt::format("Where `{}` line {} defines a name used above:\n```\n{}\n```",
                                d.file, d.line, d.snippet));
  if (!c.project.empty()) {
    std::string name;
    std::string_view path = c.project_root;
    std::size_t at = 0;
    // Keeps the last non-empty piece of the path, split at either kind of slash: "C:\src\app\"
    // yields "C:", "src", "app" and an empty piece, so the name is "app". The `<=` admits the
    // position just past a trailing slash, where substr returns an empty view.
    while (at <= path.size()) {
      const auto end = path.find_first_of("/\\", at);
      const auto piece = path.substr(at, end == std::string_view::npos ? std::string_view::npos
                                                                         : end - at);
      if (!piece.empty()) name = std::string(piece);
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
    parts.push_back(fmt::format("The project ({}):\n{}", name, c.project));
  }
  if (!c.ocr_text.empty())
    parts.push_back(fmt::format(
        "Text read from the marked area of the screen (may have small reading errors):\n```\n{}"
        "\n```",
        cut_text(c.ocr_text, 3000)));
  // With nothing known the result is empty, without the surrounding tags.
  if (parts.empty()) return {};
  std::string joined;
  for (const auto& p : parts) {
    if (!joined.empty()) joined += "\n\n";
    joined += p;
  }
  return fmt::format("<screen_context>\n{}\n</screen_context>", joined);
}

// ---- Commands ------------------------------------------------------------------------------

void register_commands(lib::Commands& commands) {
  using framework::CommandResult;
  commands.immediate("ask_mode_get", [](framework::App& app, const framework::Invoke&,
                                        const lib::Args&) -> CommandResult {
    return Json(std::string(askmode::name(askmode::current(app))));
  });
  commands.immediate("ask_mode_set", [](framework::App& app, const framework::Invoke&,
                                        const lib::Args& args) -> CommandResult {
    auto mode = askmode::parse(args.text("mode"));
    // An unknown mode is refused before anything is stored or announced.
    if (!mode) return std::unexpected(std::string("auto, visual or text"));
    const std::string name(askmode::name(*mode));
    // The setting is updated before the event goes out, and both carry the name derived from the
    // parsed mode rather than the caller's raw text.
    settings::update(app, [&](settings::Settings& s) { s.askMode = name; });
    app.emit("ask-mode", Json(name));
    framework::log::info(kLogTarget, "ask mode: {}", name);
    return Json(nullptr);
  });
  // Tells which way a question would go without starting an ask, by the same wants_words that
  // start() uses. With no mode and the question "explain in short", it picks "text".
  commands.immediate("ask_mode_pick", [](framework::App&, const framework::Invoke&,
                                         const lib::Args& args) -> CommandResult {
    (void)args.boolean("marked");
    const auto given = args.optional_text("mode");
    // A missing or unknown mode becomes Auto here, whereas the question road above falls back to
    // the current mode.
    const AskMode mode = given ? askmode::parse(*given).value_or(AskMode::Auto) : AskMode::Auto;
    Json out = Json::object();
    out["mode"] = std::string(askmode::name(mode));
    out["picks"] = wants_words(mode, args.text("question")) ? "text" : "visual";
    return out;
  });
}

}  // namespace ask
