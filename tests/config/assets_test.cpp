/*
 * Checks the asset table reader three ways: against a table packed from a known folder, against
 * damaged copies of that table, and against the table the program embeds. Expected values are
 * worked out here without the reader: bytes come from disk, hashes from OpenSSL and decoded
 * streams from the brotli library. The fixture bundle is shared and only read, so tests that need
 * damage copy the blob first and build a bundle of their own on the copy. The last tests read the
 * embedded pages and follow their script imports, to see which code a page runs at load.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/assets.hpp"

extern "C" {
// Declared as arrays and not as pointers: the symbols themselves mark the first byte and the end
// of the blob, so their addresses are the range. Declared as pointers, the first bytes of the
// table would be read as an address.
extern const unsigned char test_assets_blob_start[];
extern const unsigned char test_assets_blob_end[];
}

namespace {

namespace fs = std::filesystem;
using config::AssetBundle;

// The length is taken through integers because subtracting pointers into two separately declared
// arrays is undefined in C++.
std::span<const unsigned char> fixture_blob() {
  return {test_assets_blob_start, reinterpret_cast<std::uintptr_t>(test_assets_blob_end) -
                                      reinterpret_cast<std::uintptr_t>(test_assets_blob_start)};
}

// Built on first use and then shared by the tests, so stored() spans from it stay usable for the
// whole run.
const AssetBundle& fixture() {
  static const AssetBundle bundle(fixture_blob());
  return bundle;
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string, just like an empty file.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture folder as the table should hold it: key → bytes.
std::map<std::string, std::string> fixture_files() {
  // The map sorts by the bytes of the key, which is also the order the bundle has to list its keys
  // in.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(FIXTURE_DIR)) {
    if (!e.is_regular_file()) continue;
    out["/" + e.path().lexically_relative(FIXTURE_DIR).generic_string()] = read_bytes(e.path());
  }
  return out;
}

// Gives the hash in the form a Content-Security-Policy header takes, single quotes included, so it
// compares directly with what script_hashes_for() returns.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr), 1);
  // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups and 44
  // characters, and EVP_EncodeBlock adds a NUL as the 45th byte. Its return value leaves the NUL
  // out.
  unsigned char b64[45];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::optional<std::string> brotli_decode(std::span<const unsigned char> stored, std::size_t size) {
  std::string out(size, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written. A stream that
  // needs more room fails, and one that ends early is caught by comparing the count with the size.
  std::size_t decoded = size;
  if (BrotliDecoderDecompress(stored.size(), stored.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != size) {
    return std::nullopt;
  }
  return out;
}

TEST(AssetBundleFixture, HoldsEveryFileByteForByteAsOneBrotliStream) {
  const auto files = fixture_files();
  const AssetBundle& bundle = fixture();
  // A bundle that is not valid is empty, so going on would only repeat the same failure for every
  // file.
  ASSERT_TRUE(bundle.valid());

  std::vector<std::string> expected_keys;
  for (const auto& [key, bytes] : files) expected_keys.push_back(key);
  const auto keys = bundle.keys();
  // Compares the order as well as the content, so a missing, extra or misplaced key fails here.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), expected_keys);
  EXPECT_EQ(bundle.size(), files.size());

  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    const auto got = bundle.get(key);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, bytes);
    // The stored bytes are the bare stream: no header, no length prefix, nothing after it.
    const auto stored = bundle.stored(key);
    ASSERT_TRUE(stored.has_value());
    // A stream that cannot be decoded gives nullopt, which equals no string, not even the empty
    // one of an empty file.
    EXPECT_EQ(brotli_decode(*stored, bytes.size()), bytes);
    EXPECT_EQ(bundle.stored_size(key), stored->size());
  }
  // Random bytes do not compress: the stream is a little longer than the file, and get()
  // still gives back exactly the file.
  EXPECT_GT(*bundle.stored_size("/fonts/noise.woff2"), files.at("/fonts/noise.woff2").size());
  // Every call decompresses afresh into its own buffer.
  EXPECT_NE(bundle.get("/index.html")->data(), bundle.get("/index.html")->data());
}

TEST(AssetBundleFixture, LooksUpKeysExactlyWithOptionalSlashAndNoQueryOrFragment) {
  const auto files = fixture_files();
  struct Case {
    std::string_view path;
    // Without a value the path must find nothing.
    std::optional<std::string> key;
  };
  // A query or fragment is cut off and one missing slash is added, nothing more:
  // "index.html?lang=en#top" becomes "index.html" and then "/index.html". Letter case, a trailing
  // space and a doubled slash all count, and a folder is not a key, so neither "/engine" nor "/"
  // finds anything.
  const Case cases[] = {
      {"/engine/packs/catalog.txt", "/engine/packs/catalog.txt"},
      {"engine/packs/catalog.txt", "/engine/packs/catalog.txt"},
      {"Engine/packs/catalog.txt", std::nullopt},
      {"/engine/packs/CATALOG.txt", std::nullopt},
      {"pill.html#zone", "/pill.html"},
      {"/pill.html#zone", "/pill.html"},
      {"index.html?lang=en#top", "/index.html"},
      {"fonts/noise.woff2", "/fonts/noise.woff2"},
      {"samples/empty.ndjson", "/samples/empty.ndjson"},
      {"/missing.html", std::nullopt},
      {"/index.htm", std::nullopt},
      {"/index.html ", std::nullopt},
      {"//index.html", std::nullopt},
      {"/engine", std::nullopt},
      {"/engine/", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"#zone", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const auto got = fixture().get(c.path);
    if (c.key) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, files.at(*c.key));
      // The size lookup has to cut and complete the path the same way as get(), or a length
      // reported for a path would not belong to its content.
      EXPECT_EQ(fixture().stored_size(c.path), fixture().stored_size(*c.key));
    } else {
      EXPECT_FALSE(got.has_value());
      EXPECT_FALSE(fixture().stored(c.path).has_value());
    }
  }
}

TEST(AssetBundleFixture, ScriptHashesCoverEveryScriptAndThePagesInlineScripts) {
  const auto files = fixture_files();
  std::vector<std::string> global;
  for (const auto& [key, bytes] : files) {
    // Walking the sorted map puts the hashes in key order, and the comparisons below are on
    // vectors, so that order is part of what is checked.
    if (key.ends_with(".js")) global.push_back(sha256_source(bytes));
  }
  // Fails early if the fixture folder gains or loses a script, since the lists below are built on
  // this one.
  ASSERT_EQ(global.size(), 2u);
  // 8 characters of 'sha256- with its opening quote, 44 of base64 and the closing quote make 53.
  for (const auto& h : global) EXPECT_EQ(h.size(), 53u) << h;

  EXPECT_EQ(fixture().script_hashes_for("/index.html"), global);
  EXPECT_EQ(fixture().script_hashes_for("index.html"), global);
  // Not a page, and not in the table: the scripts of the table only.
  EXPECT_EQ(fixture().script_hashes_for("/engine/packs/catalog.txt"), global);
  // An unknown path still gets the scripts of the table; only a bundle that is not valid gives an
  // empty list.
  EXPECT_EQ(fixture().script_hashes_for("/nowhere.html"), global);

  // The fixture page holds two inline scripts (one in an upper-case tag whose attribute value
  // holds a ">"), one script with an unquoted src, and index.html one inside a comment.
  const std::string& pill = files.at("/pill.html");
  // Just the text between the tags, since that is what a browser hashes for an inline script. One
  // changed space would give another hash.
  const std::string inline_scripts[] = {
      R"(window.zone = location.hash === "#zone";)",
      R"(import "/assets/main-Tq3zW9aB.js";)",
  };
  // The table's scripts come first, then the page's inline ones in the order they stand in the
  // page.
  auto expected = global;
  for (const auto& s : inline_scripts) {
    // Makes sure the text above is still in the page letter for letter, so an edited fixture fails
    // here and not as a puzzling hash mismatch.
    ASSERT_NE(pill.find(">" + s + "</"), std::string::npos) << s;
    expected.push_back(sha256_source(s));
  }
  EXPECT_EQ(fixture().script_hashes_for("/pill.html"), expected);
  EXPECT_EQ(fixture().script_hashes_for("pill.html#zone"), expected);
  EXPECT_EQ(fixture().script_hashes_for("pill.html?x=1"), expected);
}

TEST(AssetBundleCorrupt, MalformedTablesGiveAnEmptyBundle) {
  const auto original = fixture_blob();
  namespace f = config::asset_blob;
  struct Case {
    const char* name;
    std::size_t keep;  // bytes of the blob kept
    std::size_t at;    // byte overwritten (when value is set)
    std::optional<unsigned char> value;
  };
  // Entries follow the header directly, so kHeaderSize + 3 is the fourth byte of the first entry.
  // Each case spoils one thing only, and the cases that cut the blob leave value unset.
  const Case cases[] = {
      {"bad magic", original.size(), 0, 'X'},
      {"other version", original.size(), 8, 2},
      {"entry table out of range", original.size(), 19, 0xff},
      {"hash list out of range", original.size(), 27, 0x7f},
      {"first key out of range", original.size(), f::kHeaderSize + 3, 0xff},
      {"first stream out of range", original.size(), f::kHeaderSize + 15, 0xff},
      {"cut short", original.size() / 2, 0, std::nullopt},
      {"header only", f::kHeaderSize, 0, std::nullopt},
      {"shorter than a header", 20, 0, std::nullopt},
      {"empty", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> blob(original.begin(), original.begin() + c.keep);
    // With no value nothing is written, which matters for the "empty" case: its vector has no byte
    // 0.
    if (c.value) blob[c.at] = *c.value;
    // The bundle reads from the vector it is given, so the vector is declared first and outlives
    // it.
    const AssetBundle bundle(blob);
    // One bad entry spoils the whole table: no key may be listed or found, even if the other
    // entries are sound.
    EXPECT_FALSE(bundle.valid());
    EXPECT_EQ(bundle.size(), 0u);
    EXPECT_TRUE(bundle.keys().empty());
    EXPECT_FALSE(bundle.get("/index.html").has_value());
    EXPECT_TRUE(bundle.script_hashes_for("/pill.html").empty());
  }
}

TEST(AssetBundleCorrupt, AStreamThatDoesNotDecompressCountsAsMissing) {
  const auto original = fixture_blob();
  std::vector<unsigned char> blob(original.begin(), original.end());
  // The span points into the fixture blob itself, so its distance from the start of the blob is
  // also the position of the stream in the copy.
  const auto stored = *fixture().stored("/fonts/noise.woff2");
  // 0x11 opens a stream with a window size that no encoder writes.
  std::fill_n(blob.begin() + (stored.data() - original.data()), stored.size(), 0x11);
  const AssetBundle bundle(blob);
  // The index is untouched and still valid; the damage shows only when get() decompresses that one
  // stream.
  ASSERT_TRUE(bundle.valid());
  EXPECT_FALSE(bundle.get("/fonts/noise.woff2").has_value());
  EXPECT_EQ(bundle.get("/index.html"), fixture().get("/index.html"));
}

TEST(AssetBundleCorrupt, AnyDamagedByteOfTheIndexIsSurvived) {
  const auto original = fixture_blob();
  const auto keys = fixture().keys();
  // The header and one entry of fixed size for each key.
  const std::size_t index_bytes = config::asset_blob::kHeaderSize + keys.size() * config::asset_blob::kEntrySize;
  for (std::size_t at = 0; at < index_bytes; ++at) {
    std::vector<unsigned char> blob(original.begin(), original.end());
    // Flipping bits with a value other than zero changes the byte whatever it held, where writing
    // a fixed value could leave it as it was.
    blob[at] ^= 0xa5;
    const AssetBundle bundle(blob);
    const auto damaged_keys = bundle.keys();
    // Damage may make the bundle invalid or only change an entry, and both are accepted. The
    // listed keys must still be in order, which an empty list is.
    EXPECT_TRUE(std::is_sorted(damaged_keys.begin(), damaged_keys.end())) << at;
    // The results are dropped because any answer will do: the lookups only have to return without
    // a crash, whatever offsets and sizes the damaged entry now holds.
    for (const auto key : keys) (void)bundle.get(key);
    (void)bundle.script_hashes_for("/pill.html");
  }
}

TEST(ContentType, ToldByTheExtension) {
  // Query and fragment are cut first and letter case does not matter. Only a dot inside the last
  // name counts: "/engine.v2/README" has its dot in a folder and "/.js" has no name before it, so
  // both get the fallback type, as does an extension that is not known.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"pill.html#zone", "text/html; charset=utf-8"},
      {"/assets/main-Tq3zW9aB.js", "text/javascript; charset=utf-8"},
      {"/engine/worker.mjs", "text/javascript; charset=utf-8"},
      {"/assets/main.css?v=2", "text/css; charset=utf-8"},
      {"/fonts/kalam-400.woff2", "font/woff2"},
      {"/brand/wordmark.svg", "image/svg+xml"},
      {"/engine/packs/catalog.txt", "text/plain; charset=utf-8"},
      {"/samples/f35.ndjson", "application/x-ndjson"},
      {"/data/model.json", "application/json"},
      {"/icons/a.png", "image/png"},
      {"/b.jpg", "image/jpeg"},
      {"/b.JPEG", "image/jpeg"},
      {"/engine/core.wasm", "application/wasm"},
      {"/favicon.ico", "image/x-icon"},
      {"/fonts/kalam.woff", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/engine.v2/README", "application/octet-stream"},
      {"/.js", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(framework::content_type_for(path), type) << path;
}

TEST(AssetBundleEmbedded, HoldsThePagesWithAHashForEveryScript) {
  const AssetBundle& bundle = AssetBundle::embedded();
  ASSERT_TRUE(bundle.valid());
  const auto index = bundle.get("index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->find("<html"), std::string::npos);
  EXPECT_EQ(bundle.get("/index.html"), index);

  const auto hashes = bundle.script_hashes_for("index.html");
  std::size_t scripts = 0;
  for (const auto key : bundle.keys()) {
    EXPECT_TRUE(key.starts_with("/")) << key;
    if (!key.ends_with(".js")) continue;
    ++scripts;
    const auto bytes = bundle.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), sha256_source(*bytes)), hashes.end()) << key;
  }
  // Without this the loop could pass on a table that holds no script.
  EXPECT_GT(scripts, 0u);
  // One hash for each script file and no more, so index.html may not carry an inline script: its
  // hash would make the list longer.
  EXPECT_EQ(hashes.size(), scripts);
}

// The sample scripts ride along with the pages, byte for byte as resources/samples has them.
TEST(AssetBundleEmbedded, CarriesTheSampleScriptsAsNdjson) {
  const AssetBundle& bundle = AssetBundle::embedded();
  ASSERT_TRUE(bundle.valid());
  std::size_t samples = 0;
  for (const auto& entry : fs::directory_iterator(SAMPLES_DIR)) {
    if (entry.path().extension() != ".jsonl") continue;
    ++samples;
    // The extension changes on the way into the table: x.jsonl on disk is found as
    // "samples/x.ndjson".
    const std::string key = "samples/" + entry.path().stem().string() + ".ndjson";
    const auto bytes = bundle.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, read_bytes(entry.path())) << key;
    EXPECT_EQ(framework::content_type_for(key), "application/x-ndjson");
  }
  // Fails on an empty folder, where the loop would check nothing, and when a sample is added or
  // removed.
  EXPECT_EQ(samples, 4u);
}

// The scripts a page runs as it loads: its own and every one they import, but not what they
// fetch later with import().
std::set<std::string> scripts_at_load(const AssetBundle& bundle, const std::string& page) {
  // Finds script tags with a src and modulepreload links whose rel stands before the href. The
  // captured path has no leading slash, a form get() accepts.
  static const std::regex in_page(R"re(<(?:script[^>]*\ssrc|link[^>]*rel="modulepreload"[^>]*\shref)="/([^"]+\.js)")re");
  // Wants the quote right after the word, with only white space between, so import("./x.js") does
  // not match because of its parenthesis. This is what leaves out the scripts fetched later.
  static const std::regex imported(R"re((?:from|import)\s*"\./([^"]+\.js)")re");
  std::set<std::string> found;
  std::vector<std::string> todo;
  // Kept in a variable because the matches refer to its characters. A missing page reads as empty
  // and so gives no scripts, which the caller reports.
  const std::string html = bundle.get(page).value_or("");
  for (std::sregex_iterator m(html.begin(), html.end(), in_page), end; m != end; ++m) todo.push_back((*m)[1]);
  while (!todo.empty()) {
    const std::string key = todo.back();
    todo.pop_back();
    // A script already seen is not followed again, which also ends the walk when scripts import
    // each other.
    if (!found.insert(key).second) continue;
    // Imports are relative to the importing script: "assets/a.js" gives "assets/". With no slash,
    // rfind() returns npos, adding 1 wraps to 0 and the folder is empty.
    const std::string folder = key.substr(0, key.rfind('/') + 1);
    // A script that is not in the table stays in the result with no imports, so the caller can
    // name it as missing.
    const std::string code = bundle.get(key).value_or("");
    for (std::sregex_iterator m(code.begin(), code.end(), imported), end; m != end; ++m)
      todo.push_back(folder + (*m)[1].str());
  }
  return found;
}

// A web process keeps the code its pages have run for as long as they live: every window's
// page is built at start and most stay hidden, so the big libraries load only with the
// page part that shows them (the notes editor, the snippets' highlighter, the 3D engine).
TEST(AssetBundleEmbedded, NoPageLoadsTheEditorTheHighlighterOrThe3dEngineAtStart) {
  const AssetBundle& bundle = AssetBundle::embedded();
  ASSERT_TRUE(bundle.valid());
  // A mark of each library that its minified code keeps.
  const std::pair<std::string_view, std::string_view> libraries[] = {
      {"the notes editor", "ProseMirror"},
      {"the highlighter", "highlightAuto"},
      {"three.js", "WebGLRenderer"},
  };
  // The marks must first be found somewhere in the table. If a library changed its wording, the
  // check on the pages would otherwise pass without looking for anything real.
  std::set<std::string_view> carried;
  for (const auto key : bundle.keys()) {
    if (!key.ends_with(".js")) continue;
    const std::string code = bundle.get(key).value_or("");
    for (const auto& [name, mark] : libraries)
      if (code.find(mark) != std::string::npos) carried.insert(name);
  }
  for (const auto& [name, mark] : libraries) EXPECT_TRUE(carried.contains(name)) << name << " is in no script";

  std::size_t pages = 0;
  for (const auto key : bundle.keys()) {
    if (!key.ends_with(".html")) continue;
    ++pages;
    const auto scripts = scripts_at_load(bundle, std::string(key));
    // A page with no scripts found would pass the checks below untested, for instance if its tags
    // no longer fit the pattern.
    EXPECT_FALSE(scripts.empty()) << key;
    for (const auto& script : scripts) {
      const std::string code = bundle.get(script).value_or("");
      EXPECT_FALSE(code.empty()) << key << " loads " << script << ", which is missing";
      for (const auto& [name, mark] : libraries)
        EXPECT_EQ(code.find(mark), std::string::npos) << key << " loads " << name << " with " << script;
    }
  }
  EXPECT_GE(pages, 10u);
}

}  // namespace
