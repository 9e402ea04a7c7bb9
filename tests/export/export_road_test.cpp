// The whole export road in the real program on a display of its own: the application as the
// program builds it, on the GTK backend with the packed pages. A sample answer is exported
// as a picture, a PDF and a video through the off-screen export window and its page; the
// files are read back with tools that did not make them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "asking/card.hpp"
#include "config/context.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "library/export.hpp"
#include "shell/lib.hpp"
#include "support/road.hpp"
#include "tools.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTitle = "F-35B: R\u00e9sum\u00e9 \u2014 \u60ac\u505c";
const std::string kQuestion = "How does the F-35B hover? \u00bfC\u00f3mo?";

std::string sample_scene() {
  std::ifstream in(fs::path(BRISKLET_SOURCE_DIR) / "resources/samples/f35.jsonl");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<export_::ExportOutcome> export_as(framework::App& app, const std::string& format) {
  export_::download_answer(app, format, 1, {sample_scene(), kQuestion, kTitle});
  const auto deadline = std::chrono::steady_clock::now() + 150s;
  for (;;) {
    if (auto o = export_::take_result(app)) return o;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no outcome of the " << format << " export within 150 s";
      return std::nullopt;
    }
    std::this_thread::sleep_for(50ms);
  }
}

void walk_the_road(framework::App& app, const fs::path& out) {
  export_::set_destination(app, out);

  auto png = export_as(app, "png");
  ASSERT_TRUE(png && png->ok) << (png ? png->message : "none");
  EXPECT_EQ(png->path.filename(), "F-35B R\u00e9sum\u00e9 \u2014 \u60ac\u505c - step 2.png");
  auto picture = export_test::decode_png_file(png->path);
  ASSERT_TRUE(picture);
  EXPECT_GE(picture->width, 400u);
  EXPECT_GE(picture->height, 300u);
  // The off-screen view painted: a blank or half-drawn page has a handful of colours.
  EXPECT_GE(export_test::colour_keys(*picture), 12u);
  // Drawn at two pixels a point: the question's first letter starts at the sheet's
  // 24-point margin, 48 pixels in (a picture taken at the wrong scale shows it elsewhere).
  std::uint32_t first_ink = picture->width;
  for (std::uint32_t y = 0; y < std::min<std::uint32_t>(140, picture->height); ++y)
    for (std::uint32_t x = 0; x < picture->width; ++x) {
      const auto* p = picture->rgba.data() + (std::size_t(y) * picture->width + x) * 4;
      if (p[0] < 100 && p[1] < 100 && p[2] < 100) first_ink = std::min(first_ink, x);
    }
  EXPECT_GE(first_ink, 46u);
  EXPECT_LE(first_ink, 56u);
  std::error_code ec;
  fs::copy_file(png->path, out / "road-step.png", fs::copy_options::overwrite_existing, ec);

  auto pdf = export_as(app, "pdf");
  ASSERT_TRUE(pdf && pdf->ok) << (pdf ? pdf->message : "none");
  EXPECT_EQ(pdf->path.filename(), "F-35B R\u00e9sum\u00e9 \u2014 \u60ac\u505c.pdf");
  auto pages = export_test::pdfinfo_field(pdf->path, "Pages");
  ASSERT_TRUE(pages);
  EXPECT_GE(std::stoi(*pages), 2);
  EXPECT_EQ(export_test::pdfinfo_field(pdf->path, "Title"), kTitle);
  EXPECT_EQ(export_test::pdfinfo_field(pdf->path, "Page size"),
            std::to_string(picture->width / 2) + " x " + std::to_string(picture->height / 2) + " pts");
  // The page is laid out as the picture is: its first word starts inside the 24-point
  // margin, its last ends inside the page.
  auto boxes = export_test::run_tool({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf->path.string(), "-"}).out;
  auto first_x = boxes.find("xMin=\"");
  ASSERT_NE(first_x, std::string::npos) << boxes;
  EXPECT_NEAR(std::stod(boxes.substr(first_x + 6)), 24.0, 1.5);
  auto last_x = boxes.rfind("xMax=\"");
  EXPECT_LE(std::stod(boxes.substr(last_x + 6)), picture->width / 2.0);
  // Each font's program is embedded once for the whole document, however many pages
  // use it: the font descriptors of one font name all point at one stream.
  auto objects = nlohmann::json::parse(
      export_test::run_tool({"qpdf", "--json", "--json-key=qpdf", "--json-stream-data=none", pdf->path.string()}).out,
      nullptr, false);
  ASSERT_TRUE(objects.is_object());
  std::map<std::string, std::set<std::string>> programs;
  for (const auto& [id, object] : objects["qpdf"][1].items()) {
    const auto& value = object.contains("value") ? object["value"] : object;
    if (!value.is_object() || value.value("/Type", "") != "/FontDescriptor") continue;
    for (const char* file : {"/FontFile", "/FontFile2", "/FontFile3"})
      if (value.contains(file)) programs[value.value("/FontName", "")].insert(value[file].get<std::string>());
  }
  EXPECT_FALSE(programs.empty());
  for (const auto& [font, streams] : programs)
    EXPECT_EQ(streams.size(), 1u) << font << " is embedded " << streams.size() << " times";
  // And one font dictionary each: pdffonts lists every font once.
  auto fonts = export_test::run_tool({"pdffonts", pdf->path.string()}).out;
  std::map<std::string, int> listed;
  std::istringstream rows(fonts);
  for (std::string row; std::getline(rows, row);)
    if (row.size() > 7 && row[6] == '+') listed[row.substr(7, row.find(' ', 7) - 7)]++;
  EXPECT_FALSE(listed.empty()) << fonts;
  for (const auto& [font, n] : listed) EXPECT_EQ(n, 1) << font << " is listed " << n << " times\n" << fonts;
  EXPECT_EQ(export_test::run_tool({"qpdf", "--check", pdf->path.string()}).status, 0);
  auto words = export_test::pdf_page_text(pdf->path, 1);
  EXPECT_NE(words.find("stand still"), std::string::npos) << words;
  EXPECT_NE(words.find("\u00bfC\u00f3mo?"), std::string::npos) << words;

  auto mp4 = export_as(app, "mp4");
  ASSERT_TRUE(mp4 && mp4->ok) << (mp4 ? mp4->message : "none");
  EXPECT_EQ(export_test::probe(mp4->path, "stream=codec_name"), "h264");
  EXPECT_EQ(export_test::probe(mp4->path, "stream=width"), std::to_string(picture->width));
  EXPECT_EQ(export_test::probe(mp4->path, "stream=height"), std::to_string(picture->height));
  EXPECT_EQ(export_test::probe(mp4->path, "stream=r_frame_rate"), "30/1");
  EXPECT_GT(std::stod(export_test::probe(mp4->path, "format=duration")), 2.0);
}

// With BRISKLET_EXPORT_SHOTS set to a folder: the card plays the sample, its Download of a
// video runs as the card's button sends it, and the screen is pictured while the card
// shows the progress and once it shows the result.
void picture_the_card(framework::App& app, const fs::path& shots) {
  fs::create_directories(shots);
  ASSERT_TRUE(card::play_demo_script(app, "f35"));
  std::this_thread::sleep_for(1500ms);
  framework::Json event = {{"type", "download"}, {"format", "mp4"}, {"index", 0},
                           {"scene", sample_scene()}, {"question", "How does the F-35B hover?"},
                           {"title", kTitle}};
  card::handle_event(app, event);
  std::this_thread::sleep_for(2500ms);
  export_test::run_tool({"import", "-window", "root", (shots / "card-exporting.png").string()});
  const auto deadline = std::chrono::steady_clock::now() + 150s;
  while (!export_::take_result(app) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(800ms);
  export_test::run_tool({"import", "-window", "root", (shots / "card-exported.png").string()});
}

TEST(ExportRoad, PictureDocumentAndVideoOfASampleAnswer) {
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  const fs::path out = fs::temp_directory_path() / ("export-road-" + std::to_string(::getpid()));
  fs::remove_all(out);
  auto options = test_support::road_options();
  auto built = test_support::build_program(options);
  ASSERT_TRUE(built) << built.error();
  std::unique_ptr<framework::App> app = std::move(*built);
  auto code = test_support::run_with_road(*app, [&out](framework::App& a) {
    walk_the_road(a, out);
    if (const char* shots = ::getenv("BRISKLET_EXPORT_SHOTS")) picture_the_card(a, shots);
  });
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  app.reset();
  if (!::getenv("BRISKLET_KEEP_EXPORTS")) fs::remove_all(out);
}

}  // namespace
