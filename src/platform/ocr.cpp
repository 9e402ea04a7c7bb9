#include "platform/ocr.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <mutex>
#include <utility>

namespace platform {
namespace {

class NoRecognizer final : public TextRecognizer {
 public:
  std::expected<std::vector<TextObservation>, std::string> recognize(const Picture&) override {
    return std::unexpected("this desktop has no text recognition");
  }
};

std::mutex installed_mutex;
std::shared_ptr<TextRecognizer> installed;

bool before(double a, double b) { return std::strong_order(a, b) < 0; }

bool is_blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

void install_text_recognizer(std::shared_ptr<TextRecognizer> recognizer) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(recognizer);
}

std::shared_ptr<TextRecognizer> text_recognizer() {
  std::lock_guard lock(installed_mutex);
  if (!installed) installed = std::make_shared<NoRecognizer>();
  return installed;
}

std::expected<std::vector<TextObservation>, std::string> recognize_observations(
    const Picture& picture) {
  return text_recognizer()->recognize(picture);
}

std::string reading_order(const std::vector<TextObservation>& observations,
                          std::uint32_t picture_height) {
  struct Item {
    double centre;
    double left;
    const std::string* text;
  };
  std::vector<Item> items;
  items.reserve(observations.size());
  for (const auto& o : observations) items.push_back({o.top + o.height / 2, o.left, &o.text});
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return before(a.centre, b.centre); });

  // A row is anchored at its first piece, so a gently sloping line cannot drag in the
  // next line one small step at a time.
  const double tolerance = 0.008 * picture_height;
  std::vector<std::vector<Item>> rows;
  for (const auto& item : items) {
    if (!rows.empty() && std::fabs(item.centre - rows.back().front().centre) <= tolerance)
      rows.back().push_back(item);
    else
      rows.push_back({item});
  }

  std::string out;
  bool first = true;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Item& a, const Item& b) { return before(a.left, b.left); });
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += ' ';
      line += *row[i].text;
    }
    if (is_blank(line)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

std::expected<std::string, std::string> recognize_text(const Picture& picture) {
  auto observations = recognize_observations(picture);
  if (!observations) return std::unexpected(observations.error());
  return reading_order(*observations, picture.height);
}

}  // namespace platform
