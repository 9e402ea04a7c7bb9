// The saved explanations store, the note made for a saved answer, and the account's answer
// turned into a record.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/context.hpp"
#include "framework/headless/driver.hpp"
#include "library/explanations.hpp"
#include "library/export.hpp"
#include "marking/capture.hpp"
#include "notes/notes_store.hpp"
#include "support/files.hpp"
#include "sync/explanations_play.hpp"

namespace fs = std::filesystem;
using explanations::SavedExplanation;
using framework::headless::Driver;
using test_support::slurp;
using test_support::spit;

namespace {

// A lower case UUID with dashes. Several tests spell it out again in their expected text, so a
// change here has to be made there too.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A record with the fields a reader needs, and no note id or source app. Tests change one field at
// a time from here. The date is a literal that must parse, since the result is dereferenced
// unchecked.
SavedExplanation sample(std::string id = kId) {
  SavedExplanation r;
  r.id = std::move(id);
  r.question = "Why?";
  r.title = "T";
  r.steps = {{"A", "a"}};
  r.scene = "{\"t\":\"step\"}";
  r.created_at = r.updated_at = *sync_::parse_date("2025-03-04T05:06:07Z");
  return r;
}

}  // namespace

// Holds the saved file to its exact bytes: two-space indents, a fixed key order and no newline at
// the end. The scene is itself JSON text kept as a string, so its quotes are escaped once more,
// and an empty source app is still written.
TEST(ExplanationsStore, WritesTheFileLayoutAndReadsItBack) {
  auto r = sample();
  r.note_id = "N1";
  const std::string text = explanations::write_record(r);
  EXPECT_EQ(text,
            "{\n  \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n  \"question\": \"Why?\",\n"
            "  \"title\": \"T\",\n  \"steps\": [\n    {\n      \"title\": \"A\",\n      \"caption\": \"a\"\n"
            "    }\n  ],\n  \"scene\": \"{\\\"t\\\":\\\"step\\\"}\",\n  \"sourceApp\": \"\",\n"
            "  \"noteID\": \"N1\",\n  \"createdAt\": \"2025-03-04T05:06:07Z\",\n"
            "  \"updatedAt\": \"2025-03-04T05:06:07Z\"\n}");
  // Reading and writing again must give the same text, which checks both directions without
  // comparing records field by field.
  auto back = explanations::read_record(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(explanations::write_record(*back), text);
  // The two empty cases differ: an unset note id leaves its key out, while an empty list of steps
  // is still written as [].
  r.note_id.reset();
  r.steps.clear();
  EXPECT_EQ(explanations::write_record(r).find("noteID"), std::string::npos);
  EXPECT_NE(explanations::write_record(r).find("\"steps\": []"), std::string::npos);
}

TEST(ExplanationsStore, ReadingRules) {
  // The braces are left off so that each case below can append its own keys. The created time
  // carries a fraction and an offset on purpose: 05:06:07.250 at +02:00 is written back as
  // 03:06:07Z, in UTC and whole seconds.
  const std::string base = R"("id":"x","question":"q","scene":"s","createdAt":"2025-03-04T05:06:07.250+02:00","updatedAt":"2025-03-04T05:06:07Z")";
  auto minimal = explanations::read_record("{" + base + "}");
  ASSERT_TRUE(minimal) << "title, steps and sourceApp may be missing";
  EXPECT_EQ(minimal->title, "");
  EXPECT_TRUE(minimal->steps.empty());
  EXPECT_NE(explanations::write_record(*minimal).find("\"createdAt\": \"2025-03-04T03:06:07Z\""),
            std::string::npos);
  // A null note id and an unknown key are both accepted. The title two lines down may be missing
  // but not null.
  EXPECT_TRUE(explanations::read_record("{" + base + R"(,"noteID":null,"extra":1})"));
  EXPECT_FALSE(explanations::read_record("{" + base + R"(,"id":"y"})")) << "a key twice";
  EXPECT_FALSE(explanations::read_record("{" + base + R"(,"title":null})"));
  EXPECT_FALSE(explanations::read_record(R"({"id":"x","question":"q","createdAt":"2025-03-04T05:06:07Z","updatedAt":"2025-03-04T05:06:07Z"})"))
      << "no scene";
  // Text after the closing brace refuses the record, even though the object before it is complete.
  EXPECT_FALSE(explanations::read_record("{" + base + "} x"));
}

// A record's id decides which file a later save writes, so loading accepts a record when its id is
// a UUID and its file is called by that id plus .json. Saving applies the same check to the id.
TEST(ExplanationsStore, OnlyUuidIdsNamedAfterTheirFileLoadOrSave) {
  test_support::TempDir dir{"explanations"};
  const fs::path folder = dir.path() / "explanations";
  // Loading comes before the folder is made, to show that a missing folder gives an empty store
  // and no failure.
  EXPECT_TRUE(explanations::load(folder).saved.empty()) << "a missing folder";
  fs::create_directories(folder);
  const std::string other = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  // The one file whose name and record agree; it is what the load below must find.
  spit(folder / (std::string(kId) + ".json"), explanations::write_record(sample()));
  // A file whose record names another file, or no file at all, would make later writes land
  // elsewhere than where it was read.
  spit(folder / "7c9e6679-7425-40de-944b-e07fc1f90ae7.json", explanations::write_record(sample(kId)));
  spit(folder / "..%2Fx.json", explanations::write_record(sample("../x")));
  // The id inside this record and the next is a good UUID, so it is the file name alone that keeps
  // them out.
  spit(folder / "upper.JSON", explanations::write_record(sample(other)));
  spit(folder / (other + ".json.tmp"), explanations::write_record(sample(other)));
  auto store = explanations::load(folder);
  ASSERT_EQ(store.saved.size(), 1u);
  EXPECT_TRUE(store.saved.contains(kId));

  // The last of these is kId without its dashes: the same 32 hex digits, yet not accepted as an
  // id.
  for (const char* bad : {"../../outside", "a/b", "", "0f8fad5bd9cb469fa16570867728950e"}) {
    auto saved = explanations::save(store, sample(bad));
    EXPECT_FALSE(saved) << bad;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "outside.json"));
  // The path of a thumbnail is built from the id too, so a bad id gives no path at all.
  EXPECT_FALSE(explanations::thumbnail_path(folder, "../x"));

  // Saving under an id that is already there replaces the record, and both the store in memory and
  // the file must show the new title.
  auto changed = sample();
  changed.title = "new";
  ASSERT_TRUE(explanations::save(store, changed));
  EXPECT_EQ(store.saved.at(kId).title, "new");
  EXPECT_NE(slurp(folder / (std::string(kId) + ".json")).find("\"new\""), std::string::npos);
}

TEST(ExplanationsNote, HtmlAndTextByteForByte) {
  // The id starts with eight easily spotted characters because the attachment's name is made from
  // them.
  auto r = sample("abcdef12-d9cb-469f-a165-70867728950e");
  r.question = "How \"does\" it?";
  r.source_app = "Safari";
  // The first title already contains an entity, which must be escaped again to &amp;amp; or the
  // reader would see a bare ampersand. The first caption has spaces to trim, and the second is
  // blank, so it gives no paragraph of its own.
  r.steps = {{"<Lift> & \"up\" &amp;", "  It rises.  "}, {"Two", "   "}};
  // These three letters are no real picture; they are embedded as given, and their base64 form is
  // UE5H.
  auto c = explanations::note_content(r, std::string("PNG"));
  EXPECT_EQ(c.html,
            "<p><img src=\"data:image/png;base64,UE5H\" alt=\"Explanation\"></p>"
            "<p><a href=\"brisklet://explanation/abcdef12-d9cb-469f-a165-70867728950e\"><b>\xE2\x96\xB6&nbsp; "
            "Play this explanation</b></a></p><p><br></p>"
            "<p><b>1. &lt;Lift&gt; &amp; &quot;up&quot; &amp;amp;</b></p><p>It rises.</p><p><br></p>"
            "<p><b>2. Two</b></p><p><br></p>"
            "<p><span style=\"color: rgba(242, 239, 232, 0.56)\">Asked: \xE2\x80\x9CHow &quot;does&quot; "
            "it?\xE2\x80\x9D \xC2\xB7 in Safari</span></p>");
  // The text form is not escaped. It opens with U+FFFC, the character that stands for an embedded
  // object, in the place where the HTML has the picture.
  EXPECT_EQ(c.text,
            "\xEF\xBF\xBC\n\xE2\x96\xB6  Play this explanation\n\n1. <Lift> & \"up\" &amp;\nIt rises.\n\n"
            "2. Two\n\nAsked: \xE2\x80\x9CHow \"does\" it?\xE2\x80\x9D \xC2\xB7 in Safari");
  EXPECT_EQ(c.attachments, std::vector<std::string>{"Explanation-abcdef12.png"});

  // Without a source app the closing line ends after the question, with no separator or app name,
  // and without steps that line follows the Play line directly.
  r.source_app.clear();
  r.steps.clear();
  auto plain = explanations::note_content(r, std::nullopt);
  EXPECT_TRUE(plain.attachments.empty());
  EXPECT_EQ(plain.html.find("<img"), std::string::npos);
  EXPECT_TRUE(plain.text.ends_with("\n\nAsked: \xE2\x80\x9CHow \"does\" it?\xE2\x80\x9D"));
}

TEST(ExplanationsNote, ThumbnailsAreScaledDownJpegs) {
  // Makes an evenly grey PNG of the given size, as encoded bytes, because picture_to_jpeg takes a
  // file's contents and not pixels. The cast before multiplying keeps the byte count from being
  // worked out in 32 bits.
  auto png_of = [](std::uint32_t w, std::uint32_t h) {
    platform::Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200)};
    auto bytes = capture::encode_png(p).value();
    return std::string(bytes.begin(), bytes.end());
  };
  struct Size {
    std::uint32_t w, h, want_w, want_h;
  };
  // With a limit of 480, 960 by 400 is halved to 480 by 200, and 300 by 100 already fits and keeps
  // its size. For 1000 by 1 the height would come to 0.48, so it is held at one pixel.
  for (auto s : {Size{960, 400, 480, 200}, Size{300, 100, 300, 100}, Size{1000, 1, 480, 1}}) {
    auto jpeg = explanations::picture_to_jpeg(png_of(s.w, s.h), 480);
    ASSERT_TRUE(jpeg) << s.w;
    ASSERT_TRUE(jpeg->starts_with("\xFF\xD8"));
    auto again = explanations::picture_to_jpeg(*jpeg, 10000);  // JPEG in, never enlarged
    ASSERT_TRUE(again);
    // The frame header holds the size: find SOF0 (FF C0), height then width.
    auto sof = jpeg->find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Reads a big-endian 16-bit number. After the two marker bytes come two of length and one of
    // precision, which puts the height at 5 and the width at 7. The casts to unsigned char matter:
    // 480 is 01 E0, and E0 would be negative as a signed char.
    auto u16 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>((*jpeg)[at]) << 8 |
                                        static_cast<unsigned char>((*jpeg)[at + 1]));
    };
    EXPECT_EQ(u16(sof + 5), s.want_h) << s.w;
    EXPECT_EQ(u16(sof + 7), s.want_w) << s.w;
  }
  EXPECT_FALSE(explanations::picture_to_jpeg("not a picture", 480));
}

TEST(ExplanationsAccount, RepliesBecomeRecordsOrSentences) {
  // The answer is a string that holds JSON, the note id is in capitals, and the time is in
  // milliseconds since 1970: 1741064767000 is 2025-03-04T05:06:07Z.
  const std::string ok =
      R"({"answer":"{\"t\":\"step\"}","item":{"question":"Q","title":"T","source_app":"Mail","note_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","updated_at":1741064767000}})";
  // The reply carries no id of its own, so the record takes the one passed in. The last argument
  // comes back as the user the record was uploaded for.
  auto r = explanations::record_from_reply(kId, 200, ok, "user_1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->question, "Q");
  EXPECT_EQ(r->source_app, "Mail");
  EXPECT_TRUE(r->note_id);
  EXPECT_EQ(r->uploaded_for, "user_1");
  EXPECT_EQ(sync_::to_rfc3339(r->updated_at), "2025-03-04T05:06:07Z");
  // The steps stay empty although the answer has a step line in it: the scene is not taken apart
  // here.
  EXPECT_TRUE(r->steps.empty());

  // An id that would leave the explanations folder never becomes a record, whatever comes.
  auto bad = explanations::record_from_reply("../../notes/x", 200, ok, "user_1");
  EXPECT_FALSE(bad);
  EXPECT_EQ(explanations::record_from_reply(kId, 404, "", "u").error(),
            "This explanation is not in your brisklet account any more.");
  // A status of 200 is not enough. An empty answer counts as a failure and gives the same sentence
  // as a server error, with the status filled in.
  EXPECT_EQ(explanations::record_from_reply(kId, 200, R"({"answer":""})", "u").error(),
            "brisklet's server could not send this explanation (status 200). Try again in a moment.");
  EXPECT_EQ(explanations::record_from_reply(kId, 500, "not json", "u").error(),
            "brisklet's server could not send this explanation (status 500). Try again in a moment.");
}

namespace {

// An app that has both the notes and the explanations state, each loaded from one temporary
// folder, because saving a card writes to both. The folder is declared before the app and so
// outlives it.
struct Stores {
  test_support::TempDir dir{"explanations-save"};
  std::unique_ptr<Driver> d;
  explicit Stores(bool explanations_writable = true) {
    const fs::path root = dir.path() / "notes";
    fs::create_directories(root);
    // A file where the folder should be: no explanation can be written.
    if (!explanations_writable) spit(root / "explanations", "x");
    framework::Builder b;
    b.manage<notes::NotesState>(notes::load(root));
    b.manage<explanations::ExplanationsState>(explanations::load(root / "explanations"));
    d = std::make_unique<Driver>(std::move(b), lib::build_context());
  }
  ~Stores() { d.reset(); }
  // Counts the notes in the Trash as well, since trashing a note only marks it. The lock lasts for
  // this one expression.
  std::size_t notes() { return notes::get_state(d->app()).lock()->notes.size(); }
};

// Gives an equal value on each call, so that a second save is recognised as the same card.
explanations::SaveInput input() {
  return {"Why?", "Title", {{"One", "first"}}, "{\"t\":\"step\",\"title\":\"One\"}\n", "Safari"};
}

}  // namespace

TEST(ExplanationsSave, TheSameCardTwiceMakesOneNote) {
  Stores s;
  auto first = explanations::make_note_and_explanation(s.d->app(), input(), std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->already);
  auto second = explanations::make_note_and_explanation(s.d->app(), input(), std::nullopt);
  ASSERT_TRUE(second) << second.error();
  // The second save reports the note that is already there, so neither the notes nor the
  // explanations grow.
  EXPECT_TRUE(second->already);
  EXPECT_EQ(second->note_id, first->note_id);
  EXPECT_EQ(s.notes(), 1u);
  EXPECT_EQ(explanations::get_state(s.d->app()).lock()->saved.size(), 1u);

  // Once the note is in the Trash the card saves anew.
  {
    // The block ends the lock before the next save, which needs the same notes state.
    auto locked = notes::get_state(s.d->app()).lock();
    notes::Change trash;
    trash.trashed = true;
    ASSERT_TRUE(notes::change_note(*locked, first->note_id, trash));
  }
  auto third = explanations::make_note_and_explanation(s.d->app(), input(), std::nullopt);
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->already);
  // Two notes: the one in the Trash and the new one.
  EXPECT_EQ(s.notes(), 2u);
}

// The note and the explanation stand or fall together. When the explanation fails, the caller gets
// a message to show and the notes are as they were.
TEST(ExplanationsSave, NoNoteIsLeftWhenTheExplanationCannotBeWritten) {
  Stores s(false);
  auto made = explanations::make_note_and_explanation(s.d->app(), input(), std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().empty());
  EXPECT_EQ(s.notes(), 0u) << "a note whose Play link leads nowhere";
}
