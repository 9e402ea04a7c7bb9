#include "selftest/checks_update.hpp"

#include <fmt/format.h>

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
  record_soft(c.report, "Update feed", start, check_update_feed(c.app));
  return Flow::Next;
}

}  // namespace selftest
