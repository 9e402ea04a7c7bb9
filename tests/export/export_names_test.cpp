// File names of exports: the cleaning rules as a table, the numbering, and the promise
// that no file is ever overwritten (names are taken exclusively, all 999 taken fails).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "library/export.hpp"
#include "tools.hpp"

namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
 protected:
  // Process id and test name give each test a folder of its own, also when tests run side by side.
  // Clearing it first matters because some tests count the entries.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("export-names-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ::chmod(dir.c_str(), 0755);
    // Needs the mode set just before: one test makes the folder read-only, and entries cannot be
    // deleted from a folder without write access.
    fs::remove_all(dir);
  }
  // Replaces what the file held. The default text lets a test tell an untouched file from one
  // written by the export.
  void touch(const std::string& name, const std::string& text = "old") {
    std::ofstream(dir / name) << text;
  }
  fs::path dir;
};

struct NameCase {
  std::string title;
  std::string name;
};

TEST(ExportNames, TitlesAreCleanedAsTheTableSays) {
  const std::string letters100(100, 'a');
  // Forbidden characters become spaces and runs of spaces shrink to one, so "2/3?" turns into "2
  // 3" once the end is trimmed. Device names are refused in any case but only as the whole title:
  // "con" falls back, "CONSOLE" stays. After the cut at 80 the end is trimmed again, so 79 letters
  // and a space leave 79.
  const std::vector<NameCase> cases = {
      {"What is 2/3?", "What is 2 3"},
      {"  ...R\u00e9sum\u00e9: part 1...  ", "R\u00e9sum\u00e9 part 1"},
      {"con", "brisklet explanation"},
      {"Lpt7", "brisklet explanation"},
      {"nul", "brisklet explanation"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"", "brisklet explanation"},
      {" /\\:*?\"<>| .-. ", "brisklet explanation"},
      {"tab\there\nand\rline", "tab here and line"},
      {"a\x7f" "b\u0085c", "a b c"},  // DEL and a C1 control become spaces
      {"\u00a0wide\u3000space\u2003", "wide space"},
      {letters100, std::string(80, 'a')},
      // The cut may leave a dash at the end; only white space goes again.
      {std::string(79, 'b') + "- tail", std::string(79, 'b') + "-"},
      {std::string(79, 'c') + " tail", std::string(79, 'c')},
      {"\u6f22\u5b57\u3068\u304b\u306a", "\u6f22\u5b57\u3068\u304b\u306a"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_::clean_title(c.title), c.name) << "title: " << c.title;
}

TEST(ExportNames, EightyMeansCharactersNotBytes) {
  std::string title;
  // Each é is two bytes in UTF-8. The 90 of them make 180 bytes, and a cut counted in bytes would
  // leave 80 instead of 160.
  for (int i = 0; i < 90; ++i) title += "\u00e9";
  auto name = export_::clean_title(title);
  EXPECT_EQ(name.size(), 160u);  // 80 two-byte characters
}

TEST_F(Folder, SuffixComesAfterCleaningAndNumbersAvoidTakenNames) {
  // The suffix keeps its leading space and dash, which cleaning would have stripped from the end
  // of a title.
  EXPECT_EQ(export_::file_name_from_title(dir, "Cells", " - step 2", "png"), dir / "Cells - step 2.png");
  touch("Photosynthesis.png");
  touch("Photosynthesis 2.png");
  // Numbering starts at 2, since the plain name counts as the first.
  EXPECT_EQ(export_::file_name_from_title(dir, "Photosynthesis", "", "png"), dir / "Photosynthesis 3.png");
  // A folder holds a name as much as a file does.
  fs::create_directory(dir / "Leaves.pdf");
  EXPECT_EQ(export_::file_name_from_title(dir, "Leaves", "", "pdf"), dir / "Leaves 2.pdf");
}

TEST_F(Folder, WritingNeverReplacesAFile) {
  touch("Cells.png", "first");
  const export_::Bytes bytes{'n', 'e', 'w'};
  // The plain name is taken, so the bytes must land under the next number while the older file
  // keeps its own.
  auto written = export_::write_new_file(dir, "Cells", "", "png", bytes);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, dir / "Cells 2.png");
  EXPECT_EQ(export_test::read_all(dir / "Cells.png"), "first");
  EXPECT_EQ(export_test::read_all(*written), "new");
  // Nothing but the two files: no part file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(Folder, WhenEveryNameIsTakenTheWriteFailsAndLeavesThemAlone) {
  touch("Full.mp4");
  // The plain name and the numbers from 2 to 999 make 999 files, the count checked again below.
  for (int k = 2; k <= export_::kLastNumber; ++k) touch("Full " + std::to_string(k) + ".mp4");
  auto written = export_::write_new_file(dir, "Full", "", "mp4", export_::Bytes{'x'});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "It could not be saved in " + dir.string() + " (File exists).");
  EXPECT_EQ(export_test::read_all(dir / "Full 999.mp4"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 999);

  // Lies beside the folder, not in it, so it takes none of the names. `TearDown` does not reach
  // it, which is why the test removes it itself.
  fs::path source = dir / ".." / ("full-source-" + std::to_string(::getpid()));
  std::ofstream(source) << "video";
  auto moved = export_::move_into_new_file(source, dir, "Full", "", "mp4");
  ASSERT_FALSE(moved);
  // Here the error is the bare reason, without the sentence `write_new_file` puts around it.
  EXPECT_EQ(moved.error(), "File exists");
  EXPECT_EQ(export_test::read_all(dir / "Full.mp4"), "old");
  fs::remove(source);
}

TEST_F(Folder, AFolderWithoutWriteAccessGivesTheSaveFailure) {
  // Permission bits do not stop root, so the read-only folder further down would accept the file
  // and the test would fail.
  if (::geteuid() == 0) {
    // Root writes anywhere; a path under a file stands in for an unwritable folder.
    touch("plain");
    auto written = export_::write_new_file(dir / "plain", "Cells", "", "png", export_::Bytes{'x'});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "It could not be saved in " + (dir / "plain").string() + " (Not a directory).");
    return;
  }
  ::chmod(dir.c_str(), 0555);
  // Mode 0555 still lets the folder be listed and entered; only creating an entry fails, so the
  // error must come from the write itself.
  auto written = export_::write_new_file(dir, "Cells", "", "png", export_::Bytes{'x'});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "It could not be saved in " + dir.string() + " (Permission denied).");
}

TEST_F(Folder, AVideoMovesInUnderTheNextFreeName) {
  touch("Hover.mp4");
  // The source sits in the target folder under an unrelated name, so it does not affect the
  // numbering.
  fs::path source = dir / "temp.mp4";
  std::ofstream(source) << "video";
  auto moved = export_::move_into_new_file(source, dir, "Hover", "", "mp4");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, dir / "Hover 2.mp4");
  // It is a move and not a copy: the source must be gone once the new name holds the video.
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(export_test::read_all(dir / "Hover.mp4"), "old");
  EXPECT_EQ(export_test::read_all(*moved), "video");
}

}  // namespace
