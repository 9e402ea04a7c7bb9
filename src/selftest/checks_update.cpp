#include "selftest/checks_update.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "framework/app.hpp"
#include "selftest/tools.hpp"

namespace selftest {

CheckResult judge_update_feed(
    const std::expected<std::optional<updater::Offer>, std::string>& answer,
    const framework::SemVer& running) {
  if (!answer) return fail_with(answer.error());
  if (!*answer) return fmt::format("the feed answers; nothing newer than {}", running.to_string());
  return fmt::format("the feed answers; {} is newer than {}", (*answer)->version, running.to_string());
}

CheckResult check_update_feed(framework::App& app) {
  const auto running = app.package_info().version;
  return judge_update_feed(updater::fetch_offer(updater::default_source(app), running), running);
}

Flow update_feed_row(CheckContext& c) {
  const auto start = Clock::now();
  // The row has a time limit of its own: a feed that never answers must not hold the run up
  // for the request's whole minute. The request then finishes on the runtime's pool, unheard.
  constexpr auto kLimit = std::chrono::seconds(15);
  auto slot = std::make_shared<std::promise<CheckResult>>();
  auto answer = slot->get_future();
  auto source = updater::default_source(c.app);
  const auto running = c.app.package_info().version;
  c.app.runtime().post_blocking([source = std::move(source), running, slot] {
    slot->set_value(judge_update_feed(updater::fetch_offer(source, running), running));
  });
  if (answer.wait_for(kLimit) != std::future_status::ready)
    record_soft(c.report, "Update feed", start,
                fail_with(fmt::format("the feed did not answer within {} s", kLimit.count())));
  else
    record_soft(c.report, "Update feed", start, answer.get());
  return Flow::Next;
}

}  // namespace selftest
