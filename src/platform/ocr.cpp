#include "platform/ocr.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <mutex>
#include <pthread.h>
#include <thread>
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

LazyRecognizer::LazyRecognizer(Opener open, Clock::duration idle) : open_(std::move(open)), idle_(idle) {}

LazyRecognizer::~LazyRecognizer() {
  {
    std::lock_guard lock(watch_mutex_);
    ending_ = true;
  }
  watch_wake_.notify_all();
  std::thread watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = std::move(watcher_);
  }
  if (watcher.joinable()) watcher.join();
}

std::expected<std::shared_ptr<TextRecognizer>, std::string> LazyRecognizer::acquire() {
  std::lock_guard lock(mutex_);
  if (!held_) {
    // Opened under the lock: callers that come meanwhile wait for the one model.
    auto opened = open_();
    if (!opened) return std::unexpected(opened.error());
    held_ = std::move(*opened);
  }
  ++in_use_;
  last_use_ = Clock::now();
  if (!watching_) start_watch();
  return held_;
}

std::expected<std::vector<TextObservation>, std::string> LazyRecognizer::recognize(const Picture& picture) {
  auto r = acquire();
  if (!r) return std::unexpected(r.error());
  auto out = (*r)->recognize(picture);
  std::lock_guard lock(mutex_);
  --in_use_;
  last_use_ = Clock::now();
  return out;
}

std::expected<void, std::string> LazyRecognizer::warm() {
  auto r = acquire();
  if (!r) return std::unexpected(r.error());
  std::lock_guard lock(mutex_);
  --in_use_;
  return {};
}

bool LazyRecognizer::release_if_idle(Clock::time_point now) {
  std::shared_ptr<TextRecognizer> going;
  {
    std::lock_guard lock(mutex_);
    if (!held_ || in_use_ > 0 || now - last_use_ < idle_) return false;
    going = std::move(held_);
    held_.reset();
    watching_ = false;
  }
  return true;  // the model goes with `going`, outside the lock
}

bool LazyRecognizer::watch_ends(std::uint64_t generation, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    if (generation != watch_generation_ || !watching_) return true;  // a later watch took over
  }
  return release_if_idle(now);
}

bool LazyRecognizer::loaded() const {
  std::lock_guard lock(mutex_);
  return held_ != nullptr;
}

// While the model is loaded, a thread of this recogniser looks now and then whether it can
// go, and ends when it went or when the recogniser goes; one that no shared pointer owns is
// not watched. Called under mutex_.
void LazyRecognizer::start_watch() {
  if (weak_from_this().expired()) return;
  watching_ = true;
  const auto generation = ++watch_generation_;
  const auto period = std::max<Clock::duration>(idle_ / 4, std::chrono::milliseconds(10));
  // An earlier watch has ended (`watching_` was down), or is about to: it needs mutex_ only
  // inside watch_ends, which then tells it to end, so it is waited for outside the lock.
  std::thread earlier = std::move(watcher_);
  watcher_ = std::thread([this, period, generation, earlier = std::move(earlier)]() mutable {
    pthread_setname_np(pthread_self(), "ocr-idle");
    if (earlier.joinable()) earlier.join();
    std::unique_lock lock(watch_mutex_);
    for (;;) {
      if (watch_wake_.wait_for(lock, period, [&] { return ending_; })) return;
      if (watch_ends(generation, Clock::now())) return;
    }
  });
}

void warm_text_recognizer() {
  if (auto lazy = std::dynamic_pointer_cast<LazyRecognizer>(text_recognizer())) (void)lazy->warm();
}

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
