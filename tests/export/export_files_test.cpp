// The files themselves: PNG pictures read back with libpng, merged PDFs read with poppler's
// pdfinfo and pdftotext, and videos read with ffprobe.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <fstream>
#include <string>

#include "library/export.hpp"
#include "library/export_video.hpp"
#include "tools.hpp"

namespace {

namespace fs = std::filesystem;
using export_::Picture;

// The process id keeps runs that happen side by side apart. Tests in one run share the folder, so
// each needs file names of its own.
fs::path scratch(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("export-files-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a caller hands the path to another tool.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// ---- PNG ----

Picture gradient(std::uint32_t w, std::uint32_t h) {
  // Red grows with x and green with y, so swapped axes or shifted rows would show in a comparison.
  // In a picture 40 wide the last column has red 39 * 255 / 40 = 248.
  Picture p{w, h, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.rgba.insert(p.rgba.end(), {std::uint8_t(x * 255 / w), std::uint8_t(y * 255 / h), 0x80, 0xFF});
  return p;
}

TEST(ExportPicture, PngHoldsTheSamePixels) {
  auto picture = gradient(40, 30);
  picture.rgba[3] = 0x40;  // one translucent pixel keeps its alpha
  auto png = export_::encode_png(picture);
  ASSERT_TRUE(png) << png.error();
  auto file = scratch("picture.png");
  write(file, std::string(png->begin(), png->end()));
  auto decoded = export_test::decode_png_file(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 40u);
  EXPECT_EQ(decoded->height, 30u);
  // Compares all four channels, so a change to the colour of the translucent pixel would fail here
  // as well as a lost alpha.
  EXPECT_EQ(decoded->rgba, picture.rgba);
  EXPECT_GE(export_test::colour_keys(*decoded), 12u);
}

TEST(ExportPicture, AnEmptyPictureIsNotSaved) {
  auto png = export_::encode_png(Picture{});
  // A picture of 0 by 0 must come back as an error. Only the start of the message is compared, as
  // the text in the brackets gives the particular reason.
  ASSERT_FALSE(png);
  EXPECT_TRUE(png.error().starts_with("The picture could not be saved ("));
}

TEST(ExportPicture, PremultipliedColoursAreUndone) {
  struct Case {
    std::array<std::uint8_t, 4> in, out;
  };
  // Each colour becomes value * 255 / alpha, rounded, and alpha stays. 64 at alpha 128 is 127.5
  // and becomes 128; 200 at alpha 100 would be 510 and is held at 255. Alpha 0 cannot be divided
  // by, which is why that row has a case of its own.
  const std::vector<Case> cases = {
      {{64, 0, 0, 128}, {128, 0, 0, 128}},
      {{255, 255, 255, 255}, {255, 255, 255, 255}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{10, 20, 30, 0}, {10, 20, 30, 0}},  // no alpha: left as it is
      {{1, 1, 1, 1}, {255, 255, 255, 1}},
      {{200, 100, 0, 100}, {255, 255, 0, 100}},  // out-of-range stored values are capped
  };
  for (const auto& c : cases) {
    export_::Bytes px(c.in.begin(), c.in.end());
    // Works in place on the buffer, so the input is copied out of the table first.
    export_::unpremultiply(px);
    EXPECT_EQ(export_::Bytes(c.out.begin(), c.out.end()), px) << int(c.in[0]) << "," << int(c.in[3]);
  }
}

TEST(ExportPicture, FittingKeepsAPictureOfTheRightSizeAndResizesOthers) {
  auto picture = gradient(20, 10);
  // Taken before the move. Moving a vector hands over its buffer, so the same address afterwards
  // proves that the pixels were neither copied nor resampled.
  const auto* data = picture.rgba.data();
  auto same = export_::fit_picture(std::move(picture), 20, 10);
  EXPECT_EQ(same.rgba.data(), data);  // passed on, not resampled
  auto bigger = export_::fit_picture(gradient(20, 10), 40, 20);
  EXPECT_EQ(bigger.width, 40u);
  EXPECT_EQ(bigger.height, 20u);
  EXPECT_EQ(bigger.rgba.size(), 40u * 20u * 4u);
  // Resizing must leave an opaque picture opaque, right up to the corner.
  EXPECT_EQ(bigger.rgba[3], 0xFF);
}

// ---- PDF ----

struct PageSpec {
  // Pasted into a PDF string between round brackets without escaping, so it must not hold a
  // backslash or an unmatched bracket.
  std::string text;
  // In points; `make_pdf` drops any fraction when it writes the page box.
  double w = 300, h = 200;
};

// A PDF made here with qpdf: one page per entry of `pages` with its text in Helvetica; optionally the
// page size only on the page tree, and an outline.
std::string make_pdf(const std::vector<PageSpec>& pages, bool size_on_parent = false, bool outline = false) {
  QPDF q;
  q.emptyPDF();
  // One indirect object, so the pages refer to the same font instead of each carrying a copy.
  auto font = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFPageDocumentHelper helper(q);
  for (const auto& p : pages) {
    auto content = QPDFObjectHandle::newStream(&q, "BT /F1 24 Tf 20 20 Td (" + p.text + ") Tj ET");
    auto page = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 " + std::to_string(int(p.w)) + " " + std::to_string(int(p.h)) + "] >>"));
    auto resources = QPDFObjectHandle::newDictionary();
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", content);
    // `false` appends the page at the end, which keeps the pages in the order of the input list.
    helper.addPage(page, false);
  }
  // With the box set on the tree and removed from each page, 500 by 400 can only be found by
  // inheritance. The sizes in `PageSpec` then have no effect.
  if (size_on_parent) {
    auto tree = q.getRoot().getKey("/Pages");
    tree.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 500 400]"));
    for (auto& page : helper.getAllPages()) page.getObjectHandle().removeKey("/MediaBox");
  }
  if (outline)
    q.getRoot().replaceKey("/Outlines", q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>")));
  QPDFWriter writer(q);
  // Output has to be directed to memory before `write()`, and the buffer can be fetched only after
  // it.
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. After a failed merge an empty file is written, so the caller still gets a path and its own
// checks fail too.
fs::path merged_file(const std::vector<std::string>& inputs, const std::string& title, const std::string& name) {
  auto merged = export_::merge_pdfs(inputs, title);
  EXPECT_TRUE(merged) << (merged ? "" : merged.error());
  auto file = scratch(name);
  write(file, merged ? *merged : "");
  return file;
}

TEST(ExportPdf, PagesAppearInInputOrderUnderTheTitle) {
  auto file = merged_file({make_pdf({{"one"}}), make_pdf({{"two"}}), make_pdf({{"three"}})},
                          "R\u00e9sum\u00e9 \u2014 \u60ac\u505c", "ordered.pdf");
  EXPECT_EQ(export_test::pdfinfo_field(file, "Pages"), "3");
  EXPECT_EQ(export_test::pdfinfo_field(file, "PDF version"), "1.7");
  EXPECT_EQ(export_test::pdfinfo_field(file, "Page size"), "300 x 200 pts");
  // Shown right by a viewer: a UTF-16 text string, not UTF-8 bytes read as Latin-1.
  EXPECT_EQ(export_test::pdfinfo_field(file, "Title"), "R\u00e9sum\u00e9 \u2014 \u60ac\u505c");
  EXPECT_EQ(export_test::pdfinfo_field(file, "Creator"), "brisklet");
  EXPECT_EQ(export_test::pdfinfo_field(file, "Producer"), "brisklet \u00b7 brisklet.invalid");
  // Each page is read separately, so a merge that kept all three texts but changed their order
  // would fail.
  EXPECT_NE(export_test::pdf_page_text(file, 1).find("one"), std::string::npos);
  EXPECT_NE(export_test::pdf_page_text(file, 2).find("two"), std::string::npos);
  EXPECT_NE(export_test::pdf_page_text(file, 3).find("three"), std::string::npos);
}

TEST(ExportPdf, TextStringsAreAsciiOrUtf16WithItsMark) {
  EXPECT_EQ(export_::pdf_text_string("Cells"), "Cells");
  // The explicit length is needed because the string holds a zero byte, at which a plain C string
  // would end.
  EXPECT_EQ(export_::pdf_text_string("\u00e9"), std::string("\xFE\xFF\x00\xE9", 4));
  // Beyond U+FFFF a character takes two units. 0x1F600 less 0x10000 is 0xF600; its upper ten bits,
  // 0x3D, give D83D and its lower ten, 0x200, give DE00.
  EXPECT_EQ(export_::pdf_text_string("\U0001F600"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
}

TEST(ExportPdf, OnlyTheFirstPageOfEachInputIsTaken) {
  // The first input has a second page and an outline in its document root. Neither may reach the
  // result, so two inputs make exactly two pages.
  auto file = merged_file({make_pdf({{"alpha"}, {"beta"}}, false, true), make_pdf({{"gamma"}})}, "Two", "first-only.pdf");
  EXPECT_EQ(export_test::pdfinfo_field(file, "Pages"), "2");
  auto text = export_test::pdf_page_text(file, 1) + export_test::pdf_page_text(file, 2);
  EXPECT_NE(text.find("alpha"), std::string::npos);
  EXPECT_EQ(text.find("beta"), std::string::npos);
  EXPECT_NE(text.find("gamma"), std::string::npos);
  EXPECT_EQ(export_test::read_all(file).find("/Outlines"), std::string::npos);
}

TEST(ExportPdf, APageSizeFromThePageTreeStaysWithThePage) {
  // A page loses what it inherits when it leaves its page tree. The merge has to carry the size
  // over to the page, or the 500 by 400 set on the old tree would be gone.
  auto file = merged_file({make_pdf({{"inherited"}}, true)}, "Size", "inherited.pdf");
  EXPECT_EQ(export_test::pdfinfo_field(file, "Page size"), "500 x 400 pts");
}

TEST(ExportPdf, FailuresNameTheInput) {
  // The number in the message counts inputs from 1, so the second input is page 2.
  auto bad = export_::merge_pdfs({make_pdf({{"fine"}}), "not a pdf at all"}, "Bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("page 2 could not be read (")) << bad.error();
  // An empty list is an error of its own, not a PDF without pages.
  auto none = export_::merge_pdfs({}, "None");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no pages");
}

// ---- MP4 ----

export_::SharedPicture solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture p{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 0xFF});
  // The pixels are moved, not copied, into an object that is const from then on, so one picture
  // can be shared without anyone changing it.
  return std::make_shared<const Picture>(std::move(p));
}

// Linux lists each file mapped into the process here, shared libraries included. The name may
// match anywhere in a line, so version suffixes after `.so` do not matter. If the list cannot be
// opened the loop does not run and the answer is false.
bool maps_hold(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// FFmpeg's libraries (and the dozens they bring) are not loaded with the program but with its
// first video. This runs before the other video tests of this file.
TEST(ExportVideo, TheVideoLibrariesLoadWithTheFirstVideo) {
  // Holds only while no video has been started in this process, so running the tests shuffled can
  // break it. A library linked in directly would already be mapped here.
  EXPECT_FALSE(maps_hold("libavcodec.so"));
  EXPECT_FALSE(maps_hold("libx264.so"));
  auto file = scratch("first.mp4");
  auto writer = export_::VideoWriter::start(file, 32, 32);
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE(writer->add_frame(solid(32, 32, 10, 20, 30), 3));
  auto finished = writer->finish();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_TRUE(maps_hold("libavcodec.so"));
  EXPECT_EQ(export_test::probe(file, "stream=codec_name"), "h264");
}

TEST(ExportVideo, CountsBecomeFramesAtThirtyPerSecond) {
  auto file = scratch("counts.mp4");
  // Leaves other content at the path, so the checks below also show that starting a writer
  // replaces an existing file.
  write(file, "an older file at the path goes first");
  auto writer = export_::VideoWriter::start(file, 64, 48);
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE(writer->add_frame(solid(64, 48, 200, 30, 30), 30));
  // A count of 0 is accepted and adds nothing. The total is therefore 30 + 0 + 30 + 48 = 108
  // frames, and 108 / 30 gives the 3.6 s expected below.
  ASSERT_TRUE(writer->add_frame(solid(64, 48, 30, 200, 30), 0));  // nothing, no time
  ASSERT_TRUE(writer->add_frame(solid(64, 48, 30, 30, 200), 30));
  ASSERT_TRUE(writer->add_frame(solid(64, 48, 240, 240, 240), 48));
  auto finished = writer->finish();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(export_test::probe(file, "stream=codec_name"), "h264");
  EXPECT_EQ(export_test::probe(file, "stream=width"), "64");
  EXPECT_EQ(export_test::probe(file, "stream=height"), "48");
  EXPECT_EQ(export_test::probe(file, "stream=r_frame_rate"), "30/1");
  EXPECT_EQ(export_test::probe(file, "stream=nb_read_frames"), "108");
  EXPECT_NEAR(std::stod(export_test::probe(file, "format=duration")), 3.6, 0.01);
  auto rate = std::stod(export_test::probe(file, "format=bit_rate"));
  EXPECT_GT(rate, 0);
}

TEST(ExportVideo, ASmallerPictureLeavesThePaperColourAndALargerOneIsCut) {
  // A row of the result is 4 pixels, or 16 bytes. Bytes 8 to 11 are the last pixel of the source,
  // and bytes 12 to 15 are the added column.
  auto small = export_::frame_of_size(*solid(3, 2, 10, 20, 30), 4, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(small.rgba.begin() + 8, small.rgba.begin() + 12),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(std::vector<std::uint8_t>(small.rgba.begin() + 12, small.rgba.begin() + 16),
            (std::vector<std::uint8_t>{0xF8, 0xF5, 0xEC, 255}));
  // The larger picture is cut, not scaled: the result has exactly 4 by 2 pixels and its last one
  // still has the source's red.
  auto large = export_::frame_of_size(*solid(8, 8, 1, 2, 3), 4, 2);
  EXPECT_EQ(large.rgba.size(), 4u * 2u * 4u);
  EXPECT_EQ(large.rgba[large.rgba.size() - 4], 1);

  // Through the encoder: the last column of a one-pixel-narrower picture is the paper.
  auto file = scratch("narrow.mp4");
  auto writer = export_::VideoWriter::start(file, 64, 64);
  ASSERT_TRUE(writer) << writer.error();
  // 48 columns in a frame of 64 leave columns 48 to 63 to the paper colour.
  ASSERT_TRUE(writer->add_frame(solid(48, 64, 0, 0, 0), 30));
  ASSERT_TRUE(writer->finish());
  auto frame = scratch("narrow.png");
  // ffmpeg is run without the option to overwrite, so a picture left from before would get in its
  // way.
  fs::remove(frame);
  ASSERT_EQ(export_test::run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-frames:v", "1", frame.string()}).status, 0);
  auto decoded = export_test::decode_png_file(frame);
  ASSERT_TRUE(decoded);
  // Row 32, column 60, four bytes a pixel: inside the paper strip. The dark sample below is column
  // 10 of the same row, inside the picture.
  const auto* px = decoded->rgba.data() + (32 * 64 + 60) * 4;
  // H.264 is lossy and stores the colours in another form, so they come back close but not equal.
  EXPECT_NEAR(px[0], 0xF8, 12);
  EXPECT_NEAR(px[1], 0xF5, 12);
  EXPECT_NEAR(px[2], 0xEC, 12);
  const auto* dark = decoded->rgba.data() + (32 * 64 + 10) * 4;
  EXPECT_LT(dark[0], 30);
}

TEST(ExportVideo, StoppingOrDroppingDeletesTheFile) {
  auto file = scratch("stopped.mp4");
  {
    auto writer = export_::VideoWriter::start(file, 32, 32);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->add_frame(solid(32, 32, 1, 2, 3), 10));
    // The file must go at once, while the writer still exists. A frame added afterwards gets an
    // error and must not bring the file back.
    writer->stop();
    EXPECT_FALSE(fs::exists(file));
    auto after = writer->add_frame(solid(32, 32, 1, 2, 3), 1);
    EXPECT_FALSE(after);
  }
  {
    // Same path again, this time with neither `finish` nor `stop`. The closing brace destroys the
    // writer, and that has to delete the file, so the check stands outside the block.
    auto writer = export_::VideoWriter::start(file, 32, 32);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->add_frame(solid(32, 32, 1, 2, 3), 10));
  }  // dropped without finish
  EXPECT_FALSE(fs::exists(file));
}

TEST(ExportVideo, AWriterThatCannotOpenItsFileSaysSo) {
  // `start` does not create missing folders. The error comes from `start` itself, before any frame
  // has been drawn.
  auto writer = export_::VideoWriter::start(scratch("no-such-folder") / "x.mp4", 32, 32);
  ASSERT_FALSE(writer);
  EXPECT_TRUE(writer.error().starts_with("the video could not be started (")) << writer.error();
}

}  // namespace
