#include <gtest/gtest.h>

#include "harness.hpp"

using framework::Json;
using integration_test::Harness;

// A preference that could not be written is reported as not saved, not as done; the value
// still holds for this run.
TEST(SettingsNotSaved, ReminderPreferencesSayTheyWereNotSaved) {
  integration_test::fresh_store();
  Harness h;
  const Json prefs = {{"prefs", {{"defaultMinutes", 540}, {"snoozeMinutes", 15}}}};
  auto ok = h.call("set_reminder_prefs", prefs);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["snoozeMinutes"], 15);

  // A folder where the temporary file must go makes the write fail.
  std::filesystem::create_directories(integration_test::settings_file().string() + ".tmp");
  auto refused =
      h.call("set_reminder_prefs", {{"prefs", {{"defaultMinutes", 600}, {"snoozeMinutes", 20}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The reminder settings could not be saved.");
  EXPECT_EQ(settings::load(h.app()).snoozeMinutes, 20u);
}
