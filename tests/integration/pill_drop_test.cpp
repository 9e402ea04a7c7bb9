// Files dropped on the pill: the note they make, the names they are stored under, and what
// is left out.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/encoding.hpp"
#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "integration/pill.hpp"
#include "integration/pill_drop.hpp"
#include "marking/capture.hpp"
#include "notes/links.hpp"
#include "notes/notes_store.hpp"
#include "support/files.hpp"
#include "support/headless_app.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using framework::Json;
using framework::headless::Driver;
using test_support::spit;
using test_support::TempDir;

// Colour bytes are a flat 200 and alpha is 255. With `noisy` the colour bytes come from a
// generator with a fixed seed, so two calls with the same size give identical pictures and a run
// can be repeated.
platform::Picture solid(std::uint32_t w, std::uint32_t h, bool noisy = false) {
  platform::Picture p;
  p.width = w;
  p.height = h;
  // The cast widens the product before it is multiplied, so it is not worked out in 32 bits.
  p.rgba.resize(std::size_t(w) * h * 4, 200);
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < p.rgba.size(); ++i) {
    if (i % 4 == 3) p.rgba[i] = 255;
    else if (noisy) p.rgba[i] = static_cast<std::uint8_t>(rng());
  }
  return p;
}

// The text between `start` and the next `end` from `from` on; none when absent. (std::regex
// recurses per character and overflows the stack on a picture's base64.)
std::optional<std::string> between(const std::string& text, std::string_view start,
                                   std::string_view end, std::size_t* from = nullptr) {
  // `from` is both input and output: the search starts there, and it moves past `end` only when
  // both marks are found. A caller can therefore loop until nothing comes back, as the picture
  // budget test does. A miss leaves it unchanged.
  const auto a = text.find(start, from ? *from : 0);
  if (a == std::string::npos) return std::nullopt;
  const auto b = text.find(end, a + start.size());
  if (b == std::string::npos) return std::nullopt;
  if (from) *from = b + end.size();
  return text.substr(a + start.size(), b - a - start.size());
}

// The result is dereferenced unchecked, so `p` must be a picture the encoder accepts.
std::string png_of(const platform::Picture& p) {
  auto bytes = capture::encode_png(p);
  return std::string(bytes->begin(), bytes->end());
}

// The order of the members matters. `root` and `in` are built from `dir`, so it comes first; `d`
// comes last, so the driver is destroyed before the folder it works in.
struct Fixture {
  TempDir dir;
  fs::path root = dir.path() / "Notes";
  fs::path in = dir.path() / "in";
  std::unique_ptr<Driver> d;

  Fixture() {
    fs::create_directories(in);
    framework::Builder b;
    b.manage<notes::NotesState>(notes::load(root));
    b.manage<pill::Options>(pill::Options{false});
    b.setup([](framework::App& app) { return test_support::build_page_windows(app, {"pill"}); });
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
  }
  // Parent folders are made too, so "one/a.txt" and "two/a.txt" can give two dropped files with
  // the same base name.
  fs::path file(const std::string& name, std::string_view bytes = "x") {
    auto p = in / name;
    fs::create_directories(p.parent_path());
    spit(p, bytes);
    return p;
  }
  // Returns a copy, so the caller holds no lock afterwards. The id must exist, because the lookup
  // is dereferenced unchecked.
  notes::Note note(const std::string& id) {
    auto store = d->app().state<notes::NotesState>().lock();
    return *notes::find_note(store->notes, id);
  }
  std::string html(const std::string& id) {
    auto store = d->app().state<notes::NotesState>().lock();
    return notes::read_note_content(*store, id).value_or("");
  }
  std::size_t note_count() { return d->app().state<notes::NotesState>().lock()->notes.size(); }
  fs::path files_of(const std::string& id) { return root / id / "files"; }
};

TEST(PillDropNames, StoredNamesAreSafeAndUnique) {
  TempDir dir;
  spit(dir.path() / "a.txt", "1");
  spit(dir.path() / "a 2.txt", "2");
  // "a.txt" and "a 2.txt" are on disk already, so the first free number is 3. Names that are
  // empty, blank or start with a dot get "file" in front. Separators, colons and control bytes are
  // dropped, while letters outside ASCII stay.
  struct Case {
    std::string given, stored;
  } cases[] = {
      {"a.txt", "a 3.txt"},
      {".env", "file.env"},
      {"..", "file.."},
      {"", "file"},
      {"   ", "file   "},
      {"a/b:c\\d.txt", "abcd.txt"},
      {std::string("x\x01\ny\x7F.md"), "xy.md"},
      {"Ünïcødé ✓.pdf", "Ünïcødé ✓.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(pill::stored_name(c.given, dir.path()), c.stored) << c.given;

  std::string long_name;
  // With ".txt" the name is 504 bytes long. The cut has to keep the extension and fall between
  // characters: half an "é" before the dot would fail the `ends_with` check below.
  for (int i = 0; i < 250; ++i) long_name += "é";  // 500 bytes
  const auto cut = pill::stored_name(long_name + ".txt", dir.path());
  EXPECT_LE(cut.size(), pill::kMaxStoredNameBytes);
  EXPECT_TRUE(cut.ends_with("é.txt"));
  EXPECT_EQ(pill::escape_html("a&<>\"b"), "a&amp;&lt;&gt;&quot;b");
}

TEST(PillDropNames, LanczosKeepsAFlatPictureFlatAndFitsTheLongSide) {
  // The long side is brought down to 2000 and the other follows: 3000 * 2000 / 4000 = 1500, and
  // 1000 * 2000 / 3000 = 666.7, rounded to 667. A picture that already fits, such as 1999 x 20,
  // keeps its size.
  EXPECT_EQ(pill::fit_within(4000, 3000, 2000), (std::pair<std::uint32_t, std::uint32_t>{2000, 1500}));
  EXPECT_EQ(pill::fit_within(1000, 3000, 2000), (std::pair<std::uint32_t, std::uint32_t>{667, 2000}));
  EXPECT_EQ(pill::fit_within(1999, 20, 2000), (std::pair<std::uint32_t, std::uint32_t>{1999, 20}));
  // Lanczos weights can be negative, so weights that did not add up to one would shift a flat 200.
  // Each byte is compared exactly, the edges included.
  const auto small = pill::resize_lanczos3(solid(300, 200), 100, 67);
  ASSERT_EQ(small.width, 100u);
  ASSERT_EQ(small.height, 67u);
  for (std::size_t i = 0; i < small.rgba.size(); ++i)
    ASSERT_EQ(small.rgba[i], i % 4 == 3 ? 255 : 200) << i;
}

TEST(PillDrop, PicturesEmbedOtherFilesAreCopiedAndLinked) {
  Fixture f;
  // The upper-case extension still counts as a picture. At 4000 x 3000 it is over the limit for
  // the long side, so the embedded copy comes back as 2000 x 1500.
  auto photo = f.file("photo.JPG", *pill::encode_jpeg(solid(4000, 3000), 90));
  auto made = pill::drop_files(f.d->app(), {photo});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(f.note(made->note_id).title, "photo");
  const auto html = f.html(made->note_id);
  auto b64 = between(html, "<img src=\"data:image/jpeg;base64,", "\" alt=\"photo.JPG\">");
  ASSERT_TRUE(b64);
  while (b64->ends_with('=')) b64->pop_back();
  auto jpeg = server::base64_decode(*b64);
  ASSERT_TRUE(jpeg);
  auto back = pill::decode_picture(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2000u);
  EXPECT_EQ(back->height, 1500u);

  // The extension says picture but the bytes do not decode, so it is expected among the
  // attachments instead of in an `<img>`.
  auto png = f.file("shot.png", "not a png at all");
  auto text = f.file("one/a.txt", "first");
  auto text2 = f.file("two/a.txt", "second");
  auto odd = f.file("R&D <draft>.txt", "odd");
  auto dot = f.file(".env", "K=V");
  made = pill::drop_files(f.d->app(), {png, text, text2, odd, dot});
  ASSERT_TRUE(made) << made.error();
  const auto n = f.note(made->note_id);
  // A single dropped file gave the note its title, but with several the title stays empty.
  EXPECT_EQ(n.title, "");
  EXPECT_EQ(n.attachment_names,
            (std::vector<std::string>{"shot.png", "a.txt", "a 2.txt", "R&D <draft>.txt", "file.env"}));
  // Reading the second "a.txt" back shows that it got a file of its own and did not overwrite the
  // first.
  EXPECT_EQ(test_support::slurp(f.files_of(made->note_id) / "a 2.txt"), "second");
  const auto h = f.html(made->note_id);
  // The page shows the name escaped, while `attachment_names` above holds it raw.
  EXPECT_NE(h.find("\xF0\x9F\x93\x8E R&amp;D &lt;draft&gt;.txt</a>"), std::string::npos) << h;
  EXPECT_NE(h.find("\xF0\x9F\x93\x8E file.env</a>"), std::string::npos);
  EXPECT_TRUE(h.ends_with("<p><br></p>"));
  // 9 characters for "shot.png" and its newline, 6 for "a.txt" and its newline, then 4 of "a
  // 2.txt" make 19.
  EXPECT_EQ(n.body.substr(0, 19), "shot.png\na.txt\na 2.");
}

TEST(PillDrop, AFileLinkOpensWhateverItsNameHolds) {
  Fixture f;
  // Each odd character has a meaning in a link: an unescaped "%41" would come back as "A", and "#"
  // or "?" would end the path. The name must survive the way into the href and back out.
  auto p = f.file("100% done %41 #1?.txt", "x");
  auto made = pill::drop_files(f.d->app(), {p});
  ASSERT_TRUE(made);
  const auto h = f.html(made->note_id);
  auto href = between(h, "href=\"", "\"");
  ASSERT_TRUE(href) << h;
  auto opened = notes::note_file_link_path(f.root, *href);
  ASSERT_TRUE(opened) << *href;
  EXPECT_EQ(opened->filename(), "100% done %41 #1?.txt");
}

TEST(PillDrop, BigFilesAreNamedAndWhatIsNoFileIsLeftOut) {
  Fixture f;
  auto big = f.in / "movie.mov";
  spit(big, "");
  fs::resize_file(big, 10ull * 1024 * 1024 * 1024);  // sparse: 10 GB without the disk
  auto empty = f.file("empty.txt", "");
  auto folder = f.in / "folder";
  fs::create_directories(folder);
  // The link's target is a plain file that is dropped as well, so the refusal can only be about
  // the link itself.
  auto link = f.in / "link.txt";
  fs::create_symlink(empty, link);
  // The skipped list follows the order of this list. The big file is not in it, since the note
  // names it, and the empty file is attached like any other.
  auto made = pill::drop_files(f.d->app(), {folder, big, link, "/dev/null", empty, f.in / "gone"});
  ASSERT_TRUE(made) << made.error();
  const auto h = f.html(made->note_id);
  EXPECT_NE(h.find("<p>movie.mov (too big to keep in a note)</p>"), std::string::npos);
  EXPECT_EQ(f.note(made->note_id).attachment_names, (std::vector<std::string>{"empty.txt"}));
  EXPECT_FALSE(fs::exists(f.files_of(made->note_id) / "movie.mov"));
  EXPECT_EQ(made->skipped, (std::vector<std::string>{"folder: it is a folder", "link.txt: it is a link",
                                                     "null: it is not a plain file",
                                                     "gone: it is not there"}));

  // When nothing in the drop can be used, the result is an error and no note is added.
  const auto before = f.note_count();
  auto none = pill::drop_files(f.d->app(), {folder});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Only files can be dropped here.");
  EXPECT_EQ(f.note_count(), before);
}

TEST(PillDrop, TakesTwentyFiles) {
  Fixture f;
  std::vector<fs::path> paths;
  // The zero-padded numbers show which files were taken: the first twenty in the order given, f00
  // to f19, with no error for the other five.
  for (int i = 0; i < 25; ++i) paths.push_back(f.file(fmt::format("f{:02}.txt", i)));
  auto made = pill::drop_files(f.d->app(), paths);
  ASSERT_TRUE(made);
  const auto names = f.note(made->note_id).attachment_names;
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.back(), "f19.txt");
}

TEST(PillDrop, ADropThatFailsPartWayLeavesNoHalfMadeNote) {
  Fixture f;
  const auto before = f.note_count();
  // The first file copies, the second does not.
  pill::DropOptions options;
  int copies = 0;
  // The first call does a real copy, so there is something on disk to clean up when the second one
  // fails.
  options.copy = [&copies](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
    if (++copies == 2) return std::unexpected(std::string("No space left on device"));
    return pill::copy_file(from, to);
  };
  auto made = pill::drop_files(f.d->app(), {f.file("fine.txt"), f.file("second.txt")}, options);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "second.txt could not be copied (No space left on device).");
  EXPECT_EQ(f.note_count(), before);
  // The store's count alone would miss a leftover on disk. Notes keep their files in folders under
  // the root, so no folder may remain; loose files there are allowed.
  for (const auto& e : fs::directory_iterator(f.root))
    EXPECT_FALSE(e.is_directory()) << "left behind: " << e.path();
}

TEST(PillDrop, PicturesOfOneDropStayWithinTheirBudget) {
  Fixture f;
  std::vector<fs::path> shots;
  // Random colour bytes hardly compress: 900 * 700 * 3 is about 1.89 million bytes, so even one of
  // these PNGs is over the 1,048,576 byte budget.
  for (int i = 0; i < 4; ++i)
    shots.push_back(f.file(fmt::format("shot{}.png", i), png_of(solid(900, 700, true))));
  pill::DropOptions options;
  options.picture_budget = 1024 * 1024;
  const auto budget = options.picture_budget;
  auto made = pill::drop_files(f.d->app(), shots, options);
  ASSERT_TRUE(made) << made.error();
  const auto h = f.html(made->note_id);
  std::size_t embedded = 0, pictures = 0;
  std::size_t at = 0;
  while (auto b64 = between(h, "base64,", "\"", &at)) {
    // The budget is compared with the length of the base64 text, which is a third longer than the
    // picture's bytes.
    embedded += b64->size();
    ++pictures;
  }
  EXPECT_LE(embedded, budget);
  EXPECT_GE(pictures, 1u);
  // The noisy PNG is too large as it is: re-encoded as JPEG; what no longer fits is attached.
  EXPECT_NE(h.find("data:image/jpeg"), std::string::npos);
  // No picture may get lost: each of the four is either embedded or attached, and the next check
  // wants at least one attached.
  EXPECT_EQ(pictures + f.note(made->note_id).attachment_names.size(), 4u);
  EXPECT_FALSE(f.note(made->note_id).attachment_names.empty());
}

TEST(PillDrop, DragOverThePillKeepsItOpenAndTellsThePage) {
  Fixture f;
  // The pill's state is shared by the whole process and `Fixture` does not reset it, so
  // `keep_open` could be left over from an earlier test.
  pill::reset_state();
  for (const char* e : {"pill-drop-target", "pill-command"}) ASSERT_TRUE(f.d->listen("pill", e));
  ASSERT_TRUE(f.d->on_main([&] {
    pill::handle_drop(f.d->app(), {platform::DropKind::Enter, {}});
  }));
  EXPECT_TRUE(pill::lock_state()->keep_open);
  EXPECT_EQ(*f.d->wait_event("pill", "pill-drop-target"), Json(true));
  ASSERT_TRUE(f.d->on_main([&] {
    pill::handle_drop(f.d->app(), {platform::DropKind::Leave, {}});
  }));
  EXPECT_FALSE(pill::lock_state()->keep_open);
}

}  // namespace
