// Text codecs and the device identity.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/encoding.hpp"
#include "server/device.hpp"
#include "server/server.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as stored, so a stray line end would show up in a comparison. A
// file that can't be opened reads as an empty string, not as an error.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is on disk before the caller goes on. The folder must already exist.
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The path is the same on each run, so leftovers are removed first. Tests that may run at the same
// time need different names.
fs::path fresh_dir(const char* name) {
  auto dir = fs::temp_directory_path() / "brisklet-server-codec" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(Codec, Base64BothAlphabetsAndPadding) {
  // The last case reaches both characters that differ between the alphabets: fb ff splits into the
  // six-bit values 62, 63 and 60, which are "+", "/" and "8".
  struct Case {
    std::string bytes, standard;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(server::base64_encode(c.bytes), c.standard);
    // Without a "=", find gives npos and substr keeps the whole text, as for "Zm9v".
    std::string bare = c.standard.substr(0, c.standard.find('='));
    EXPECT_EQ(server::base64_decode(bare), c.bytes) << bare;
  }
  EXPECT_EQ(server::base64_decode("-_8", /*url_alphabet=*/true), "\xfb\xff");
  EXPECT_EQ(server::base64_decode("+/8", /*url_alphabet=*/true), std::nullopt);
  EXPECT_EQ(server::base64_decode("Zg="), std::nullopt);  // padding is not part of the input
  // One character holds six bits, too few for a byte.
  EXPECT_EQ(server::base64_decode("Z"), std::nullopt);
}

TEST(Codec, Utf8RepairReplacesEachInvalidSequenceOnce) {
  EXPECT_TRUE(server::is_valid_utf8("h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // Literals are split before "b" because a hex escape takes in every hex digit that follows it.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ok", "ok"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xe2\x82", "\xEF\xBF\xBD"},               // truncated three-byte sequence
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong: both bytes invalid
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server::repair_utf8(c.in), c.out);
    // Repair must leave valid text untouched and change all other text, so both functions have to
    // agree on what is valid.
    EXPECT_EQ(server::is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Codec, FormEncodingAndPercentDecoding) {
  EXPECT_EQ(server::form_encode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
  EXPECT_EQ(server::form_encode(server::Pairs{{"k", "v 1"}, {"x", ""}}), "k=v+1&x=");
  // "+" stays a plus here, unlike in form decoding, and the malformed "%zz" and the cut-off "%4"
  // pass through unchanged.
  EXPECT_EQ(server::percent_decode("a%2Bb+c%zz%4"), "a+b+c%zz%4");
  // Decoded once: an encoded percent sign stays one percent sign.
  EXPECT_EQ(server::percent_decode("%2541"), "%41");
}

TEST(Codec, StatusTexts) {
  EXPECT_EQ(server::status_text(404), "404 Not Found");
  EXPECT_EQ(server::status_text(429), "429 Too Many Requests");
  EXPECT_EQ(server::status_text(599), "599 <unknown status code>");
}

TEST(Device, IdFileIsTrimmedOrReplacedByOneFreshUuid) {
  auto dir = fresh_dir("id");
  write(dir / "device-id", "  short-id \n");
  EXPECT_EQ(server::device_id_in(dir), "short-id");

  // An empty file counts as having no id.
  write(dir / "device-id", "");
  const auto fresh = server::device_id_in(dir);
  // Stops the test here on a wrong length, since the lines below index into the string.
  ASSERT_EQ(fresh.size(), 36u);
  EXPECT_EQ(fresh[14], '4');  // version 4
  // The variant digit: its top two bits are 10, which leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(fresh[19]), std::string::npos);
  EXPECT_EQ(read(dir / "device-id"), fresh);  // no line end
  EXPECT_EQ(server::device_id_in(dir), fresh);

  // A missing folder is created with its parents.
  auto nested = dir / "a" / "b";
  const auto made = server::device_id_in(nested);
  EXPECT_EQ(read(nested / "device-id"), made);
}

TEST(Device, HashOfMachineIdentity) {
  // sha256("brisklet-device-v1:12345678")
  const std::string expected = server::sha256_hex("brisklet-device-v1:12345678");
  EXPECT_EQ(server::hash_of_machine_id("12345678\n"), expected);
  EXPECT_EQ(expected.size(), 64u);
  // Trimming comes before the length check: these ten characters shrink to seven and are refused,
  // while the eight above pass.
  EXPECT_EQ(server::hash_of_machine_id(" 1234567 \n"), std::nullopt);
  EXPECT_EQ(server::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The process's hash is computed once and then stays the same.
  EXPECT_EQ(server::device_hash(), server::device_hash());
}

TEST(Device, OsVersionAndComputerName) {
  auto dir = fresh_dir("os");
  write(dir / "quoted", "NAME=\"Debian\"\nVERSION_ID=\"12\"\n");
  write(dir / "bare", "VERSION_ID=24.04\n");
  write(dir / "none", "NAME=Arch\n");
  EXPECT_EQ(server::os_version_from(dir / "quoted"), "12");
  EXPECT_EQ(server::os_version_from(dir / "bare"), "24.04");
  // A readable file without the key gives an empty version; only a file that can't be read falls
  // back to "linux".
  EXPECT_EQ(server::os_version_from(dir / "none"), "");
  EXPECT_EQ(server::os_version_from(dir / "missing"), "linux");

  setenv("COMPUTERNAME", "  ", 1);
  setenv("HOSTNAME", "desk ", 1);
  EXPECT_EQ(server::computer_name(), "desk ");  // the first non-blank one, sent as it is
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
  // With both variables gone, the name has to come from another source.
  EXPECT_FALSE(server::computer_name().empty());
}

TEST(BaseUrl, EnvironmentAddressRules) {
  // This process never sets the override before the end of this test.
  struct Case {
    const char* env;
    std::string expected;
  } cases[] = {
      {"https://api.example.test///", "https://api.example.test"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      // Plain http elsewhere would carry the token in the clear.
      {"http://api.example.test", "https://api.brisklet.invalid"},
      {"http://127.0.0.1.evil.test", "https://api.brisklet.invalid"},
      {"ftp://api.example.test", "https://api.brisklet.invalid"},
  };
  for (const auto& c : cases) {
    setenv("BRISKLET_API_URL", c.env, 1);
    EXPECT_EQ(server::base_url(), c.expected) << c.env;
  }
  unsetenv("BRISKLET_API_URL");
  EXPECT_EQ(server::base_url(), "https://api.brisklet.invalid");
  setenv("BRISKLET_API_URL", "https://api.example.test", 1);
  // The override wins even over a valid environment address. It comes last because it stays set
  // for the rest of the process.
  server::set_base_url_override("http://127.0.0.1:1");
  EXPECT_EQ(server::base_url(), "http://127.0.0.1:1");
  unsetenv("BRISKLET_API_URL");
}
