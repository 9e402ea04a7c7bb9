// The Secret Service keychain (run under a private D-Bus session with a keyring daemon),
// and the sign-in client keeping its token there.
#include <gtest/gtest.h>

#include "platform/keychain.hpp"
#include "server/clerk.hpp"

namespace {

const std::string kService = "app.brisklet.desktop";
const std::string kAccount = "clerk-client";

// The secret as text: "<none>" without an entry, "error: …" on failure.
std::string secret_of(platform::Keychain& k, const std::string& service, const std::string& account) {
  auto r = k.read(service, account);
  if (!r) return "error: " + r.error();
  return r->value_or("<none>");
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a Secret Service on this bus there is nothing to test.
    if (!k.read("app.brisklet.test", "probe")) GTEST_SKIP() << "no Secret Service on the session bus";
    (void)k.remove(kService, kAccount);
  }
  platform::Keychain& k = platform::secret_service_keychain();
};

}  // namespace

TEST_F(SecretService, WriteReadReplaceRemove) {
  EXPECT_EQ(secret_of(k, kService, kAccount), "<none>");
  ASSERT_TRUE(k.write(kService, kAccount, "first"));
  ASSERT_TRUE(k.write(kService, kAccount, "second \xc3\xa9"));
  EXPECT_EQ(secret_of(k, kService, kAccount), "second \xc3\xa9");
  EXPECT_EQ(secret_of(k, kService, "other-account"), "<none>");
  EXPECT_EQ(secret_of(k, "app.brisklet.mac", kAccount), "<none>");
  ASSERT_TRUE(k.remove(kService, kAccount));
  EXPECT_EQ(secret_of(k, kService, kAccount), "<none>");
  EXPECT_TRUE(k.remove(kService, kAccount));  // already gone
}

TEST_F(SecretService, SignInClientTokenSurvivesInTheKeychain) {
  platform::set_keychain(&k);
  ASSERT_TRUE(k.write(kService, kAccount, "from-last-run"));
  *clerk::lock_state() = clerk::SignInState{};
  clerk::ensure_loaded();
  EXPECT_EQ(clerk::lock_state()->client_token, "from-last-run");
  clerk::store_client_token("rotated");
  EXPECT_EQ(secret_of(k, kService, kAccount), "rotated");
  platform::set_keychain(nullptr);
  (void)k.remove(kService, kAccount);
}
