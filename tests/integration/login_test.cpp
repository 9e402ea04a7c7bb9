/*
 * Tests the login item as a desktop entry in the autostart folder, from the quoting of its Exec
 * line to the commands that switch it. The fixture points XDG_CONFIG_HOME at a folder of its own,
 * so the entry of the user who runs the tests is never touched. The commands run through the
 * Harness, and each test then looks at both places a switch leaves its mark: the entry file and
 * the loginItemSet setting.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.hpp"
#include "platform/env_guard.hpp"
#include "services/login.hpp"
#include "shell/lib.hpp"

using framework::Json;
using integration_test::Harness;
using platform::testing::EnvGuard;

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LoginItem : public ::testing::Test {
 protected:
  void SetUp() override {
    integration_test::fresh_store();
    std::filesystem::remove_all(config_);
    std::filesystem::create_directories(config_);
  }
  void TearDown() override {
    std::filesystem::remove_all(config_);
    integration_test::fresh_store();
  }
  // Must stay above `env_`, whose initializer reads it: members are set up in the order they are
  // declared.
  std::filesystem::path config_ = std::filesystem::temp_directory_path() / "brisklet-login-test";
  EnvGuard env_{"XDG_CONFIG_HOME", config_.string()};
};

}  // namespace

TEST(LoginExec, ProgramIsQuotedAndEscaped) {
  struct Case {
    const char* exe;
    const char* exec;
  } cases[] = {
      {"/usr/bin/brisklet", R"("/usr/bin/brisklet" --at-login)"},
      {"/opt/my apps/brisklet", R"("/opt/my apps/brisklet" --at-login)"},
      // In quotes ", `, $ and \ take a backslash; then every backslash of the value doubles.
      {R"(/o/a"b)", R"("/o/a\\"b" --at-login)"},
      {"/o/$HOME`x`", R"("/o/\\$HOME\\`x\\`" --at-login)"},
      {R"(/o/back\slash)", R"("/o/back\\\\slash" --at-login)"},
      {"/o/100%", R"("/o/100%%" --at-login)"},
  };
  // The percent sign is doubled as well, since a single one starts a field code in an Exec line:
  // /o/100% becomes /o/100%%.
  for (const auto& c : cases) EXPECT_EQ(login::exec_value(c.exe), c.exec) << c.exe;
}

TEST_F(LoginItem, EntryLivesInTheAutostartFolderAndNamesThisProgram) {
  auto entry = login::this_entry();
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(login::entry_name(),
            lib::is_bundled_app() ? "app.brisklet.mac" : "app.brisklet.desktop");
  EXPECT_EQ(entry->file, config_ / "autostart" / (login::entry_name() + ".desktop"));
  // The entry must name the program that is running, whatever name it was started by.
  EXPECT_EQ(entry->exe, std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_TRUE(entry->exe.is_absolute());
}

TEST_F(LoginItem, CommandsSwitchTheEntryAndRecordTheChange) {
  Harness h;
  auto entry = *login::this_entry();
  EXPECT_EQ(h.call("login_item"), Json(false));

  EXPECT_EQ(h.call("set_login_item", {{"on", true}}), Json(true));
  std::string text = slurp(entry.file);
  EXPECT_EQ(text, login::desktop_entry_text(entry.exe));
  // The line breaks on both sides make this match a whole line. The path is put in unescaped, so
  // it holds only while the test program's own path has no character that exec_value would escape.
  EXPECT_NE(text.find("\nExec=\"" + entry.exe.string() + "\" --at-login\n"), std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));
  EXPECT_EQ(h.call("login_item"), Json(true));
  EXPECT_TRUE(settings::load(h.app()).loginItemSet);
  EXPECT_FALSE(std::filesystem::exists(entry.file.string() + ".tmp"));

  EXPECT_EQ(h.call("set_login_item", {{"on", false}}), Json(false));
  EXPECT_FALSE(std::filesystem::exists(entry.file));
  EXPECT_EQ(h.call("login_item"), Json(false));
  // The setting records that a choice was made, not which one; the state itself is read from the
  // entry file.
  EXPECT_TRUE(settings::load(h.app()).loginItemSet) << "switching off also counts";
  // Off when already off is fine.
  EXPECT_EQ(h.call("set_login_item", {{"on", false}}), Json(false));
}

TEST_F(LoginItem, AnEntryOfAnotherProgramOrSwitchedOffIsNotOurs) {
  Harness h;
  auto entry = *login::this_entry();
  std::filesystem::create_directories(entry.file.parent_path());
  std::string ours = login::desktop_entry_text(entry.exe);
  // That the file exists is not enough to be on: it must name this program in the [Desktop Entry]
  // group and must not be switched off by either key. The first row is the control that shows the
  // unchanged text counts as on.
  struct Case {
    std::string text;
    bool on;
  } cases[] = {
      {ours, true},
      {login::desktop_entry_text("/elsewhere/brisklet"), false},
      {ours + "Hidden=true\n", false},
      {ours + "X-GNOME-Autostart-enabled=false\n", false},
      // Keys of another group do not count.
      {"[Other]\nExec=" + login::exec_value(entry.exe) + "\n", false},
  };
  for (const auto& c : cases) {
    { std::ofstream(entry.file, std::ios::binary) << c.text; }
    // Each round replaces the file under a running app, so the answer has to come from the disk
    // every time.
    EXPECT_EQ(h.call("login_item"), Json(c.on)) << c.text;
  }
}

TEST_F(LoginItem, RefusalIsReportedAndNothingIsStored) {
  Harness h;
  // The autostart folder cannot be made: its place is taken by a file.
  { std::ofstream(config_ / "autostart") << "x"; }
  auto reply = h.call("set_login_item", {{"on", true}});
  ASSERT_FALSE(reply);
  // Only the start is compared, because the rest is the system's own reason.
  EXPECT_TRUE(reply.error().starts_with("The system did not allow it: ")) << reply.error();
  EXPECT_FALSE(settings::load(h.app()).loginItemSet);
  // The setting is stored only after the entry was written. Here that failed, so not even a
  // settings file with defaults may appear.
  EXPECT_FALSE(std::filesystem::exists(integration_test::settings_file()));
}
