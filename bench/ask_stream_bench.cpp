// A streamed answer on its way in and to the card.
// BM_StreamMessages: the program's streamed request (server::stream_messages: its HTTP
// client and stream reader) reading a generated multi-megabyte answer from a local server
// on 127.0.0.1, beside its floor BM_FloorCurlSplitAndParse, the same request read by the
// plainest means: a plain libcurl easy request whose write callback splits the bytes into
// lines and parses each event's JSON with nlohmann::json. The ratio is printed.
// BM_FeedDeltaToCardMessage: from the moment the stream reader hands a piece over
// (ask::feed_delta) to the moment the card's "feed" message has been emitted, on the
// headless framework with the card page ready, for pieces of the sizes the model's text
// events usually have.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "asking/ask.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "base/commands.hpp"
#include "answer_stream.hpp"
#include "ratio_main.hpp"
#include "server/server.hpp"
#include "server/stream.hpp"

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

// The local model server: every POST to the messages path gets the whole stream, handed out
// in pieces of 16 KiB as a connection would.
struct LocalModel {
  httplib::Server http;
  std::thread thread;
  int port = 0;

  LocalModel() {
    http.Post("/v1/claude/messages", [](const httplib::Request&, httplib::Response& res) {
      const auto& stream = bench_stream::recorded_stream();
      res.set_content_provider(stream.size(), "text/event-stream",
                               [&stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(stream.data() + offset, std::min<std::size_t>(length, 16 * 1024));
                                 return true;
                               });
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server::set_base_url_override("http://127.0.0.1:" + std::to_string(port));
  }
  ~LocalModel() {
    http.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1/claude/messages?kind=explain"; }
};

LocalModel& local_model() {
  static LocalModel model;
  return model;
}

const framework::Json& request_body() {
  static const framework::Json body{{"model", "bench"},
                                    {"stream", true},
                                    {"messages", {{{"role", "user"}, {"content", "Explain the loop."}}}}};
  return body;
}

void BM_StreamMessages(benchmark::State& state) {
  (void)local_model();
  const auto context = server::auth_context(std::string("bench-token"));
  std::size_t texts = 0;
  for (auto _ : state) {
    auto stop = server::stream_messages(context, request_body(), server::AskKind::Explain,
                                        [&texts](std::string_view text) {
                                          texts += text.size();
                                          return true;
                                        });
    if (!stop) state.SkipWithError("the streamed request failed");
  }
  benchmark::DoNotOptimize(texts);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    bench_stream::recorded_stream().size()));
}
BENCHMARK(BM_StreamMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorCurlSplitAndParse(benchmark::State& state) {
  const std::string url = local_model().url();
  const std::string body = request_body().dump();
  CURL* curl = curl_easy_init();  // kept, as the program keeps its connections
  std::size_t texts = 0;
  for (auto _ : state) {
    bench_stream::SplitAndParse floor;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: text/event-stream");
    headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &floor);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                     +[](char* data, std::size_t size, std::size_t n, void* user) -> std::size_t {
                       static_cast<bench_stream::SplitAndParse*>(user)->feed({data, size * n});
                       return size * n;
                     });
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) state.SkipWithError("the plain request failed");
    texts += floor.texts;
  }
  curl_easy_cleanup(curl);
  benchmark::DoNotOptimize(texts);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    bench_stream::recorded_stream().size()));
}
BENCHMARK(BM_FloorCurlSplitAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_ratio::run(argc, argv, {{"BM_StreamMessages", "BM_FloorCurlSplitAndParse"}});
}
