#include "framework/headless/driver.hpp"

namespace framework::headless {

Driver::Driver(Builder builder, AppContext context, RunEventFn on_run_event,
               std::unique_ptr<HeadlessBackend> backend) {
  if (!backend) backend = std::make_unique<HeadlessBackend>();
  backend_ = backend.get();
  finished_ = done_.get_future().share();
  auto built = builder.build(std::move(context), std::move(backend));
  if (!built) {
    build_error_ = built.error();
    backend_ = nullptr;
    return;
  }
  app_ = std::move(*built);
  main_ = std::thread([this, on_run_event = std::move(on_run_event)]() mutable {
    done_.set_value(app_->run(std::move(on_run_event)));
  });
  wait_idle();
}

Driver::~Driver() {
  if (!app_) return;
  if (finished_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    backend_->quit(0);
  // The loop ends once the task it runs returns; one that never does is reported.
  if (finished_.wait_for(kLoopLimit) != std::future_status::ready)
    give_up("the main loop to end after quit (a task on the main thread does not return)",
            kLoopLimit);
  if (main_.joinable()) main_.join();
  app_.reset();
}

CommandResult Driver::send_raw(const std::string& label, std::string message, bool ours,
                               Timeout timeout) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  auto replies = std::make_shared<std::atomic<int>>(0);
  std::string url = ours ? asset_url(label + ".html") : "https://example.com/" + label;
  if (auto w = backend_->window_state(label)) {
    url = w->url.find("://") != std::string::npos ? w->url : asset_url(w->url);
    if (!ours) url = "https://example.com/" + w->url;
  }
  backend_->page_message(label, url, std::move(message), [promise, replies](std::string text) {
    // A second reply would be a fault of the reply path; the first one is what a page sees.
    if (replies->fetch_add(1) == 0) promise->set_value(std::move(text));
  });
  if (future.wait_for(timeout) != std::future_status::ready)
    return std::unexpected(std::string("no reply in time"));
  Json reply = json::parse(future.get()).value_or(Json::value_t::discarded);
  if (reply.is_discarded() || !reply.is_object())
    return std::unexpected(std::string("reply is not JSON"));
  if (reply.value("ok", false)) return reply["value"];
  return std::unexpected(reply.value("error", std::string()));
}

CommandResult Driver::invoke(const std::string& label, const std::string& command, Json args,
                             bool ours, Timeout timeout) {
  Json message = {{"cmd", command}, {"args", std::move(args)}};
  return send_raw(label, message.dump(), ours, timeout);
}

CommandResult Driver::listen(const std::string& label, const std::string& event) {
  return invoke(label, "plugin:event|listen", Json{{"event", event}});
}

std::vector<DeliveredEvent> Driver::events(const std::string& label) {
  auto w = backend_->window_state(label);
  return w ? w->events : std::vector<DeliveredEvent>{};
}

std::optional<Json> Driver::wait_event(const std::string& label, const std::string& event,
                                       Timeout timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    auto got = events(label);
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->name == event) return it->payload;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void Driver::inject(const std::string& label, WindowEventKind kind) {
  backend_->inject(label, kind);
  wait_idle();
}

void Driver::wait_idle(Timeout limit) {
  // Twice: work posted by the tasks that ran first (a destroyed window is forgotten in a
  // task of its own) has run too.
  for (int round = 0; round < 2; ++round) {
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    // Only the task holds the promise: when the loop ends and drops the task, the promise
    // breaks and the future is ready.
    if (!backend_->post([promise = std::move(promise)] { promise->set_value(); })) return;
    if (future.wait_for(limit) != std::future_status::ready)
      give_up("the main loop to run what was posted before wait_idle (a task on the main "
              "thread does not return)",
              limit);
  }
}

bool Driver::on_main(std::function<void()> f, Timeout limit) {
  if (backend_->is_main_thread()) {
    f();
    return true;
  }
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  // Only the task holds the promise, so an ended loop that drops it breaks the promise.
  if (!backend_->post([promise = std::move(promise), &f] {
        f();
        promise->set_value();
      }))
    return false;
  if (future.wait_for(limit) != std::future_status::ready)
    give_up("the main loop to run a call (a task on the main thread does not return)", limit);
  try {
    future.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

std::optional<std::expected<int, std::string>> Driver::wait_exit(Timeout timeout) {
  if (finished_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return finished_.get();
}

}  // namespace framework::headless
