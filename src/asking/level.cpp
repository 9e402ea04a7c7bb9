/*
 * Turns explanation levels into text and back, and picks the wording that goes with each one. The
 * level half maps between a level and its short name and reports the current and held levels to
 * the card. The ask half reads the level from the settings through that same parser, then chooses
 * question texts, redraw phrases and waiting labels by level and by whether the answer is in words
 * or drawn. No state is kept here; the fixed wordings are constants, returned as views that stay
 * valid for the whole run.
 */
#include "asking/level.hpp"

#include "asking/card.hpp"
#include "framework/json.hpp"

namespace level {
namespace {

// Handles ASCII only and by hand, so the result does not depend on the locale and the bytes of
// other UTF-8 characters pass through unchanged. "  Kid\n" becomes "kid"; text of nothing but
// blanks becomes empty.
std::string trimmed_ascii_lower(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view name(ExplainLevel level) {
  switch (level) {
    case ExplainLevel::Kid: return "kid";
    case ExplainLevel::Expert: return "expert";
    case ExplainLevel::Normal: break;
  }
  // Normal leaves the switch and ends here, as would a value outside the enum, so a caller gets a
  // usable name in either case.
  return "normal";
}

// Compares against name() instead of a second table, so the accepted spellings cannot drift from
// the ones sent out. " EXPERT " is cut and lowered to "expert" and matches; empty text equals no
// name and gives nullopt.
std::optional<ExplainLevel> parse(std::string_view text) {
  const std::string key = trimmed_ascii_lower(text);
  for (auto level : kAll)
    if (key == name(level)) return level;
  return std::nullopt;
}

void send_level(framework::App& app, ExplainLevel current, const std::vector<ExplainLevel>& levels,
                bool busy) {
  framework::Json names = framework::Json::array();
  // The outer loop sets the order and the inner one only searches, stopping at its first hit. So
  // {Expert, Kid, Kid} goes out as ["kid", "expert"], with the repeat dropped.
  for (auto level : kAll)
    for (auto given : levels)
      if (given == level) {
        names.push_back(std::string(name(level)));
        break;
      }
  card::send(app, "level", framework::Json::array({std::string(name(current)), names, busy}));
}

}  // namespace level

namespace ask {
namespace {

// The demands in these four texts appear again in redraw_phrase as sentence fragments. A change to
// a rule or a count here needs the same change there, or a redraw will ask for something other
// than a first answer at that level.
constexpr std::string_view kKidDrawn =
    "How to explain it: like I'm 10 years old. Everyday words and no jargon (if a real term is "
    "needed, say what it means in a few words), one comparison from daily life, and the "
    "simplest picture that is still true. 3 or 4 steps. Write in the language of the question.";
constexpr std::string_view kExpertDrawn =
    "How to explain it: for an expert in this field. Use the precise terms, show the real "
    "mechanism with the numbers, equations or code details that matter, and mention limits, "
    "edge cases or trade-offs; skip the basics. 4 to 6 steps. Write in the language of the "
    "question.";
constexpr std::string_view kKidWords =
    "How to explain it: like I'm 10 years old. Everyday words and no jargon (if a real term is "
    "needed, say what it means in a few words), one comparison from daily life. 2 or 3 points. "
    "Write in the language of the question.";
constexpr std::string_view kExpertWords =
    "How to explain it: for an expert in this field. Use the precise terms, the real mechanism "
    "with the numbers, equations or code details that matter, and mention limits, edge cases "
    "or trade-offs; skip the basics. 3 to 5 points. Write in the language of the question.";

}  // namespace

ExplainLevel current_level(framework::App& app) {
  // No copy of the level is held here, so each call goes by what settings::load returns at that
  // moment.
  return level::parse(settings::load(app).explainLevel).value_or(ExplainLevel::Normal);
}

// The drawn texts count steps and the worded ones count points: Kid asks for 3 or 4 steps when
// drawn but 2 or 3 points in words, where the demand for a simple picture is dropped as well.
std::string_view level_text(ExplainLevel level, bool in_words) {
  switch (level) {
    case ExplainLevel::Kid: return in_words ? kKidWords : kKidDrawn;
    case ExplainLevel::Expert: return in_words ? kExpertWords : kExpertDrawn;
    case ExplainLevel::Normal: break;
  }
  return {};
}

std::string_view redraw_phrase(ExplainLevel level, bool in_words) {
  switch (level) {
    case ExplainLevel::Kid:
      return in_words
                 ? "like I'm 10 years old: everyday words and no jargon (if a real term is "
                   "needed, say what it means in a few words), one comparison from daily life. "
                   "2 or 3 points."
                 : "like I'm 10 years old: everyday words and no jargon (if a real term is "
                   "needed, say what it means in a few words), one comparison from daily life, "
                   "and the simplest picture that is still true. 3 or 4 steps.";
    case ExplainLevel::Expert:
      return in_words
                 ? "for an expert in this field: the precise terms, the real mechanism with the "
                   "numbers, equations or code details that matter, and the limits, edge cases "
                   "or trade-offs; skip the basics. 3 to 5 points."
                 : "for an expert in this field: the precise terms, the real mechanism with the "
                   "numbers, equations or code details that matter, and the limits, edge cases "
                   "or trade-offs; skip the basics. 4 to 6 steps.";
    case ExplainLevel::Normal: break;
  }
  // Normal has a phrase here although level_text gives it none: a redraw from Kid back to Normal
  // has to name its target, and an empty phrase would leave the request without one.
  return in_words
             ? "at the usual level: for a curious person who is new to the subject, clear and "
               "correct, with the key terms named and explained. 2 to 5 points."
             : "at the usual level: for a curious person who is new to the subject, clear and "
               "correct, with the key terms named and explained. 3 to 6 steps.";
}

std::string_view waiting_label(ExplainLevel level, bool in_words) {
  switch (level) {
    case ExplainLevel::Kid: return "Making it simpler…";
    case ExplainLevel::Expert: return "Adding the expert detail…";
    case ExplainLevel::Normal: break;
  }
  // Only the Normal label depends on in_words; the Kid and Expert labels fit both forms.
  return in_words ? "Writing it the usual way…" : "Drawing it the usual way…";
}

// Walks kAll instead of the map, whose order follows the enum's numeric values. Only the key is
// tested, so a level stored with an empty answer still counts as held.
std::vector<ExplainLevel> kept_level_list(const KeptLevels& kept) {
  std::vector<ExplainLevel> out;
  for (auto level : level::kAll)
    if (kept.contains(level)) out.push_back(level);
  return out;
}

}  // namespace ask
