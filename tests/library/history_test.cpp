// The history store on a folder of the test's own: keys, the index file and its times, the
// mend of a partly unreadable index, saving with its refusals, replacement and pruning, and
// the reuse decision on picture signatures.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "asking/history.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using history::NewAnswer;
using history::PictureSignature;
using history::SavedAnswer;
using history::Store;
using history::WordsWish;

namespace {

using test_support::slurp;
using test_support::spit;

using test_support::TempDir;

// The first kind of answer, a drawing of a title and a step. Whether an answer counts as drawn or
// in words is read from its text, so the type names in these two constants decide what the lookups
// below find.
constexpr char kDrawing[] = "{\"t\":\"title\",\"text\":\"Sky\"}\n{\"t\":\"step\",\"text\":\"light\"}";
constexpr char kWords[] = "{\"t\":\"words\",\"text\":\"Because of scattering.\"}";

// A grid of random cells that is the same for the same seed. The numbers are taken straight from
// the generator, whose sequence the standard fixes; a distribution could give other values with
// another library. Grids from different seeds are unlike enough not to match.
PictureSignature grid_signature(std::uint32_t columns, std::uint32_t rows, std::uint32_t seed,
                                std::uint32_t width = 300, std::uint32_t height = 300) {
  PictureSignature s;
  s.columns = columns;
  s.rows = rows;
  s.width = width;
  s.height = height;
  std::mt19937 gen(seed);
  for (std::uint32_t i = 0; i < columns * rows; ++i) s.cells.push_back(std::uint8_t(gen() % 256));
  return s;
}

// A grid without any variation, for which a correlation cannot be worked out. It covers the
// special rule for flat pictures.
PictureSignature flat_signature(std::uint8_t grey) {
  PictureSignature s;
  s.columns = s.rows = 10;
  s.width = s.height = 30;
  s.cells.assign(100, grey);
  return s;
}

// `s` moved `dx` cells to the right: cell (x + dx, y) of the result is cell (x, y) of s;
// the uncovered cells are random.
PictureSignature shifted(const PictureSignature& s, int dx) {
  // Starts from a random grid of the same size, so cells that nothing is moved onto do not
  // resemble the original.
  PictureSignature out = grid_signature(s.columns, s.rows, 99, s.width, s.height);
  // With 20 columns and dx = 6, cell 0 goes to cell 6 and cells 14 to 19 fall off the edge, which
  // leaves 14 columns in common.
  for (std::uint32_t y = 0; y < s.rows; ++y)
    for (std::uint32_t x = 0; x < s.columns; ++x)
      if (int(x) + dx >= 0 && int(x) + dx < int(s.columns))
        out.cells[y * s.columns + x + dx] = s.cells[y * s.columns + x];
  return out;
}

// A picture of soft random blobs, and cut-outs of it.
platform::Picture blobs(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  platform::Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(std::size_t(w) * h * 4);
  std::mt19937 gen(seed);
  // Each spot is its x, its y, a radius from 10 to 39 and a strength from 0 to 255. The braces are
  // evaluated from left to right, so the four draws keep their order and a seed always gives the
  // same picture.
  std::vector<std::array<double, 4>> spots;
  for (int i = 0; i < 40; ++i)
    spots.push_back({double(gen() % w), double(gen() % h), 10.0 + gen() % 30, double(gen() % 256)});
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Every pixel starts at 40 and gains from each spot by a bell curve that falls with
      // distance. The sum can pass 255 and is clamped before it becomes a byte.
      double v = 40;
      for (auto& s : spots) {
        const double d2 = (x - s[0]) * (x - s[0]) + (y - s[1]) * (y - s[1]);
        v += s[3] * std::exp(-d2 / (s[2] * s[2]));
      }
      const auto g = std::uint8_t(std::clamp(v, 0.0, 255.0));
      std::uint8_t* px = &p.rgba[(std::size_t(y) * w + x) * 4];
      px[0] = g;
      px[1] = std::uint8_t(255 - g);
      px[2] = std::uint8_t(g / 2);
      px[3] = 255;
    }
  return p;
}

// Cuts out w by h pixels from (x, y), lighter by the given amount. Nothing is checked, so the cut
// must lie inside the picture; the largest one used here reaches 309 by 206 in a picture of 420 by
// 320.
platform::Picture crop(const platform::Picture& p, std::uint32_t x, std::uint32_t y,
                       std::uint32_t w, std::uint32_t h, int brighten = 0) {
  platform::Picture out;
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t(w) * h * 4);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c)
      for (int k = 0; k < 4; ++k) {
        // The source is stepped through by its own width and the result by w. Mixing them up would
        // slant the picture.
        int v = p.rgba[((std::size_t(y) + r) * p.width + x + c) * 4 + k];
        // Lightening leaves the fourth channel, the opacity, as it is.
        if (k < 3) v = std::clamp(v + brighten, 0, 255);
        out.rgba[(std::size_t(r) * w + c) * 4 + k] = std::uint8_t(v);
      }
  return out;
}

// A drawn notebook answer without a picture. The spaces around the title are there to be trimmed
// by the save.
NewAnswer typed(std::string question, std::string answer = kDrawing) {
  NewAnswer a;
  a.question = std::move(question);
  a.title = " Sky ";
  a.answer = std::move(answer);
  a.step_count = 2;
  a.notebook = true;
  return a;
}

// The same with a picture. The thumbnail is just the first four bytes of a PNG file, enough for
// the store to write its .png.
NewAnswer marked(std::string question, PictureSignature sig) {
  NewAnswer a = typed(std::move(question));
  a.has_picture = true;
  a.signature = std::move(sig);
  a.thumbnail = history::Bytes{0x89, 'P', 'N', 'G'};
  return a;
}

// Sorted, because a folder is listed in no fixed order. Names are matched by their beginning, so
// an id must not be the start of another one: "entry-1" would also find the files of "entry-10".
std::vector<std::string> files_of(const fs::path& folder, const std::string& id) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(id)) found.push_back(e.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// A store on a folder that does not exist yet. Loading leaves it that way, which the test of
// refused answers relies on. A save that is refused fails the test and gives an empty entry, so
// the test can go on.
struct Folder {
  TempDir dir;
  Store store;
  Folder() { store = history::load(dir.path() / "history"); }
  fs::path path() const { return store.folder; }
  SavedAnswer save(const NewAnswer& a, std::int64_t now) {
    auto saved = history::save_answer(store, a, now);
    EXPECT_TRUE(saved) << a.question;
    return saved.value_or(SavedAnswer{});
  }
};

}  // namespace

// The key is what makes two questions the same. Letters become lower case beyond ASCII too, runs
// of white space shrink to one space, and marks at the end go, the full-width ones included. A
// mark inside, as in "a ? b", stays, and a question of marks alone gives an empty key.
TEST(HistoryKey, NormalisesCaseSpaceAndTrailingMarks) {
  struct Case {
    const char* question;
    const char* key;
  } cases[] = {
      {"  What IS this?? ", "what is this"},
      {"what is this", "what is this"},
      {"  Why is the SKY blue ?!", "why is the sky blue"},
      {"Tab\tand\u00A0no-break\u3000spaces", "tab and no-break spaces"},
      {"Fullwidth\uFF1F\uFF01\u3002 ", "fullwidth"},
      {"ÉCOLE Straße", "école straße"},
      {"a ? b", "a ? b"},
      {"?!. ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(history::normalise_key(c.question), c.key) << c.question;
}

TEST(HistoryIndex, TimesCountFrom2001AndRoundTrip) {
  // The index counts seconds from the start of 2001, which is 978307200000 milliseconds after
  // 1970. A moment 1500 milliseconds later is therefore 1.5, and 1970 itself is negative.
  EXPECT_EQ(history::to_index_time(978307200000), 0.0);
  EXPECT_EQ(history::to_index_time(978307201500), 1.5);
  EXPECT_EQ(history::to_index_time(0), -978307200.0);
  EXPECT_EQ(history::from_index_time(0.0), 978307200000);
  // Fractions of a millisecond round to the nearest one, halves away from zero.
  EXPECT_EQ(history::from_index_time(0.0625), 978307200063);
  // Rounding comes after the start of 2001 is added. Here −62.5 milliseconds gives 978307199937.5,
  // a positive number, so away from zero means up to 978307199938. The fraction 0.0625 is exact in
  // binary and makes a true half.
  EXPECT_EQ(history::from_index_time(-0.0625), 978307199938);
  // Times beyond the range of 64 bits stop at its ends, because converting such a double directly
  // is undefined in C++.
  EXPECT_EQ(history::from_index_time(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(history::from_index_time(-1e300), std::numeric_limits<std::int64_t>::min());

  SavedAnswer e;
  e.id = "0b4e2c1a-6a3f-4f6e-9c1d-2f0a9b8c7d6e";
  e.question = "Why?";
  e.key = "why";
  e.has_picture = true;
  e.title = "T";
  e.step_count = 3;
  e.created = 978307200000;
  e.last_shown = 978307201500;
  e.times_shown = 2;
  e.notebook = true;
  SavedAnswer plain = e;
  plain.id = "second";
  // This entry has a level but no notebook value, the other way round from the first. Between them
  // they show that an unset optional field leaves its key out.
  plain.notebook.reset();
  plain.level = "expert";
  plain.high_quality = true;
  // Times are written as floating point numbers, so even zero has its decimal point.
  EXPECT_EQ(history::index_text({e, plain}),
            R"([
  {
    "id": "0b4e2c1a-6a3f-4f6e-9c1d-2f0a9b8c7d6e",
    "question": "Why?",
    "key": "why",
    "highQuality": false,
    "hasPicture": true,
    "title": "T",
    "stepCount": 3,
    "created": 0.0,
    "lastShown": 1.5,
    "timesShown": 2,
    "notebook": true
  },
  {
    "id": "second",
    "question": "Why?",
    "key": "why",
    "highQuality": true,
    "hasPicture": true,
    "title": "T",
    "stepCount": 3,
    "created": 0.0,
    "lastShown": 1.5,
    "timesShown": 2,
    "level": "expert"
  }
])");
  // Reading back gives equal entries, because 0.0 and 1.5 are exact in binary and lose nothing on
  // the way.
  auto read = history::parse_index(history::index_text({e, plain}));
  EXPECT_EQ(read.bad, 0u);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0], e);
  EXPECT_EQ(read.entries[1], plain);
  EXPECT_EQ(history::index_text({}), "[]");
}

TEST(HistoryIndex, ReadsArraysNullsAndRejectsBrokenEntries) {
  // A complete entry that also has nulls for its two optional fields and a key nobody reads. None
  // of these may stop it from loading.
  const std::string good =
      R"({"id":"a","question":"q","key":"q","highQuality":false,"hasPicture":false,"title":"t",)"
      R"("stepCount":1,"created":10,"lastShown":10.5,"timesShown":0,"notebook":null,"level":null,"extra":[1]})";
  // An entry may also be an array, read by position: id, question, key, high quality, picture,
  // title, steps, created, last shown, times shown. These ten are required; the notebook value and
  // the level may follow.
  struct Case {
    std::string entry;
    bool reads;
  } cases[] = {
      {good, true},
      {R"(["b","q","q",true,false,"t",2,0,0,1])", true},
      {R"(["c","q","q",true,false,"t",2,0,0,1,false,"kid"])", true},
      {R"(["d","q","q",true,false,"t",2,0,0])", false},  // timesShown missing
      {R"({"id":"e","question":"q","key":"q","highQuality":false,"hasPicture":false,"title":"t",)"
       R"("stepCount":1,"created":10,"timesShown":0})",
       false},  // lastShown missing
      {R"({"id":"f","id":"g","question":"q","key":"q","highQuality":false,"hasPicture":false,)"
       R"("title":"t","stepCount":1,"created":1,"lastShown":1,"timesShown":0})",
       false},  // a key twice
      {R"({"id":"h","question":"q","key":"q","highQuality":false,"hasPicture":false,"title":"t",)"
       R"("stepCount":-1,"created":1,"lastShown":1,"timesShown":0})",
       false},
      {R"({"id":"i","question":"q","key":"q","highQuality":"no","hasPicture":false,"title":"t",)"
       R"("stepCount":1,"created":1,"lastShown":1,"timesShown":0})",
       false},
      {"42", false},
  };
  // Each case is wrapped as an index of one entry. A bad entry raises the count and does not
  // condemn the file, which is a separate flag.
  for (const auto& c : cases) {
    auto read = history::parse_index("[" + c.entry + "]");
    EXPECT_FALSE(read.whole_file_bad) << c.entry;
    EXPECT_EQ(read.entries.size(), c.reads ? 1u : 0u) << c.entry;
    EXPECT_EQ(read.bad, c.reads ? 0u : 1u) << c.entry;
  }
  // Each entry is judged on its own, whatever shape the ones before it had.
  const std::string twice = R"({"id":"f","question":"q","key":"q","highQuality":false,)"
                            R"("hasPicture":false,"title":"t","stepCount":1,"created":1,)"
                            R"("lastShown":1,"timesShown":0,"title":"u"})";
  // Five elements: three good ones, the number 7 and an entry with its title twice. The good entry
  // is in there twice under one id, and both copies are kept, so the parser does not look for
  // duplicates.
  auto mixed = history::parse_index("[" + cases[1].entry + "," + good + ",7," + twice + "," +
                                    good + "]");
  EXPECT_EQ(mixed.entries.size(), 3u);
  EXPECT_EQ(mixed.bad, 2u);
  // A doubled key inside a value the entry does not read is not the entry's own.
  auto nested = history::parse_index("[" + good.substr(0, good.size() - 1) +
                                     R"(,"more":{"x":1,"x":2}}])");
  EXPECT_EQ(nested.entries.size(), 1u);
  // The whole file is bad when it is not an array or is cut short. That differs from an array with
  // bad entries, where the good ones survive.
  EXPECT_EQ(history::parse_index("{}").whole_file_bad, true);
  EXPECT_EQ(history::parse_index("[").whole_file_bad, true);
  // Nested deeper than any index is read: the file does not read, as if it were cut off.
  EXPECT_EQ(history::parse_index("[" + good + "," + std::string(100'000, '[') +
                                 std::string(100'000, ']') + "]")
                .whole_file_bad,
            true);
  // A null notebook value or level reads as unset, not as false or as an empty name.
  auto first = history::parse_index("[" + good + "]").entries.at(0);
  EXPECT_EQ(first.last_shown, history::from_index_time(10.5));
  EXPECT_FALSE(first.notebook);
  EXPECT_FALSE(first.level);
}

TEST(HistoryLoad, KeepsReadableEntriesAndPutsABrokenIndexAside) {
  TempDir dir;
  const fs::path folder = dir.path();
  // Builds a complete entry for an id, so the id is all that differs between the entries made with
  // it.
  auto entry = [](const std::string& id) {
    return R"({"id":")" + id +
           R"(","question":"q","key":"q","highQuality":false,"hasPicture":false,"title":"t",)"
           R"("stepCount":1,"created":1,"lastShown":1,"timesShown":0,"notebook":true})";
  };
  const std::string broken = R"({"id":"broken","question":"q"})";
  // Five entries, of which two should survive: one lacks fields, one has no answer file, and one
  // has an id that would lead out of the folder.
  const std::string text = "[" + entry("one") + "," + broken + "," + entry("two") + "," +
                           entry("no-answer") + "," + entry("../bad") + "]";
  spit(folder / "index.json", text);
  // The broken entry gets its answer file as well, so what rules it out is its text in the index
  // and nothing else.
  for (const char* id : {"one", "two", "broken"}) spit(folder / (std::string(id) + ".answer"), kDrawing);
  spit(folder / "..bad.answer", kDrawing);

  Store store = history::load(folder);
  ASSERT_EQ(store.entries.size(), 2u);
  EXPECT_EQ(store.entries[0].id, "one");
  EXPECT_EQ(store.entries[1].id, "two");
  // The file went aside whole, so the write that follows cannot lose the broken entry.
  EXPECT_FALSE(fs::exists(folder / "index.json"));
  // The end of the new name is not fixed, so the file is looked for by how its name begins.
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("index.json.bad-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), text);

  // This save writes a new index from the two entries that were kept plus the new one, which goes
  // to the front. The file put aside must stay as it was.
  auto saved = history::save_answer(store, typed("new question"), 5000);
  ASSERT_TRUE(saved);
  auto again = history::load(folder);
  ASSERT_EQ(again.entries.size(), 3u);
  EXPECT_EQ(again.entries[0].id, saved->id);
  EXPECT_EQ(slurp(aside[0]), text);

  // Not JSON at all: nothing is kept and the file goes aside the same way.
  TempDir other;
  spit(other.path() / "index.json", "not json");
  EXPECT_TRUE(history::load(other.path()).entries.empty());
  EXPECT_FALSE(fs::exists(other.path() / "index.json"));
  // A missing index is simply an empty history.
  TempDir empty;
  EXPECT_TRUE(history::load(empty.path() / "none").entries.empty());
}

// Refusals come before any writing, so even the folder is not created. Refused are an answer of
// white space, a drawing without steps, a picture without a signature and a question that is too
// long.
TEST(HistorySave, RefusesWhatIsNotAnAnswer) {
  Folder f;
  NewAnswer blank = typed("q", "  \n ");
  NewAnswer no_steps = typed("q");
  no_steps.step_count = 0;
  NewAnswer no_sig = typed("q");
  no_sig.has_picture = true;
  // With the é added, this makes 4001 characters, one more than is accepted.
  std::string long_q(4000, 'x');
  for (const NewAnswer& a : {blank, no_steps, no_sig, typed(long_q + "é")})
    EXPECT_FALSE(history::save_answer(f.store, a, 1)) << a.question.size();
  EXPECT_FALSE(fs::exists(f.path())) << "nothing touched the disk";

  // Here 3999 letters and an é make 4000 characters but 4001 bytes in UTF-8, so the limit counts
  // characters and not bytes.
  auto saved = f.save(typed(long_q.substr(0, 3999) + "é"), 7);
  EXPECT_EQ(saved.id.size(), 36u);
  // The key function lowers letters, so an id it leaves unchanged has no capitals.
  EXPECT_EQ(saved.id, history::normalise_key(saved.id)) << "lower case";
  EXPECT_EQ(saved.title, "Sky");
  EXPECT_EQ(saved.created, 7);
  EXPECT_EQ(saved.last_shown, 7);
  EXPECT_EQ(saved.times_shown, 0u);
  EXPECT_EQ(saved.notebook, std::optional<bool>(true));
  EXPECT_FALSE(saved.level);
  // Without a picture there is neither a thumbnail nor a signature file.
  EXPECT_EQ(files_of(f.path(), saved.id), std::vector<std::string>{saved.id + ".answer"});
  EXPECT_EQ(slurp(f.path() / (saved.id + ".answer")), kDrawing);
}

TEST(HistorySave, WritesFilesAndReplacesTheSameAnswer) {
  Folder f;
  // Both drawn answers below use this one signature. Replacing needs the same picture as well as
  // the same question.
  const auto sig = grid_signature(20, 20, 1);
  NewAnswer first = marked("Why is the sky blue?", sig);
  first.level = history::Level::Kid;
  auto old = f.save(first, 1000);
  EXPECT_EQ(old.level, std::optional<std::string>("kid"));
  // An answer with a picture is three files that share the id. The level the entry was made for is
  // stored in the entry and does not appear in the file names.
  EXPECT_EQ(files_of(f.path(), old.id),
            (std::vector<std::string>{old.id + ".answer", old.id + ".png", old.id + ".sig"}));
  EXPECT_EQ(history::decode_signature(slurp(f.path() / (old.id + ".sig"))), sig);
  // An answer at another level gets a file of its own beside the main one, with the level's name
  // in it. It has to go when the entry goes, which is checked below by looking for any file that
  // starts with the id.
  ASSERT_TRUE(history::write_level_answer(f.store, old.id, history::Level::Expert, "deep"));
  EXPECT_EQ(slurp(f.path() / (old.id + ".expert.answer")), "deep");
  history::mark_shown(f.store, old.id, 1500);
  EXPECT_EQ(f.store.entries[0].times_shown, 1u);

  // Another question in words is a different answer; the same drawn question replaces.
  f.save(marked("why is the sky blue", sig), 1800);
  NewAnswer in_words = marked("why is the sky blue", sig);
  // The same question and picture, but now in words, which makes it a separate entry and not a
  // replacement.
  in_words.answer = kWords;
  auto w = f.save(in_words, 1900);
  ASSERT_EQ(f.store.entries.size(), 2u) << "the drawn one replaced the first, words are apart";
  EXPECT_TRUE(files_of(f.path(), old.id).empty()) << "the replaced entry's files are gone";
  // The signature in memory is dropped along with the files, so the old picture can no longer be
  // compared.
  EXPECT_FALSE(f.store.signatures.contains(old.id));
  EXPECT_EQ(f.store.entries[0].id, w.id);
  // The replacement starts afresh. It does not take over the showing counted for the old entry,
  // nor its creation time.
  EXPECT_EQ(f.store.entries[1].times_shown, 0u);
  EXPECT_EQ(f.store.entries[1].created, 1800);

  // A fresh load must give the same entries in the same order as the store in memory.
  auto loaded = history::load(f.path());
  EXPECT_EQ(loaded.entries, f.store.entries);
}

// Entries put in by hand (files included), the first one at the front, each shown at the
// time `shown(i)`.
template <class Shown>
std::vector<std::string> fill(Folder& f, int count, Shown shown) {
  // No save has run yet, so the folder has to be made here before files can be put in it.
  fs::create_directories(f.path());
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    SavedAnswer e;
    e.id = fmt::format("entry-{}", i);
    e.question = e.key = fmt::format("q{}", i);
    e.title = "t";
    e.step_count = 1;
    e.created = e.last_shown = shown(i);
    e.notebook = true;
    // One file of each of three kinds, so a test can see that pruning removes more than the main
    // answer.
    for (const char* suffix : {".answer", ".png", ".kid.answer"})
      spit(f.path() / (e.id + suffix), kDrawing);
    // Added to the store directly, past the save, so neither the limit of two hundred nor the
    // index file comes into play yet.
    f.store.entries.push_back(e);
    ids.push_back(e.id);
  }
  return ids;
}

TEST(HistorySave, PrunesToTwoHundredOldestFirst) {
  Folder f;
  // Shown at 2000 − i: the last in the list is the oldest, except that entry 150 is older.
  auto ids = fill(f, 200, [](int i) { return i == 150 ? 10 : 2000 - i; });
  // This is entry 201, so one has to go. Entry 150 was shown at 10 and leaves first, although
  // entry 199, shown at 1801, stands last in the list. What counts is the time, not the place.
  auto newest = f.save(typed("new"), 6000);
  ASSERT_EQ(f.store.entries.size(), 200u);
  EXPECT_EQ(f.store.entries[0].id, newest.id);
  EXPECT_FALSE(history::find_entry(f.store, ids[150]));
  EXPECT_TRUE(files_of(f.path(), ids[150]).empty()) << "its files went with it";
  EXPECT_TRUE(history::find_entry(f.store, ids[199]));
  // With entry 150 gone, entry 199 is now the oldest and goes with the next save.
  auto again = f.save(typed("newer"), 6001);
  EXPECT_FALSE(history::find_entry(f.store, ids[199]));
  EXPECT_TRUE(files_of(f.path(), ids[199]).empty());
  EXPECT_EQ(history::load(f.path()).entries, f.store.entries);
  EXPECT_EQ(f.store.entries[0].id, again.id);

  // Equal times: the one nearest the front goes, but never the answer just saved.
  Folder g;
  auto same = fill(g, 200, [](int) { return 1000; });
  // The new answer has the same time as the rest and stands at the very front, where a tie would
  // pick it. It is exempt, so the entry behind it goes instead.
  auto kept = g.save(typed("new"), 1000);
  EXPECT_EQ(g.store.entries.size(), 200u);
  EXPECT_TRUE(history::find_entry(g.store, kept.id));
  EXPECT_FALSE(history::find_entry(g.store, same[0])) << "the front-most older entry";
  EXPECT_TRUE(history::find_entry(g.store, same[1]));
}

TEST(HistoryForget, RemovesEntryFilesAndRewritesTheIndex) {
  Folder f;
  auto a = f.save(marked("q", grid_signature(10, 10, 3)), 1);
  ASSERT_TRUE(history::write_level_answer(f.store, a.id, history::Level::Kid, "k"));
  spit(f.path() / "index.json", "stale");
  // Forgetting an unknown id removes nothing but still writes the index, which the planted text
  // makes visible.
  history::forget_id(f.store, "unknown-id");
  EXPECT_EQ(slurp(f.path() / "index.json"), history::index_text(f.store.entries));
  history::forget_id(f.store, a.id);
  EXPECT_TRUE(f.store.entries.empty());
  EXPECT_TRUE(f.store.signatures.empty());
  EXPECT_TRUE(files_of(f.path(), a.id).empty());
  EXPECT_EQ(slurp(f.path() / "index.json"), "[]");
}

TEST(HistorySignature, FileFormatAndItsChecks) {
  PictureSignature s = grid_signature(3, 2, 5, 640, 480);
  const std::string bytes = history::encode_signature(s);
  // Twenty bytes of header and one for each of the 3 × 2 cells make 26. The header is the four
  // letters and four numbers of 32 bits.
  ASSERT_EQ(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 4), "BLS1");
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x03\0\0\0", 4));
  // The numbers are little-endian, lowest byte first. The width 640 is hexadecimal 280, hence 80
  // 02 00 00, at offset 12.
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x80\x02\0\0", 4));
  EXPECT_EQ(history::decode_signature(bytes), s);
  // Byte 4 is the lowest byte of the column count, which is 3 here, so clearing it leaves a grid
  // with no columns.
  std::string zero_width = bytes;
  zero_width[4] = 0;
  // In turn: cut off inside the header, no columns, one byte too many, one cell too few, and other
  // opening letters. The length has to fit the grid exactly in both directions.
  for (const std::string& bad : {bytes.substr(0, 19), zero_width, bytes + "x", bytes.substr(0, 25),
                                 "BLS2" + bytes.substr(4)})
    EXPECT_FALSE(history::decode_signature(bad)) << bad.size();
}

// The score is the best correlation found while one grid is moved over the other by up to six
// cells each way. A shift of six leaves 14 × 20 = 280 cells in common, exactly 70 % of 400, and
// still matches; a shift of seven is out of reach.
TEST(HistoryReuse, ScoresUnderShiftsSizesAndFlatPatches) {
  const auto s = grid_signature(20, 20, 7);
  struct Case {
    const char* what;
    PictureSignature saved;
    bool match;
  } cases[] = {
      {"identical", s, true},
      {"shifted 6 cells", shifted(s, 6), true},
      {"shifted 7 cells", shifted(s, 7), false},
      {"another picture", grid_signature(20, 20, 8), false},
      {"saved picture 25 % narrower", [&] { auto c = s; c.width = 240; return c; }(), true},
      {"saved picture 26 % narrower", [&] { auto c = s; c.width = 238; return c; }(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(history::match_score(s, c.saved) >= history::kMatchThreshold, c.match) << c.what;
  EXPECT_DOUBLE_EQ(history::match_score(s, s), 1.0);
  // 25 % wider than the saved one passes; 26 % does not.
  auto wide = s;
  // 375 against 300 is a ratio of 1.25, the last one accepted. At 378 it is 1.26, and the pictures
  // are not compared at all, which gives −1.
  wide.width = 375;
  EXPECT_DOUBLE_EQ(history::match_score(wide, s), 1.0);
  wide.width = 378;
  EXPECT_EQ(history::match_score(wide, s), -1);
  // Two flat pictures have no correlation, so their average grey decides: a difference of 7 counts
  // as the same and 8 as different. A flat picture against a varied one scores 0.
  EXPECT_EQ(history::match_score(flat_signature(100), flat_signature(107)), 1.0);
  EXPECT_EQ(history::match_score(flat_signature(100), flat_signature(108)), 0.0);
  EXPECT_EQ(history::match_score(flat_signature(100), grid_signature(10, 10, 1, 30, 30)), 0.0);
}

// The comparison as written down: every sum taken in doubles over the overlap.
double reference_score(const PictureSignature& S, const PictureSignature& C) {
  // Taking at least 1 for the saved size avoids a division by zero.
  const double rw = double(S.width) / std::max(C.width, 1u);
  const double rh = double(S.height) / std::max(C.height, 1u);
  if (rw < 0.8 || rw > 1.25 || rh < 0.8 || rh > 1.25) return -1;
  // Signed numbers, because the shifts below can be negative.
  const int sw = int(S.columns), sh = int(S.rows), cw = int(C.columns), ch = int(C.rows);
  // A shift counts when the two grids share at least 70 % of the smaller one's cells. Without this
  // rule, a narrow strip that happens to agree could win.
  const double A = 0.7 * std::min(sw * sh, cw * ch);
  double best = -1;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -6; dx <= 6; ++dx) {
      // The overlap for one shift. With 20 columns on both sides, dx = 6 gives 14 − 0 and dx = −6
      // gives 20 − 6, so 14 either way.
      const int rows = std::min(sh, ch - dy) - std::max(-dy, 0);
      const int cols = std::min(sw, cw - dx) - std::max(-dx, 0);
      if (rows <= 0 || cols <= 0 || double(rows) * cols < A) continue;
      const double V = double(rows) * cols;
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int y = std::max(-dy, 0); y < std::min(sh, ch - dy); ++y)
        for (int x = std::max(-dx, 0); x < std::min(sw, cw - dx); ++x) {
          const double p = S.cells[y * sw + x], q = C.cells[(y + dy) * cw + x + dx];
          sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
        }
      // The sums of squares around the averages. A value below 1 means the overlap is practically
      // flat, and the next step must not divide by it.
      const double sxx = saa - sa * sa / V, syy = sbb - sb * sb / V;
      // Both flat: 1 if the averages are less than 8 apart, else 0. One flat: 0. Otherwise it is
      // the usual correlation, which evenly lighter or darker pictures do not change.
      double score = sxx < 1 ? (syy < 1 && std::fabs(sa / V - sb / V) < 8 ? 1 : 0)
                             : syy < 1 ? 0 : (sab - sa * sb / V) / std::sqrt(sxx * syy);
      if (score > best) best = score;
    }
  return best;
}

// The scores are compared for exact equality. That is fair because the cells are whole numbers
// from 0 to 255, and their sums over a few hundred cells are exact in a double, in whatever order
// they are added.
TEST(HistoryReuse, ScoreEqualsTheComparisonAsWrittenDown) {
  // The grids differ in columns and rows, so the overlaps are not square and swapping the two
  // would show.
  const auto s = grid_signature(23, 17, 31);
  const PictureSignature others[] = {grid_signature(20, 19, 32), shifted(s, 3), shifted(s, -5),
                                     grid_signature(26, 15, 33), flat_signature(9), s};
  for (const auto& c : others) EXPECT_EQ(history::match_score(s, c), reference_score(s, c));
  EXPECT_EQ(history::match_score(flat_signature(9), s), reference_score(flat_signature(9), s));
}

// A picture with `noise` of its own laid over `s`: alike to it in a measure the noise sets.
PictureSignature noisy(const PictureSignature& s, int noise, std::uint32_t seed) {
  PictureSignature out = s;
  std::mt19937 gen(seed);
  // A noise of 6 draws from 0 to 12 and takes 6 off, so a cell moves by −6 to 6 and is then held
  // within a byte.
  for (auto& c : out.cells) c = std::uint8_t(std::clamp(int(c) + int(gen() % (2 * noise + 1)) - noise, 0, 255));
  return out;
}

// Giving up on a comparison early only ever drops scores below the floor asked for: every
// score at or above it comes out exactly as the full comparison has it.
TEST(HistoryReuse, GivingUpEarlyKeepsEveryScoreThatCounts) {
  const auto smooth = history::make_signature(crop(blobs(420, 320, 5), 0, 0, 300, 200), 1.0);
  ASSERT_TRUE(smooth);
  // From identical to unrelated, so that full scores fall on both sides of the floors tried below.
  const PictureSignature pairs[][2] = {
      {*smooth, *smooth},
      {*smooth, noisy(*smooth, 6, 1)},
      {*smooth, noisy(*smooth, 25, 2)},
      {*smooth, noisy(*smooth, 60, 3)},
      {grid_signature(40, 30, 7), grid_signature(40, 30, 8)},
      {grid_signature(23, 17, 31), shifted(grid_signature(23, 17, 31), 4)},
      {flat_signature(100), flat_signature(104)},
  };
  for (const auto& pair : pairs) {
    const double full = history::match_score(pair[0], pair[1]);
    for (double floor : {-1.0, 0.0, 0.5, 0.85, 0.9, 0.92, 0.97, 1.0}) {
      const double early = history::match_score_from(pair[0], pair[1], floor);
      // The promise has two halves. A score at or above the floor must be exact; below it, the
      // result just has to be under the floor as well. The flat pair scores exactly 1, so at a
      // floor of 1.0 it may not be given up.
      if (full >= floor) {
        EXPECT_EQ(early, full) << "floor " << floor;
      } else {
        EXPECT_LT(early, floor) << "full " << full;
      }
    }
  }
}

// Many candidates are compared in runs side by side; the decision is the one-by-one one:
// the highest score wins, and among equal scores the entry nearer the front.
TEST(HistoryReuse, ManyCandidatesDecideAsOneByOne) {
  const auto smooth = *history::make_signature(crop(blobs(420, 320, 5), 0, 0, 300, 200), 1.0);
  // Seventy entries under heavy noise, each with its own seed, with the given signatures put over
  // some of them. Entries and signatures belong together by index, so the two lists must stay
  // equally long and in the same order.
  auto candidates_with = [&](std::vector<std::pair<std::size_t, PictureSignature>> placed) {
    history::MatchCandidates c;
    c.has_picture = true;
    for (std::size_t i = 0; i < 70; ++i) {
      SavedAnswer e;
      e.id = fmt::format("entry-{}", i);
      c.entries.push_back(e);
      c.signatures.push_back(std::make_shared<const PictureSignature>(noisy(smooth, 80, std::uint32_t(i))));
    }
    for (auto& [at, sig] : placed) c.signatures[at] = std::make_shared<const PictureSignature>(std::move(sig));
    return c;
  };
  const auto close = noisy(smooth, 4, 100);  // alike, but less than the picture itself
  // These two checks hold up the cases below: the close picture has to pass the threshold and
  // still score less than the exact one, or "a higher score" would mean nothing.
  ASSERT_GT(history::match_score(smooth, close), history::kMatchThreshold);
  ASSERT_LT(history::match_score(smooth, close), 1.0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, PictureSignature>> placed;
    // The index of the entry that must win, or nothing when no candidate reaches the threshold.
    std::optional<std::size_t> chosen;
  };
  // Positions such as 12 and 60 lie far enough apart to be compared in different runs. The winner
  // must not depend on which run finishes first.
  const Case cases[] = {
      {"none alike", {}, std::nullopt},
      {"equal scores in two runs: the front one", {{12, smooth}, {60, smooth}}, 12},
      {"a higher score in a later run", {{3, close}, {55, smooth}}, 55},
      {"a higher score in an earlier run", {{3, smooth}, {55, close}}, 3},
      {"one at the very end", {{69, close}}, 69},
  };
  for (const auto& c : cases) {
    const auto picked = history::pick_match(candidates_with(c.placed), &smooth);
    ASSERT_EQ(picked.has_value(), c.chosen.has_value()) << c.what;
    if (picked) {
      EXPECT_EQ(picked->id, fmt::format("entry-{}", *c.chosen)) << c.what;
    }
  }
}

TEST(HistoryReuse, DecidesOnQuestionRoadAndPicture) {
  Folder f;
  // Larger than the pieces cut from it, so the shifted piece brings in new picture at its edges,
  // as a second marking of the same place would.
  const auto base = blobs(420, 320, 11);
  const auto sig = [](const platform::Picture& p) { return *history::make_signature(p, 1.0); };
  const auto saved_sig = sig(crop(base, 0, 0, 300, 200));
  auto entry = f.save(marked("Why is the sky blue?", saved_sig), 100);

  // The saved entry is a drawn notebook answer with a picture, not in high quality. Each case that
  // finds nothing differs from a successful one in a single respect, so it shows that this respect
  // alone is enough to refuse.
  struct Case {
    const char* what;
    std::string question;
    std::optional<PictureSignature> asked;
    bool notebook;
    bool high_quality;
    WordsWish words;
    bool found;
  } cases[] = {
      {"same picture, same question", "why is the SKY blue", saved_sig, true, false, WordsWish::Drawing, true},
      {"a like picture (moved, lighter)", "Why is the sky blue?", sig(crop(base, 9, 6, 300, 200, 6)), true,
       false, WordsWish::Drawing, true},
      {"a different picture", "Why is the sky blue?", sig(crop(blobs(420, 320, 12), 0, 0, 300, 200)),
       true, false, WordsWish::Drawing, false},
      {"same picture, another question", "Why is grass green?", saved_sig, true, false,
       WordsWish::Drawing, false},
      {"same picture, in words", "Why is the sky blue?", saved_sig, true, false, WordsWish::Words, false},
      {"same picture, either form", "Why is the sky blue?", saved_sig, true, false, WordsWish::Either, true},
      {"the explain road", "Why is the sky blue?", saved_sig, false, false, WordsWish::Either, false},
      {"the 3D road", "Why is the sky blue?", saved_sig, true, true, WordsWish::Drawing, false},
      {"a picture without signature", "Why is the sky blue?", std::nullopt, true, false,
       WordsWish::Drawing, false},
  };
  for (const auto& c : cases) {
    // The lookup is told that there is a picture in every case. With no signature for it there is
    // nothing to compare, so nothing is found, even though question and form agree.
    auto m = history::find_match(f.store, c.question, c.high_quality, true,
                                 c.asked ? &*c.asked : nullptr, c.notebook, c.words);
    EXPECT_EQ(m.has_value(), c.found) << c.what;
    if (m) {
      EXPECT_EQ(m->id, entry.id) << c.what;
    }
  }
}

TEST(HistoryReuse, FrontWinsTiesAndBadSignatureFilesAreSkipped) {
  Folder f;
  const auto sig = grid_signature(20, 20, 21);
  auto older = f.save(marked("q", sig), 1);
  // A second entry with the same picture would replace the first; put one beside it by hand.
  SavedAnswer twin = f.store.entries[0];
  twin.id = "twin-entry";
  f.store.entries.insert(f.store.entries.begin(), twin);
  // The answer file is needed as well: a lookup for a drawing reads it to learn the entry's form.
  spit(f.path() / "twin-entry.answer", kDrawing);
  // Just the file is written and nothing is put in memory, so the lookup has to read it.
  spit(f.path() / "twin-entry.sig", history::encode_signature(sig));
  auto m = history::find_match(f.store, "q", false, true, &sig, true, WordsWish::Drawing);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, "twin-entry") << "the entry nearer the front";
  EXPECT_TRUE(f.store.signatures.contains("twin-entry")) << "read once, then cached";

  // Without the cache the files are read again; a malformed one removes only its entry.
  f.store.signatures.clear();
  const std::string good = history::encode_signature(sig);
  // One file ends inside its header and the other has a byte too many.
  for (const std::string& bad : {good.substr(0, 19), good + "x"}) {
    spit(f.path() / "twin-entry.sig", bad);
    // A signature already in memory would be used without reading the file, so the bad one would
    // never be noticed.
    f.store.signatures.clear();
    auto found = history::find_match(f.store, "q", false, true, &sig, true, WordsWish::Drawing);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, older.id);
    // What could not be read is not remembered as a signature either, and the older entry with the
    // same picture is found in its place.
    EXPECT_FALSE(f.store.signatures.contains("twin-entry"));
    EXPECT_TRUE(fs::exists(f.path() / "twin-entry.sig")) << "left alone";
  }
}

// Two entries share a key, the one in words in front of the drawn one.
TEST(HistoryReuse, WithoutAPictureTheFrontMostEntryWithTheKey) {
  Folder f;
  f.save(typed("What is this?"), 1);
  NewAnswer other_form = typed("what is this", kWords);
  auto words = f.save(other_form, 2);
  // The front entry is in words and is passed over, because the wish is for a drawing.
  auto drawn = history::find_match(f.store, "WHAT is this", false, false, nullptr, true,
                                   WordsWish::Drawing);
  ASSERT_TRUE(drawn);
  EXPECT_NE(drawn->id, words.id);
  // With either form allowed, the place in the list decides and the front entry wins.
  auto any = history::find_match(f.store, "what is this!", false, false, nullptr, true,
                                 WordsWish::Either);
  ASSERT_TRUE(any);
  EXPECT_EQ(any->id, words.id);
  // An entry whose answer file cannot be read is no candidate when the form counts.
  fs::remove(f.path() / (drawn->id + ".answer"));
  // The entry in words is still there, but it is not the form asked for, so nothing is left to
  // find.
  EXPECT_FALSE(history::find_match(f.store, "what is this", false, false, nullptr, true,
                                   WordsWish::Drawing));
}

// An entry's stored level is read with the level names' own rules; what is no level is
// the normal one.
TEST(HistoryLevel, StoredLevelGoesThroughTheLevelParser) {
  // The parser ignores spaces around a name and its case, so " Expert " and "KID" are levels. An
  // unknown name, an empty one and no level at all give the normal one.
  struct Case {
    std::optional<std::string> stored;
    settings::ExplainLevel level;
  } cases[] = {
      {std::nullopt, history::Level::Normal}, {"kid", history::Level::Kid},
      {"expert", history::Level::Expert},     {" Expert ", history::Level::Expert},
      {"KID", history::Level::Kid},           {"normal", history::Level::Normal},
      {"genius", history::Level::Normal},     {"", history::Level::Normal},
  };
  for (const auto& c : cases) {
    history::SavedAnswer entry;
    // The entry keeps the text as it was stored; it is read as a level when main_level is asked.
    entry.level = c.stored;
    EXPECT_EQ(entry.main_level(), c.level) << c.stored.value_or("(none)");
  }
}
