// A streamed piece of an answer on its way to the card: from the moment the stream reader
// hands it over (ask::feed_delta) to the moment the card's "feed" message has been emitted,
// on the headless framework with the card page ready. Pieces of the sizes the model's text
// events usually have.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "asking/ask.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "base/commands.hpp"

namespace {

struct Card {
  std::unique_ptr<framework::headless::Driver> driver;
  std::uint64_t generation = 0;

  Card() {
    auto commands = std::make_shared<lib::Commands>();
    card::register_commands(*commands);
    framework::Builder b;
    b.manage<card::CardState>();
    b.manage<ask::AskState>();
    b.manage<mark::Handoff>();
    b.invoke_handler([commands](framework::App& app, framework::Invoke i, framework::Reply r) {
      return commands->dispatch(app, std::move(i), std::move(r));
    });
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      if (auto w = card::ensure_window(app); !w) return std::unexpected(w.error());
      return {};
    });
    driver = std::make_unique<framework::headless::Driver>(std::move(b), lib::build_context());
    (void)driver->listen("card", "nb");
    (void)driver->invoke("card", "card_event", {{"msg", {{"type", "ready"}}}});
    generation = card::begin_ask(driver->app(), std::nullopt, "bench").value_or(0);
  }
};

void BM_FeedDeltaToCardMessage(benchmark::State& state) {
  static Card card;  // one app for every size: the framework's loop is not rebuilt per run
  const std::string piece(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    const bool fed = ask::feed_delta(card.driver->app(), card.generation, piece);
    benchmark::DoNotOptimize(fed);
  }
  {
    auto& st = ask::get_state(card.driver->app());
    std::lock_guard lock(st.mutex);
    st.answer.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// The headless backend keeps every delivered message, so the runs stay short.
BENCHMARK(BM_FeedDeltaToCardMessage)->Arg(16)->Arg(64)->Arg(512)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
