// The start-up permissions rule: when the tour opens on its permissions step.
#include <gtest/gtest.h>

#include "integration/startup.hpp"

TEST(StartupPermissions, WhenToPrompt) {
  struct Case {
    bool tour_shown, resume, missing;
    const char* checked;
    bool prompt;
  };
  for (const Case& c : {
           Case{false, true, true, "0.9.0", false},  // first start: the tour covers it
           Case{true, false, false, "0.9.0", false},  // everything granted
           Case{true, false, true, "1.0.0", false},   // missing, already asked in this version
           Case{true, false, true, "0.9.0", true},    // missing, after an update
           Case{true, true, false, "1.0.0", true},    // resuming a permission flow
       })
    EXPECT_EQ(lib::should_prompt_permissions(c.tour_shown, c.resume, c.missing, c.checked, "1.0.0"),
              c.prompt)
        << c.tour_shown << c.resume << c.missing << c.checked;
}
