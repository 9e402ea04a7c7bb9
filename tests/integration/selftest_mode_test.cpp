// Runs alone in its process: the self-test marker, once set, stays for the process's life.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.hpp"
#include "selftest/selftest.hpp"

using integration_test::Harness;
using integration_test::settings_file;

TEST(SettingsInSelfTest, NeverTouchTheDiskButSettersAreSeen) {
  integration_test::fresh_store();
  // The file says pillOn is false while the default is true, so the two sources can be told apart:
  // a load that gave false here could only have read the disk.
  std::filesystem::create_directories(settings_file().parent_path());
  { std::ofstream(settings_file()) << R"({"pillOn": false})"; }
  selftest::set_output_dir(std::filesystem::temp_directory_path() / "brisklet-selftest-unused");

  Harness h;
  EXPECT_EQ(settings::settings_path(h.app()), std::nullopt);
  EXPECT_TRUE(settings::load(h.app()).pillOn) << "the file must not be read";
  ASSERT_TRUE(h.call("set_pill_on", {{"on", false}}));
  settings::set_explain_level(h.app(), settings::ExplainLevel::Kid);
  EXPECT_FALSE(settings::load(h.app()).pillOn);
  EXPECT_EQ(settings::load(h.app()).explainLevel, "kid");

  // The bytes are compared with what was written above, so a save of the same values in another
  // layout would also be noticed, and a missing .tmp shows no half-done write was left.
  std::ifstream in(settings_file());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"pillOn": false})");
  EXPECT_FALSE(std::filesystem::exists(settings_file().string() + ".tmp"));
}
