#pragma once
// The look at the real update feed: whether it answers and offers something newer, without
// downloading anything. Its failure is only a warning: it reaches a service outside.
#include "framework/context.hpp"
#include "integration/updater.hpp"
#include "selftest/checks.hpp"

namespace selftest {

// The row's detail from the feed's answer.
CheckResult judge_update_feed(
    const std::expected<std::optional<updater::Offer>, std::string>& answer,
    const framework::SemVer& running);
CheckResult check_update_feed(framework::App& app);

// "Update feed" (quick runs only).
Flow update_feed_row(CheckContext& c);

}  // namespace selftest
