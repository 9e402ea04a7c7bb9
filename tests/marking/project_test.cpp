/*
 * Tests how a window title, a document path and a selection are turned into a description of the
 * project being worked on, using real files in a temporary folder. The fixture makes a fresh root
 * with a home folder inside it, and the tests build small projects there. Most of them fill a
 * MarkContext, pass it to project::describe and check the fields it writes: document, root,
 * excerpt, definitions and summary. With a title alone, describe needs the folders from
 * search_folders to find the document; with a document path set, the tests pass an empty list.
 * Splitting titles, walking the tree, reading text and the one-line context are also tested
 * directly.
 */
#include "marking/project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProjectTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/project-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Home lies one level below the root, so a test can also put files outside it, as the link
    // targets do.
    home_ = root_ / "home";
    fs::create_directories(home_);
  }
  void TearDown() override {
    std::error_code ec;
    // Some tests take all permissions away, and a locked folder can be neither listed nor emptied.
    // The iterator enters a folder when it is incremented, so giving the rights back in the loop
    // body comes just in time for the folder's own contents.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  fs::path write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, which the invalid UTF-8 cases need. The temporary
    // stream is closed at the end of the statement, so the text is written out before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string numbered(const std::string& word, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += word + " " + std::to_string(i) + "\n";
    return out;
  }

  fs::path root_;
  fs::path home_;
};

}  // namespace

TEST(Titles, SplitAndFileName) {
  EXPECT_EQ(project::split_title("main.rs \u2014 app"),
            (std::vector<std::string>{"main.rs", "app"}));
  EXPECT_EQ(project::split_title("main.rs - app - Editor"),
            (std::vector<std::string>{"main.rs", "app", "Editor"}));
  // The three kinds of dash split alike when spaces stand around them, also when one title mixes
  // them.
  EXPECT_EQ(project::split_title("a \u2013 b - c \u2014 d"),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  // A separator at the start leaves an empty first piece, so the pieces after it keep their
  // places.
  EXPECT_EQ(project::split_title(" - x"), (std::vector<std::string>{"", "x"}));

  // The name is the first piece of the title, without a dot mark before or after it. It needs an
  // extension and a stem, so "README" and ".bashrc" give nothing, and neither does a name with a
  // space. "Notes" has no separator and no extension.
  struct Case {
    const char* title;
    const char* file;
  } cases[] = {
      {"\u25CF main.rs \u2014 app", "main.rs"},
      {"\u2022 view.ts \u25CF - app", "view.ts"},
      {"Notes", ""},
      {"my file.rs - app", ""},
      {".bashrc - home", ""},
      {"README - app", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(project::file_from_title(c.title), c.file) << c.title;
  // With ".rs" this name has 82 characters and is refused; the one below has 79 and is accepted.
  EXPECT_EQ(project::file_from_title(std::string(79, 'a') + ".rs - x"), "");
  EXPECT_EQ(project::file_from_title(std::string(76, 'a') + ".rs - x"),
            std::string(76, 'a') + ".rs");
}

TEST_F(ProjectTest, WalkStaysInTheTree) {
  const fs::path tree = root_ / "tree";
  write(tree / "b.txt", "b");
  write(tree / "a" / "z.txt", "z");
  write(tree / "B.txt", "B");
  write(tree / ".hidden" / "h.txt", "h");
  write(tree / "node_modules" / "n.txt", "n");
  write(tree / "target" / "t.txt", "t");
  // The folder "build" lies a level down, so skipping by name has to work below the top folder
  // too.
  write(tree / "sub" / "build" / "x.txt", "x");
  write(root_ / "outside" / "o.txt", "o");
  // The targets lie beside the tree. Following either link would add "o.txt" or "linked.txt" to
  // the list.
  fs::create_directory_symlink(root_ / "outside", tree / "linked_dir");
  fs::create_symlink(root_ / "outside" / "o.txt", tree / "linked.txt");
  fs::create_directories(tree / "locked");
  write(tree / "locked" / "l.txt", "l");
  // The file inside has to be written first, since the folder cannot be entered afterwards.
  fs::permissions(tree / "locked", fs::perms::none);

  std::vector<std::string> seen;
  EXPECT_TRUE(project::walk(tree, [&](const fs::path& f) {
    seen.push_back(f.lexically_relative(tree).string());
    return true;
  }));
  // Files and folders are sorted together by byte value: "B" comes before "a", and the contents of
  // "a" come before "b.txt". For root, "locked" sorts last, so adding it at the end keeps the
  // order.
  std::vector<std::string> want{"B.txt", "a/z.txt", "b.txt"};
  if (geteuid() == 0) want.push_back("locked/l.txt");  // root lists any folder
  EXPECT_EQ(seen, want);

  // A visitor that says stop ends the whole walk.
  seen.clear();
  EXPECT_FALSE(project::walk(tree, [&](const fs::path& f) {
    seen.push_back(f.filename().string());
    // False is returned at the second file, and walk hands that on as its own result.
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"B.txt", "z.txt"}));
  // The visitor would say stop at once, so the result true shows that it is not called for a
  // missing folder.
  EXPECT_TRUE(project::walk(root_ / "missing", [](const fs::path&) { return false; }));
}

TEST_F(ProjectTest, ReadTextAndTruncate) {
  EXPECT_EQ(project::read_text(write(root_ / "ok.txt", "h\u00E9llo")), "h\u00E9llo");
  EXPECT_EQ(project::read_text(write(root_ / "limit.txt", std::string(511'999, 'a')))->size(),
            511'999u);
  // The size limit lies exactly here: 511,999 bytes are read and 512,000 are refused.
  EXPECT_FALSE(project::read_text(write(root_ / "large.txt", std::string(512'000, 'a'))));
  // These three files are not valid UTF-8 in different ways: a lone lead byte, a longer form than
  // the character needs, and a sequence that ends after two of its three bytes.
  EXPECT_FALSE(project::read_text(write(root_ / "latin1.txt", "caf\xE9")));
  EXPECT_FALSE(project::read_text(write(root_ / "overlong.txt", "\xC0\xAF")));
  EXPECT_FALSE(project::read_text(write(root_ / "cut.txt", "ab\xE2\x82")));
  EXPECT_FALSE(project::read_text(root_));
  EXPECT_FALSE(project::read_text(root_ / "missing.txt"));

  EXPECT_EQ(project::truncate_chars("h\u00E9llo", 5), "h\u00E9llo");
  // The limit counts characters and not bytes; the accented letter takes two bytes but counts
  // once. The line feed and the ellipsis come on top of the limit.
  EXPECT_EQ(project::truncate_chars("h\u00E9llo", 3), "h\u00E9l\n\u2026");
}

TEST_F(ProjectTest, DescribesTheProjectOfAFileFoundFromTheTitle) {
  const fs::path app = home_ / "Developer" / "app";
  fs::create_directories(app / ".git");
  std::string main_rs;
  for (int i = 1; i <= 100; ++i)
    main_rs += i == 40 ? "    let total = Widget::new(bar_baz, Id);\n"
                       : "// line " + std::to_string(i) + "\n";
  write(app / "src" / "main.rs", main_rs);
  write(app / "src" / "widget.rs", "// widget\n\npub struct Widget {\n    size: u32,\n}\n");
  // Walked before widget.rs, but not UTF-8: skipped as unreadable.
  write(app / "src" / "a_binary.rs", "pub struct Widget {\xFF}\n");
  // bar_baz is defined only where the scan must not look: behind links out of the tree and
  // in a dependency folder.
  write(root_ / "outside" / "defs.rs", "fn bar_baz() {}\n");
  fs::create_directory_symlink(root_ / "outside", app / "src" / "linked_dir");
  fs::create_symlink(root_ / "outside" / "defs.rs", app / "src" / "linked.rs");
  write(app / "node_modules" / "dep" / "lib.rs", "fn bar_baz() {}\n");
  write(app / "README.md", numbered("readme line", 40));
  write(app / "package.json",
        R"({"name": "web", "description": "Site", "dependencies": {"b": "1", "a": "2"}})");
  write(app / "Cargo.toml", "[package]\nname = \"app\"\n");

  mark::MarkContext context;
  context.app = "Editor";
  context.title = "\u25CF main.rs \u2014 app";
  context.selection = "let total = Widget::new(bar_baz, Id)";
  project::describe(context, project::search_folders(home_), home_);

  EXPECT_EQ(context.document, (app / "src" / "main.rs").string());
  EXPECT_EQ(context.project_root, app.string());

  std::string excerpt;
  for (int i = 10; i <= 70; ++i) {
    if (i > 10) excerpt += "\n";
    excerpt +=
        std::to_string(i) + "  " +
        (i == 40 ? "    let total = Widget::new(bar_baz, Id);" : "// line " + std::to_string(i));
  }
  EXPECT_EQ(context.file_excerpt, excerpt);

  // Of the names in the selection, Widget alone has a definition that may be found, and the copy
  // in a_binary.rs must not take its place.
  ASSERT_EQ(context.definitions.size(), 1u);
  // The path is relative to the project root and lines count from 1. The snippet starts at the
  // definition, so the comment and the blank line above it are left out.
  EXPECT_EQ(context.definitions[0],
            (project::Definition{"src/widget.rs", "pub struct Widget {\n    size: u32,\n}\n", 3}));

  std::string readme;
  // The README has 40 lines, of which the summary takes the first 28.
  for (int i = 1; i <= 28; ++i)
    readme += (i > 1 ? "\n" : "") + std::string("readme line ") + std::to_string(i);
  // A blank line separates the sections. The dependencies are sorted by name, so "b", "a" in the
  // file becomes "a, b".
  EXPECT_EQ(context.project, readme + "\n\npackage.json: web \u2014 Site; uses a, b\n\n" +
                                 "Cargo.toml:\n[package]\nname = \"app\"\n");
  EXPECT_EQ(context.app, "Editor");
  EXPECT_EQ(context.ocr_text, "");
}

TEST_F(ProjectTest, TheLastCandidateFoundIsSearchedFirst) {
  write(home_ / "Desktop" / "app" / "main.rs", "a");
  write(home_ / "Developer" / "app" / "main.rs", "b");
  // This folder is found last although it lies a level deeper, and "App" matches the title's "app"
  // because case is ignored.
  write(home_ / "code" / "clients" / "App" / "main.rs", "c");
  fs::create_directories(home_ / "code" / "clients" / "App" / ".git");
  mark::MarkContext context;
  context.title = "main.rs - app";
  project::describe(context, project::search_folders(home_), home_);
  EXPECT_EQ(context.document, (home_ / "code" / "clients" / "App" / "main.rs").string());
  EXPECT_EQ(context.project_root, (home_ / "code" / "clients" / "App").string());

  // No project name in the title, or no such file: nothing changes.
  mark::MarkContext nameless;
  nameless.title = "main.rs";
  project::describe(nameless, project::search_folders(home_), home_);
  // The whole context is compared, so a change to some other field would fail as well.
  EXPECT_EQ(nameless, (mark::MarkContext{.title = "main.rs"}));
  mark::MarkContext missing;
  missing.title = "other.rs - app";
  project::describe(missing, project::search_folders(home_), home_);
  EXPECT_EQ(missing, (mark::MarkContext{.title = "other.rs - app"}));
}

// The root is the highest folder with a marker that the climb from the document reaches. Once a
// marker is found, one folder without any may be crossed: from "pkg" over "ws" to "Developer". Two
// in a row, "ws1" and "ws2", end the climb, and "pkg" stays the root. The home folder itself does
// not become a root.
TEST_F(ProjectTest, ProjectRootTable) {
  struct Case {
    const char* name;
    std::vector<std::string> markers;  // entries to create, relative to the home folder
    std::string document;              // relative to the home folder
    std::string root;                  // relative to the home folder, "" for none
  } cases[] = {
      {"git folder", {"Code/app/.git/"}, "Code/app/src/ui/view.ts", "Code/app"},
      {"one marker-less folder between markers",
       {"Developer/ws/pkg/package.json", "Developer/package.json"},
       "Developer/ws/pkg/src/file.ts",
       "Developer"},
      {"two marker-less folders stop the walk",
       {"Developer/ws2/ws1/pkg/package.json", "Developer/package.json"},
       "Developer/ws2/ws1/pkg/src/file.ts",
       "Developer/ws2/ws1/pkg"},
      {"xcodeproj entry",
       {"Projects/ios/App.xcodeproj/"},
       "Projects/ios/Sources/a.swift",
       "Projects/ios"},
      {"directly in the home folder", {".git/"}, "notes.rs", ""},
      {"no markers", {}, "work/loose/file.py", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A home of its own keeps the markers of one case from changing the root of the next.
    const fs::path home = root_ / ("home" + std::to_string(n++));
    fs::create_directories(home);
    for (const auto& m : c.markers) {
      if (m.ends_with('/'))
        fs::create_directories(home / m);
      else
        write(home / m, "{}");
    }
    mark::MarkContext context;
    // The document is not created on disk; the root is worked out from its path and the markers
    // around it.
    context.document = (home / c.document).string();
    project::describe(context, {}, home);
    EXPECT_EQ(context.project_root, c.root.empty() ? "" : (home / c.root).string());
    if (c.root.empty()) {
      EXPECT_EQ(context.project, "");
    }
  }
}

TEST_F(ProjectTest, DefinitionKeywordsAndModifiers) {
  const fs::path app = home_ / "Developer" / "app";
  write(app / "go.mod", "module app\n");
  // The words "pub(super) async" stand before the keyword and must be skipped to reach the name.
  write(app / "src" / "util" / "helpers.rs",
        "use x;\nfn other() {}\npub(super) async fn load_items(x) {\n}\n");
  // No definition is expected for Main: a return type stands before the name, not a keyword such
  // as "fn" or "class".
  write(app / "src" / "Program.cs", "public static void Main() {}\n");
  write(app / "src" / "widgets.ts", "export const WidgetBar = 1;\nexport class Widget(x) {}\n");
  mark::MarkContext context;
  context.document = (app / "src" / "view.ts").string();  // not there: no excerpt
  context.selection = "load_items(); Main(); new Widget()";
  project::describe(context, {}, home_);
  EXPECT_EQ(context.file_excerpt, "");
  ASSERT_EQ(context.definitions.size(), 2u);
  // Closest first: the document's own folder and extension.
  EXPECT_EQ(context.definitions[0],
            (project::Definition{"src/widgets.ts", "export class Widget(x) {}\n", 2}));
  EXPECT_EQ(context.definitions[1].file, "src/util/helpers.rs");
  EXPECT_EQ(context.definitions[1].line, 3u);
  EXPECT_EQ(context.project, "go.mod:\nmodule app\n");
}

TEST_F(ProjectTest, ALargeDocumentGivesNoExcerptButDefinitions) {
  const fs::path app = home_ / "Developer" / "app";
  write(app / "package.json", "{}");
  std::string big = "fn main() { Widget::new(); }\n";
  // Padding to 600,000 bytes puts the file over the limit for reading text, while the root is
  // still found from the path.
  big.resize(600'000, ' ');
  write(app / "main.rs", big);
  write(app / "widget.rs", "struct Widget;\n");
  mark::MarkContext context;
  context.document = (app / "main.rs").string();
  context.selection = "Widget::new()";
  project::describe(context, {}, home_);
  EXPECT_EQ(context.project_root, app.string());
  EXPECT_EQ(context.file_excerpt, "");
  ASSERT_EQ(context.definitions.size(), 1u);
  EXPECT_EQ(context.definitions[0].snippet, "struct Widget;\n");
  // An empty object has no name, description or dependencies, so just the heading is left.
  EXPECT_EQ(context.project, "package.json: ");
}

TEST_F(ProjectTest, UnreadableFilesAreSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  const fs::path app = home_ / "Developer" / "app";
  fs::create_directories(app / ".git");
  // This file comes first in the walk and would supply the definition if it could be read.
  write(app / "a_locked.rs", "struct Widget { locked: bool }\n");
  fs::permissions(app / "a_locked.rs", fs::perms::none);
  write(app / "b_open.rs", "struct Widget { open: bool }\n");
  write(app / "README.md", "readme");
  fs::permissions(app / "README.md", fs::perms::none);
  mark::MarkContext context;
  context.document = (app / "main.rs").string();
  context.selection = "Widget";
  project::describe(context, {}, home_);
  ASSERT_EQ(context.definitions.size(), 1u);
  EXPECT_EQ(context.definitions[0].file, "b_open.rs");
  EXPECT_EQ(context.project, "");
}

TEST_F(ProjectTest, SummaryIsCutTo2000Characters) {
  const fs::path app = home_ / "app";
  fs::create_directories(app / ".git");
  std::string long_lines;
  // A line has 60 characters with its line feed, so a file has 2,400. The README is cut at 1,200
  // characters, which is 20 lines, before its limit of 28 lines is reached. One file alone would
  // therefore not fill the summary.
  for (int i = 0; i < 40; ++i) long_lines += std::string(59, 'x') + "\n";
  write(app / "README.md", long_lines);
  write(app / "Cargo.toml", long_lines);
  write(app / "Package.swift", long_lines);
  mark::MarkContext context;
  context.document = (app / "lib.rs").string();
  project::describe(context, {}, home_);
  const std::string& summary = context.project;
  ASSERT_TRUE(summary.ends_with("\n\u2026"));
  std::size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a character, so leaving them out counts characters.
  for (char c : summary) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_EQ(chars, 2000u + 2);  // then a line feed and "…"
  EXPECT_EQ(summary.substr(0, 1200), long_lines.substr(0, 1200));
  // The line feed takes one byte and the ellipsis three, hence the 4.
  EXPECT_EQ(summary.substr(1200, 4), "\n\u2026");
}

// The pieces are joined by a middle dot in a fixed order: app, file name or title, selection,
// project. The long title keeps 30 + 1 + 9 = 40 characters, with the accented letter counted once.
// File names are also cut from paths with backslashes, and a slash at the end of the project root
// does not leave its name empty.
TEST(ContextLine, Table) {
  struct Case {
    const char* name;
    mark::MarkContext context;
    const char* want;
  } cases[] = {
      {"nothing", {}, ""},
      {"app and file",
       {.app = "Code", .document = "/Users/u/app/src/main.rs"},
       "Code \u00B7 main.rs"},
      {"title when there is no document", {.app = "Code", .title = "Notes"}, "Code \u00B7 Notes"},
      {"title equal to the app is left out", {.app = "Code", .title = "Code"}, "Code"},
      {"long title cut to 40 characters",
       {.title = std::string(30, 'a') + "\u00E9" + std::string(20, 'b')},
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u00E9bbbbbbbbb"},
      {"one line selected", {.app = "Code", .selection = "let x"}, "Code \u00B7 selection"},
      {"two lines selected", {.app = "Code", .selection = "a\nb"}, "Code \u00B7 2 lines selected"},
      {"project",
       {.app = "Code", .document = "C:\\src\\view.ts", .project_root = "/Users/u/Code/app/"},
       "Code \u00B7 view.ts \u00B7 project app"},
  };
  for (const auto& c : cases) EXPECT_EQ(mark::context_line(c.context), c.want) << c.name;
}
