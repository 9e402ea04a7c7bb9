// The updater against a local feed: archives signed by the minisign tool with a key made
// for the test, installed into a folder of the test's own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "framework/headless/driver.hpp"
#include "integration/minisign.hpp"
#include "integration/update_install.hpp"
#include "integration/updater.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"
#include "harness.hpp"

// posix_spawnp takes the child's environment as an argument; run() passes this one, so the child
// gets the same variables as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using framework::Json;

// The literal is split because a hex escape takes every hex digit after it: in "\x7fELF" the E
// would join the number. The four bytes are the mark an ELF file starts with, which the installer
// looks for in the program.
const std::string kOld = std::string("\x7f" "ELF", 4) + " old program";
// Differs from kOld in text and length, so reading the program back tells which copy is in place.
const std::string kNew = std::string("\x7f" "ELF", 4) + " new program, a little longer";

// A file that is missing or cannot be opened reads as an empty string, without an error.
// Comparisons with kOld or kNew then fail, which is how a vanished program shows up in the tests.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first and replaces what the file held. The stream is a temporary, so
// the file is closed, and its text flushed, before the function returns.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a program found through PATH and waits for it to end. Returns its exit code, or -1 when the
// pipe or the start fails or a signal ended the program. The arguments come by value because argv
// needs pointers to characters that may be written.
int run(std::vector<std::string> args, const std::string& input = "") {
  // minisign reads the (empty) password from its standard input when asked.
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
  // Without this the child would keep a write end of its own standard input open and would never
  // see the end of the input.
  posix_spawn_file_actions_addclose(&fa, pipefd[1]);
  // Only standard output is thrown away; error messages of the tool still reach the test log.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The argument list ends at a null pointer. The pointers before it lead into args, which must
  // not change until the spawn is done.
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[0]);
  if (!input.empty()) (void)!::write(pipefd[1], input.data(), input.size());
  ::close(pipefd[1]);
  // Checked only now, so that both ends of the pipe are closed even when the program did not
  // start. There is no child to wait for in that case.
  if (err != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A key pair without a password, in `dir`.
struct Key {
  fs::path pub, sec;
  std::string pub_text() const { return read(pub); }
};

// Both files are named after `name`, so several pairs fit in one folder. -W leaves the secret key
// without a password, so signing needs no input, and -f writes over a pair that is already there.
// A failing tool marks the test as failed but does not stop it.
Key make_key(const fs::path& dir, const std::string& name) {
  Key k{dir / (name + ".pub"), dir / (name + ".key")};
  fs::create_directories(dir);
  EXPECT_EQ(run({"minisign", "-G", "-W", "-f", "-p", k.pub.string(), "-s", k.sec.string()}), 0);
  return k;
}

// The signature file's text for `file`; legacy signs the file itself instead of its hash.
std::string sign(const Key& k, const fs::path& file, bool legacy = false) {
  // The signature lands beside the file, as a.zip.minisig for a.zip, and signing the same file
  // again replaces it.
  const auto sig = file.string() + ".minisig";
  // The text after -t becomes the trusted comment, which minisign signs too. The Minisign test
  // looks for exactly this text when it forges a signature.
  std::vector<std::string> args{"minisign", "-S", "-s", k.sec.string(), "-m", file.string(),
                                "-x", sig, "-t", "brisklet test"};
  if (legacy) args.push_back("-l");
  EXPECT_EQ(run(args), 0);
  return read(sig);
}

// Turns each three bytes into four characters of six bits and pads the rest with '='. "PK" is 0x50
// 0x4B, so v is 0x504B00, the six-bit groups are 20, 4 and 44, and the result is "UEs=".
std::string base64(const std::string& text) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The bound adds to i instead of subtracting from size(), which is unsigned and would wrap
  // around for texts shorter than two bytes.
  for (; i + 2 < text.size(); i += 3) {
    // The casts matter: where char is signed, a byte from 0x80 up would be extended with ones and
    // spoil the bits of its neighbours.
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One byte left over gives two characters and "=="; two bytes left over give three characters
  // and a single "=". With nothing left, neither branch runs.
  if (i + 1 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// Returns nothing because the ASSERT macros need a void function. A failed assertion leaves this
// function only, and the calling test goes on.
void make_zip(const fs::path& file, const std::map<std::string, std::string>& entries) {
  int err = 0;
  // ZIP_TRUNCATE drops the entries of an archive already at this path, so a second call does not
  // add to the first.
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(za);
  for (const auto& [name, body] : entries) {
    // The last argument of zip_source_buffer hands the buffer to libzip, which releases it with
    // free(), hence malloc and not new. A copy is needed because libzip reads the data as late as
    // zip_close. The extra byte keeps the size above zero for an empty body.
    auto* copy = static_cast<char*>(malloc(body.size() + 1));
    memcpy(copy, body.data(), body.size());
    zip_source_t* src = zip_source_buffer(za, copy, body.size(), 1);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  // The archive is written to disk here, so a failure to compress or store an entry shows up at
  // this call.
  ASSERT_EQ(zip_close(za), 0);
}

// The files of an installable archive, by their path inside it. The version written here is
// separate from the one a feed or plan offers, so a test can make the two disagree.
std::map<std::string, std::string> release(const std::string& version,
                                           const std::string& program = kNew) {
  return {{"bin/brisklet", program},
          {"share/brisklet/bundle-identifier", "app.brisklet.mac\n"},
          {"share/brisklet/version", version + "\n"}};
}

// The installed copy that updates start from. Its 1.0.0 is the same number that plan_for and
// UpdateApp give as the running version, and the three must stay equal.
void install_old(const fs::path& prefix) {
  write(prefix / "bin" / "brisklet", kOld);
  write(prefix / "share" / "brisklet" / "bundle-identifier", "app.brisklet.mac\n");
  write(prefix / "share" / "brisklet" / "version", "1.0.0\n");
}

// Looks at the program and the version file together, so a half-done swap, with one new and the
// other old, counts as not whole. A missing file reads as empty and fails as well.
bool old_copy_whole(const fs::path& prefix) {
  return read(prefix / "bin" / "brisklet") == kOld &&
         read(prefix / "share" / "brisklet" / "version") == "1.0.0\n";
}

// A folder in the temporary directory that goes away with the object. The process id keeps test
// processes running side by side apart; within one process, two living objects must not share a
// name, as they would share the path.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& name) : path(fs::temp_directory_path() / ("brisklet-update-test-" + name + "-" + std::to_string(::getpid()))) {
    // A process that was killed earlier may have left a folder with the same name and id, so it is
    // cleared first.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    // The form with an error code does not throw for file system errors, which would end the
    // program when it happens in a destructor.
    fs::remove_all(path, ec);
  }
};

// The offered version must be one that SemVer::parse accepts, since its result is used unchecked.
// The running version is 1.0.0 and the expected identifier is the one release() writes.
updater::InstallPlan plan_for(const fs::path& prefix, const fs::path& archive, const std::string& offered) {
  return {prefix, archive, *framework::SemVer::parse(offered), *framework::SemVer::parse("1.0.0"),
          "app.brisklet.mac"};
}

std::string gzip(const std::string& data) {
  z_stream z{};
  // A window size of 31 is 15, the largest window, plus 16, which asks zlib for a gzip header and
  // trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the output can have, so a single deflate call with
  // Z_FINISH reaches the end of the stream. The unused rest is cut off below.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- The local feed ----------------------------------------------------------------------

struct Feed {
  // Handlers run on the server's threads while the test sets the fields, so handlers and offer()
  // take the mutex. Tests that write a field directly do so before the app sends its first
  // request.
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mutex;
  std::string feed_body;
  std::string archive;
  // Has an effect only when the archive is not gzip-encoded, as the encoding is looked at first.
  bool truncate = false;
  int archive_status = 200;
  // How the archive is sent: as it is, gzip-encoded when the request accepts gzip, or
  // gzip-encoded whatever the request accepts.
  enum class Encoding { None, WhenAccepted, Always } encoding = Encoding::None;
  std::vector<std::string> archive_accept_encodings;
  // Where the feed and the archive answer with a redirect, when set.
  std::string feed_redirect, archive_redirect;
  // Counts requests for the feed and for the archive, except the feed at its moved address. It is
  // atomic because a test reads it without the mutex.
  std::atomic<int> requests = 0;

  Feed() {
    server.Get("/linux/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      ++requests;
      if (!feed_redirect.empty()) return res.set_redirect(feed_redirect);
      res.set_content(feed_body, "application/json");
    });
    // Answers with the same feed as the first address, so a client that did follow the redirect
    // would succeed. An error in the redirect test therefore comes from refusing the redirect, not
    // from a missing page.
    server.Get("/moved/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(feed_body, "application/json");
    });
    auto send_archive = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      ++requests;
      const auto accepted = req.get_header_value("Accept-Encoding");
      // Recorded before a redirect or an error status is chosen, so the list has one entry for
      // each archive request, whatever its answer.
      archive_accept_encodings.push_back(accepted);
      // The path is compared because both archive addresses share this handler. Without it the
      // moved address would redirect to itself over and over.
      if (!archive_redirect.empty() && req.path == "/archive.zip") return res.set_redirect(archive_redirect);
      res.status = archive_status;
      if (encoding == Encoding::Always ||
          (encoding == Encoding::WhenAccepted && accepted.find("gzip") != std::string::npos)) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip(archive), "application/zip");
      } else if (truncate) {
        const std::string half = archive.substr(0, archive.size() / 2);
        // Announces the full length but delivers half: for 1000 bytes the header says 1000 and 500
        // follow. The provider is called after this handler has returned and released the mutex,
        // so it holds its own copy of the half.
        res.set_content_provider(archive.size(), "application/zip",
                                 [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write(half.data(), half.size());
                                   return false;  // the connection breaks off
                                 });
      } else {
        res.set_content(archive, "application/zip");
      }
    };
    server.Get("/archive.zip", send_archive);
    server.Get("/moved/archive.zip", send_archive);
    // One request per connection: an idle kept-alive connection would hold stop() up.
    server.set_keep_alive_max_count(1);
    // The system picks a free port. It must be known before base() is used, since the feed address
    // and the archive address are both built from it.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // The socket listens from the bind on: a request sent before the loop runs waits for it.
  }
  ~Feed() {
    // Stopping makes the listening loop return, which lets join() finish. The thread must be
    // joined before the members its handlers use are destroyed, and destroying a thread that was
    // not joined ends the program.
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Puts an archive on offer with the signature text as given, without checking that the two
  // match; the failure tests rely on that. The signature goes in base64, and the archive's address
  // is filed under the platform's name.
  void offer(const std::string& version, const std::string& zip_bytes, const std::string& signature,
             const std::string& platform = "linux-test") {
    std::lock_guard lock(mutex);
    archive = zip_bytes;
    feed_body = Json{{"version", version},
                     {"platforms", {{platform, {{"url", base() + "/archive.zip"}, {"signature", base64(signature)}}}}}}
                    .dump();
  }
};

// A headless application at version 1.0.0 with one window, "main", and the update commands. It
// listens for the two update events from the start, so a test can wait for them later.
struct UpdateApp {
  std::unique_ptr<framework::headless::Driver> driver;
  // Shared with the relaunch callback, which keeps its own reference and so does not depend on
  // this object staying alive or in place.
  std::shared_ptr<std::atomic<int>> relaunched = std::make_shared<std::atomic<int>>(0);

  explicit UpdateApp(updater::Source source) {
    // The time of the last check belongs to the process, not to an app, so without this an earlier
    // test would decide whether a check is due here.
    updater::reset_last_check();
    auto commands = std::make_shared<lib::Commands>();
    updater::register_commands(*commands);
    framework::Builder b;
    test_support::dispatch_to(b, commands);
    b.manage<updater::UpdateState>(std::move(source));
    auto count = relaunched;
    // Stands in for starting the program again: it counts the call and reports success.
    b.relauncher([count]() -> std::expected<void, std::string> {
      ++*count;
      return {};
    });
    b.setup([](framework::App& app) -> std::expected<void, std::string> {
      return test_support::build_page_windows(app, {"main"});
    });
    auto ctx = integration_test::context();
    ctx.package_info.version = *framework::SemVer::parse("1.0.0");
    driver = std::make_unique<framework::headless::Driver>(std::move(b), std::move(ctx));
    (void)driver->listen("main", "update-status");
    (void)driver->listen("main", "before-restart");
  }
  // Gives a command's result and its error in the same type, so tests compare both directly: a
  // refused install is the string "No update is ready.", a successful one is null. The wait leaves
  // room for a whole download.
  Json call(const std::string& cmd) {
    auto r = driver->invoke("main", cmd, Json::object(), true, std::chrono::milliseconds(60000));
    return r ? *r : Json(r.error());
  }
};

// The order of the members matters. The paths and the key are built from dir, so it comes first
// and is removed last, after the feed has stopped.
struct Fixture {
  Folder dir{"e2e"};
  fs::path prefix = dir.path / "prefix";
  fs::path downloads = dir.path / "downloads";
  Key key = make_key(dir.path / "keys", "release");
  Feed feed;

  // The download folder must exist before downloads_empty() is called, as is_empty throws for a
  // missing path.
  Fixture() { install_old(prefix); fs::create_directories(downloads); }

  // Returns a fresh value each time, which tests change before they pass it on. The platform name
  // must match the default in Feed::offer, and the key is the whole .pub text in base64. The feed
  // address is plain http, which the updater accepts for this machine.
  updater::Source source() {
    updater::Source s;
    s.feed_url = feed.base() + "/linux/latest.json";
    s.public_key = base64(key.pub_text());
    s.platform = "linux-test";
    s.prefix = prefix;
    s.identifier = "app.brisklet.mac";
    s.download_dir = downloads;
    s.enabled = true;
    return s;
  }
  // A signed archive of `version` on offer.
  void offer(const std::string& version, const std::map<std::string, std::string>& entries) {
    // The file is signed where it lies and the same bytes are then served, so signature and
    // download fit together. A second call writes over the first archive.
    const auto zip = dir.path / "release.zip";
    make_zip(zip, entries);
    feed.offer(version, read(zip), sign(key, zip));
  }
  bool downloads_empty() const { return fs::is_empty(downloads); }
};

}  // namespace

TEST(Minisign, ChecksTheToolsSignaturesBothWays) {
  Folder dir("sig");
  const auto key = make_key(dir.path, "a");
  const auto other = make_key(dir.path, "b");
  const auto file = dir.path / "file.bin";
  write(file, "some archive bytes");
  // The key is accepted in both forms: wrapped in base64, as a Source carries it, and as the plain
  // text of the .pub file.
  const auto parsed = updater::parse_public_key(base64(key.pub_text()));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_TRUE(updater::parse_public_key(key.pub_text()));

  for (bool legacy : {false, true}) {
    const auto sig = sign(key, file, legacy);
    EXPECT_TRUE(updater::verify_file(*parsed, sig, file)) << legacy;
    EXPECT_TRUE(updater::verify_file(*parsed, base64(sig), file)) << legacy;
  }
  const auto sig = sign(key, file);
  // One letter differs and the length is the same, so the refusal must come from the content.
  write(dir.path / "changed.bin", "some archive bytez");
  EXPECT_EQ(updater::verify_file(*parsed, sig, dir.path / "changed.bin").error(),
            "The signature does not match the update archive");
  // A signature by another key gets its own message, so a wrong key can be told from a damaged
  // archive.
  EXPECT_EQ(updater::verify_file(*parsed, sign(other, file), file).error(),
            "The signature was created with a different key than the one provided");
  // A changed trusted comment breaks its own signature.
  std::string forged = sig;
  // 13 is the length of "brisklet test", and the replacement is as long. The file and its own
  // signature are unchanged, so only the check of the comment can refuse this.
  forged.replace(forged.find("brisklet test"), 13, "brisklet TEST");
  EXPECT_FALSE(updater::verify_file(*parsed, forged, file));
  EXPECT_FALSE(updater::verify_file(*parsed, "not a signature", file));
}

TEST(Install, SwapsInTheNewCopy) {
  Folder dir("swap");
  install_old(dir.path);
  make_zip(dir.path / "u.zip", release("1.1.0"));
  ASSERT_TRUE(updater::install_archive(plan_for(dir.path, dir.path / "u.zip", "1.1.0")));
  EXPECT_EQ(read(dir.path / "bin" / "brisklet"), kNew);
  EXPECT_EQ(read(dir.path / "share" / "brisklet" / "version"), "1.1.0\n");
  EXPECT_FALSE(fs::exists(dir.path / "share" / ".brisklet.update"));
  EXPECT_FALSE(fs::exists(dir.path / "bin" / ".brisklet.update"));
  // make_zip sets no permissions on its entries, so the execute bit has to come from the install.
  EXPECT_EQ(fs::status(dir.path / "bin" / "brisklet").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

TEST(Install, RefusesArchivesThatDoNotFit) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> entries;
    const char* offered;
    const char* error;
  };
  auto foreign = release("1.1.0");
  foreign["share/brisklet/bundle-identifier"] = "org.other.app\n";
  auto escape = release("1.1.0");
  // Starts with an allowed folder but climbs three levels from share/brisklet, which ends one
  // level above the installation folder.
  escape["share/brisklet/../../../evil"] = "x";
  auto extra = release("1.1.0");
  extra["lib/libevil.so"] = "x";
  auto no_program = release("1.1.0");
  no_program.erase("bin/brisklet");
  // The version is checked twice: it must equal the offered one, and it must be newer than the
  // running one. An archive of 0.9.0 fails the first check when 1.1.0 is offered and the second
  // when the feed says 0.9.0 too. An equal version is not newer.
  const std::vector<Case> cases = {
      {"replayed older archive", release("0.9.0"), "1.1.0",
       "the update archive holds version 0.9.0, not the offered 1.1.0"},
      {"feed and archive agree on an old version", release("0.9.0"), "0.9.0",
       "the update archive's version 0.9.0 is not newer than 1.0.0"},
      {"same version", release("1.0.0"), "1.0.0", "the update archive's version 1.0.0 is not newer than 1.0.0"},
      {"another application", foreign, "1.1.0", "the update archive is for another application"},
      {"path out of the folder", escape, "1.1.0", "the update archive holds an unexpected entry share/brisklet/../../../evil"},
      {"file outside the copy", extra, "1.1.0", "the update archive holds an unexpected entry lib/libevil.so"},
      {"no program", no_program, "1.1.0", "the update archive holds no program"},
      {"not a program", release("1.1.0", "#!/bin/sh\n"), "1.1.0",
       "the update archive's program is not a Linux program"},
  };
  for (const auto& c : cases) {
    // Each case gets a new folder under the same name; the one before is removed when its round
    // ends.
    Folder dir("refuse");
    install_old(dir.path);
    make_zip(dir.path / "u.zip", c.entries);
    const auto done = updater::install_archive(plan_for(dir.path, dir.path / "u.zip", c.offered));
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
    EXPECT_TRUE(old_copy_whole(dir.path)) << c.what;
    EXPECT_FALSE(fs::exists(dir.path / "share" / ".brisklet.update")) << c.what;
  }
  Folder dir("notzip");
  install_old(dir.path);
  write(dir.path / "u.zip", "PK but not really");
  EXPECT_EQ(updater::install_archive(plan_for(dir.path, dir.path / "u.zip", "1.1.0")).error(),
            "the update archive is not a zip archive");
  EXPECT_TRUE(old_copy_whole(dir.path));
}

// The callback's steps 1 to 4 each kill the child in the middle of the swap, and step 0 kills it
// after the install has run to its end. SIGKILL cannot be caught, so no cleanup code in the child
// gets to run.
TEST(Install, AKillAtAnyStepLeavesAWorkingCopy) {
  for (int step = 0; step <= 4; ++step) {
    Folder dir("kill");
    install_old(dir.path);
    make_zip(dir.path / "u.zip", release("1.1.0"));
    const auto plan = plan_for(dir.path, dir.path / "u.zip", "1.1.0");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)updater::install_archive(plan, [step](updater::SwapStep s) {
        if (static_cast<int>(s) == step) ::raise(SIGKILL);
      });
      // The child must not return into the test: _exit ends it without running the Folder
      // destructor, which would delete the files the parent is about to look at.
      if (step == 0) ::raise(SIGKILL);  // before anything was swapped: right at the end
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A step that the install never reports would let the child exit normally, and the test fails
    // here instead of passing without a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << step;
    const auto program = read(dir.path / "bin" / "brisklet");
    // Either program will do, but not a missing or partly written one.
    EXPECT_TRUE(program == kOld || program == kNew) << step;
    EXPECT_EQ(read(dir.path / "share" / "brisklet" / "bundle-identifier"), "app.brisklet.mac\n") << step;
    // Whatever was left behind, the next attempt finishes the job.
    ASSERT_TRUE(updater::install_archive(plan)) << step;
    EXPECT_EQ(read(dir.path / "bin" / "brisklet"), kNew) << step;
    EXPECT_FALSE(fs::exists(dir.path / "share" / ".brisklet.update")) << step;
  }
}

TEST(Updater, BeforeAnyCheckAndWhenOff) {
  Fixture f;
  auto off = f.source();
  off.enabled = false;
  UpdateApp app(off);
  auto s = app.call("update_check");
  EXPECT_EQ(s["state"], "off");
  // A check that is switched off does not count as begun, so the time of the last check stays
  // unset.
  EXPECT_TRUE(updater::check_is_due(std::chrono::seconds(900)));  // nothing began

  UpdateApp on(f.source());
  s = on.call("update_status");
  EXPECT_EQ(s["state"], "idle");
  EXPECT_EQ(s["version"], nullptr);
  EXPECT_EQ(s["progress"], 0.0);
  EXPECT_EQ(s["error"], nullptr);
  EXPECT_EQ(s["checkedAt"], nullptr);
  EXPECT_EQ(s["current"], "1.0.0");
  EXPECT_EQ(on.call("update_install"), Json("No update is ready."));
}

TEST(Updater, InstallsAndRelaunches) {
  Fixture f;
  f.offer("1.1.0", release("1.1.0"));
  UpdateApp app(f.source());
  auto s = app.call("update_check");
  ASSERT_EQ(s["state"], "ready") << s.dump();
  EXPECT_EQ(s["version"], "1.1.0");
  EXPECT_EQ(s["progress"], 1.0);
  EXPECT_TRUE(s["checkedAt"].is_number_unsigned());
  // The check that just ended is less than 900 seconds old, so the next one is not due yet.
  EXPECT_FALSE(updater::check_is_due(std::chrono::seconds(900)));
  EXPECT_TRUE(old_copy_whole(f.prefix));  // nothing changes before the install
  EXPECT_EQ(app.call("update_check")["state"], "ready");  // held: no second download

  // Null is the result of a command that succeeded without a value; an error would be a string.
  EXPECT_EQ(app.call("update_install"), Json(nullptr));
  EXPECT_EQ(read(f.prefix / "bin" / "brisklet"), kNew);
  EXPECT_TRUE(app.driver->wait_event("main", "before-restart"));
  const auto ended = app.driver->wait_exit(std::chrono::milliseconds(10000));
  ASSERT_TRUE(ended);
  EXPECT_EQ(app.relaunched->load(), 1);
  EXPECT_TRUE(f.downloads_empty());
}

TEST(Updater, FailuresEndInTheirTextAndLeaveTheOldCopy) {
  struct Case {
    const char* what;
    // Receives the fixture and the source, so a case can spoil the feed, the archive or the app's
    // settings before the app exists.
    std::function<void(Fixture&, updater::Source&)> arrange;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"wrong signature",
       [](Fixture& f, updater::Source&) {
         make_zip(f.dir.path / "a.zip", release("1.1.0"));
         make_zip(f.dir.path / "b.zip", release("1.1.0", kNew + " changed"));
         // The feed serves b.zip with the signature of a.zip. Both are 1.1.0 and signed with the
         // right key, so only the bytes disagree.
         f.feed.offer("1.1.0", read(f.dir.path / "b.zip"), sign(f.key, f.dir.path / "a.zip"));
       },
       "The signature does not match the update archive"},
      {"signed with another key",
       [](Fixture& f, updater::Source&) {
         const auto other = make_key(f.dir.path / "keys", "other");
         make_zip(f.dir.path / "a.zip", release("1.1.0"));
         f.feed.offer("1.1.0", read(f.dir.path / "a.zip"), sign(other, f.dir.path / "a.zip"));
       },
       "The signature was created with a different key than the one provided"},
      {"truncated download",
       [](Fixture& f, updater::Source&) {
         f.offer("1.1.0", release("1.1.0"));
         f.feed.truncate = true;
       },
       "The download broke off before the end"},
      {"archive not found",
       [](Fixture& f, updater::Source&) {
         f.offer("1.1.0", release("1.1.0"));
         f.feed.archive_status = 404;
       },
       "Download request failed with status: 404 Not Found"},
      {"feed without our platform",
       [](Fixture& f, updater::Source&) {
         make_zip(f.dir.path / "a.zip", release("1.1.0"));
         f.feed.offer("1.1.0", read(f.dir.path / "a.zip"), sign(f.key, f.dir.path / "a.zip"), "windows-x86_64");
       },
       "The update feed has no entry for this platform (linux-test)."},
      {"plain http away from this machine",
       [](Fixture&, updater::Source& s) { s.feed_url = "http://downloads.example.com/linux/latest.json"; },
       "The update feed address must use https."},
      {"too large",
       [](Fixture& f, updater::Source& s) {
         f.offer("1.1.0", release("1.1.0"));
         // The zip headers of three entries alone take more than 64 bytes, so the archive is over
         // this limit.
         s.max_archive_bytes = 64;
       },
       "The update archive is larger than 64 bytes."},
      {"malformed feed",
       [](Fixture& f, updater::Source&) { f.feed.feed_body = "{\"version\": "; },
       "Could not fetch a valid release JSON from the remote"},
      {"no key built in",
       [](Fixture& f, updater::Source& s) {
         f.offer("1.1.0", release("1.1.0"));
         s.public_key.clear();
       },
       "No key to check updates with is built in; updates are off."},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto source = f.source();
    c.arrange(f, source);
    UpdateApp app(source);
    const auto s = app.call("update_check");
    EXPECT_EQ(s["state"], "error") << c.what << " " << s.dump();
    ASSERT_TRUE(s["error"].is_string()) << c.what;
    // rfind from position 0 finds the text only at the very start, so this tests a prefix and lets
    // details follow in the message.
    EXPECT_EQ(s["error"].get<std::string>().rfind(c.error_start, 0), 0u) << c.what << ": " << s["error"];
    // A failed check still has a time, as the attempt itself is recorded.
    EXPECT_TRUE(s["checkedAt"].is_number()) << c.what;
    EXPECT_TRUE(old_copy_whole(f.prefix)) << c.what;
    EXPECT_TRUE(f.downloads_empty()) << c.what;
    EXPECT_EQ(app.call("update_install"), Json("No update is ready.")) << c.what;
  }
}

TEST(Updater, NothingNewerIsLatest) {
  Fixture f;
  // The offer equals the running version. It must be strictly newer to count, so nothing is
  // fetched and no version is reported.
  f.offer("1.0.0", release("1.0.0"));
  UpdateApp app(f.source());
  const auto s = app.call("update_check");
  EXPECT_EQ(s["state"], "latest");
  EXPECT_EQ(s["version"], nullptr);
  EXPECT_EQ(s["error"], nullptr);
  EXPECT_TRUE(f.downloads_empty());
}

TEST(Updater, AFolderThatCannotBeWrittenSaysWhoUpdatesIt) {
  Fixture f;
  f.offer("1.1.0", release("1.1.0"));
  // A read-only file system: even a process that may write everywhere cannot change it.
  const auto ro = f.dir.path / "system";
  fs::create_directories(ro);
  // Mounting needs privileges that many test machines do not give, so the test is skipped there.
  if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "no tmpfs mount here";
  // The old copy has to be written before the remount below, after which nothing in the folder can
  // change.
  install_old(ro);
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  auto source = f.source();
  source.prefix = ro;
  {
    // The block ends the app before the folder under it is unmounted.
    UpdateApp app(source);
    const auto s = app.call("update_check");
    EXPECT_EQ(s["state"], "error");
    // The version is reported along with the error, so the user still learns that a newer one
    // exists.
    EXPECT_EQ(s["version"], "1.1.0");
    EXPECT_EQ(s["error"],
              "brisklet 1.1.0 is available, but this copy is installed in a folder you cannot "
              "change: the update must come from whoever installed it.");
    EXPECT_TRUE(old_copy_whole(ro));
    EXPECT_TRUE(f.downloads_empty());
  }
  ::umount2(ro.c_str(), MNT_DETACH);
}

TEST(Updater, AutomaticInstallWaitsWhileAWindowIsInUse) {
  Fixture f;
  f.offer("1.1.0", release("1.1.0"));
  // Shared with the hook, which the app keeps, so the test can open and close the tour after
  // handing the hook over.
  auto tour_open = std::make_shared<std::atomic<bool>>(false);
  UpdateApp app(f.source());
  app.driver->on_main([&] {
    updater::Hooks h;
    h.tour_open = [tour_open] { return tour_open->load(); };
    app.driver->app().manage<updater::Hooks>(std::move(h));
  });
  ASSERT_EQ(app.call("update_check")["state"], "ready");
  framework::WindowOptions pill;
  pill.label = "pill";
  pill.url = "index.html";
  pill.visible = true;
  ASSERT_TRUE(app.driver->app().build_window(pill));
  auto& a = app.driver->app();
  updater::auto_install_step(a);
  EXPECT_TRUE(old_copy_whole(f.prefix)) << "the pill is open";
  // A minimised window no longer counts as in use. Waiting for idle lets the change take effect,
  // so in the next step the tour alone holds the install back.
  a.window("pill")->minimize();
  app.driver->wait_idle();
  tour_open->store(true);
  updater::auto_install_step(a);
  EXPECT_TRUE(old_copy_whole(f.prefix)) << "the tour is open";
  tour_open->store(false);
  updater::auto_install_step(a);
  EXPECT_EQ(read(f.prefix / "bin" / "brisklet"), kNew);
  EXPECT_TRUE(app.driver->wait_exit(std::chrono::milliseconds(10000)));
}

TEST(Updater, AnArchiveSentWithAContentEncodingCountsTheBytesItWasSentIn) {
  struct Case {
    const char* what;
    Feed::Encoding encoding;
    const char* state;
  };
  // A server that encodes only when asked sends the archive as it is; one that encodes
  // regardless sends bytes that are not the signed archive.
  const std::vector<Case> cases = {{"gzip when accepted", Feed::Encoding::WhenAccepted, "ready"},
                                   {"gzip always", Feed::Encoding::Always, "error"}};
  for (const auto& c : cases) {
    Fixture f;
    f.offer("1.1.0", release("1.1.0", kNew + std::string(4000, 'x')));
    f.feed.encoding = c.encoding;
    UpdateApp app(f.source());
    const auto s = app.call("update_check");
    EXPECT_EQ(s["state"], c.state) << c.what << " " << s.dump();
    // Progress must not pass the end even if the bytes counted and the announced length refer to
    // different encodings.
    EXPECT_LE(s["progress"].get<double>(), 1.0) << c.what;
    if (std::string(c.state) == "error") {
      EXPECT_EQ(s["error"].get<std::string>().rfind("The signature does not match the update archive", 0), 0u)
          << c.what << ": " << s["error"];
    }
    ASSERT_EQ(f.feed.archive_accept_encodings.size(), 1u) << c.what;
    // The updater asks for the bytes as they are. That is why the server that encodes on request
    // sends the plain archive, and the signature fits.
    EXPECT_EQ(f.feed.archive_accept_encodings[0], "identity") << c.what;
  }
}

TEST(Updater, RedirectsOfTheFeedAndTheArchiveMustStayOnHttps) {
  struct Case {
    const char* what;
    bool feed;
  };
  // Both targets are plain http on the same server. The app may fetch from that address directly,
  // but being sent there by a redirect is refused.
  for (const Case c : {Case{"feed", true}, Case{"archive", false}}) {
    Fixture f;
    f.offer("1.1.0", release("1.1.0"));
    (c.feed ? f.feed.feed_redirect : f.feed.archive_redirect) =
        f.feed.base() + (c.feed ? "/moved/latest.json" : "/moved/archive.zip");
    UpdateApp app(f.source());
    const auto s = app.call("update_check");
    EXPECT_EQ(s["state"], "error") << c.what << " " << s.dump();
    ASSERT_TRUE(s["error"].is_string()) << c.what;
    EXPECT_NE(s["error"].get<std::string>().find("redirected to an address that is not https"),
              std::string::npos)
        << c.what << ": " << s["error"];
    // With the feed redirected no version was ever read; with the archive redirected the feed had
    // already named 1.1.0.
    EXPECT_EQ(s["version"], c.feed ? Json(nullptr) : Json("1.1.0")) << c.what;
    EXPECT_TRUE(f.downloads_empty()) << c.what;
    EXPECT_TRUE(old_copy_whole(f.prefix)) << c.what;
  }
}

TEST(Updater, WithoutAKeyNothingIsFetchedAndNoLoopRuns) {
  Fixture f;
  f.offer("1.1.0", release("1.1.0"));
  auto source = f.source();
  source.public_key.clear();
  UpdateApp app(source);
  auto s = app.call("update_status");
  EXPECT_EQ(s["state"], "idle");
  EXPECT_EQ(s["offReason"], "This build has no key to check updates with, so it does not update itself.");
  EXPECT_FALSE(updater::scheduled_checks(app.driver->app()));
  // The loop refuses to start for the same reason that scheduled checks are off, so nothing runs
  // in the background without a key.
  EXPECT_FALSE(updater::start_background_loop(app.driver->app()));

  // A check the user asks for says why it did nothing, without a request.
  s = app.call("update_check");
  EXPECT_EQ(s["state"], "error");
  EXPECT_EQ(s["error"], "No key to check updates with is built in; updates are off.");
  EXPECT_TRUE(s["checkedAt"].is_number());
  // The missing key is noticed before the feed is asked, so the server saw no request.
  EXPECT_EQ(f.feed.requests, 0);
  EXPECT_TRUE(f.downloads_empty());

  // With a key the snapshot has no reason, and an installed copy's loop starts.
  UpdateApp keyed(f.source());
  EXPECT_EQ(keyed.call("update_status")["offReason"], nullptr);
  EXPECT_TRUE(updater::scheduled_checks(keyed.driver->app()));
  auto off = f.source();
  off.enabled = false;
  UpdateApp outside(off);
  // A copy that is switched off has a key, so it gives a different reason from the build without
  // one.
  EXPECT_EQ(outside.call("update_status")["offReason"], "Only an installed copy updates itself.");
  EXPECT_FALSE(updater::scheduled_checks(outside.driver->app()));
}
