// The card's channel, its generation and its window.
#include "asking/card.hpp"

#include "framework/log.hpp"
#include "marking/gesture.hpp"
#include "marking/mark.hpp"
#include "marking/pointer.hpp"
#include "services/placement.hpp"

namespace card {

using framework::Json;

Json CardMessage::to_json() const { return Json{{"fn", fn}, {"args", args}}; }

CardState& get_state(framework::App& app) { return app.state<CardState>(); }

CardState::CardState() {
  mark::install_card_reset([](framework::App& app) {
    // try_state does not create the state, so a marking made without a card leaves none behind.
    // False reports that there was nothing to reset.
    if (!app.try_state<CardState>()) return false;
    reset(app);
    return true;
  });
}

namespace {

void emit(framework::App& app, const CardMessage& message) {
  app.emit_to("card", "nb", message.to_json());
}

// The display of the latest marking, which wins when a region spans two.
std::optional<framework::Point> remembered_display(framework::App& app) {
  auto* marking = app.try_state<mark::MarkState>();
  if (!marking) return std::nullopt;
  std::lock_guard lock(marking->mutex);
  if (!marking->monitor) return std::nullopt;
  // The monitor's origin is enough to name the display it belongs to.
  return framework::Point{double(marking->monitor->x), double(marking->monitor->y)};
}

}  // namespace

void send(framework::App& app, std::string_view fn, Json args) {
  CardMessage message{std::string(fn), std::move(args)};
  auto& st = get_state(app);
  {
    std::unique_lock lock(st.mutex);
    // The test and the push share one lock with page_ready. Otherwise a call could join the queue
    // just after it was emptied and stay there.
    if (!st.page_ready) {
      st.pending.push_back(std::move(message));
      return;
    }
  }
  emit(app, message);
}

void page_ready(framework::App& app) {
  auto& st = get_state(app);
  std::vector<CardMessage> held;
  {
    std::lock_guard lock(st.mutex);
    st.page_ready = true;
    // The swap leaves the queue empty, so a page that reports ready a second time does not get the
    // old calls again.
    held.swap(st.pending);
  }
  for (const auto& message : held) emit(app, message);
}

void reset(framework::App& app) {
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // Raised before the page is told, so a running stream that checks is_current_ask already finds
    // itself out of date when "reset" goes out.
    ++st.generation;
  }
  gesture::set_card_rect(std::nullopt);
  pointer::hide(app);
  send(app, "reset");
}

void place_beside(framework::App& app, const framework::Window& window,
                  const std::optional<framework::Rect>& region, framework::Size size) {
  auto placed = mark::place_window_beside_region(window, mark::screens_of(app), region,
                                                 remembered_display(app), size.width, size.height);
  // When no place is found, the gesture keeps the rectangle it had.
  if (placed) gesture::set_card_rect(placed->frame);
}

std::expected<std::uint64_t, std::string> begin_ask(framework::App& app,
                                                    std::optional<framework::Rect> region,
                                                    const std::string& question,
                                                    bool follow_up) {
  // The window comes first: if it cannot be made, the generation and the last snapshot stay
  // untouched.
  auto window = ensure_window(app);
  if (!window) return std::unexpected(window.error());
  std::uint64_t generation = 0;
  std::optional<framework::Size> size;
  {
    auto& st = get_state(app);
    std::lock_guard lock(st.mutex);
    // The caller keeps this number for its stream. If it goes from 4 to 5, a stream started with 4
    // gets false from is_current_ask.
    generation = ++st.generation;
    st.sample.reset();
    st.region = region;
    st.snapshot.reset();
    size = st.card_size;
  }
  // "reset" must precede "start", or it would clear the new question. A page that is not ready yet
  // gets the calls later in this same order.
  send(app, "reset", follow_up ? Json::array({true}) : Json::array());
  send(app, "setFollowup", Json::array({true}));
  send(app, "start", Json::array({question}));
  // Before the page has reported a size there is nothing to place by. Its first "size" event then
  // places the card, using the region stored above.
  if (size) place_beside(app, *window, region, *size);
  window->show();
  window->focus();
  return generation;
}

bool is_current_ask(framework::App& app, std::uint64_t generation) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.generation == generation;
}

std::optional<Json> page_state(framework::App& app) {
  auto& st = get_state(app);
  std::lock_guard lock(st.mutex);
  return st.snapshot;
}

std::expected<framework::Window, std::string> ensure_window(framework::App& app) {
  if (auto w = app.window("card")) return *w;
  return app.build_window(
      framework::floating_window("card", "card.html", "brisklet", {kDefaultWidth, kDefaultHeight}));
}

}  // namespace card
